/*
 * Keeps the validation program's report state behind one mutex, loads the bundle through JUCE's
 * VST3 hosting, converts between the parameter table's plain values and normalised values, and
 * drives audio through the plug-in with allocation counting. A check typically calls setBundle
 * once, then loadPlugin, then applySetting or applyValues, which flush their edits by pumping the
 * message loop. After that it calls runProgramme, which feeds each block to processChecked, and
 * that reports through fail and note. The latency helpers also pump messages, because the host
 * only learns of latency changes on the message thread. The block counter and the once-only note
 * flags are atomics; the section name and failure counters are guarded by reportLock.
 */
#include "ValidationSupport.h"

#include "../hosting/HostedVst3Component.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>

namespace validation
{
namespace
{
// Guards currentSection and both failure counters, so fail and note may be called from any thread
// without their lines or counts interleaving.
std::mutex reportLock;
juce::String currentSection;
int failuresTotal = 0;
int failuresInSection = 0;
// Past this many failures a section prints one notice and then only counts, so a check failing on
// every block does not flood the output; totalFailures still sees each one.
constexpr int printedFailuresPerSection = 30;

// Incremented once per processChecked call, whether or not the block passed.
std::atomic<long> blockCount { 0 };
// Lets the host-side allocation note print once per run rather than once per block.
std::atomic<bool> hostAllocationNoted { false };

// Set by setBundle before any plug-in is loaded; describePlugin and loadPlugin both read it.
juce::File bundleDirectory;

// Random numbers for the audio programme: a small fixed generator, identical on every run.
struct Noise
{
    // Seeded per channel by makeProgramme; the same seed always yields the same sequence.
    juce::uint32 state;
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), which is then scaled to [-1, 1).
        // For example, top bits equal to 2^23 give 0.5 * 2 - 1 = 0.
        return (float) ((double) (state >> 8) / (double) (1u << 24)) * 2.0f - 1.0f;
    }
};
} // namespace

//==============================================================================
void beginSection (const juce::String& name)
{
    // Resetting the per-section count here restarts both sectionFailures and the print cap for
    // each section.
    const std::lock_guard<std::mutex> lock (reportLock);
    currentSection = name;
    failuresInSection = 0;
    std::cout << "== " << name << std::endl;
}

void fail (const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (reportLock);
    ++failuresTotal;
    // With the cap of 30, failures 1 to 30 print their message and the 31st prints the notice
    // instead. From the 32nd on, failures are only counted.
    if (++failuresInSection <= printedFailuresPerSection)
        std::cout << "  FAIL [" << currentSection << "] " << message << std::endl;
    else if (failuresInSection == printedFailuresPerSection + 1)
        std::cout << "  FAIL [" << currentSection << "] (further failures of this section are counted, not printed)" << std::endl;
}

void note (const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (reportLock);
    std::cout << "  NOTE [" << currentSection << "] " << message << std::endl;
}

// Returns the condition so callers can skip follow-up checks after a failed expectation.
bool expect (bool condition, const juce::String& message)
{
    if (! condition)
        fail (message);
    return condition;
}

int totalFailures()
{
    const std::lock_guard<std::mutex> lock (reportLock);
    return failuresTotal;
}

int sectionFailures()
{
    const std::lock_guard<std::mutex> lock (reportLock);
    return failuresInSection;
}

long blocksProcessed() { return blockCount.load(); }

// Self-test of the counter: a fresh instance is asked for the text of its first parameter, and the
// result is true only if the armed scope attributed at least one allocation to the plug-in. No
// instance, or no parameters, yields false.
bool counterSeesPluginAllocations()
{
    auto plugin = loadPlugin();
    if (plugin == nullptr || plugin->getParameters().isEmpty())
        return false;

    allocation::Counts counts;
    {
        allocation::ArmedScope scope;
        // The text itself is unused; only the allocations made while producing it matter.
        const auto text = plugin->getParameters()[0]->getText (0.5f, 100);
        // Read before the scope closes, while it is still armed.
        counts = scope.counts();
    }
    return counts.pluginAllocations > 0;
}

//==============================================================================
void setBundle (const juce::File& directory) { bundleDirectory = directory; }
const juce::File& bundle() { return bundleDirectory; }

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // The scan may find any number of descriptions; anything but exactly one is reported as a
    // failure.
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.size() != 1)
    {
        fail ("the bundle " + bundle().getFullPathName() + " describes " + juce::String (found.size()) + " plug-ins, expected 1");
        return {};
    }
    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int blockSize)
{
    const auto description = describePlugin();
    // An empty name marks describePlugin's failure, which is already reported, so no second
    // failure is added.
    if (description.name.isEmpty())
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);
    // A non-empty error counts as a failure even when an instance came back.
    if (instance == nullptr || error.isNotEmpty())
    {
        fail ("cannot create an instance: " + error);
        return {};
    }

    // The module may have been loaded again at another address.
    std::uintptr_t begin = 0, end = 0;
    // The address range of the module mapped from the bundle's Contents folder tells the
    // allocation counter which stack frames belong to the plug-in. It is looked up again on every
    // load.
    if (allocation::findModuleRange ((bundle().getFullPathName() + "/Contents/").toStdString(), begin, end))
        allocation::setPluginModuleRange (begin, end);
    else
        fail ("cannot find the loaded plug-in module in this process");

    return instance;
}

void pumpMessages (int milliseconds)
{
    // Returns after about the given time, dispatching whatever messages arrive meanwhile.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

int settledLatency (juce::AudioPluginInstance& plugin, int expected)
{
    // At most 100 rounds of 10 ms, about one second. The host's figure at that point is returned
    // either way, so the caller compares it with expected.
    for (int i = 0; i < 100 && plugin.getLatencySamples() != expected; ++i)
        pumpMessages (10);
    return plugin.getLatencySamples();
}

int pluginLatency (juce::AudioPluginInstance& plugin)
{
    using namespace Steinberg;
    // Bypasses the host's cached figure and asks the plug-in's own VST3 component through its
    // IAudioProcessor interface.
    auto* component = hostedVst3Component (plugin);
    Vst::IAudioProcessor* processor = nullptr;
    if (component == nullptr || component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk
        || processor == nullptr)
    {
        fail ("the hosted instance gives no VST3 audio processor");
        // Returns -1 after the failure is reported.
        return -1;
    }
    const int latency = (int) processor->getLatencySamples();
    // queryInterface handed out a reference, which is released once the value has been read.
    processor->release();
    return latency;
}

int agreedLatency (juce::AudioPluginInstance& plugin, const juce::String& context)
{
    // A latency the plug-in's audio path took in its last block reaches its own interface from
    // its message thread (a timer of a few tens of milliseconds); the host keeps serving its
    // messages meanwhile.
    pumpMessages (100);
    const int latency = pluginLatency (plugin);
    // At most 300 rounds of 10 ms, about three seconds, after the first 100 ms.
    for (int i = 0; i < 300 && plugin.getLatencySamples() != latency; ++i)
        pumpMessages (10);
    expect (plugin.getLatencySamples() == latency, context + ": the plug-in reports a latency of " + juce::String (latency)
                                                       + " samples, the host was told " + juce::String (plugin.getLatencySamples()));
    // Returns the plug-in's own figure, not the host's, even when the two disagree.
    return latency;
}

//==============================================================================
const ParameterSpec* specNamed (const juce::String& name)
{
    // Linear search by display name. The first match wins, so duplicate names would resolve to the
    // earlier table entry.
    for (const auto& entry : kParameterTable)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

const ParameterSpec* specFor (const juce::AudioProcessorParameter& parameter)
{
    // Room for 1024 characters, so the name is compared with the table in full rather than
    // shortened.
    return specNamed (parameter.getName (1024));
}

// Null when nothing matches, which includes parameters that have no table entry.
juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& plugin, const char* id)
{
    for (auto* parameter : plugin.getParameters())
        if (const auto* entry = specFor (*parameter))
            if (juce::String (entry->id) == id)
                return parameter;
    return nullptr;
}

int choiceCount (const ParameterSpec& entry)
{
    // Non-choice kinds count as two steps, so a boolean maps its steps 0 and 1 onto 0 and 1.
    return entry.kind == ParameterKind::choice ? numChoiceLabels (entry) : 2;
}

float normalisedFromPlain (const ParameterSpec& entry, float plain)
{
    switch (entry.kind)
    {
        // Example: a range of -24 to 24 with plain 0 gives 24 / 48 = 0.5.
        case ParameterKind::floating: return juce::jlimit (0.0f, 1.0f, (plain - entry.minimum) / (entry.maximum - entry.minimum));
        case ParameterKind::boolean:  return plain >= 0.5f ? 1.0f : 0.0f;
        // With four labels, plain 2 maps to 2/3. jmax keeps a single-label choice from dividing by
        // zero.
        case ParameterKind::choice:   return juce::jlimit (0.0f, 1.0f, plain / (float) juce::jmax (1, choiceCount (entry) - 1));
    }
    return 0.0f;
}

float plainFromNormalised (const ParameterSpec& entry, float normalised)
{
    // Clamping first keeps out-of-range host values inside the parameter's range.
    normalised = juce::jlimit (0.0f, 1.0f, normalised);
    switch (entry.kind)
    {
        case ParameterKind::floating:
        {
            // Linear range on a 0.01 grid from the minimum.
            const float plain = entry.minimum + normalised * (entry.maximum - entry.minimum);
            // Example: a range of 0 to 1 with normalised 0.333 gives plain 0.333, which snaps to
            // 0.33.
            const float snapped = entry.minimum + std::round ((plain - entry.minimum) / 0.01f) * 0.01f;
            return juce::jlimit (entry.minimum, entry.maximum, snapped);
        }
        case ParameterKind::boolean: return normalised >= 0.5f ? 1.0f : 0.0f;
        // With six labels, 0.5 * 5 = 2.5 rounds to 2, not 3; this holds under the default rounding
        // mode.
        case ParameterKind::choice:  return std::nearbyint (normalised * (float) (choiceCount (entry) - 1)); // ties to even, as JUCE rounds
    }
    return 0.0f;
}

float normalisedDefault (const ParameterSpec& entry)
{
    return normalisedFromPlain (entry, entry.defaultValue);
}

bool sameValue (const ParameterSpec& entry, float a, float b)
{
    // Floats compare on their 0.01 grid with a little room for float error, so adjacent grid steps
    // count as different values. Discrete kinds compare whole steps.
    const float tolerance = entry.kind == ParameterKind::floating ? 0.0051f : 0.01f;
    return std::abs (plainFromNormalised (entry, a) - plainFromNormalised (entry, b)) <= tolerance;
}

// 60 ms spans more than three ticks of a 60 Hz timer.
void flushParameterEdits()
{
    // The hosting side hands edits to the plug-in's controller from a 60 Hz timer.
    pumpMessages (60);
}

void setParameter (juce::AudioProcessorParameter& parameter, float normalised)
{
    // Notifies the host's listeners as a user edit would. The flush afterwards lets the edit reach
    // the plug-in before the caller checks anything.
    parameter.setValueNotifyingHost (normalised);
    flushParameterEdits();
}

const char* settingName (Setting setting)
{
    switch (setting)
    {
        case Setting::defaults: return "defaults";
        case Setting::allOff:   return "everything off";
        case Setting::allOnMid: return "every module on, values mid-range";
        case Setting::allOnMax: return "every module on, values at maximum";
    }
    return "?";
}

// Any mode other than studioMode, not only zeroLatencyMode, is named Zero Latency.
const char* modeName (int mode) { return mode == studioMode ? "Studio" : "Zero Latency"; }

// Parameters without a table entry are left untouched. Every other parameter starts from its table
// default, and the setting overrides it.
void applySetting (juce::AudioPluginInstance& plugin, Setting setting, int latencyMode)
{
    for (auto* parameter : plugin.getParameters())
    {
        const auto* entry = specFor (*parameter);
        if (entry == nullptr)
            continue;

        float value = normalisedDefault (*entry);
        const bool isBypass = parameter == plugin.getBypassParameter();
        // For allOnMid, the middle label uses integer division. Five labels give (5 - 1) / 2 = 2,
        // normalised to 0.5; four labels give 3 / 2 = 1, normalised to 1/3.
        if (setting == Setting::allOff)
            value = 0.0f;
        else if (setting == Setting::allOnMid)
            value = entry->kind == ParameterKind::boolean ? 1.0f
                  : entry->kind == ParameterKind::choice  ? normalisedFromPlain (*entry, (float) ((choiceCount (*entry) - 1) / 2))
                                                         : 0.5f;
        else if (setting == Setting::allOnMax)
            value = 1.0f;

        // Bypass and latency mode are forced after the setting is applied, so no setting bypasses
        // the plug-in and the caller's latency mode always wins.
        if (isBypass)
            value = 0.0f;
        // Matched by id, not name. Plain 0 or 1 becomes the choice's normalised step.
        if (juce::String (entry->id) == "latency_mode")
            value = normalisedFromPlain (*entry, (float) latencyMode);

        // Edits are queued here and flushed once after the loop, not once per parameter.
        parameter->setValueNotifyingHost (value);
    }
    flushParameterEdits();
}

// The values follow getParameters order, which applyValues relies on. Floats and parameters
// without a table entry take any value in [0, 1); discrete ones pick an index and normalise it, so
// a boolean lands exactly on 0 or 1.
std::vector<float> randomValues (juce::AudioPluginInstance& plugin, juce::Random& random, bool includeBypass)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
    {
        const auto* entry = specFor (*parameter);
        float value = random.nextFloat();
        if (entry != nullptr && entry->kind != ParameterKind::floating)
            value = normalisedFromPlain (*entry, (float) random.nextInt (choiceCount (*entry)));
        // The bypass value is overridden only after a number was drawn for it, so the random
        // sequence is the same with or without includeBypass.
        if (! includeBypass && parameter == plugin.getBypassParameter())
            value = 0.0f;
        values.push_back (value);
    }
    return values;
}

void applyValues (juce::AudioPluginInstance& plugin, const std::vector<float>& values)
{
    const auto& parameters = plugin.getParameters();
    // Extra values or extra parameters are ignored; a shorter vector leaves the remaining
    // parameters as they were.
    for (int i = 0; i < parameters.size() && i < (int) values.size(); ++i)
        parameters[i]->setValueNotifyingHost (values[(size_t) i]);
    flushParameterEdits();
}

// Read straight from the hosted instance; unlike the setters, this pumps no messages.
std::vector<float> currentValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

//==============================================================================
std::vector<std::vector<float>> makeProgramme (double rate, int numSamples, int numChannels, juce::uint32 seed)
{
    // Every sample starts at zero, so whatever no section writes, from 75 % of the length on,
    // stays digital silence.
    std::vector<std::vector<float>> programme ((size_t) numChannels, std::vector<float> ((size_t) numSamples, 0.0f));
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int c = 0; c < numChannels; ++c)
    {
        // Seeds 7919 apart per channel give each channel different noise, while the same seed
        // always reproduces the whole programme.
        Noise noise { seed + 7919u * (juce::uint32) c };
        auto& x = programme[(size_t) c];
        double phase = 0.0, sweepPhase = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = (double) i / rate;
            // Sections are placed by fraction of the length, not by time: the voice runs to 35 %,
            // noise to 50 %, the sweep to 65 % and impulses to 75 %.
            const double position = (double) i / (double) numSamples;
            float v = 0.0f;

            if (position < 0.35)
            {
                // A voiced sound: 140 Hz with vibrato and harmonics, plus breath noise.
                phase += twoPi * 140.0 * (1.0 + 0.02 * std::sin (twoPi * 5.0 * t)) / rate;
                // Harmonics 1 to 12 at amplitude 1/h, each offset in phase by the channel index;
                // their sum is scaled by 0.12.
                double voice = 0.0;
                for (int h = 1; h <= 12; ++h)
                    voice += std::sin (phase * h + c) / h;
                v = (float) (0.12 * voice) + 0.03f * noise.next();
            }
            else if (position < 0.5)
            {
                v = noise.next(); // full scale
            }
            else if (position < 0.65)
            {
                // Logarithmic sweep from 20 Hz to 45 % of the rate.
                const double u = (position - 0.5) / 0.15;
                // At u = 0 the sweep is at 20 Hz and at u = 1 it reaches 0.45 * rate, which is
                // 21.6 kHz at 48 kHz.
                const double f = 20.0 * std::pow (0.45 * rate / 20.0, u);
                // Phase is accumulated rather than computed from t, so the changing frequency does
                // not make the waveform jump.
                sweepPhase += twoPi * f / rate;
                v = (float) (0.5 * std::sin (sweepPhase));
            }
            else if (position < 0.75)
            {
                // One unit impulse every 10 ms, which is 480 samples at 48 kHz. jmax keeps very
                // low rates from giving a period of zero.
                const int period = juce::jmax (1, (int) (rate * 0.01));
                v = (i % period) == 0 ? 1.0f : 0.0f;
            }
            x[(size_t) i] = v;
        }
    }
    return programme;
}

bool outputIsClean (const juce::AudioBuffer<float>& buffer, int numSamples, const juce::String& context, bool allowSubnormals)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = x[i];
            const int kind = std::fpclassify (v);
            // Zero classifies as FP_ZERO, so silence passes. Subnormals fail unless the caller
            // allows them.
            if (kind == FP_NAN || kind == FP_INFINITE || (kind == FP_SUBNORMAL && ! allowSubnormals))
            {
                fail (context + ": output sample " + juce::String (i) + " of channel " + juce::String (c) + " is "
                      + (kind == FP_NAN ? "NaN" : kind == FP_INFINITE ? "infinite" : "subnormal (" + juce::String (v, 50) + ")"));
                // Stops at the first bad sample, so a broken block produces one failure rather
                // than one per sample.
                return false;
            }
        }
    }
    return true;
}

namespace
{
// JUCE 7.0.5's VST3 client copies each input bus's channel mapping (which holds a
// std::vector) in its own process call, around its call of the processor: one allocation
// and one free per block, made by the wrapper itself (JuceVST3Component::process and the
// buffer mapper it inlines, or calls in an unoptimised build) and never under the
// processor's processBlock, which would show as a frame of its own. JUCE is used as Debian
// ships it, so this is reported, not counted.
bool isJuceVst3ClientOwnAllocation (const allocation::Stack& stack)
{
    // True only when the wrapper's process frame is on the stack and no frame of the processor
    // class is, searched over the full recorded depth.
    return allocation::stackHasFunction (stack, "JuceVST3Component::process", allocation::maxFrames)
        && ! allocation::stackHasFunction (stack, "ZirizororuAudioProcessor", allocation::maxFrames);
}

// Each flag lets its note print at most once per run.
std::atomic<bool> threadStorageNoted { false }, wrapperAllocationNoted { false };
} // namespace

bool processChecked (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, const BlockCheck& check)
{
    // Created and cleared before the scope is armed, so the MIDI buffer adds no counted allocation
    // to the block.
    thread_local juce::MidiBuffer midi;
    midi.clear();

    allocation::Counts counts;
    // Filled inside the scope block, so the report that follows relies only on these copies.
    allocation::Stack pluginStacks[allocation::keptPluginStacks];
    allocation::Stack otherStack;
    int pluginStackCount = 0;
    {
        allocation::ArmedScope scope;
        if (check.bypassedCall)
            plugin.processBlockBypassed (buffer, midi);
        else
            plugin.processBlock (buffer, midi);

        counts = scope.counts();
        const auto* stacks = scope.pluginStacks (pluginStackCount);
        for (int i = 0; i < pluginStackCount; ++i)
            pluginStacks[i] = stacks[i];
        if (counts.otherAllocations + counts.otherFrees > 0)
            otherStack = scope.firstOtherStack();
    }
    ++blockCount;

    bool ok = true;
    if (! counts.pluginClean())
    {
        const long events = counts.pluginAllocations + counts.pluginFrees;
        int culprit = -1;
        int wrapperStack = -1;
        // Walks the recorded stacks until it finds the first one the wrapper does not explain;
        // that stack becomes the culprit shown in the failure.
        for (int i = 0; i < pluginStackCount && culprit < 0; ++i)
        {
            if (isJuceVst3ClientOwnAllocation (pluginStacks[i]))
                wrapperStack = i;
            else
                culprit = i;
        }

        // Passes only if every recorded stack is the wrapper's and no event went unrecorded. One
        // allocation and one free with two stacks kept passes; three events with two stacks fails
        // as more than could be recorded.
        if (culprit < 0 && events <= pluginStackCount)
        {
            if (! wrapperAllocationNoted.exchange (true))
                note (check.context + ": JUCE 7.0.5's VST3 client allocated and freed its per-bus channel mapping in its own "
                      "process call, outside the processor's processBlock; not counted against the plug-in:\n"
                      + allocation::describe (pluginStacks[wrapperStack], 4));
        }
        else
        {
            ok = false;
            fail (check.context + ": the plug-in allocated " + juce::String (counts.pluginAllocations) + " and freed "
                  + juce::String (counts.pluginFrees) + " heap block(s) inside processBlock (" + juce::String (buffer.getNumSamples())
                  + " samples); " + (culprit >= 0 ? "one from:\n" + allocation::describe (pluginStacks[culprit])
                                                  : juce::String ("more than could be recorded")));
        }
    }

    // Thread-local storage and host-only allocations are reported once and never fail the block.
    if (counts.threadStorageAllocations > 0 && ! threadStorageNoted.exchange (true))
        note (check.context + ": the dynamic linker created the plug-in's thread-local storage for this thread on its first "
              "processBlock (glibc does that once per thread for a dlopen'ed module); not counted against the plug-in");

    if (counts.otherAllocations + counts.otherFrees > 0 && ! hostAllocationNoted.exchange (true))
        note (check.context + ": the hosting side alone (JUCE's VST3 host, no frame in the plug-in) allocated "
              + juce::String (counts.otherAllocations) + " and freed " + juce::String (counts.otherFrees)
              + " heap block(s) around processBlock; not counted against the plug-in. First one from:\n" + allocation::describe (otherStack, 5));

    // The output is checked even after an allocation failure, so one block can report both
    // problems.
    return outputIsClean (buffer, buffer.getNumSamples(), check.context, check.allowSubnormals) && ok;
}

// Reuses one storage buffer of the prepared block size and wraps each block's first n samples in a
// non-owning view, so no buffer is created per block. Its channel count is the largest of the
// input's, the plug-in's inputs and its outputs. Output past a failing block stays zero.
std::vector<std::vector<float>> runProgramme (juce::AudioPluginInstance& plugin,
                                              const std::vector<std::vector<float>>& input,
                                              const std::function<int()>& nextBlockSize,
                                              const BlockCheck& check)
{
    const int channels = (int) input.size();
    const int total = channels > 0 ? (int) input[0].size() : 0;
    const int capacity = juce::jmax (1, plugin.getBlockSize());
    std::vector<std::vector<float>> output ((size_t) channels, std::vector<float> ((size_t) total, 0.0f));
    juce::AudioBuffer<float> storage (juce::jmax (channels, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), capacity);

    int position = 0, emptyBlocks = 0;
    // A size source that keeps returning zero stops the loop after 64 empty blocks in a row; those
    // empty blocks are still processed.
    while (position < total && emptyBlocks < 64)
    {
        // Clamped to the capacity and to what is left. With capacity 512 and 100 samples left, a
        // request of 1000 becomes 100, and a negative request becomes an empty block.
        const int n = juce::jlimit (0, juce::jmin (capacity, total - position), nextBlockSize());
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(), n);
        // Clearing first keeps channels beyond the input silent instead of holding the previous
        // block's output.
        block.clear();
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + position, n);

        auto blockCheck = check;
        // Each block's context carries its start sample, so failures point to a place in the
        // programme.
        blockCheck.context = check.context + " at sample " + juce::String (position);
        if (! processChecked (plugin, block, blockCheck))
            break;

        for (int c = 0; c < channels; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, output[(size_t) c].begin() + position);
        position += n;
        // Any non-empty block resets the run of empty ones.
        emptyBlocks = n == 0 ? emptyBlocks + 1 : 0;
    }
    return output;
}
} // namespace validation
