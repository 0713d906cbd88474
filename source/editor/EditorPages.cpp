/*
 * Wires the calibration, loop check and venue buttons to the processor, and opens the two pages
 * that cover the whole editor. Venue actions read names from venueNameField and venueBox, and
 * refresh the box after each store or delete. Each page is created on demand, sized to the editor
 * and raised over the controls. Its onClose holds only a SafePointer, so a posted deletion does
 * nothing if the editor is gone by then.
 */
#include "editor/ZirizororuAudioProcessorEditor.h"

#include "editor/style/Palette.h"

// The calibration and venue controls and the two pages laid over the editor: the enlarged
// analyser and the venue analyser. A page is deleted from the message queue, never from inside
// one of its own handlers.

using namespace palette;

void ZirizororuAudioProcessorEditor::wireCalibrationAndVenueControls()
{
    // Calibration modes are passed as the integers 1 to 3. stopButton ends whichever one runs.
    pinkNoiseButton.onClick = [this] { processor.startCalibration (1); };
    sweepButton.onClick = [this] { processor.startCalibration (2); };
    passiveButton.onClick = [this] { processor.startCalibration (3); };
    stopButton.onClick = [this] { processor.stopCalibration(); };
    resultsButton.onClick = [this] { openVenueAnalyzer(); };
    // The chained assignment gives panic and reset the same handler.
    panicButton.onClick = resetButton.onClick = [this] { processor.resetVenueStores(); };
    checkLoopButton.onClick = [this] {
        // The audio thread touches the loop test's clock only while the test runs.
        if (processor.loopCheckActive.load())
            return;
        // The clock and the result are reset before the flag is stored. Once the audio thread sees
        // the test active, it starts from zero rather than from the values of an earlier run.
        processor.loopCheckElapsed = 0.0f;
        processor.loopDetected = false;
        processor.loopCheckActive.store (true);
    };

    venueNameField.setTextToShowWhenEmpty ("Venue name...", textDim);
    venueBox.setTextWhenNothingSelected ("Select venue...");
    refreshVenueList();
    venueSaveButton.onClick = [this] { storeCurrentVenue(); };
    venueLoadButton.onClick = [this] {
        // An index of -1 means nothing is selected, so no load is attempted.
        if (venueBox.getSelectedItemIndex() >= 0)
            processor.selectVenue (venueBox.getText());
    };
    venueDeleteButton.onClick = [this] {
        if (venueBox.getSelectedItemIndex() < 0)
            return;
        processor.deleteVenue (venueBox.getText());
        refreshVenueList();
    };
}

void ZirizororuAudioProcessorEditor::refreshVenueList() { fillWithoutNotification (venueBox, processor.getVenueNames()); }

void ZirizororuAudioProcessorEditor::storeCurrentVenue()
{
    // Surrounding spaces are trimmed, and a blank name stores nothing.
    const auto name = venueNameField.getText().trim();
    if (name.isEmpty())
        return;
    processor.storeVenue (name);
    refreshVenueList();
}

void ZirizororuAudioProcessorEditor::openRtaOverlay()
{
    // The overlay is created once and then reused; a repeat call only resizes it, raises it and
    // focuses it.
    if (rtaOverlay == nullptr)
    {
        rtaOverlay = std::make_unique<VostrabelRTAOverlay> (processor);
        rtaOverlay->onClose = [safe = juce::Component::SafePointer<ZirizororuAudioProcessorEditor> (this)] {
            juce::MessageManager::callAsync ([safe] {
                if (safe != nullptr)
                    safe->rtaOverlay.reset();
            });
        };
        addAndMakeVisible (*rtaOverlay);
    }
    rtaOverlay->setBounds (getLocalBounds());
    rtaOverlay->setVisible (true);
    rtaOverlay->toFront (false);
    // Keyboard focus is taken only when the overlay is on screen.
    if (rtaOverlay->isShowing())
        rtaOverlay->grabKeyboardFocus();
}

void ZirizororuAudioProcessorEditor::openVenueAnalyzer()
{
    // Only one analyser exists at a time, so a call while it is open does nothing.
    if (venueAnalyzer != nullptr)
        return;
    venueAnalyzer = std::make_unique<VenueAnalyzerComponent>();
    // An empty name is passed when no venue is selected.
    const auto selected = venueBox.getSelectedItemIndex() >= 0 ? venueBox.getText() : juce::String();
    venueAnalyzer->setContent (VenueAnalyzerContent::fromProcessor (processor, selected));
    venueAnalyzer->onClose = [safe = juce::Component::SafePointer<ZirizororuAudioProcessorEditor> (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr && safe->venueAnalyzer != nullptr)
            {
                // The page is removed from the editor before the unique_ptr deletes it.
                safe->removeChildComponent (safe->venueAnalyzer.get());
                safe->venueAnalyzer.reset();
            }
        });
    };
    addAndMakeVisible (*venueAnalyzer);
    venueAnalyzer->setBounds (getLocalBounds());
    venueAnalyzer->toFront (venueAnalyzer->isShowing());
}
