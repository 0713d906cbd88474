#include "EditorTestSupport.h"

#include "editor/EditorAreas.h"
#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/style/Palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>
#include <vector>

// A display frame repaints only what changed. Each case changes something the editor shows,
// runs one frame while recording what the editor asked to have repainted, and checks that the
// picture before, painted again within that area only, is the picture after: nothing that
// changed was left out. Where a change must cost little, it also bounds the area.

namespace
{
using Editor = ZirizororuAudioProcessorEditor;

int areaOf (const juce::RectangleList<int>& list)
{
    juce::RectangleList<int> merged (list);
    merged.consolidate();
    int n = 0;
    for (const auto& r : merged)
        n += r.getWidth() * r.getHeight();
    return n;
}

struct Readings
{
    float core, resonance;
};

// Makes `change`, runs one frame while recording what the editor asks to have repainted, and
// checks that the picture before, painted again within that area only, is the picture after.
// Returns the area.
juce::RectangleList<int> expectOneFrameShowsTheChange (Editor& editor, const std::function<void()>& change)
{
    const auto before = editor_test::snapshot (editor);
    change();
    juce::RectangleList<int> repainted;
    {
        editor_test::RepaintRecorder recorder (editor);
        editor.updateFrame();
        repainted = recorder.area;
    }
    const auto after = editor_test::snapshot (editor);
    EXPECT_EQ (editor_test::pixelsDiffering (editor_test::repaintedWithin (before, editor, repainted), after, 1), 0);
    return repainted;
}
} // namespace

TEST (FrameRepaints, EveryVisibleChangeIsRepaintedAndRingsCostLittle)
{
    ZirizororuAudioProcessor p;
    p.uiBasicView.store (false);
    p.uiVocalChainOpen.store (true);
    Editor editor (p);
    editor.setVisible (true); // a hidden component asks for no repaints
    editor.updateFrame();

    auto& params = p.parameters;
    auto rings = [&p] (Readings r) {
        return [&p, r] {
            p.coreActivity.store (r.core);
            p.resonanceActivity.store (r.resonance);
        };
    };
    auto both = [] (std::function<void()> a, std::function<void()> b) {
        return [a, b] {
            a();
            b();
        };
    };
    auto set = [&params] (Param param, float v) { return [&params, param, v] { params.set (param, v); }; };
    auto meter = [] (std::atomic<float>* reading, float v) { return [reading, v] { reading[0].store (v); }; };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int none = 0, anySize = std::numeric_limits<int>::max();
    const int ringCap = 3000; // px^2: a short stretch of ring, far from the knob's 67,600

    const struct
    {
        const char* what;
        std::function<void()> before, change;
        int maxArea;
    } cases[] = {
        // Activity rings (the main knob lies inside them).
        { "readings under the drawing threshold", rings ({ 0.0f, 0.0f }), rings ({ 0.005f, 0.009f }), none },
        { "readings moved by less than a pixel", rings ({ 0.4f, 0.6f }), rings ({ 0.4005f, 0.6005f }), none },
        { "hostile readings draw no arc", rings ({ 0.0f, 0.0f }), rings ({ nan, -3.0f }), none },
        { "outer arc grows a little", rings ({ 0.4f, 0.6f }), rings ({ 0.41f, 0.6f }), ringCap },
        { "inner arc shrinks a little", rings ({ 0.4f, 0.6f }), rings ({ 0.4f, 0.594f }), ringCap },
        { "both arcs move over the top", rings ({ 0.48f, 0.52f }), rings ({ 0.5f, 0.5f }), 2 * ringCap },
        { "arcs appear at the threshold", rings ({ 0.0f, 0.0f }), rings ({ 0.0102f, 0.0102f }), 2 * ringCap },
        { "short arcs disappear", rings ({ 0.03f, 0.02f }), rings ({ 0.009f, 0.0f }), 2 * ringCap },
        { "full rings appear", rings ({ 0.0f, 0.0f }), rings ({ 1.0f, 1.0f }), anySize },
        { "full rings vanish", rings ({ 1.0f, 1.0f }), rings ({ 0.0f, 0.0f }), anySize },

        // Gain-reduction meters: a reading that grows, one that shrinks, one that ends.
        { "de-esser reading starts", meter (p.deEssGainReduction, 0.0f), meter (p.deEssGainReduction, -5.7f), anySize },
        { "glue reading deepens", meter (p.sslGainReduction, -4.0f), meter (p.sslGainReduction, -12.5f), anySize },
        { "finisher reading ends", meter (p.finisherGainReduction, -3.0f), meter (p.finisherGainReduction, 0.0f), anySize },
        { "expander reading shrinks", meter (p.expanderGainReduction, -20.0f), meter (p.expanderGainReduction, -2.0f), anySize },

        // The accent (Studio teal to Zero Latency green): knobs, rings and the buttons drawn in it.
        { "accent of the latency mode", both (set (Param::deessListen, 1.0f), set (Param::sslAutomakeup, 1.0f)),
          set (Param::latencyMode, 1.0f), anySize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        params.set (Param::latencyMode, 0.0f);
        params.set (Param::turboMode, 0.0f);
        for (auto* r : { p.deEssGainReduction, p.sslGainReduction, p.finisherGainReduction, p.expanderGainReduction })
            r[0].store (0.0f);
        c.before();
        editor.updateFrame();
        std::this_thread::sleep_for (std::chrono::milliseconds (40)); // past the accent's repaint interval
        editor.updateFrame();
        EXPECT_LE (areaOf (expectOneFrameShowsTheChange (editor, c.change)), c.maxArea);
    }
}

// With the chain closed, its card counts the modules that are on and takes the accent while
// any is. A module switched by its button or by the host repaints the whole card, its border
// included, and little else.
TEST (FrameRepaints, AModuleSwitchedWhileTheChainIsClosed)
{
    ZirizororuAudioProcessor p;
    p.uiBasicView.store (false);
    p.uiVocalChainOpen.store (false);
    Editor editor (p);
    editor.setVisible (true);
    editor.updateFrame();

    const Param modules[] = { Param::expanseOn, Param::deessOn, Param::resonanceOn, Param::cleanOn,
                              Param::dnsOn,     Param::bodyOn,  Param::finisherOn,  Param::sslOn };
    auto& params = p.parameters;
    auto host = [&params] (Param param, bool on) { return [&params, param, on] { params.set (param, on ? 1.0f : 0.0f); }; };
    auto click = [] (juce::Button& button) {
        return [&button] {
            button.triggerClick();
            editor_test::pumpMessages (5);
        };
    };

    const struct
    {
        const char* what;
        std::vector<Param> onBefore;
        std::function<void()> change;
    } cases[] = {
        { "first module on by the host: idle to active", {}, host (Param::deessOn, true) },
        { "second module on by its button", { Param::expanseOn }, click (editor.bodyToggle) },
        { "a module off by its button, others still on", { Param::cleanOn, Param::dnsOn }, click (editor.dnsToggle) },
        { "last module off by the host: active to idle", { Param::sslOn }, host (Param::sslOn, false) },
    };

    const auto areas = EditorAreas::forView (Editor::editorWidth, false);
    const int cap = areas.closedChainCardArea.getWidth() * areas.closedChainCardArea.getHeight()
                  + areas.activityIndicator.getWidth() * areas.activityIndicator.getHeight();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto m : modules)
            params.set (m, 0.0f);
        for (const auto m : c.onBefore)
            params.set (m, 1.0f);
        editor.updateFrame();
        const auto repainted = expectOneFrameShowsTheChange (editor, c.change);
        EXPECT_FALSE (repainted.isEmpty());
        EXPECT_LE (areaOf (repainted), cap);
    }
}

// The turbo style's outer arc has a 16 px halo (its accent pulses, so the rings are tried on
// their own with a fixed accent).
TEST (FrameRepaints, TurboArcRepaintsCoverItsHalo)
{
    ZirizororuAudioProcessor p;
    HeroViz viz (p);
    viz.setBounds (EditorAreas::forView (Editor::editorWidth, true).heroViz);
    viz.accent = palette::accentAmber;
    viz.setVisible (true);

    const struct
    {
        const char* what;
        bool turboBefore, turboAfter;
        float coreBefore, coreAfter;
    } cases[] = {
        { "arc grows", true, true, 0.5f, 0.53f },
        { "arc shrinks", true, true, 0.5f, 0.47f },
        { "arc appears", true, true, 0.0f, 0.2f },
        { "turbo ends", true, false, 0.5f, 0.5f },
        { "turbo starts", false, true, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.parameters.set (Param::turboMode, c.turboBefore ? 1.0f : 0.0f);
        p.coreActivity.store (c.coreBefore);
        viz.updateFrame();
        const auto before = editor_test::snapshot (viz);

        p.parameters.set (Param::turboMode, c.turboAfter ? 1.0f : 0.0f);
        p.coreActivity.store (c.coreAfter);
        juce::RectangleList<int> repainted;
        {
            editor_test::RepaintRecorder recorder (viz);
            viz.updateFrame();
            repainted = recorder.area;
        }
        EXPECT_FALSE (repainted.isEmpty());
        EXPECT_EQ (editor_test::pixelsDiffering (editor_test::repaintedWithin (before, viz, repainted), editor_test::snapshot (viz), 1), 0);
    }
    p.parameters.set (Param::turboMode, 0.0f);
}

namespace
{
// Paints like the software renderer and counts the drawing operations that cost: every filled
// shape (strokes, ellipses and arcs are filled outlines) and every picture drawn resampled
// (scaled or turned) rather than copied.
struct CountingRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    int shapes = 0, resampledPictures = 0;

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        ++shapes;
        LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        if (! t.isOnlyTranslation())
            ++resampledPictures;
        LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }
};
} // namespace

// With TURBO on the accent pulses and every knob is drawn in it, about 30 times a second. Each
// pulse frame must show the new accent everywhere it is drawn, and cost only the parts drawn in
// it: the knobs' faces, ticks and logos are not drawn again (the logo would be resampled).
TEST (FrameRepaints, TurboPulseRepaintsTheAccentAndCostsLittle)
{
    for (const bool basic : { true, false })
    {
        SCOPED_TRACE (basic ? "Basic view" : "Advanced view with the chain open");
        ZirizororuAudioProcessor p;
        p.uiBasicView.store (basic);
        p.uiVocalChainOpen.store (! basic);
        p.parameters.set (Param::turboMode, 1.0f);
        p.parameters.set (Param::strength, 1.0f);
        p.coreActivity.store (0.4f);
        p.resonanceActivity.store (0.3f);
        Editor editor (p);
        editor.setVisible (true);
        editor.updateFrame();

        for (int frame = 0; frame < 4; ++frame)
        {
            SCOPED_TRACE (frame);
            const auto before = editor_test::snapshot (editor);
            // The pulse moves on (to another colour: two moments either side of its peak share one).
            const auto shown = dynamic_cast<OrrindaleLookAndFeel&> (editor.getLookAndFeel()).accentColour;
            do
                std::this_thread::sleep_for (std::chrono::milliseconds (60));
            while (editor.getAccentColour() == shown);
            juce::RectangleList<int> repainted;
            {
                editor_test::RepaintRecorder recorder (editor);
                editor.updateFrame();
                repainted = recorder.area;
            }
            ASSERT_FALSE (repainted.isEmpty());
            const auto after = editor_test::snapshot (editor);
            EXPECT_EQ (editor_test::pixelsDiffering (editor_test::repaintedWithin (before, editor, repainted), after, 1), 0);

            int knobs = 0;
            for (auto* c : editor.getChildren())
                if (auto* knob = dynamic_cast<juce::Slider*> (c); knob != nullptr && knob->isRotary() && knob->isVisible())
                    knobs += repainted.intersects (knob->getBounds()) ? 1 : 0;
            juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
            CountingRenderer counting (image, {}, repainted);
            {
                juce::Graphics g (counting);
                editor.paintEntireComponent (g, true);
            }
            EXPECT_GE (knobs, basic ? 2 : 20);
            EXPECT_EQ (counting.resampledPictures, 0);
            // A knob's parts in the accent: four strokes of the value arc, the pointer (two strokes
            // and its tip) and, on the two large knobs, the glow and rim around the logo; besides
            // the knobs, the rings and the TURBO button.
            EXPECT_LE (counting.shapes, 10 * knobs + 40) << knobs << " knobs";
            std::cout << (basic ? "Basic" : "Advanced") << " view, pulse frame: " << knobs << " knobs repainted, "
                      << counting.shapes << " shapes filled, " << counting.resampledPictures << " pictures resampled\n";
        }
    }
}
