/*
 * Builds the real plugin editor on a live processor and checks it against the processor's state:
 * sizes and visibility in each view, child bounds against the `EditorAreas` table, value text
 * formats, combo contents, theme colours and the status line. A `HostRecorder` registered on the
 * processor counts every parameter change and gesture the host would see. This lets the tests
 * prove that the editor changes nothing on its own and that each user action is exactly one
 * gesture. Most tests set state on the processor, call `updateFrame` so the editor takes it up,
 * and pump the message queue where clicks or queued work must arrive first.
 */
#include "EditorTestSupport.h"

#include "editor/EditorAreas.h"
#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/OrrindaleLookAndFeel.h"
#include "editor/style/Palette.h"

#include <gtest/gtest.h>

#include <thread>

using namespace palette;
using editor_test::pumpMessages;
using editor_test::snapshot;

namespace
{
using Editor = ZirizororuAudioProcessorEditor;

// Counts what the processor tells its host: value changes and gesture begins and ends.
struct HostRecorder : juce::AudioProcessorListener
{
    // Atomic because `setValueNotifyingHost` runs on the automation thread in one test, and the
    // listener callbacks run on that thread.
    std::atomic<int> changes { 0 }, begins { 0 }, ends { 0 };
    // Parameter names collected only to print in the failure message when an unexpected change is
    // recorded.
    juce::StringArray changed;

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
    {
        ++changes;
        // `getName (40)` caps each name at 40 characters.
        changed.add (p->getParameters()[index]->getName (40));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

// Each test gets its own processor and recorder. The recorder is added in SetUp and removed in
// TearDown, which runs before the members are destroyed.
struct EditorFixture : ::testing::Test
{
    std::unique_ptr<ZirizororuAudioProcessor> processor = std::make_unique<ZirizororuAudioProcessor>();
    HostRecorder host;

    void SetUp() override
    {
        // Some parameters start where the editor would move them, to show it never does.
        processor->parameters.set (Param::ghostMode, 1.0f);
        // Added after the ghost mode value is set, so that setting is not counted as a change.
        processor->addListener (&host);
    }
    void TearDown() override { processor->removeListener (&host); }

    // Returns `c` only when it is a direct child of the editor, otherwise null.
    juce::Component* findChild (Editor& e, juce::Component& c)
    {
        return e.getIndexOfChildComponent (&c) >= 0 ? &c : nullptr;
    }
};

// A click as the user makes it (JUCE delivers triggerClick through the message queue).
void click (juce::Button& b)
{
    // `triggerClick` only posts the click; it takes effect once the queue is pumped.
    b.triggerClick();
    pumpMessages (5);
}

// A visible flag alone is not enough, since a component removed from the editor can keep it; the
// component must also have a parent.
bool shows (juce::Component& c) { return c.isVisible() && c.getParentComponent() != nullptr; }
} // namespace

TEST_F (EditorFixture, ViewsSizeVisibilityAndBounds)
{
    Editor editor (*processor);
    // Three view combinations. The chain flag matters only in the Advanced view, so Basic is tried
    // with the chain closed only. Basic is 480 px tall and Advanced 775 px.
    const struct { bool basic, chain; int height; } views[] = { { true, false, 480 }, { false, false, 775 }, { false, true, 775 } };
    for (const auto& v : views)
    {
        // The flags are stored on the processor, as when a host restores state; `updateFrame` is
        // what lets the editor read them.
        processor->uiVocalChainOpen.store (v.chain);
        processor->uiBasicView.store (v.basic);
        editor.updateFrame();
        pumpMessages (5);
        const bool advanced = ! v.basic;
        // Chain controls show only when the Advanced view is active and the chain is open.
        const bool chainShown = advanced && v.chain;
        SCOPED_TRACE (juce::String ("basic ") + (v.basic ? "1" : "0") + " chain " + (v.chain ? "1" : "0"));

        EXPECT_EQ (editor.getWidth(), 1420);
        EXPECT_EQ (editor.getHeight(), v.height);
        EXPECT_EQ (editor.isBasicView(), v.basic);
        // The button is labelled with the view it switches to, not the one being shown.
        EXPECT_EQ (editor.advancedButton.getButtonText(), v.basic ? "ADVANCED" : "BASIC");

        // Each row gives a control and whether it must be shown in this view. The rows marked
        // false are expected hidden in all three views.
        const struct { juce::Component* c; bool visible; } rows[] = {
            { &editor.studioButton, true }, { &editor.zeroLatencyButton, true }, { &editor.autoSrcButton, true },
            { &editor.advancedButton, true }, { &editor.lightButton, true }, { &editor.autoGainButton, true },
            { &editor.bypassButton, true }, { &editor.heroViz, true }, { &editor.mainKnob, true },
            { &editor.lumenfoldKnob, true }, { &editor.tavoButton, true }, { &editor.turboButton, true },
            { &editor.lumenfoldButton, true }, { &editor.vocalChainButton, advanced }, { &editor.tonalLockButton, advanced },
            { &editor.lowLockButton, advanced }, { &editor.presetsBox, advanced }, { &editor.savePresetButton, advanced },
            { &editor.deletePresetButton, advanced }, { &editor.outputTrim, advanced }, { &editor.autoDnsButton, v.basic },
            { &editor.expanseThresholdKnob, chainShown }, { &editor.expanseMeter, chainShown }, { &editor.deEssModeBox, chainShown },
            { &editor.resonanceToggle, chainShown }, { &editor.cleanFocusModeBox, chainShown }, { &editor.dnsToggle, chainShown },
            { &editor.bodyModeBox, chainShown }, { &editor.finisherMeter, chainShown }, { &editor.sslMeter, chainShown },
            { &editor.glueAutoButton, chainShown }, { &editor.glueToggle, chainShown }, { &editor.deEssSoloButton, chainShown },
            { &editor.morvinButton, false }, { &editor.morvinBar, false }, { &editor.bleedButton, false }, { &editor.bleedBar, false },
            { &editor.lumenfoldDenoiseKnob, false }, { &editor.lumenfoldDereverbKnob, false }, { &editor.captions[0], false },
            { &editor.statusPanel, false }, { &editor.kalmanGrid, false }, { &editor.ghostButton, false }, { &editor.liveButton, false },
        };
        for (const auto& r : rows)
            EXPECT_EQ (shows (*r.c), r.visible) << r.c->getName() << " " << r.c->getBounds().toString();

        // Children sit where the table of places puts them for this view.
        const auto a = EditorAreas::forView (editor.getWidth(), v.basic);
        // An empty `{}` place means the component is expected to have zero bounds in every view.
        const struct { juce::Component* c; juce::Rectangle<int> place; } places[] = {
            { &editor.advancedButton, a.advancedButton }, { &editor.bypassButton, a.bypassButton }, { &editor.heroViz, a.heroViz },
            { &editor.mainKnob, a.mainKnob }, { &editor.lumenfoldKnob, a.lumenfoldKnob }, { &editor.lowLockButton, a.lowLockButton },
            { &editor.morvinButton, a.morvinButton }, { &editor.bleedBar, a.bleedBar }, { &editor.captions[0], a.lumenfoldLabel },
            { &editor.cleanFocusModeBox, a.cleanFocusModeBox }, { &editor.dnsToggle, a.dnsToggle }, { &editor.bodyModeBox, a.bodyModeBox },
            { &editor.deEssSharpnessKnob, a.deEssSharpnessKnob }, { &editor.sslMeter, a.sslMeter }, { &editor.glueToggle, a.glueToggle },
            { &editor.outputTrim, a.outputTrim }, { &editor.deletePresetButton, a.deletePresetButton },
            { &editor.statusPanel, {} }, { &editor.rta, {} }, { &editor.lumenfoldDenoiseKnob, {} }, { &editor.captions[1], {} },
        };
        for (const auto& p : places)
            EXPECT_EQ (p.c->getBounds(), p.place) << p.c->getBounds().toString() << " instead of " << p.place.toString();

        // Every visible child lies inside the window.
        for (auto* child : editor.getChildren())
        {
            // Hidden children may keep stale bounds, so only visible ones must lie inside the
            // window.
            if (child->isVisible())
            {
                EXPECT_TRUE (editor.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
            }
        }
    }
}

TEST_F (EditorFixture, ChangesNoParameterByItself)
{
    // Anything counted while the fixture was set up is cleared, so only the editor's own actions
    // count.
    host.changes = 0;
    {
        // The editor is built and destroyed inside this block, so changes made by its constructor
        // or destructor are counted too.
        Editor editor (*processor);
        editor.updateFrame();
        editor.setBasicView (false);
        editor.updateFrame();
        click (editor.lightButton);
        click (editor.vocalChainButton);
        editor.refreshPresetList();
        pumpMessages (20);
        editor.updateFrame();
        editor.setBasicView (true);
        editor.updateFrame();
    }
    // On failure, the names of the parameters that changed are listed.
    EXPECT_EQ (host.changes.load(), 0) << host.changed.joinIntoString (", ").toStdString();
    // SetUp turned ghost mode on; the editor must not have reset it.
    EXPECT_TRUE (processor->parameters.on (Param::ghostMode));
}

TEST_F (EditorFixture, ControlsFollowHostAutomationAndStateWithinOneFrame)
{
    Editor editor (*processor);
    editor.setBasicView (false);
    processor->uiVocalChainOpen.store (true);
    editor.updateFrame();

    // Every parameter moves to a value other than its current one, from another thread.
    std::thread automation ([this] {
        for (int i = 0; i < kNumParameters; ++i)
        {
            auto* p = processor->parameters.get ((Param) i);
            // Moves each parameter to the opposite end of its normalised range: 0.3 goes to 1.0
            // and 0.6 to 0.0, so every value is sure to change.
            p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
        }
    });
    automation.join();
    editor.updateFrame();

    const struct { juce::Slider* knob; Param p; } knobs[] = {
        { &editor.mainKnob, Param::strength }, { &editor.lumenfoldKnob, Param::deriruStrength },
        { &editor.expanseDepthKnob, Param::expanseDepth }, { &editor.deEssFrequencyKnob, Param::deessFrequency },
        { &editor.glueRatioKnob, Param::sslRatio }, { &editor.outputTrim, Param::outputTrimDb },
        { &editor.bodyFreqKnob, Param::bodyFreq }, { &editor.cleanFocusKnob, Param::cleanFocusGain },
    };
    // Knobs show the parameter's plain value, not its normalised one, so they are compared against
    // `value`.
    for (const auto& k : knobs)
        EXPECT_DOUBLE_EQ (k.knob->getValue(), processor->parameters.value (k.p)) << (int) k.p;

    const struct { juce::Button* button; Param p; } toggles[] = {
        { &editor.bypassButton, Param::bypass }, { &editor.tavoButton, Param::tavoOn }, { &editor.turboButton, Param::turboMode },
        { &editor.autoGainButton, Param::autoGainOn }, { &editor.autoSrcButton, Param::srcModeOn }, { &editor.glueToggle, Param::sslOn },
        { &editor.deEssSoloButton, Param::deessListen }, { &editor.lumenfoldButton, Param::deriruOn }, { &editor.autoDnsButton, Param::dnsOn },
    };
    for (const auto& t : toggles)
        EXPECT_EQ (t.button->getToggleState(), processor->parameters.on (t.p)) << (int) t.p;
    // The TAVO and GLUE buttons change their text with their state, not only their toggle.
    EXPECT_EQ (editor.tavoButton.getButtonText(), processor->parameters.on (Param::tavoOn) ? "TAVO ON" : "TAVO OFF");
    EXPECT_EQ (editor.glueToggle.getButtonText(), processor->parameters.on (Param::sslOn) ? "ON" : "OFF");
    EXPECT_EQ (editor.deEssModeBox.getSelectedItemIndex(), processor->parameters.index (Param::deessMode));
    // The Zero Latency button is lit exactly when the latency mode index is 1.
    EXPECT_EQ (editor.zeroLatencyButton.getToggleState(), processor->parameters.index (Param::latencyMode) == 1);

    // A restored view flag resizes the open editor.
    processor->uiBasicView.store (true);
    editor.updateFrame();
    EXPECT_EQ (editor.getHeight(), 480);
}

TEST_F (EditorFixture, KnobsUseTheirParametersRangeAndShowPercentages)
{
    Editor editor (*processor);
    // The knob's limits are taken straight from the parameter's normalisable range.
    const auto& depth = processor->parameters.get (Param::expanseDepth)->getNormalisableRange();
    EXPECT_DOUBLE_EQ (editor.expanseDepthKnob.getMinimum(), depth.start);
    EXPECT_DOUBLE_EQ (editor.expanseDepthKnob.getMaximum(), depth.end);

    editor.mainKnob.setValue (0.76);
    // Percent knobs show the value times 100 with two decimals, and parsing the text gives the
    // value back: 0.76 becomes "76.00 %" and back again.
    EXPECT_EQ (editor.mainKnob.getTextFromValue (0.76), "76.00 %");
    EXPECT_NEAR (editor.mainKnob.getValueFromText ("76.00 %"), 0.76, 1.0e-9);
    EXPECT_EQ (editor.deEssFrequencyKnob.getTextFromValue (14000.0), "14000.00 Hz");
    // A tiny negative value shows as "0.00 %", with no minus sign.
    EXPECT_EQ (editor.cleanFocusKnob.getTextFromValue (-0.00001), "0.00 %");
    // The output trim uses one decimal, unlike the two decimals used by the other knobs.
    EXPECT_EQ (editor.outputTrim.getTextFromValue (-12.0), "-12.0 dB");

    // Each value box holds its longest text at the look and feel's narrowest text scale.
    const auto font = monoFont (10.0f);
    const struct { juce::Slider* s; const char* longest; } boxes[] = {
        { &editor.deEssFrequencyKnob, "14000.00 Hz" }, { &editor.cleanFocusKnob, "-100.00 %" }, { &editor.expanseThresholdKnob, "-60.00 dB" },
        { &editor.mainKnob, "100.00 %" }, { &editor.outputTrim, "-12.0 dB" },
    };
    // The chain is opened so that the chain knobs get their real layout bounds before their text
    // boxes are measured.
    editor.setBasicView (false);
    processor->uiVocalChainOpen.store (true);
    editor.updateFrame();
    for (const auto& b : boxes)
    {
        const auto layout = b.s->getLookAndFeel().getSliderLayout (*b.s);
        // Two pixels are left for the box's edges.
        const float available = (float) layout.textBoxBounds.getWidth() - 2.0f;
        // The longest text, shrunk to the smallest scale the look and feel allows, must still fit
        // the box.
        EXPECT_LE (font.getStringWidthFloat (b.longest) * OrrindaleLookAndFeel::minimumTextBoxScale, available) << b.longest;
    }
}

TEST_F (EditorFixture, ModeCombosListTheChoicesOfTheirParameters)
{
    Editor editor (*processor);
    // Also checks that item IDs run 1, 2, 3 and so on in list order, so an item ID minus one
    // equals the parameter's choice index.
    auto items = [] (juce::ComboBox& box) {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            EXPECT_EQ (box.getItemId (i), i + 1);
            texts.add (box.getItemText (i));
        }
        return texts;
    };
    for (auto [box, param] : { std::pair { &editor.bodyModeBox, Param::bodyMode }, std::pair { &editor.cleanFocusModeBox, Param::cleanFocusMode },
                               std::pair { &editor.cleanClarityModeBox, Param::cleanClarityMode } })
        EXPECT_EQ (items (*box), processor->parameters.choiceParam (param)->choices) << (int) param;
    // DE-ESS shows shorter names for the same indices.
    EXPECT_EQ (items (editor.deEssModeBox), juce::StringArray ({ "Wide", "Split", "Spectral" }));
    // The three short DE-ESS names must cover exactly the parameter's three choices.
    EXPECT_EQ (processor->parameters.choiceParam (Param::deessMode)->choices.size(), 3);
}

TEST_F (EditorFixture, DragsAndClicksAreGestures)
{
    Editor editor (*processor);
    editor.setBasicView (false);
    processor->uiVocalChainOpen.store (true);
    editor.updateFrame();
    // Gestures counted while the view was set up are cleared, so the counts below cover only the
    // interactions.
    host.begins = 0;
    host.ends = 0;

    // Builds a left-button mouse event at `at`, where the press began at `down`; `dragged` marks
    // whether the mouse has moved since the press.
    auto event = [] (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool dragged) {
        return editor_test::mouseEventAt (c, at, down, juce::ModifierKeys::leftButtonModifier, dragged);
    };
    auto& knob = editor.glueThresholdKnob;
    const juce::Point<float> centre (32, 20);
    // One press, two drags and one release must form a single gesture, not one per drag step.
    knob.mouseDown (event (knob, centre, centre, false));
    knob.mouseDrag (event (knob, centre.translated (0, -30), centre, true));
    knob.mouseDrag (event (knob, centre.translated (0, -60), centre, true));
    knob.mouseUp (event (knob, centre.translated (0, -60), centre, true));
    EXPECT_EQ (host.begins.load(), 1);
    EXPECT_EQ (host.ends.load(), 1);
    // Dragging upward raises the threshold, which ends above -18.
    EXPECT_GT (processor->parameters.value (Param::sslThreshold), -18.0f);

    // The toggle click and the combo selection are one gesture each, which brings both counts from
    // 1 to 3.
    click (editor.glueToggle);
    editor.bodyModeBox.setSelectedItemIndex (1);
    pumpMessages (10);
    EXPECT_EQ (host.begins.load(), 3);
    EXPECT_EQ (host.ends.load(), 3);
    EXPECT_EQ (processor->parameters.index (Param::bodyMode), 1);
}

TEST_F (EditorFixture, LightThemeBrightensAndRecoloursCombos)
{
    Editor editor (*processor);
    editor.setBasicView (false);
    editor.updateFrame();
    // Samples every third pixel in each direction and averages the perceived brightness, which
    // runs from 0 to 1.
    auto meanLuminance = [] (const juce::Image& image) {
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                sum += image.getPixelAt (x, y).getPerceivedBrightness();
        return sum / ((image.getHeight() / 3) * (image.getWidth() / 3));
    };
    // Uses the text colour of the first Label inside the presets combo, or a default colour if the
    // combo has none.
    auto comboLabelColour = [&] {
        for (auto* child : editor.presetsBox.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->findColour (juce::Label::textColourId);
        return juce::Colour();
    };

    const double dark = meanLuminance (snapshot (editor));
    EXPECT_EQ (comboLabelColour(), textPrimary);
    click (editor.lightButton);
    editor.updateFrame();
    EXPECT_TRUE (editor.isLightMode());
    EXPECT_EQ (editor.lightButton.getButtonText(), "DARK");
    // The light theme must lift the mean brightness by more than 0.3 on the 0 to 1 scale.
    EXPECT_GT (meanLuminance (snapshot (editor)), dark + 0.3);
    EXPECT_EQ (comboLabelColour(), inkDark);
}

TEST_F (EditorFixture, StatusLineAccentAndAutoDns)
{
    Editor editor (*processor);
    // Not prepared: no rate, no latency, no load.
    EXPECT_EQ (editor.statusLineText(), juce::String (juce::CharPointer_UTF8 ("LAT 0.0 ms / 0 smp / STUDIO 21ms  \xc2\xb7  CPU 0%")));

    processor->parameters.set (Param::bypass, 1.0f);
    // Bypass dims the accent regardless of the other modes.
    EXPECT_EQ (editor.getAccentColour(), textDim);
    processor->parameters.set (Param::bypass, 0.0f);
    processor->parameters.set (Param::ghostMode, 0.0f);
    processor->parameters.set (Param::latencyMode, 1.0f);
    // With ghost mode off and latency mode 1 the accent turns green.
    EXPECT_EQ (editor.getAccentColour(), accentGreen);

    editor.setBasicView (true);
    // Set without notification, so the click below starts from the off state without sending
    // anything.
    editor.autoDnsButton.setToggleState (false, juce::dontSendNotification);
    // Turning Auto DNS on also sets the bias and attenuation parameters to 0.2 each.
    click (editor.autoDnsButton);
    EXPECT_TRUE (processor->parameters.on (Param::dnsOn));
    EXPECT_FLOAT_EQ (processor->parameters.value (Param::dnsBias), 0.2f);
    EXPECT_FLOAT_EQ (processor->parameters.value (Param::dnsAttenuation), 0.2f);
    EXPECT_EQ (editor.autoDnsButton.getButtonText(), "DNS ON");
    // Turning it off clears only `dnsOn`; the bias and attenuation set before are not checked
    // again.
    click (editor.autoDnsButton);
    EXPECT_FALSE (processor->parameters.on (Param::dnsOn));
    EXPECT_EQ (editor.autoDnsButton.getButtonText(), "DNS OFF");
}

TEST_F (EditorFixture, LatencyButtonsSwitchModeInOneGestureAndResync)
{
    Editor editor (*processor);
    host.begins = 0;
    host.changes = 0;
    // Switching the mode is one gesture, and the Zero Latency mode disables the resonance toggle.
    click (editor.zeroLatencyButton);
    EXPECT_EQ (processor->parameters.index (Param::latencyMode), 1);
    EXPECT_EQ (host.begins.load(), 1);
    EXPECT_FALSE (editor.resonanceToggle.isEnabled());
    // Clicking the mode that is already active sends no gesture.
    click (editor.zeroLatencyButton); // already there: nothing sent
    EXPECT_EQ (host.begins.load(), 1);
    // Lets the re-synchronisation queued by the first click run before the next switch.
    pumpMessages (10);
    click (editor.studioButton);
    EXPECT_EQ (processor->parameters.index (Param::latencyMode), 0);
    EXPECT_TRUE (editor.studioButton.getToggleState());
    // After the switch the two latency buttons are re-synchronised, so only Studio is lit.
    EXPECT_FALSE (editor.zeroLatencyButton.getToggleState());
}

TEST_F (EditorFixture, PendingResyncAfterTheEditorIsGoneDoesNothing)
{
    {
        Editor editor (*processor);
        // The click queues work on the message thread, and the editor is destroyed before it runs.
        click (editor.zeroLatencyButton);
    }
    // Passes if pumping the queue after the editor is gone does not crash.
    pumpMessages (20); // the queued re-synchronisation finds no editor
    SUCCEED();
}

TEST (EditorFrame, CreateEditorOpensThisEditorInTheStoredView)
{
    ZirizororuAudioProcessor processor;
    processor.uiBasicView.store (false);
    // The stored Advanced view makes the new editor open 775 px tall.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<ZirizororuAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getHeight(), 775);
    // The processor is told the editor is going before the `unique_ptr` deletes it.
    processor.editorBeingDeleted (editor.get());
}

TEST_F (EditorFixture, EngineCaptionFollowsTheEngineState)
{
    Editor editor (*processor);
    const auto caption = EditorAreas::forView (editor.getWidth(), editor.isBasicView()).engineCaption;
    // Renders the editor and takes the highest green value of any pixel inside the caption's area.
    auto captionBrightness = [&] {
        const auto image = snapshot (editor);
        int brightest = 0;
        for (int y = caption.getY(); y < caption.getBottom(); ++y)
            for (int x = caption.getX(); x < caption.getRight(); ++x)
                brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getGreen());
        return brightest;
    };
    // The caption shows only when the engine is ready and LUMENFOLD is on; each of the other two
    // cases must leave it dark.
    const struct { bool ready, on; bool shown; } cases[] = { { false, true, false }, { true, false, false }, { true, true, true } };
    for (const auto& c : cases)
    {
        processor->cleanEngineReady = c.ready;
        processor->parameters.set (Param::deriruOn, c.on ? 1.0f : 0.0f);
        editor.updateFrame();
        // A green value above 120 counts as the caption being drawn.
        EXPECT_EQ (captionBrightness() > 120, c.shown) << c.ready << c.on;
    }
    // The ready flag is put back to false, as it was when the test began.
    processor->cleanEngineReady = false;
}
