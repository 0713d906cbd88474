#pragma once

#include "editor/analyser/ParentPaintedButtonLook.h"
#include "editor/analyser/AnalyserTraces.h"
#include "editor/style/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZirizororuAudioProcessor;

// The small real-time analyser: input spectrum, output estimate, peak hold and a legend of the
// active modules on a log axis from 20 Hz to 20 kHz. Its display settings are shared with the
// overlay through the processor's rta* members. The editor builds it but keeps it hidden.
class VostrabelRTA : public juce::Component
{
public:
    explicit VostrabelRTA (ZirizororuAudioProcessor&);
    ~VostrabelRTA() override;

    std::function<void()> onOpenRequest;
    bool lightTheme = false;
    juce::Colour accentColour { palette::borderSubtle };

    // One display frame (`seconds` after the previous one): the newest frame into the traces.
    // The frame attachment calls it only while the analyser is showing.
    void updateFrame (double seconds);
    void updateFrame();

    // x of frequency f on this analyser's axis.
    float xOf (float f) const;

    // Where the window legend ("50dB") is drawn: right of the "+" button.
    static juce::Rectangle<float> rangeLegendArea() { return { 18, 3, 30, 10 }; }
    // Where module entry n (0..7) of the legend draws its dot and its label.
    juce::Rectangle<float> moduleDotArea (int n) const;
    juce::Rectangle<float> moduleLabelArea (int n) const;

    const AnalyserTraces& getTraces() const noexcept { return traces; }
    float getRangeDb() const noexcept { return rangeDb; }
    float getOffsetDb() const noexcept { return offsetDb; }
    bool isAutoRange() const noexcept { return autoRange; }
    int getMode() const noexcept { return mode; }
    float getSpeed() const noexcept { return speed; }

    // The settings menu's result (1..3 mode, 4..6 speed, anything else nothing).
    void applyMenuResult (int result);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    ParentPaintedButtonLook paintedByAnalyser; // declared before the buttons that use it

public:
    juce::TextButton offsetUpButton { "+" }, offsetDownButton { "-" };

private:
    ZirizororuAudioProcessor& processor;
    juce::VBlankAttachment frameAttachment;
    AnalyserTraces traces;
    float drawSpectrum[AnalyserTraces::bins] {}, drawOutput[AnalyserTraces::bins] {};
    float speed = 0.1f;
    float rangeDb = 50.0f, offsetDb = 0.0f;
    bool autoRange = true;
    int mode = 0;

    void moveOffset (float deltaDb);
    void writeWindowSettings();
};
