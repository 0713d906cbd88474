/*
 * Paints editor display components and knobs into an off-screen image, one benchmark row per
 * component, at the size each has in the Advanced editor layout. A single shared fixture holds the
 * GUI initialiser, a processor with fixed meter readings and the look-and-feel, and every row
 * borrows it. Each row hands paintOnce a factory that builds its component from that processor,
 * plus a rectangle. paintOnce sizes the component, attaches the look-and-feel, paints it
 * repeatedly in the timed loop, and detaches the look-and-feel afterwards.
 */
#include "editor/EditorAreas.h"
#include "editor/style/OrrindaleLookAndFeel.h"
#include "editor/widgets/AmountBars.h"
#include "editor/widgets/CalibrationDisplays.h"
#include "editor/widgets/GainReductionMeters.h"
#include "editor/widgets/HeroViz.h"
#include "editor/widgets/KalmanGrid.h"
#include "editor/widgets/SignalStatusPanel.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

// Time to paint one display component once at its size in the editor, with JUCE's software
// renderer into an image (what a frame costs besides the blit to the screen).
namespace
{
struct PaintBench
{
    juce::ScopedJuceInitialiser_GUI gui;
    ZirizororuAudioProcessor processor;
    OrrindaleLookAndFeel lookAndFeel;

    PaintBench()
    {
        // Fixed readings mean every run paints the activity and gain-reduction widgets in the same
        // state.
        processor.coreActivity.store (0.7f);
        processor.resonanceActivity.store (0.4f);
        processor.deEssGainReduction[0].store (-7.5f);
        processor.sslGainReduction[0].store (-4.0f);
    }

    // The static is built on the first row that runs and shared by all the later rows. The GUI
    // initialiser and the processor are therefore constructed only once and live until the program
    // exits.
    static PaintBench& get()
    {
        static PaintBench instance;
        return instance;
    }
};

void paintOnce (benchmark::State& state, const std::function<std::unique_ptr<juce::Component> (ZirizororuAudioProcessor&)>& make,
                juce::Rectangle<int> place)
{
    // Only the rectangle's width and height are used; its position in the editor plays no part.
    const int w = place.getWidth(), h = place.getHeight();
    auto& bench = PaintBench::get();
    auto component = make (bench.processor);
    component->setLookAndFeel (&bench.lookAndFeel);
    component->setSize (w, h);
    // The image is cleared only once here, so every later iteration paints over the previous
    // frame.
    juce::Image image (juce::Image::ARGB, w, h, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        component->paintEntireComponent (g, true);
        // Reading back a pixel keeps the painted result observable, so the paint cannot be
        // optimised away.
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    // The component is destroyed when this function returns, but the look-and-feel lives on in the
    // fixture; detaching first leaves the component holding no pointer to it.
    component->setLookAndFeel (nullptr);
}

template <typename C>
std::unique_ptr<juce::Component> withProcessor (ZirizororuAudioProcessor& p)
{
    return std::make_unique<C> (p);
}

std::unique_ptr<juce::Component> knob (bool logo)
{
    auto k = std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    // MainKnobWithLogo and PlainKnobAtMainSize differ only by this property, so comparing the two
    // rows isolates its drawing cost.
    if (logo)
        k->getProperties().set ("mainLogo", true);
    k->setValue (0.6, juce::dontSendNotification);
    return k;
}

std::unique_ptr<juce::Component> mainKnob (ZirizororuAudioProcessor&) { return knob (true); }
std::unique_ptr<juce::Component> plainKnob (ZirizororuAudioProcessor&) { return knob (false); }

// Sizes in the editor (Advanced view); the hidden panels have no place there.
const EditorAreas editor = EditorAreas::forView (1420, false);
// These panels have no rectangle in the Advanced layout, so they get fixed sizes here.
const juce::Rectangle<int> statusPanelSize (205, 290), calibrationBarSize (200, 20);
} // namespace

BENCHMARK_CAPTURE (paintOnce, HeroViz, withProcessor<HeroViz>, editor.heroViz)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, MainKnobWithLogo, mainKnob, editor.mainKnob)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, ChainKnob, plainKnob, editor.finisherDriveKnob)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, PlainKnobAtMainSize, plainKnob, editor.mainKnob)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, DeEssGRMeter, withProcessor<DeEssGRMeter>, editor.deEssMeter)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, SSLGRMeter, withProcessor<SSLGRMeter>, editor.sslMeter)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, ExpanseGRMeter, withProcessor<ExpanseGRMeter>, editor.expanseMeter)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, SignalStatusPanel, withProcessor<SignalStatusPanel>, statusPanelSize)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, MorvinAmountBar, withProcessor<MorvinAmountBar>, editor.morvinBar)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintOnce, CalibrationProgressBar, withProcessor<CalibrationProgressBar>, calibrationBarSize)->Unit (benchmark::kMicrosecond);
