/*
 * Checks the plug-in's published description and a loaded instance against what a stereo effect
 * must report, then tries bus layouts on that instance. The check stops early if the bundle
 * directory is missing, the description has an empty name or no instance loads; otherwise every
 * field is checked and each failure is reported on its own. Once the bus shape is checked, the
 * same instance processes audio in stereo, then mono, is asked for two layouts it must refuse, and
 * processes stereo again. Layout changes are made only while the instance is released, and the
 * check leaves it released.
 */
#include "Checks.h"
#include "ValidationSupport.h"

#include <cmath>

namespace validation
{
namespace
{
// Builds a layout with exactly one input and one output bus, the shape the bus check below
// requires.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Prepares with the layout and processes a short programme; the output must be clean.
void processWithLayout (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set, const juce::String& name)
{
    // Undoes any earlier prepareToPlay so the layout changes while the instance is unprepared; a
    // refused layout skips the rest.
    plugin.releaseResources();
    if (! expect (plugin.setBusesLayout (layoutOf (set, set)), name + " in and out is refused; the processor accepts it"))
        return;

    // Prepares with 512-sample blocks, the same size the block callback below returns.
    plugin.prepareToPlay (48000.0, 512);
    // Both totals must equal the layout's channel count: 2 for stereo, 1 for mono.
    expect (plugin.getTotalNumInputChannels() == set.size() && plugin.getTotalNumOutputChannels() == set.size(),
            name + ": the instance reports " + juce::String (plugin.getTotalNumInputChannels()) + " in, "
                + juce::String (plugin.getTotalNumOutputChannels()) + " out");

    // 24000 samples at 48 kHz is half a second of input, with one channel for each channel of the
    // layout.
    const auto input = makeProgramme (48000.0, 24000, set.size(), 11);
    runProgramme (plugin, input, [] { return 512; }, { name + " layout" });
}
} // namespace

void checkPluginInfo()
{
    if (! expect (bundle().isDirectory(), "no bundle at " + bundle().getFullPathName()))
        return;

    const auto d = describePlugin();
    // An empty name ends the check here, so none of the description fields below are tested.
    if (d.name.isEmpty())
        return;

    expect (d.pluginFormatName == "VST3", "format is " + d.pluginFormatName);
    expect (d.manufacturerName.isNotEmpty(), "no manufacturer name");
    expect (d.version.isNotEmpty(), "no version");
    expect (d.category.contains ("Fx"), "category is \"" + d.category + "\", an effect belongs to \"Fx\"");
    expect (! d.isInstrument, "described as an instrument");
    expect (d.uniqueId != 0 && d.deprecatedUid != 0, "no unique ID");
    expect (d.numInputChannels == 2 && d.numOutputChannels == 2,
            "described with " + juce::String (d.numInputChannels) + " inputs and " + juce::String (d.numOutputChannels) + " outputs, expected stereo");
    // The description must point inside the bundle under test rather than at a copy elsewhere.
    expect (d.fileOrIdentifier.startsWith (bundle().getFullPathName()), "description points to " + d.fileOrIdentifier);

    auto plugin = loadPlugin();
    if (plugin == nullptr)
        return;

    expect (plugin->getName() == d.name, "instance name \"" + plugin->getName() + "\" differs from its description \"" + d.name + "\"");
    expect (! plugin->acceptsMidi(), "accepts MIDI");
    expect (! plugin->producesMidi(), "produces MIDI");
    expect (! plugin->isMidiEffect(), "is a MIDI effect");
    const double tail = plugin->getTailLengthSeconds();
    expect (std::isfinite (tail) && tail == 0.0, "tail is " + juce::String (tail) + " s, expected none");
    expect (plugin->hasEditor(), "has no editor");

    // One main bus each way, stereo by default, named.
    if (expect (plugin->getBusCount (true) == 1 && plugin->getBusCount (false) == 1,
                juce::String (plugin->getBusCount (true)) + " input and " + juce::String (plugin->getBusCount (false)) + " output buses, expected one each"))
    {
        // Runs only when there is exactly one bus each way, so getBus for index 0 exists in both
        // directions.
        for (bool isInput : { true, false })
        {
            const auto* bus = plugin->getBus (isInput, 0);
            const juce::String which = isInput ? "input" : "output";
            expect (bus->getName().isNotEmpty(), "the " + which + " bus has no name");
            expect (bus->getDefaultLayout() == juce::AudioChannelSet::stereo(), "the " + which + " bus is not stereo by default");
            expect (bus->isEnabledByDefault(), "the " + which + " bus is disabled by default");
        }
    }

    // Only a note: double precision is optional and its absence is no failure.
    if (plugin->supportsDoublePrecisionProcessing())
        note ("offers double-precision processing");

    processWithLayout (*plugin, juce::AudioChannelSet::stereo(), "stereo");
    // Mono after stereo makes the instance prepare again with a different channel count.
    processWithLayout (*plugin, juce::AudioChannelSet::mono(), "mono");

    // Layouts the processor cannot serve are refused, and the instance keeps working.
    plugin->releaseResources();
    // Both refused layouts are requested while released; a refusal must leave the previous layout
    // in place.
    expect (! plugin->setBusesLayout (layoutOf (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1())),
            "5.1 in and out is accepted; the processor has states for two channels only");
    expect (! plugin->setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())),
            "mono in, stereo out is accepted; the processor needs equal layouts");
    // Stereo again shows that the refused requests did not leave the instance unusable.
    processWithLayout (*plugin, juce::AudioChannelSet::stereo(), "stereo after refused layouts");
    plugin->releaseResources();
}
} // namespace validation
