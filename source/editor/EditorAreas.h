#pragma once

#include <juce_graphics/juce_graphics.h>

// Every place in the editor's picture, in px from its top-left corner, for one width and view:
// where each child sits, where the background draws its panels, cards and captions, and where
// `paint` draws the live texts (the rectangles a frame repaints when they change). The layout,
// the background, `paint`, the partial repaints, the tests and the screenshot probes all read
// this one table, so a control and its caption move together.
//
// A row is: name, x, y, w, h. The formulas may use W (the width; the editor is 1420 wide),
// q = W / 4 (the chain's column width), splitY (top of the lower chain row: 440 in the Basic
// view, 585 in the Advanced view), bottomY (top of the footer: 440 Basic, 735 Advanced),
// basic (the Basic view), earlier rows as `a.name`, `captionUnder (knob, y)`, a 64 x 12
// caption centred under a knob, and `meterWithValue (bar)`, a gain-reduction meter whose bar
// has that place and whose value is written in a row under it. A child's row has the child's
// member name.
#define LUMENFOLD_EDITOR_AREAS(X)                                                                  \
    /* Header. */                                                                                  \
    X (header,                 0, 0, W, 60)                                                        \
    X (headerLogo,             14, 2, 58, 58)                                                      \
    X (makerName,              86, 16, 125, 14)                                                    \
    X (tagline,                86, 36, 250, 14)                                                    \
    X (taglineEdition,         218, 36, 52, 14)                                                    \
    X (lightButton,            232, 18, 60, 22)                                                    \
    X (advancedButton,         304, 14, 112, 32)                                                   \
    X (autoSrcButton,          434, 14, 100, 32)                                                   \
    X (studioButton,           548, 14, 126, 32)                                                   \
    X (zeroLatencyButton,      688, 14, 154, 32)                                                   \
    X (vocalChainButton,       856, 14, 142, 32)                                                   \
    X (autoGainButton,         1016, 14, 116, 32)                                                  \
    X (bypassButton,           W - 120, 14, 108, 32)                                               \
    X (statusLine,             W / 2 - 280, 47, 560, 10)                                           \
    X (autoGainReadout,        a.autoGainButton.getX(), a.autoGainButton.getBottom() + 2,          \
                               a.autoGainButton.getWidth(), 10)                                    \
    /* The module-activity indicator: count, halo and dot. Left of "VOCAL CHAIN" it would lie   \
       under "ZERO LATENCY"; it sits in the free stretch right of "AUTO GAIN" instead. */          \
    X (activityIndicator,      a.autoGainButton.getRight() + 24, a.autoGainButton.getY(), 82,      \
                               a.autoGainButton.getHeight())                                       \
    X (activityHalo,           a.activityIndicator.getRight() - 20, a.activityIndicator.getCentreY() - 8, \
                               16, 16)                                                             \
    X (activityDot,            a.activityIndicator.getRight() - 16, a.activityIndicator.getCentreY() - 4, \
                               8, 8)                                                               \
    X (activityText,           a.activityIndicator.getX(), a.activityIndicator.getY() + 8, 58, 14) \
                                                                                                   \
    /* Main panel: the hero card with the TAVO card, the two big knobs and the Lumenfold card. */  \
    X (mainPanel,              0, 60, W, 380)                                                      \
    X (productLine,            32, 74, 520, 12)                                                    \
    X (engineCaption,          W - 156, 74, 124, 12)                                               \
    X (heroCard,               80, 94, W - 160, 326)                                               \
    X (heroViz,                W / 2 - 422, 90, 404, 326)                                          \
    X (tavoCard,               W / 2 - 572, 122, 166, 254)                                         \
    X (tavoCardCaption,        W / 2 - 572, 134, 166, 14)                                          \
    X (tavoButton,             W / 2 - 558, 164, 138, 30)                                          \
    X (autoDnsButton,          W / 2 - 558, 204, 138, 30)                                          \
    X (turboButton,            W / 2 - 558, 244, 138, 30)                                          \
    X (tonalLockButton,        W / 2 - 558, 284, 138, 30)                                          \
    X (lowLockButton,          W / 2 - 558, 324, 138, 30)                                          \
    X (mainKnob,               W / 2 - 350, 126, 260, 260)                                         \
    X (mainKnobCaption,        W / 2 - 280, 94, 120, 14) /* 6 px above the activity ring */        \
    X (lumenfoldKnob,          W / 2 + 90, 126, 260, 260)                                          \
    X (lumenfoldKnobCaption,   W / 2 + 145, 100, 150, 14)                                          \
    X (lumenfoldCard,          W / 2 + 366, 199, 184, 94)                                          \
    X (lumenfoldCardCaption,   W / 2 + 366, 211, 184, 14)                                          \
    X (lumenfoldButton,        W / 2 + 380, 241, 156, 30)                                          \
    /* Built but hidden: the MORVIN and BLEED buttons with their bars, the Lumenfold label. */     \
    X (morvinBar,              W / 2 - 258, 126, 40, 184)                                          \
    X (morvinButton,           W / 2 - 430, basic ? 192 : 266, 110, 28)                            \
    X (bleedBar,               W / 2 + 218, 126, 40, 184)                                          \
    X (bleedButton,            W / 2 + 330, basic ? 192 : 226, 100, 28)                            \
    X (lumenfoldLabel,         W / 2 + 145, 100, 150, 18)                                          \
                                                                                                   \
    /* Advanced view, chain closed: one panel with the "VOCAL CHAIN" card. */                     \
    X (closedChainPanel,       0, 440, W, 295)                                                     \
    X (closedChainShadow,      W / 2 - 183, 527, 366, 80)                                          \
    X (closedChainCard,        W / 2 - 180, 526, 360, 74)                                          \
    X (closedChainTitle,       W / 2 - 180, 526, 360, 34)                                          \
    X (closedChainSubtitle,    W / 2 - 180, 560, 360, 40)                                          \
    /* All the card draws: its shadow, and its 1 px border, which reaches half a pixel out. */  \
    X (closedChainCardArea,    a.closedChainShadow.getUnion (a.closedChainCard.expanded (1)))      \
                                                                                                   \
    /* Chain, upper row: EXPANSE, RESONANCE, CLEAN, D.N.S. */                                      \
    X (chainUpperRow,          0, 440, W, 145)                                                     \
    X (expanseTitle,           18, 452, 200, 14)                                                   \
    X (expanseToggle,          q - 56, 450, 42, 20)                                                \
    X (expanseMeter,           8, 480, 6, 64)                                                      \
    X (expanseThresholdKnob,   20, 480, 64, 64)                                                    \
    X (expanseThresholdCaption, captionUnder (a.expanseThresholdKnob, 568))                        \
    X (expanseDepthKnob,       150, 480, 64, 64)                                                   \
    X (expanseDepthCaption,    captionUnder (a.expanseDepthKnob, 568))                             \
    X (expanseTimeKnob,        270, 480, 64, 64)                                                   \
    X (expanseTimeCaption,     captionUnder (a.expanseTimeKnob, 568))                              \
    X (resonanceTitle,         q + 18, 452, 200, 14)                                               \
    X (resonanceToggle,        W / 2 - 56, 450, 42, 20)                                            \
    X (resonanceSensKnob,      q + 78, 480, 64, 64)                                                \
    X (resonanceSensCaption,   captionUnder (a.resonanceSensKnob, 568))                            \
    X (resonanceDepthKnob,     q + 208, 480, 64, 64)                                               \
    X (resonanceDepthCaption,  captionUnder (a.resonanceDepthKnob, 568))                           \
    X (cleanTitle,             2 * q + 18, 452, 200, 14)                                           \
    X (cleanFocusModeBox,      W / 2 + 35, 470, 90, 18)                                            \
    X (cleanClarityModeBox,    W / 2 + 200, 470, 90, 18)                                           \
    X (cleanToggle,            W / 2 + 30, 492, 42, 20)                                            \
    X (cleanFocusKnob,         W / 2 + 105, 492, 64, 64)                                           \
    X (cleanFocusCaption,      captionUnder (a.cleanFocusKnob, 568))                               \
    X (cleanClarityKnob,       W / 2 + 225, 492, 64, 64)                                           \
    X (cleanClarityCaption,    captionUnder (a.cleanClarityKnob, 568))                             \
    X (dnsTitle,               3 * q + 18, 452, 200, 14)                                           \
    X (dnsToggle,              4 * q - 56, 450, 42, 20)                                            \
    X (dnsBiasKnob,            3 * W / 4 + 76, 480, 64, 64)                                        \
    X (dnsBiasCaption,         captionUnder (a.dnsBiasKnob, 568))                                  \
    X (dnsAttenuationKnob,     3 * W / 4 + 200, 480, 64, 64)                                       \
    X (dnsAttenuationCaption,  captionUnder (a.dnsAttenuationKnob, 568))                           \
                                                                                                   \
    /* Chain, lower row: BODY, DEESS (with "GR" over its meter), VOCAL FINISHER, GLUE. */          \
    X (chainLowerRow,          0, 585, W, 150)                                                     \
    X (bodyTitle,              20, splitY + 12, 150, 14)                                           \
    X (bodyToggle,             q - 54, splitY + 10, 36, 20)                                        \
    X (bodyFreqKnob,           70, splitY + 40, 64, 64)                                            \
    X (bodyFreqCaption,        captionUnder (a.bodyFreqKnob, splitY + 110))                        \
    X (bodyAmountKnob,         150, splitY + 40, 64, 64)                                           \
    X (bodyAmountCaption,      captionUnder (a.bodyAmountKnob, splitY + 110))                      \
    X (bodyModeBox,            235, splitY + 61, 92, 22) /* "24 dB/Oct" unsqueezed */              \
    X (bodyModeCaption,        230, splitY + 110, 64, 12)                                          \
    X (deEssTitle,             q + 20, splitY + 12, 150, 14)                                       \
    X (deEssMeterCaption,      q + 18, splitY + 21, 12, 12) /* below the title's letters */         \
    X (deEssMeter,             meterWithValue (juce::Rectangle<int> (q + 20, splitY + 32, 5, 100)))  \
    X (deEssModeBox,           q + 118, splitY + 10, 88, 20)                                       \
    X (deEssSoloButton,        W / 2 - 104, splitY + 10, 42, 20)                                   \
    X (deEssToggle,            W / 2 - 54, splitY + 10, 42, 20)                                    \
    X (deEssFrequencyKnob,     q + 38, splitY + 48, 52, 52)                                        \
    X (deEssFrequencyCaption,  captionUnder (a.deEssFrequencyKnob, splitY + 110))                  \
    X (deEssThresholdKnob,     q + 110, splitY + 48, 52, 52)                                       \
    X (deEssThresholdCaption,  captionUnder (a.deEssThresholdKnob, splitY + 110))                  \
    X (deEssRangeKnob,         q + 182, splitY + 48, 52, 52)                                       \
    X (deEssRangeCaption,      captionUnder (a.deEssRangeKnob, splitY + 110))                      \
    X (deEssSharpnessKnob,     q + 254, splitY + 48, 52, 52)                                       \
    X (deEssSharpnessCaption,  captionUnder (a.deEssSharpnessKnob, splitY + 110))                  \
    X (finisherTitle,          2 * q + 20, splitY + 12, 150, 14)                                   \
    X (finisherMeterCaption,   2 * q + 18, splitY + 21, 12, 12)                                    \
    X (finisherMeter,          meterWithValue (juce::Rectangle<int> (W / 2 + 20, splitY + 32, 8, 100))) \
    X (finisherToggle,         3 * W / 4 - 64, splitY + 10, 40, 20)                                \
    X (finisherDriveKnob,      W / 2 + 52, splitY + 40, 64, 64)                                    \
    X (finisherDriveCaption,   captionUnder (a.finisherDriveKnob, splitY + 110))                   \
    X (finisherOptoKnob,       W / 2 + 132, splitY + 40, 64, 64)                                   \
    X (finisherOptoCaption,    captionUnder (a.finisherOptoKnob, splitY + 110))                    \
    X (finisherAirKnob,        W / 2 + 212, splitY + 40, 64, 64)                                   \
    X (finisherAirCaption,     captionUnder (a.finisherAirKnob, splitY + 110))                     \
    X (glueTitle,              3 * q + 20, splitY + 12, 150, 14)                                   \
    X (glueMeterCaption,       3 * q + 18, splitY + 21, 12, 12)                                    \
    X (sslMeter,               meterWithValue (juce::Rectangle<int> (3 * W / 4 + 20, splitY + 32, 8, 100))) \
    X (glueAutoButton,         4 * q - 108, splitY + 10, 46, 20)                                   \
    X (glueToggle,             4 * q - 54, splitY + 10, 40, 20)                                    \
    X (glueThresholdKnob,      3 * W / 4 + 52, splitY + 40, 64, 64)                                \
    X (glueThresholdCaption,   captionUnder (a.glueThresholdKnob, splitY + 110))                   \
    X (glueRatioKnob,          3 * W / 4 + 132, splitY + 40, 64, 64)                               \
    X (glueRatioCaption,       captionUnder (a.glueRatioKnob, splitY + 110))                       \
    X (glueMakeupKnob,         3 * W / 4 + 212, splitY + 40, 64, 64)                               \
    X (glueMakeupCaption,      captionUnder (a.glueMakeupKnob, splitY + 110))                      \
                                                                                                   \
    /* Footer (Advanced view: output trim and presets; both views: the emblem). */                \
    X (footer,                 0, bottomY, W, 40)                                                  \
    X (outputTrimCaption,      W - 578, bottomY + 3, 98, 10)                                       \
    X (outputTrim,             W - 585, bottomY + 11, 110, 22)                                     \
    X (presetsBox,             W - 350, bottomY + 10, 180, 22)                                     \
    X (savePresetButton,       W - 165, bottomY + 10, 75, 22)                                      \
    X (deletePresetButton,     W - 85, bottomY + 10, 75, 22)                                       \
    /* The emblem; in the Advanced view it moves left of the presets, clear of "DEL". */          \
    X (footerEmblem,           basic ? W - 72 : a.presetsBox.getX() - 40, bottomY + 4, 32, 32)

struct EditorAreas
{
    int width = 0;
    bool basicView = true;

#define LUMENFOLD_DECLARE_AREA(name, ...) juce::Rectangle<int> name;
    LUMENFOLD_EDITOR_AREAS (LUMENFOLD_DECLARE_AREA)
#undef LUMENFOLD_DECLARE_AREA

    // The table for an editor `width` px wide in the Basic (true) or Advanced view.
    static EditorAreas forView (int width, bool basicView);

    // Every row as (name, rectangle), in the table's order.
    template <typename Visit>
    void forEach (Visit&& visit) const
    {
#define LUMENFOLD_VISIT_AREA(name, ...) visit (#name, name);
        LUMENFOLD_EDITOR_AREAS (LUMENFOLD_VISIT_AREA)
#undef LUMENFOLD_VISIT_AREA
    }
};
