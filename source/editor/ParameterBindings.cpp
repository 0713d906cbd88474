/*
 * Binds sliders, buttons and combo boxes to host parameters in both directions. sync copies the
 * parameter into the control without notifications. The controls' listener callbacks send user
 * changes back through ParameterBinding::write. A slider drag is bracketed as one host gesture.
 */
#include "editor/ParameterBindings.h"

void ParameterBinding::write (float plainValue, bool insideGesture)
{
    // The plain value is first snapped to a legal value of the range, then normalised. If it
    // equals the current value, nothing is sent, not even an empty gesture.
    const float normalised = parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (plainValue));
    if (normalised == parameter.getValue())
        return;
    // Inside a drag the slider has already opened the gesture; otherwise one begin/end pair wraps
    // this single change.
    if (! insideGesture)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    if (! insideGesture)
        parameter.endChangeGesture();
}

//==============================================================================
GenericFloatListener::GenericFloatListener (juce::Slider& s, juce::RangedAudioParameter& p)
    : ParameterBinding (p), slider (s)
{
    slider.addListener (this);
}

GenericFloatListener::~GenericFloatListener() { slider.removeListener (this); }

void GenericFloatListener::sync()
{
    // While the user drags, host values are not pushed back, so the knob does not jump under the
    // mouse.
    if (dragging)
        return;
    const double value = current();
    if (slider.getValue() != value)
        slider.setValue (value, juce::dontSendNotification);
}

// Passing dragging sends edits made during a drag into the gesture that sliderDragStarted opened.
void GenericFloatListener::sliderValueChanged (juce::Slider*) { write ((float) slider.getValue(), dragging); }

void GenericFloatListener::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    parameter.beginChangeGesture();
}

void GenericFloatListener::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    parameter.endChangeGesture();
}

//==============================================================================
GenericBoolListener::GenericBoolListener (juce::Button& b, juce::RangedAudioParameter& p, juce::String on, juce::String off)
    : ParameterBinding (p), button (b), onText (std::move (on)), offText (std::move (off))
{
    // Module toggles given no captions get ON and OFF.
    if (onText.isEmpty() && button.getProperties().contains ("isModuleToggle"))
    {
        onText = "ON";
        offText = "OFF";
    }
    button.addListener (this);
}

GenericBoolListener::~GenericBoolListener() { button.removeListener (this); }

void GenericBoolListener::showCaption()
{
    // Buttons with no on caption keep their own text.
    if (onText.isNotEmpty())
        button.setButtonText (button.getToggleState() ? onText : offText);
}

void GenericBoolListener::sync()
{
    // Any value at or above 0.5 counts as on.
    const bool on = current() >= 0.5f;
    if (button.getToggleState() != on)
        button.setToggleState (on, juce::dontSendNotification);
    showCaption();
}

void GenericBoolListener::buttonClicked (juce::Button*)
{
    write (button.getToggleState() ? 1.0f : 0.0f, false);
    showCaption();
}

//==============================================================================
ChoiceListener::ChoiceListener (juce::ComboBox& b, juce::RangedAudioParameter& p) : ParameterBinding (p), box (b)
{
    box.addListener (this);
}

ChoiceListener::~ChoiceListener() { box.removeListener (this); }

void ChoiceListener::sync()
{
    // The value is rounded to the nearest item index, so 1.6 selects index 2.
    const int index = juce::roundToInt (current());
    if (box.getSelectedItemIndex() != index)
        box.setSelectedItemIndex (index, juce::dontSendNotification);
}

void ChoiceListener::comboBoxChanged (juce::ComboBox*)
{
    // An index of -1 (nothing selected) writes nothing.
    if (box.getSelectedItemIndex() >= 0)
        write ((float) box.getSelectedItemIndex(), false);
}
