#include "EditorTestSupport.h"

#include "editor/EditorAreas.h"
#include "editor/EditorBackground.h"
#include "editor/ZirizororuAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Every text of the editor's frame, in both themes, against what is drawn under it: readable
// (a contrast of at least 3 : 1), not covered by another element and not cut.

namespace
{
using Editor = ZirizororuAudioProcessorEditor;

// Pictures are drawn four times enlarged, so that most pixels of a glyph's strokes are fully
// covered and show the text's colour as drawn.
constexpr float zoom = 4.0f;
constexpr double minimumContrast = 3.0;

// WCAG 2 relative luminance and contrast ratio.
double luminance (juce::Colour c)
{
    auto linear = [] (juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

int difference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

// The contrast of a text from two pictures of its place, drawn with and without it: each
// pixel the text changed against the pixel under it, taken at the 90th percentile so that
// the partly covered edges of the strokes do not count. 0 when nothing was drawn.
double shownContrast (const juce::Image& with, const juce::Image& without)
{
    std::vector<double> ratios;
    for (int y = 0; y < with.getHeight(); ++y)
        for (int x = 0; x < with.getWidth(); ++x)
            if (difference (with.getPixelAt (x, y), without.getPixelAt (x, y)) > 6)
                ratios.push_back (contrast (with.getPixelAt (x, y), without.getPixelAt (x, y)));
    if (ratios.size() < 8)
        return 0.0;
    const auto at = ratios.begin() + (long) (ratios.size() * 9 / 10);
    std::nth_element (ratios.begin(), at, ratios.end());
    return *at;
}

// The same for a text drawn on a plain ground, from one picture of its area: the ground is
// the area's median colour.
double shownContrast (const juce::Image& picture)
{
    if (picture.getBounds().isEmpty())
        return 0.0;
    std::vector<int> channels[3];
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            channels[0].push_back (c.getRed());
            channels[1].push_back (c.getGreen());
            channels[2].push_back (c.getBlue());
        }
    juce::uint8 median[3];
    for (int i = 0; i < 3; ++i)
    {
        std::nth_element (channels[i].begin(), channels[i].begin() + (long) channels[i].size() / 2, channels[i].end());
        median[i] = (juce::uint8) channels[i][channels[i].size() / 2];
    }
    juce::Image ground (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), false);
    ground.clear (ground.getBounds(), juce::Colour (median[0], median[1], median[2]));
    return shownContrast (picture, ground);
}

struct Scene
{
    bool light, basic, chainOpen, on, zeroLatency, bypass;

    juce::String name() const
    {
        return juce::String (light ? "light" : "dark") + (basic ? " Basic" : chainOpen ? " Advanced, chain open" : " Advanced, chain closed")
               + (on ? ", switches on" : ", switches off") + (zeroLatency ? ", Zero Latency" : ", Studio") + (bypass ? ", bypassed" : "");
    }
};

std::vector<Scene> everyScene()
{
    std::vector<Scene> scenes;
    for (bool light : { false, true })
        for (int view = 0; view < 3; ++view)
        {
            scenes.push_back ({ light, view == 0, view == 1, false, false, false });
            scenes.push_back ({ light, view == 0, view == 1, true, true, false });
            scenes.push_back ({ light, view == 0, view == 1, true, false, true });
        }
    return scenes;
}

std::unique_ptr<Editor> openEditor (ZirizororuAudioProcessor& p, const Scene& s)
{
    for (auto param : { Param::expanseOn, Param::resonanceOn, Param::cleanOn, Param::dnsOn, Param::bodyOn, Param::finisherOn,
                        Param::sslOn, Param::deessOn, Param::deessListen, Param::sslAutomakeup, Param::tavoOn, Param::turboMode,
                        Param::tonalLockOn, Param::lowTonalLockOn, Param::deriruOn, Param::srcModeOn, Param::autoGainOn })
        p.parameters.set (param, s.on ? 1.0f : 0.0f);
    p.parameters.set (Param::latencyMode, s.zeroLatency ? 1.0f : 0.0f);
    p.parameters.set (Param::bypass, s.bypass ? 1.0f : 0.0f);
    p.cleanEngineReady = true;
    p.uiBasicView.store (s.basic);
    p.uiVocalChainOpen.store (s.chainOpen);
    auto editor = std::make_unique<Editor> (p);
    if (s.light)
    {
        editor->lightButton.triggerClick();
        editor_test::pumpMessages (5);
    }
    editor->updateFrame();
    return editor;
}

EditorBackgroundScene backgroundOf (const Editor& e)
{
    EditorBackgroundScene scene;
    scene.width = e.getWidth();
    scene.height = e.getHeight();
    scene.basicView = e.isBasicView();
    scene.chainOpen = e.isChainOpen();
    scene.lightMode = e.isLightMode();
    return scene;
}

bool showing (const juce::Component& c, const juce::Component& editor)
{
    for (auto* p = &c; p != &editor; p = p->getParentComponent())
        if (p == nullptr || ! p->isVisible())
            return false;
    return true;
}

struct Measured
{
    juce::String what;
    double ratio;
};

// The texts of the controls: captions of buttons, texts of combo boxes and the value boxes of
// knobs and sliders, each drawn with and without its text.
void measureControls (Editor& e, std::vector<Measured>& out)
{
    auto measure = [&e, &out] (juce::Component& owner, juce::Rectangle<int> area, const juce::String& text, std::function<void (bool)> show) {
        const auto place = e.getLocalArea (&owner, area);
        const auto with = e.createComponentSnapshot (place, true, zoom);
        show (false);
        const auto without = e.createComponentSnapshot (place, true, zoom);
        show (true);
        out.push_back ({ "\"" + text + "\" at " + place.toString(), shownContrast (with, without) });
    };

    for (auto* child : e.getChildren())
    {
        // A control that is switched off (greyed) needs no contrast, as for WCAG.
        if (! showing (*child, e) || ! child->isEnabled())
            continue;
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            // The caption chooses the button's style ("TURBO"), so the picture without it is the
            // place under the button with only the button's background drawn over it.
            const auto text = button->getButtonText();
            if (text.isEmpty())
                continue;
            const auto with = e.createComponentSnapshot (button->getBounds(), true, zoom);
            button->setVisible (false);
            auto without = e.createComponentSnapshot (button->getBounds(), true, zoom);
            button->setVisible (true);
            {
                juce::Graphics g (without);
                g.addTransform (juce::AffineTransform::scale (zoom));
                button->getLookAndFeel().drawButtonBackground (g, *button, button->findColour (juce::TextButton::buttonColourId), false, false);
            }
            out.push_back ({ "\"" + text + "\" at " + button->getBounds().toString(), shownContrast (with, without) });
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            if (box->getSelectedId() == 0)
            {
                const auto text = box->getTextWhenNothingSelected();
                measure (*box, box->getLocalBounds(), text, [box, text] (bool on) { box->setTextWhenNothingSelected (on ? text : juce::String()); });
            }
            else if (auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (0)))
            {
                const auto text = label->getText();
                measure (*box, box->getLocalBounds(), text, [label, text] (bool on) { label->setText (on ? text : juce::String(), juce::dontSendNotification); });
            }
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            for (auto* sliderChild : slider->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (sliderChild))
                {
                    const auto text = label->getText();
                    measure (*label, label->getLocalBounds(), text, [label, text] (bool on) { label->setText (on ? text : juce::String(), juce::dontSendNotification); });
                }
        }
    }
}

// The captions of the cached background, drawn over its surfaces.
void measureCaptions (const EditorBackgroundScene& scene, std::vector<Measured>& out)
{
    juce::Image surfaces (juce::Image::ARGB, (int) (scene.width * zoom), (int) (scene.height * zoom), true);
    {
        juce::Graphics g (surfaces);
        g.addTransform (juce::AffineTransform::scale (zoom));
        paintEditorSurfaces (g, scene);
    }
    for (const auto& caption : editorCaptions (scene))
    {
        const auto area = (caption.area.expanded (2) * zoom).getSmallestIntegerContainer().getIntersection (surfaces.getBounds());
        const auto under = surfaces.getClippedImage (area).createCopy();
        auto with = under.createCopy();
        juce::Graphics g (with);
        g.addTransform (juce::AffineTransform::scale (zoom).translated ((float) -area.getX(), (float) -area.getY()));
        caption.draw (g);
        out.push_back ({ "caption \"" + caption.text + "\"", shownContrast (with, under) });
    }
}

// The live texts the editor's `paint` draws over the background (its controls left out),
// each on the plain ground under it.
void measureLiveTexts (Editor& e, std::vector<Measured>& out)
{
    const auto a = EditorAreas::forView (e.getWidth(), e.isBasicView());
    const bool advanced = ! e.isBasicView(), closedChain = advanced && ! e.isChainOpen();
    const struct { const char* what; juce::Rectangle<int> place; bool drawn; } places[] = {
        { "engine caption", a.engineCaption, true }, { "activity count", a.activityText, advanced }, { "status line", a.statusLine, true },
        { "auto-gain readout", a.autoGainReadout, true }, { "closed chain title", a.closedChainTitle, closedChain },
        { "closed chain count", a.closedChainSubtitle, closedChain },
    };
    for (const auto& [what, place, drawn] : places)
    {
        if (! drawn)
            continue;
        juce::Image picture (juce::Image::ARGB, (int) (place.getWidth() * zoom), (int) (place.getHeight() * zoom), true);
        juce::Graphics g (picture);
        g.addTransform (juce::AffineTransform::translation ((float) -place.getX(), (float) -place.getY()).scaled (zoom));
        e.paint (g);
        const double ratio = shownContrast (picture);
        if (ratio > 0.0) // drawn in this scene
            out.push_back ({ what, ratio });
    }
}
} // namespace

TEST (EditorText, EveryTextReadsAgainstWhatLiesUnderItInBothThemes)
{
    for (const auto& scene : everyScene())
    {
        ZirizororuAudioProcessor p;
        auto editor = openEditor (p, scene);
        std::vector<Measured> texts;
        measureControls (*editor, texts);
        measureLiveTexts (*editor, texts);
        if (! scene.on && ! scene.bypass)
            measureCaptions (backgroundOf (*editor), texts);
        for (const auto& t : texts)
            EXPECT_GE (t.ratio, minimumContrast) << scene.name() << ": " << t.what;
    }
}
