#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Ties one control to one parameter. The control writes the parameter inside a change gesture
// (a drag is one gesture from press to release; a click, a typed value or a combo choice is a
// gesture of its own), so hosts record touch automation. `sync` shows the parameter's current
// value without notification, leaving a control alone while it is being dragged; the editor
// calls it once per display frame, so host automation, state restores and preset loads show.
class ParameterBinding
{
public:
    explicit ParameterBinding (juce::RangedAudioParameter& p) : parameter (p) {}
    virtual ~ParameterBinding() = default;

    virtual void sync() = 0;

    juce::RangedAudioParameter& parameter;

protected:
    // The parameter's plain value.
    float current() const { return parameter.convertFrom0to1 (parameter.getValue()); }

    void write (float plainValue, bool insideGesture);

    JUCE_DECLARE_NON_COPYABLE (ParameterBinding)
};

// A slider (rotary knob or linear trim) on a float parameter.
class GenericFloatListener : public ParameterBinding, private juce::Slider::Listener
{
public:
    GenericFloatListener (juce::Slider&, juce::RangedAudioParameter&);
    ~GenericFloatListener() override;

    void sync() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
    bool dragging = false;
};

// A toggle button on a bool parameter; module toggles read "ON" / "OFF", other buttons may
// carry their own pair of captions.
class GenericBoolListener : public ParameterBinding, private juce::Button::Listener
{
public:
    GenericBoolListener (juce::Button&, juce::RangedAudioParameter&, juce::String onText = {}, juce::String offText = {});
    ~GenericBoolListener() override;

    void sync() override;

private:
    void buttonClicked (juce::Button*) override;
    void showCaption();

    juce::Button& button;
    juce::String onText, offText;
};

// A combo box whose item index is a choice parameter's index.
class ChoiceListener : public ParameterBinding, private juce::ComboBox::Listener
{
public:
    ChoiceListener (juce::ComboBox&, juce::RangedAudioParameter&);
    ~ChoiceListener() override;

    void sync() override;

private:
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
};
