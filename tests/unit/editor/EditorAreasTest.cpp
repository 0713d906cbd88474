/*
 * Checks the pixel rectangles the layout table gives for a 1420 px wide editor against fixed
 * expected values, in both the Basic and the Advanced view. A second pass walks every named area
 * of the Advanced view through `forEach` and requires each one to be non-empty and to lie inside
 * the 1420 x 775 window. The table is built by `EditorAreas::forView` alone, so no editor or
 * processor is needed.
 */
#include "editor/EditorAreas.h"

#include <gtest/gtest.h>

// The table of places at the editor's only width, against the positions the layout documents
// for 1420 px: children, the live texts of `paint` and captions tied to their knobs.
TEST (EditorAreas, PlacesOfTheFullWidthEditorInBothViews)
{
    // The second argument selects the Basic view when true; EditorTest calls it the same way, with
    // `v.basic`.
    const auto basic = EditorAreas::forView (1420, true);
    const auto advanced = EditorAreas::forView (1420, false);
    using R = juce::Rectangle<int>;
    // Each row pairs the rectangle the table computes with the expected one, written as x, y,
    // width, height. Some controls appear in both views at different places: MORVIN keeps x 280
    // but moves from y 192 in Basic to y 266 in Advanced.
    const struct { const char* what; R actual, expected; } cases[] = {
        { "BYPASS", advanced.bypassButton, { 1300, 14, 108, 32 } },
        { "status line", advanced.statusLine, { 430, 47, 560, 10 } },
        { "auto-gain readout", advanced.autoGainReadout, { 1016, 48, 116, 10 } },
        { "activity count", advanced.activityText, { 1156, 22, 58, 14 } },
        { "activity halo", advanced.activityHalo, { 1218, 22, 16, 16 } },
        { "engine caption", advanced.engineCaption, { 1264, 74, 124, 12 } },
        { "HeroViz", advanced.heroViz, { 288, 90, 404, 326 } },
        { "main knob", advanced.mainKnob, { 360, 126, 260, 260 } },
        { "main knob caption", advanced.mainKnobCaption, { 430, 94, 120, 14 } },
        { "Lumenfold knob", advanced.lumenfoldKnob, { 800, 126, 260, 260 } },
        { "LUMENFOLD button", advanced.lumenfoldButton, { 1090, 241, 156, 30 } },
        { "MORVIN, Basic", basic.morvinButton, { 280, 192, 110, 28 } },
        { "MORVIN, Advanced", advanced.morvinButton, { 280, 266, 110, 28 } },
        { "BLEED, Advanced", advanced.bleedButton, { 1040, 226, 100, 28 } },
        { "closed-chain title", advanced.closedChainTitle, { 530, 526, 360, 34 } },
        { "RESONANCE depth knob", advanced.resonanceDepthKnob, { 563, 480, 64, 64 } },
        { "its caption", advanced.resonanceDepthCaption, { 563, 568, 64, 12 } },
        { "D.N.S. toggle", advanced.dnsToggle, { 1364, 450, 42, 20 } },
        { "BODY slope combo", advanced.bodyModeBox, { 235, 646, 92, 22 } },
        { "its caption", advanced.bodyModeCaption, { 230, 695, 64, 12 } },
        { "DE-ESS meter with its value", advanced.deEssMeter, { 365, 617, 25, 112 } },
        { "its GR caption", advanced.deEssMeterCaption, { 373, 606, 12, 12 } },
        { "DE-ESS frequency knob", advanced.deEssFrequencyKnob, { 393, 633, 52, 52 } },
        { "its caption", advanced.deEssFrequencyCaption, { 387, 695, 64, 12 } },
        { "FINISHER air knob", advanced.finisherAirKnob, { 922, 625, 64, 64 } },
        { "its caption", advanced.finisherAirCaption, { 922, 695, 64, 12 } },
        { "GLUE title", advanced.glueTitle, { 1085, 597, 150, 14 } },
        { "AUTO", advanced.glueAutoButton, { 1312, 595, 46, 20 } },
        { "output trim", advanced.outputTrim, { 835, 746, 110, 22 } },
        { "output trim caption", advanced.outputTrimCaption, { 842, 738, 98, 10 } },
        { "preset DEL", advanced.deletePresetButton, { 1335, 745, 75, 22 } },
        { "emblem, Basic", basic.footerEmblem, { 1348, 444, 32, 32 } },
        { "emblem, Advanced", advanced.footerEmblem, { 1030, 739, 32, 32 } },
    };
    // Rectangle equality needs all four values to match, and the message prints the actual
    // rectangle so a failing row shows where the control moved to.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what << ": " << c.actual.toString();

    // Every place of the Advanced view lies inside its 1420 x 775 window, and no row is empty.
    advanced.forEach ([] (const char* name, R area) {
        // An empty area would pass the containment check below, so emptiness is tested on its own
        // first.
        EXPECT_FALSE (area.isEmpty()) << name;
        // `contains` accepts an area whose edges lie exactly on the window border, so a control
        // flush with the right or bottom edge still passes.
        EXPECT_TRUE (R (0, 0, 1420, 775).contains (area)) << name << " " << area.toString();
    });
}
