/*
 * Renders the editor's overlay and small analyser into images after feeding the processor a test
 * signal. It then reads pixels back at positions taken from the layouts to check button faces and
 * outlines, toggle dots, the absence of fill left of the first bin, and the contrast of texts.
 * Scene builds one configuration of theme and module state, and each test loops over all four
 * combinations. overlayTexts derives each overlay text's ink box and the colour expected beneath
 * it from the overlay's current state, using the same tints the face checks compute. Contrast is
 * measured on pictures painted at a larger scale, and pictures are written out only when the
 * environment variable is set.
 */
#include "AnalyserTestSupport.h"

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "EveryModuleOn.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

// Pictures of the overlay and of the small analyser, as the editor draws them (its look and
// feel, both themes), with the modules on and off and at each speed, probed at places computed
// from their layouts: the faces the analysers paint for their buttons, the input's fill, and the
// contrast of every text against what lies under it. The pictures go to LUMENFOLD_TEST_TMP.

using namespace palette;
using analyser_test::inkBounds;
using analyser_test::largestContrast;
using analyser_test::showsColour;
using editor_test::near;

namespace
{
using Box = juce::Rectangle<float>;
using J = juce::Justification;
// Pictures for contrast probes are painted larger, so that text strokes cover whole pixels (the
// small analyser's 7 px "-" needs 6 times).
constexpr int scale = 3, smallAnalyserScale = 6;

// Does nothing when LUMENFOLD_TEST_TMP is unset. Otherwise it writes a PNG into an analyser
// subfolder, deleting any old file first, because juce::FileOutputStream appends to an existing
// file.
void savePicture (const juce::Image& image, const juce::String& name)
{
    if (const char* dir = std::getenv ("LUMENFOLD_TEST_TMP"))
    {
        const auto file = juce::File (dir).getChildFile ("analyser").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// An editor in the Advanced view, dark or light, whose processor has run half a second of noise
// and two tones (94 Hz, the first bin, and 1 kHz), with every module on (the clean engine and
// Bypass excepted) or every module off.
struct Scene
{
    ProcessorHarness harness;
    std::unique_ptr<ZirizororuAudioProcessorEditor> editor;
    // Both flags only feed name(), which tags saved pictures and failure messages.
    bool light, modulesOn;

    // Parameters are set before prepare and run, so the half second of audio is processed with
    // them in effect.
    Scene (bool lightTheme, bool everyModuleOn) : light (lightTheme), modulesOn (everyModuleOn)
    {
        auto& p = *harness.processor;
        if (modulesOn)
            switchEveryModuleOn (p, 0);
        else
            for (auto q : { Param::tavoOn, Param::morvinOn, Param::dnsOn, Param::cleanOn, Param::finisherOn, Param::expanseOn, Param::sslOn,
                            Param::resonanceOn })
                harness.set (q, 0.0f);
        harness.set (Param::ghostMode, 0.0f);
        harness.set (Param::latencyMode, 0.0f);
        harness.prepare (48000.0, 512);
        juce::Random random (3);
        // 24000 samples at 48 kHz make half a second; the fixed Random seed makes the noise, and
        // so every picture, repeat from run to run.
        harness.run (makeSignal (2, 24000, [&] (int, int i) { return 0.1f * (random.nextFloat() - 0.5f) + 0.2f * std::sin (0.1309f * (float) i) + 0.2f * std::sin (0.01227f * (float) i); }), 512);

        // The Advanced view is chosen before the editor is built.
        p.uiBasicView.store (false);
        editor = std::make_unique<ZirizororuAudioProcessorEditor> (p);
        if (light)
        {
            // The theme is switched by clicking its button, then messages are pumped so the change
            // lands before refreshUI.
            editor->lightButton.triggerClick();
            editor_test::pumpMessages (20);
        }
        editor->refreshUI();
    }

    // E.g. name ("overlay") in a dark scene with modules on gives "overlay-dark-modules-on".
    juce::String name (const juce::String& what) const
    {
        return what + (light ? "-light" : "-dark") + (modulesOn ? "-modules-on" : "-modules-off");
    }
};

// Every text of the overlay with what lies under it, where the text is drawn.
struct Text
{
    juce::String what;
    Box area;
    // The colour the text is expected to sit on, composed from the palette exactly as the face
    // checks compose it.
    juce::Colour under;
};

// Reads the overlay's live state for which column cell and speed are active, which sources are
// enabled, the current display range and which legend entries are drawn, so each text's surface
// matches the picture.
std::vector<Text> overlayTexts (const VostrabelRTAOverlay& overlay, const ZirizororuAudioProcessor& p)
{
    const auto& L = overlay.getLayout();
    const auto& traces = overlay.getTraces();
    std::vector<Text> texts;
    auto add = [&] (const juce::String& what, const juce::Font& font, const juce::String& text, Box area, J j, juce::Colour under) {
        texts.push_back ({ what + " \"" + text + "\"", inkBounds (font, text, area, j), under });
    };

    add ("hint", monoFont (8.5f), utf8 ("Esc para cerrar  \xc2\xb7  Activar m\xc3\xb3" "dulos para ver su efecto"), L.hint, J::centredLeft,
         backgroundPanel);
    const char* column[5] = { "+", "\xe2\x96\xb2", "AUTO", "\xe2\x96\xbc", "\xe2\x88\x92" };
    for (int i = 0; i < 5; ++i)
    {
        // Only the AUTO cell can be active, and only while auto range is on.
        const bool active = i == OverlayLayout::autoRange && overlay.isAutoRange();
        add ("column", monoFont (9), utf8 (column[i]), L.column[i].toFloat(), J::centred,
             backgroundDeep.overlaidWith (active ? accentTeal.withAlpha (0.2f) : backgroundControl));
    }
    add ("offset", monoFont (7.5f), "+0dB", L.offsetLabel, J::centred, backgroundDeep);
    const char* speeds[3] = { "SLOW", "MED", "FAST" };
    for (int i = 0; i < 3; ++i)
    {
        // The active speed is found by matching getSpeed against 0.05, 0.1 and 0.25 within 0.01;
        // e.g. a speed of 0.1 makes i == 1, MED, the active face.
        const bool active = std::abs (overlay.getSpeed() - (i == 0 ? 0.05f : i == 1 ? 0.1f : 0.25f)) < 0.01f;
        add ("speed", monoFont (8), speeds[i], L.speedButtons[i].toFloat(), J::centred,
             backgroundPanel.overlaidWith (active ? accentAmber.withAlpha (0.15f) : backgroundControl));
    }
    const char* sources[8] = { "TAVO", "MORVIN", "DNS", "CLEAN", "AIR", "EXP", "SSL", "SOOTHE" };
    const Param params[8] = { Param::tavoOn, Param::morvinOn, Param::dnsOn, Param::cleanOn, Param::finisherOn, Param::expanseOn, Param::sslOn, Param::resonanceOn };
    // Tint colours in the order of sources; an enabled toggle's face is its colour at 10% over the
    // panel, and a disabled one takes the control colour.
    const juce::uint32 colours[8] = { 0xff2adbc4, 0xffaaaeb1, 0xff858b8f, 0xfffcfdfe, 0xff2adbc4, 0xffffb020, 0xffff6b6b, 0xff2adbc4 };
    for (int k = 0; k < 8; ++k)
    {
        const bool enabled = overlay.sourceEnabled[k];
        // The text is placed for the dotted case only when the source is enabled and its module is
        // on, the same condition the face checks use for showing a dot.
        add ("toggle", monoFontWide (8.5f), sources[k], L.toggleText (k, enabled && p.parameters.on (params[k])), J::centredLeft,
             backgroundPanel.overlaidWith (enabled ? juce::Colour (colours[k]).withAlpha (0.1f) : backgroundControl));
    }
    add ("range legend", monoFont (8), "AUTO  50dB", L.rangeLegend, J::centredLeft, backgroundPanel);
    add ("scroll hint", monoFont (8), "scroll=zoom  shift+scroll=pan  2xclick=auto", L.scrollHint, J::centredLeft, backgroundPanel);
    add ("input", monoFont (8.5f), "INPUT", L.inputLabel, J::centredRight, backgroundPanel);
    add ("output", monoFont (8.5f), "OUTPUT", L.outputLabel, J::centredRight, backgroundPanel);
    // Five labels at fifths of the display range, truncated toward zero; e.g. minDb -90 and maxDb
    // 0 give step 18 and labels -90, -72, -54, -36 and -18 dB.
    const float minDb = traces.displayMinDb, maxDb = traces.displayMaxDb, step = (maxDb - minDb) * 0.2f;
    for (int j = 0; j < 5; ++j) // the top one straddles the header's border
        add ("level", monoFont (8.5f), juce::String ((int) (minDb + (float) j * step)) + " dB",
             L.levelLabel (L.plotBottom - (float) j * L.plotHeight / 5), J::centredRight, backgroundDeep);
    // Only four of the frequency marks are probed here.
    for (auto [f, label] : { std::pair { 20.0f, "20" }, std::pair { 100.0f, "100" }, std::pair { 1000.0f, "1k" }, std::pair { 20000.0f, "20k" } })
        add ("frequency", monoFont (8), label, L.frequencyLabel (L.xOf (f)), J::centred, backgroundDeep);
    // The legend order differs from the toggle order: SOOTHE, source 7, comes second. Entries are
    // numbered by drawn, so a disabled or switched-off source leaves no gap.
    const std::pair<int, const char*> legend[8] = { { 0, "TAVO" }, { 7, "SOOTHE" }, { 1, "MORVIN" }, { 2, "DNS" },
                                                    { 3, "CLEAN" }, { 4, "AIR" }, { 5, "EXP" }, { 6, "SSL" } };
    int drawn = 0;
    for (const auto& [source, name] : legend)
        if (overlay.sourceEnabled[source] && p.parameters.on (params[source]))
        {
            const auto entry = L.legendEntry (drawn++);
            add ("legend name", monoFont (9), juce::String (name) + " ", entry.name, J::centredLeft, backgroundDeep);
            // The value's whole area is used as its box, with no string measured.
            texts.push_back ({ juce::String ("legend value of ") + name, entry.value, backgroundDeep });
        }
    return texts;
}
} // namespace

TEST (AnalyserPictures, OverlayFacesFillAndReadableTextInBothThemes)
{
    for (bool light : { false, true })
        for (bool modulesOn : { true, false })
        {
            Scene scene (light, modulesOn);
            auto& editor = *scene.editor;
            auto& p = *scene.harness.processor;
            ASSERT_EQ (editor.isLightMode(), light);
            // Opens the overlay through the small analyser's request; the overlay must then cover
            // the editor exactly.
            editor.rta.onOpenRequest();
            auto& overlay = *editor.getRtaOverlay();
            ASSERT_EQ (overlay.getBounds(), editor.getLocalBounds());
            overlay.updateFrame (1.0);
            overlay.updateFrame (1.0);
            // Indices 1 and 6 are MORVIN and SSL in the toggle order; the toggle checks below
            // expect exactly these two to be disabled.
            if (modulesOn) // two sources switched off in the overlay: their module is on, their toggle off
                for (int k : { 1, 6 })
                    overlay.sourceButtons[k].triggerClick();
            editor_test::pumpMessages (20);
            const auto& L = overlay.getLayout();

            for (int speed = 0; speed < 3; ++speed)
            {
                // Each speed is clicked in turn and a new picture taken, so the active face moves
                // across all three buttons.
                juce::TextButton* speedButtons[3] = { &overlay.slowButton, &overlay.mediumButton, &overlay.fastButton };
                speedButtons[speed]->triggerClick();
                editor_test::pumpMessages (20);
                ASSERT_TRUE (speedButtons[speed]->getToggleState());
                const auto picture = editor_test::snapshot (overlay);
                const char* speedNames[3] = { "slow", "med", "fast" };
                savePicture (picture, scene.name ("overlay") + "-" + speedNames[speed] + ".png");
                const auto where = scene.name ("overlay") + " at " + speedNames[speed];

                // Speed faces: the active one amber, the others plain.
                for (int i = 0; i < 3; ++i)
                {
                    const auto r = L.speedButtons[i];
                    const auto fill = backgroundPanel.overlaidWith (i == speed ? accentAmber.withAlpha (0.15f) : backgroundControl);
                    const auto outline = fill.overlaidWith (i == speed ? accentAmber.withAlpha (0.5f) : borderSubtle);
                    // The face is sampled 4 px in from the left at mid height, away from the
                    // centred text. The outline is sampled at the middle of the top edge, where
                    // the expected colour is the outline tint laid over the face.
                    EXPECT_TRUE (near (picture.getPixelAt (r.getX() + 4, r.getCentreY()), fill, 2)) << where << ": speed face " << i;
                    EXPECT_TRUE (near (picture.getPixelAt (r.getCentreX(), r.getY()), outline, 2)) << where << ": speed outline " << i;
                }

                // Source toggles: tinted while enabled, with a dot while their module is on too.
                const Param params[8] = { Param::tavoOn, Param::morvinOn, Param::dnsOn, Param::cleanOn, Param::finisherOn, Param::expanseOn,
                                          Param::sslOn, Param::resonanceOn };
                const juce::uint32 colours[8] = { 0xff2adbc4, 0xffaaaeb1, 0xff858b8f, 0xfffcfdfe, 0xff2adbc4, 0xffffb020, 0xffff6b6b, 0xff2adbc4 };
                for (int k = 0; k < 8; ++k)
                {
                    const auto r = L.sourceToggles[k];
                    const auto colour = juce::Colour (colours[k]);
                    const bool enabled = overlay.sourceEnabled[k], dot = enabled && p.parameters.on (params[k]);
                    // Every source starts enabled; only the two clicked ones are off, and only in
                    // scenes with modules on.
                    EXPECT_EQ (enabled, ! (modulesOn && (k == 1 || k == 6))) << k;
                    const auto fill = backgroundPanel.overlaidWith (enabled ? colour.withAlpha (0.1f) : backgroundControl);
                    EXPECT_TRUE (near (picture.getPixelAt (r.getRight() - 4, r.getCentreY()), fill, 2)) << where << ": toggle face " << k;
                    EXPECT_TRUE (near (picture.getPixelAt (r.getCentreX(), r.getY()), fill.overlaidWith (enabled ? colour.withAlpha (0.35f) : borderSubtle), 2))
                        << where << ": toggle outline " << k;
                    // The dot is its colour at 90% over the toggle's face.
                    const auto dotColour = fill.overlaidWith (colour.withAlpha (0.9f));
                    // With a dot, the pixel 9 right and 11 down from the toggle's corner must
                    // carry the dot colour; without one, showsColour must not find that colour
                    // anywhere in the dot's box.
                    if (dot)
                        EXPECT_TRUE (near (picture.getPixelAt (r.getX() + 9, r.getY() + 11), dotColour, 2)) << where << ": toggle dot " << k;
                    else
                        EXPECT_FALSE (showsColour (picture, 1, L.toggleDot (k), dotColour, 12)) << where << ": toggle without dot " << k;
                }

                // The window column: "AUTO" active (the range follows the signal), the others plain.
                for (int i = 0; i < OverlayLayout::columnSize; ++i)
                {
                    const auto r = L.column[i];
                    const bool active = i == OverlayLayout::autoRange;
                    // Sampled 3 px below the top at the centre, clear of the cell's text.
                    EXPECT_TRUE (near (picture.getPixelAt (r.getCentreX(), r.getY() + 3),
                                       backgroundDeep.overlaidWith (active ? accentTeal.withAlpha (0.2f) : backgroundControl), 2))
                        << where << ": column face " << i;
                }
            }

            // The input's fill closes straight down from its first bin: nothing is filled left of
            // it, also just under the line that joined the first bin to the plot's corner.
            const auto& traces = overlay.getTraces();
            // first is the first bin at or above 20 Hz, never below bin 2; e.g. a binHz of 46.875
            // gives ceil (0.43) = 1, raised to 2.
            const int first = (int) std::ceil (20.0f / traces.binHz) < 2 ? 2 : (int) std::ceil (20.0f / traces.binHz);
            const float x0 = L.xOf ((float) first * traces.binHz);
            // Level in dB, with the amplitude floored at 1e-9 (-180 dB) so an empty bin never
            // takes the log of zero.
            const float level = 20.0f * std::log10 (std::max (traces.smoothedSpectrum[first], 1.0e-9f));
            // Maps the clamped level linearly onto the plot: displayMinDb lands at plotBottom and
            // displayMaxDb at plotBottom - plotHeight.
            const float y0 = L.plotBottom - (juce::jlimit (traces.displayMinDb, traces.displayMaxDb, level) - traces.displayMinDb) * L.plotHeight
                                                / (traces.displayMaxDb - traces.displayMinDb);
            // The first bin's point must sit above the lowest quarter of the plot. Otherwise the
            // diagonal would lie too close to the bottom for the probes below to tell fill from
            // background.
            ASSERT_LT (y0, L.plotBottom - L.plotHeight / 4) << "the first bin's level is too low to show a fill";
            const auto picture = editor_test::snapshot (overlay);
            for (float dx : { 5.0f, 12.0f, 24.0f })
            {
                // diagonal is the y, at x, of the line from the plot's bottom-left corner to the
                // first bin's point. Probing 4 px below it lands where a fill under that line
                // would be.
                const float x = x0 - dx, diagonal = L.plotBottom - (x - L.plotLeft) * (L.plotBottom - y0) / (x0 - L.plotLeft);
                int y = (int) diagonal + 4;
                // A probe within one pixel of any of the six grid lines is moved 3 px further
                // down.
                for (int j = 0; j <= 5; ++j) // off the level grid's lines
                    if (std::abs (y - (int) (L.plotBottom - (float) j * L.plotHeight / 5)) <= 1)
                        y += 3;
                // A tolerance of only 1 against the panel colour, so even a faint fill fails the
                // check.
                EXPECT_TRUE (near (picture.getPixelAt ((int) x, y), backgroundPanel, 1))
                    << scene.name ("overlay") << ": fill left of the first bin at " << x << ", " << y << ": " << picture.getPixelAt ((int) x, y).toString();
            }

            // Every text reaches 3:1 against what lies under it, and lies on it.
            const auto large = analyser_test::scaledSnapshot (overlay, scale);
            for (const auto& t : overlayTexts (overlay, p))
            {
                // The text must reach the minimum contrast against its expected surface. It must
                // also show that surface around its ink, so a text drawn over some other colour
                // fails even if its contrast is high.
                EXPECT_GE (largestContrast (large, scale, t.area, t.under), readable_text::minimumContrast)
                    << scene.name ("overlay") << ": " << t.what << " at " << t.area.toString();
                EXPECT_TRUE (showsColour (large, scale, t.area.expanded (1), t.under)) << scene.name ("overlay") << ": " << t.what << " is not on its surface";
            }
            // The mode buttons and the close button, drawn by the editor's look and feel, on their own faces.
            for (auto* b : { &overlay.modeButtons[0], &overlay.modeButtons[1], &overlay.modeButtons[2], &overlay.closeButton })
            {
                const auto r = b->getBounds().toFloat();
                // The face colour is read from the picture itself, 4 px in from the left at mid
                // height, with the coordinates cast to whole pixels before being multiplied by the
                // scale.
                const auto face = large.getPixelAt ((int) (r.getX() + 4) * scale, (int) r.getCentreY() * scale);
                // The button reduced by 8 and 4 px leaves its edges out, so the outline does not
                // count as text.
                EXPECT_GE (largestContrast (large, scale, r.reduced (8, 4), face), readable_text::minimumContrast)
                    << scene.name ("overlay") << ": " << b->getButtonText();
            }
        }
}

TEST (AnalyserPictures, SmallAnalyserFacesFillAndReadableTextInBothThemes)
{
    for (bool light : { false, true })
        for (bool modulesOn : { true, false })
        {
            Scene scene (light, modulesOn);
            auto& rta = scene.editor->rta;
            // Placed at 600 by 120 inside the editor, the size the layout test checks.
            rta.setBounds (10, 70, 600, 120);
            rta.setVisible (true);
            rta.updateFrame (1.0);
            rta.updateFrame (1.0);
            // refreshUI runs again after the frames; the analyser's theme flag must then match the
            // scene.
            scene.editor->refreshUI();
            ASSERT_EQ (rta.lightTheme, light);
            const auto where = scene.name ("small-analyser");
            const auto picture = editor_test::snapshot (rta);
            savePicture (picture, where + ".png");

            // In the light theme the face is dark ink at 28% over paper; in the dark theme it is
            // the control colour over the raised background.
            const auto background = light ? paperWhite : backgroundRaised;
            const auto face = background.overlaidWith (light ? inkDark.withAlpha (0.28f) : backgroundControl);
            // Each face is sampled one pixel inside its left edge at mid height.
            for (auto* b : { &rta.offsetUpButton, &rta.offsetDownButton })
                EXPECT_TRUE (near (picture.getPixelAt (b->getX() + 1, b->getBounds().getCentreY()), face, 2))
                    << where << ": face of " << b->getButtonText() << " " << picture.getPixelAt (b->getX() + 1, b->getBounds().getCentreY()).toString();

            // The input's fill closes straight down from its first bin.
            const auto& traces = rta.getTraces();
            // The plot spans the full height but the bottom 14 px and starts at x 0, so plotHeight
            // equals plotBottom.
            const float plotBottom = (float) rta.getHeight() - 14, plotHeight = plotBottom;
            // Bin 2 is taken as the first drawn bin, without the 20 Hz computation the overlay
            // test makes.
            const float x0 = rta.xOf (2.0f * traces.binHz);
            const float level = 20.0f * std::log10 (std::max (traces.smoothedSpectrum[2], 1.0e-9f));
            const float y0 = plotBottom - (juce::jlimit (traces.displayMinDb, traces.displayMaxDb, level) - traces.displayMinDb) * plotHeight
                                              / (traces.displayMaxDb - traces.displayMinDb);
            // The same requirement as for the overlay: the first bin's point above the lowest
            // quarter of the plot.
            ASSERT_LT (y0, plotBottom * 0.75f) << "the first bin's level is too low to show a fill";
            for (float dx : { 5.0f, 12.0f, 24.0f })
            {
                // Here the diagonal starts at the component's own bottom-left corner, (0,
                // plotBottom).
                const float x = x0 - dx, diagonal = plotBottom - x * (plotBottom - y0) / x0;
                EXPECT_TRUE (near (picture.getPixelAt ((int) x, (int) diagonal + 4), background, 1))
                    << where << ": fill left of the first bin at " << x << ", " << (int) diagonal + 4;
            }

            // Every text reaches 3:1 against what lies under it, and lies on it.
            std::vector<Text> texts;
            auto add = [&] (const juce::String& what, const juce::Font& font, const juce::String& text, Box area, J j, juce::Colour under) {
                texts.push_back ({ what + " \"" + text + "\"", inkBounds (font, text, area, j), under });
            };
            // The button texts are expected over the button face; every other text is expected
            // over the background.
            add ("button", monoFont (7), "+", rta.offsetUpButton.getBounds().toFloat(), J::centred, face);
            add ("button", monoFont (7), "-", rta.offsetDownButton.getBounds().toFloat(), J::centred, face);
            add ("range legend", monoFont (7.5f), "50dB", VostrabelRTA::rangeLegendArea(), J::centredLeft, background);
            const char* labels[8] = { "TAVO", "SOOTHE", "MORVIN", "DNS", "CLEAN", "EXPANSE", "SSL", "FINISH" };
            for (int n = 0; n < 8; ++n)
                add ("module", monoFont (8), labels[n], rta.moduleLabelArea (n), J::centredLeft, background);
            // Each frequency label is probed in a 30 by 10 box centred on its mark's x and
            // starting 12 px above the component's bottom.
            for (auto [f, label] : { std::pair { 100.0f, "100" }, std::pair { 1000.0f, "1k" }, std::pair { 10000.0f, "10k" } })
                add ("frequency", monoFont (9), label, { rta.xOf (f) - 15, (float) rta.getHeight() - 12, 30, 10 }, J::centred, background);

            // Painted at 6 times the size for the contrast and surface probes.
            const auto large = analyser_test::scaledSnapshot (rta, smallAnalyserScale);
            for (const auto& t : texts)
            {
                EXPECT_GE (largestContrast (large, smallAnalyserScale, t.area, t.under), readable_text::minimumContrast) << where << ": " << t.what;
                EXPECT_TRUE (showsColour (large, smallAnalyserScale, t.area.expanded (1), t.under)) << where << ": " << t.what << " is not on its surface";
            }
        }
}
