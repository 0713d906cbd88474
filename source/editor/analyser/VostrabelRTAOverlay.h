#pragma once

#include "editor/analyser/OverlayLayout.h"
#include "editor/analyser/ParentPaintedButtonLook.h"
#include "editor/analyser/AnalyserTraces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZirizororuAudioProcessor;

// The full-size analyser laid over the whole editor: input and output spectra, each module's
// effect on the spectrum, markers for the Expanse and SSL gains and a legend row. Its display
// settings are shared with the small analyser through the processor's rta* members. It paints
// the faces of its window, speed and source buttons itself; only the mode buttons and the close
// button are drawn by the editor's look and feel.
class VostrabelRTAOverlay : public juce::Component
{
public:
    explicit VostrabelRTAOverlay (ZirizororuAudioProcessor&);
    ~VostrabelRTAOverlay() override;

    std::function<void()> onClose;

    // One display frame (`seconds` after the previous one): the newest frame into the traces
    // and the module curves. The frame attachment calls it only while the overlay is showing.
    void updateFrame (double seconds);
    void updateFrame();

    const OverlayLayout& getLayout() const noexcept { return layout; }

    const AnalyserTraces& getTraces() const noexcept { return traces; }
    float getRangeDb() const noexcept { return rangeDb; }
    float getOffsetDb() const noexcept { return offsetDb; }
    bool isAutoRange() const noexcept { return autoRange; }
    int getMode() const noexcept { return mode; }
    float getSpeed() const noexcept { return speed; }
    float curveValue (int curve, int bin) const noexcept { return curves[curve][bin]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    ParentPaintedButtonLook paintedByOverlay; // declared before the buttons that use it

public:
    static constexpr int numSources = OverlayLayout::numSources;
    juce::TextButton sourceButtons[numSources];
    bool sourceEnabled[numSources] { true, true, true, true, true, true, true, true };
    juce::TextButton closeButton;
    juce::TextButton offsetUpButton, offsetDownButton, zoomInButton, zoomOutButton, autoButton { "AUTO" };
    juce::TextButton slowButton { "SLOW" }, mediumButton { "MED" }, fastButton { "FAST" };
    juce::TextButton modeButtons[3];

    // Module curves: TAVO, MORVIN, DNS, CLEAN, AIR, SOOTHE.
    enum Curve { tavoCurve, morvinCurve, dnsCurve, cleanCurve, airCurve, sootheCurve, numCurves };

private:
    ZirizororuAudioProcessor& processor;
    juce::VBlankAttachment frameAttachment;
    AnalyserTraces traces;
    OverlayLayout layout;
    float curves[numCurves][AnalyserTraces::bins] {};
    float drawSpectrum[AnalyserTraces::bins] {}, drawOutput[AnalyserTraces::bins] {};
    float expanseDb = 0.0f, sslDb = 0.0f;
    float speed = 0.1f;
    int mode = 0;
    float rangeDb = 50.0f, offsetDb = 0.0f;
    bool autoRange = true;

    void close();
    void resetWindow();
    void setWindow (float range, float offset);
    void setSpeed (float s);
    void setMode (int m);
    void syncSettingButtons();
    void paintButtonFaces (juce::Graphics&);
};
