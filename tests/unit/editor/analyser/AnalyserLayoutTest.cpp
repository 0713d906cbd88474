/*
 * Builds every text, dot and button of the analyser overlay and of the small analyser from their
 * layout objects. It turns each text into the whole pixels its ink covers and checks it against
 * the window, its owning button and all other boxes. The overlay test fills two lists side by
 * side: buttons go into elements, and the index each one returns becomes the owner of the text
 * drawn on it. Texts and dots without an owner get -1 and must keep clear of every button. The
 * overlay is checked at two heights with a fixed width of 1420, the small analyser at 600 by 120.
 */
#include "AnalyserTestSupport.h"

#include "editor/analyser/OverlayLayout.h"
#include "editor/analyser/VostrabelRTA.h"
#include "editor/style/EditorFonts.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <gtest/gtest.h>

// No text of the analysers lies under or against another element: the pixels the ink of every
// text touches (its widest value: three-digit levels, the longest names) stay inside the window,
// inside its own button, and at least a pixel away from every other button, text or dot.

namespace
{
using Box = juce::Rectangle<float>;

// A text or dot to check: a label used in failure messages, the whole-pixel box its ink fills, and
// the index of its owning element.
struct Placed
{
    juce::String what;
    Box ink;
    int owner; // index of the button the text belongs to, or -1
};

// A button's rectangle, named only for failure messages.
struct Element
{
    juce::String what;
    Box bounds;
};

// Checks the rules above; `texts` name their owning element by index into `elements`.
void expectNothingHidden (const std::vector<Placed>& texts, const std::vector<Element>& elements, Box window, const juce::String& where)
{
    // Each text is checked against the window, every element and every later text, so each pair of
    // texts is compared once because j starts after i. A text must lie wholly inside its owner.
    // Any other element must not touch the text grown by one pixel on each side, which forces at
    // least a one-pixel gap.
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto& t = texts[i];
        EXPECT_TRUE (window.contains (t.ink)) << where << ": " << t.what << " " << t.ink.toString();
        for (int e = 0; e < (int) elements.size(); ++e)
        {
            // An owner of -1 never equals an index, so an unowned text is only kept away from all
            // elements.
            if (e == t.owner)
                EXPECT_TRUE (elements[(size_t) e].bounds.contains (t.ink)) << where << ": " << t.what << " leaves its button";
            else
                EXPECT_FALSE (elements[(size_t) e].bounds.intersects (t.ink.expanded (1)))
                    << where << ": " << t.what << " " << t.ink.toString() << " under " << elements[(size_t) e].what;
        }
        // Growing only one box of the pair by a pixel is enough for a one-pixel gap, since
        // intersection works the same from either side.
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE (t.ink.expanded (1).intersects (texts[j].ink)) << where << ": " << t.what << " over " << texts[j].what;
    }
}

// The whole pixels an area touches: anti-aliasing draws into each of them.
Box pixelsOf (Box area) { return area.getSmallestIntegerContainer().toFloat(); }

// Measures the ink of text in font, justified within area, and widens it to whole pixels; the
// label joins the kind and the quoted text, e.g. speed "SLOW".
Placed place (const juce::String& what, const juce::Font& font, const juce::String& text, Box area, juce::Justification j, int owner = -1)
{
    return { what + " \"" + text + "\"", pixelsOf (analyser_test::inkBounds (font, text, area, j)), owner };
}

// Escaped byte strings are read as UTF-8, so each multi-byte sequence becomes one character rather
// than several.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (AnalyserLayout, NoTextOfTheOverlayLiesUnderAnotherElement)
{
    using J = juce::Justification;
    // The window box below is built from the same width and height, so the layout and the bounds
    // it must stay inside always agree.
    for (int height : { 480, 775 })
    {
        const OverlayLayout L (1420, height);
        std::vector<Element> elements;
        std::vector<Placed> texts;
        // Registers a button and returns its index, for use as the owner of the text drawn on it.
        auto button = [&] (const juce::String& what, juce::Rectangle<int> r) {
            elements.push_back ({ what, r.toFloat() });
            return (int) elements.size() - 1;
        };

        const char* modes[3] = { "RAW", "1/3 OCT", "1/1 OCT" };
        const char* speeds[3] = { "SLOW", "MED", "FAST" };
        for (int i = 0; i < 3; ++i)
        {
            // Mode buttons and the close button enter only as obstacles; no text of theirs is
            // measured here.
            button (modes[i], L.modeButtons[i]);
            const int own = button (speeds[i], L.speedButtons[i]);
            texts.push_back (place ("speed", monoFont (8), speeds[i], L.speedButtons[i].toFloat(), J::centred, own));
        }
        button ("close", L.closeButton);
        const char* sources[8] = { "TAVO", "MORVIN", "DNS", "CLEAN", "AIR", "EXP", "SSL", "SOOTHE" };
        int toggles[8];
        for (int k = 0; k < 8; ++k)
        {
            toggles[k] = button (sources[k], L.sourceToggles[k]);
            // The toggle text is placed for the case with a dot. The dot goes into the texts too,
            // owned by its toggle, so it must stay inside it and keep a pixel clear of the
            // toggle's text.
            texts.push_back (place ("toggle", monoFontWide (8.5f), sources[k], L.toggleText (k, true), J::centredLeft, toggles[k]));
            texts.push_back ({ juce::String ("toggle dot ") + sources[k], pixelsOf (L.toggleDot (k)), toggles[k] });
        }
        for (int k = 0; k < 8; ++k) // the text of a toggle whose module is off, without the dot
        {
            const int own = toggles[k];
            // Checked alone against the buttons: this placement and the dotted one are
            // alternatives for the same toggle, so comparing them as a pair would report a false
            // overlap.
            expectNothingHidden ({ place ("toggle", monoFontWide (8.5f), sources[k], L.toggleText (k, false), J::centredLeft, own) }, elements,
                                 { 0, 0, 1420, (float) height }, "toggle without dot");
        }
        const char* column[5] = { "+", "\xe2\x96\xb2", "AUTO", "\xe2\x96\xbc", "\xe2\x88\x92" };
        for (int i = 0; i < 5; ++i)
        {
            const int own = button (utf8 (column[i]), L.column[i]);
            texts.push_back (place ("column", monoFont (9), utf8 (column[i]), L.column[i].toFloat(), J::centred, own));
            // The ink check looks only at bounds, so this also requires the full advance width of
            // each glyph string to fit its cell.
            EXPECT_LE (monoFont (9).getStringWidthFloat (utf8 (column[i])), (float) L.column[i].getWidth()) << column[i] << " is drawn whole";
        }

        texts.push_back (place ("title", monoFontWide (11), "SPECTRUM ANALYZER", L.title, J::centredLeft));
        texts.push_back (place ("hint", monoFont (8.5f), utf8 ("Esc para cerrar  \xc2\xb7  Activar m\xc3\xb3" "dulos para ver su efecto"), L.hint,
                                J::centredLeft));
        texts.push_back (place ("offset", monoFont (7.5f), "-40dB", L.offsetLabel, J::centred));
        texts.push_back (place ("range legend", monoFont (8), "MAN  120dB", L.rangeLegend, J::centredLeft));
        texts.push_back (place ("scroll hint", monoFont (8), "scroll=zoom  shift+scroll=pan  2xclick=auto", L.scrollHint, J::centredLeft));
        texts.push_back (place ("input", monoFont (8.5f), "INPUT", L.inputLabel, J::centredRight));
        texts.push_back (place ("output", monoFont (8.5f), "OUTPUT", L.outputLabel, J::centredRight));
        // Six level labels at fifths of the plot height, from plotBottom up to plotBottom -
        // plotHeight, each using the widest value.
        for (int j = 0; j <= 5; ++j)
            texts.push_back (place ("level", monoFont (8.5f), "-145 dB", L.levelLabel (L.plotBottom - (float) j * L.plotHeight / 5), J::centredRight));
        const std::pair<float, const char*> marks[] = { { 20.0f, "20" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                        { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };
        // Each frequency label is centred at the x its frequency maps to, so crowding of the high
        // marks shows up as overlaps between neighbours.
        for (const auto& [f, label] : marks)
            texts.push_back (place ("frequency", monoFont (8), label, L.frequencyLabel (L.xOf (f)), J::centred));
        const char* legend[8] = { "TAVO", "SOOTHE", "MORVIN", "DNS", "CLEAN", "AIR", "EXP", "SSL" };
        for (int n = 0; n < 8; ++n)
        {
            // Legend entries come from the layout by position n. The dots have owner -1, so each
            // must clear every button as well as the legend's own names and values.
            const auto entry = L.legendEntry (n);
            texts.push_back (place ("legend name", monoFont (9), juce::String (legend[n]) + " ", entry.name, J::centredLeft));
            texts.push_back (place ("legend value", monoFont (9), "-20.4dB", entry.value, J::centredLeft));
            texts.push_back ({ juce::String ("legend dot ") + legend[n], pixelsOf (entry.dot), -1 });
        }
        // A positive offset label must fit as well.
        expectNothingHidden ({ place ("offset", monoFont (7.5f), "+40dB", L.offsetLabel, J::centred) }, elements, { 0, 0, 1420, (float) height },
                             "offset");

        // All collected texts and dots are checked together, so pairs across groups, such as the
        // title against toggles or the legend against level labels, are covered too.
        expectNothingHidden (texts, elements, { 0, 0, 1420, (float) height }, "overlay 1420 x " + juce::String (height));
    }
}

TEST (AnalyserLayout, NoTextOfTheSmallAnalyserLiesUnderAnotherElement)
{
    using J = juce::Justification;
    // A real processor and analyser component; the buttons' bounds read below are those the
    // component holds after setSize.
    ZirizororuAudioProcessor p;
    VostrabelRTA rta (p);
    // The same 600 by 120 size the picture test places the small analyser at.
    rta.setSize (600, 120);
    // Element indices 0 and 1 are the owners passed to the two button texts below.
    const std::vector<Element> elements = { { "+", rta.offsetUpButton.getBounds().toFloat() }, { "-", rta.offsetDownButton.getBounds().toFloat() } };
    std::vector<Placed> texts = {
        place ("button", monoFont (7), "+", rta.offsetUpButton.getBounds().toFloat(), J::centred, 0),
        place ("button", monoFont (7), "-", rta.offsetDownButton.getBounds().toFloat(), J::centred, 1),
        place ("range legend", monoFont (7.5f), "120dB", VostrabelRTA::rangeLegendArea(), J::centredLeft),
    };
    // Module dots are unowned, so each must clear both buttons and every label, including its own.
    const char* labels[8] = { "TAVO", "SOOTHE", "MORVIN", "DNS", "CLEAN", "EXPANSE", "SSL", "FINISH" };
    for (int n = 0; n < 8; ++n)
    {
        texts.push_back (place ("module", monoFont (8), labels[n], rta.moduleLabelArea (n), J::centredLeft));
        texts.push_back ({ juce::String ("module dot ") + labels[n], pixelsOf (rta.moduleDotArea (n)), -1 });
    }
    // Here the window is the component's local bounds rather than a fixed rectangle.
    expectNothingHidden (texts, elements, rta.getLocalBounds().toFloat(), "small analyser");
}
