#pragma once

#include "AllocationTracker.h"
#include "processor/parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// What every check of the validation program shares: the failure report, loading the built
// bundle through JUCE's VST3 hosting, parameter settings and the processing of one block
// with its output and allocation checks.
namespace validation
{
//==============================================================================
// Report. Failures print at once, prefixed with the running section.
void beginSection (const juce::String& name);
void fail (const juce::String& message);
void note (const juce::String& message);
bool expect (bool condition, const juce::String& message);
int totalFailures();
int sectionFailures();

//==============================================================================
// The plug-in under test.
void setBundle (const juce::File& bundleDirectory);
const juce::File& bundle();

// The bundle's single plug-in description (fails and returns an empty one otherwise).
juce::PluginDescription describePlugin();

// A new instance; prepared by the caller. Fails and returns nullptr when it cannot load.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int blockSize = 512);

// Runs the message loop: the hosting side delivers latency changes and parameter edits there.
void pumpMessages (int milliseconds);

// Pumps messages until the hosted instance reports `expected`, at most one second.
int settledLatency (juce::AudioPluginInstance& plugin, int expected);

// The latency the plug-in itself reports at this moment (its VST3 audio processor's answer).
int pluginLatency (juce::AudioPluginInstance& plugin);

// Pumps messages until the hosting side knows the plug-in's current latency (at most three
// seconds; the news travels through two message threads). Fails when it never arrives.
int agreedLatency (juce::AudioPluginInstance& plugin, const juce::String& context);

//==============================================================================
// Parameters, matched to the processor's parameter table by name.
const ParameterSpec* specNamed (const juce::String& name);
const ParameterSpec* specFor (const juce::AudioProcessorParameter& parameter);
juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& plugin, const char* id);

int choiceCount (const ParameterSpec& entry);
float normalisedFromPlain (const ParameterSpec& entry, float plain);
float plainFromNormalised (const ParameterSpec& entry, float normalised); // snapped to the parameter's grid
float normalisedDefault (const ParameterSpec& entry);

// Sets a parameter the way a host's edit does, and waits until the edit reached the plug-in.
void setParameter (juce::AudioProcessorParameter& parameter, float normalised);
void flushParameterEdits();

enum class Setting
{
    defaults,  // as a new instance starts
    allOff,    // every switch off, every float at its minimum, every choice at its first label
    allOnMid,  // every switch on (bypass excepted), every float and choice in the middle
    allOnMax   // every switch on (bypass excepted), every float and choice at its maximum
};

const char* settingName (Setting setting);
constexpr int studioMode = 0, zeroLatencyMode = 1;
const char* modeName (int mode);

// Applies a setting and a latency mode (0 Studio, 1 Zero Latency) and flushes the edits.
void applySetting (juce::AudioPluginInstance& plugin, Setting setting, int latencyMode);

// Random normalised values, one per parameter (discrete ones on their steps).
std::vector<float> randomValues (juce::AudioPluginInstance& plugin, juce::Random& random, bool includeBypass);
void applyValues (juce::AudioPluginInstance& plugin, const std::vector<float>& values);
std::vector<float> currentValues (juce::AudioPluginInstance& plugin);

// Whether two normalised values of a parameter mean the same plain value.
bool sameValue (const ParameterSpec& entry, float a, float b);

//==============================================================================
// Audio.

// A deterministic test programme: a voiced tone with noise, full-scale noise, a sweep,
// impulses and digital silence, in that order.
std::vector<std::vector<float>> makeProgramme (double rate, int numSamples, int numChannels, juce::uint32 seed);

struct BlockCheck
{
    juce::String context;          // printed with every failure
    bool allowSubnormals = false;  // hostile input may pass subnormals straight through
    bool bypassedCall = false;     // processBlockBypassed instead of processBlock
};

// Processes one block with allocation counting armed around the call, then checks that
// no output sample is NaN, infinite or subnormal. Returns false on any failure.
bool processChecked (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, const BlockCheck& check);

// Scans `numSamples` samples of every channel; fails with `context` on the first bad one.
bool outputIsClean (const juce::AudioBuffer<float>& buffer, int numSamples, const juce::String& context, bool allowSubnormals);

// Streams `input` through the plug-in in blocks whose sizes come from `nextBlockSize`
// (at most the prepared size) and returns the output. Stops at the first failing block.
std::vector<std::vector<float>> runProgramme (juce::AudioPluginInstance& plugin,
                                              const std::vector<std::vector<float>>& input,
                                              const std::function<int()>& nextBlockSize,
                                              const BlockCheck& check);

// Blocks processed so far (for the summary).
long blocksProcessed();

// Loads the plug-in and checks that an allocation made inside it (the text of a parameter
// value) is counted and attributed to it.
bool counterSeesPluginAllocations();
} // namespace validation
