#pragma once

#include "dsp/resampling/AutoSampleRateConverter.h"
#include "dsp/stft/GhostOscillator.h"
#include "dsp/stft/BinGainStage.h"
#include "dsp/stft/FrameFeatures.h"
#include "dsp/stft/RealTransform.h"
#include "dsp/resampling/LatencyDelay.h"
#include "dsp/networks/DenseKernels.h"
#include "dsp/networks/MambaStates.h"
#include "dsp/venue/VenueCalibrationState.h"
#include "dsp/chain/VocalChainState.h"
#include "engine/LiteralProcessor.h"
#include "LargePageArena.h"
#include "processor/resources/EmbeddedResources.h"
#include "processor/MorvinLogMailbox.h"
#include "processor/parameters/ParameterSet.h"
#include "dsp/stft/StftChannelState.h"
#include "processor/display/AnalyserSnapshot.h"
#include "processor/display/AnalyserSnapshotExchange.h"
#include "processor/display/DisplayState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Parameter values of the vocal chain, read once per block.
struct VocalChainSettings
{
    float expanseThreshold = 0.0f, expanseDepth = 0.0f, expanseTime = 0.0f;
    bool expanseOn = false;
    float deessThreshold = 0.0f, deessRange = 0.0f, deessFrequency = 0.0f, deessSharpness = 0.0f;
    int deessMode = 0;
    bool deessOn = false, deessListen = false;
    int cleanFocusMode = 0, cleanClarityMode = 0;
    float cleanFocusGain = 0.0f, cleanClarityGain = 0.0f;
    bool cleanOn = false;
    float bodyFreq = 0.0f, bodyAmount = 0.0f;
    int bodyMode = 0;
    bool bodyOn = false;
    float finisherDrive = 0.0f, finisherOpto = 0.0f, finisherAir = 0.0f;
    bool finisherOn = false;
    float sslThreshold = 0.0f, sslRatio = 0.0f, sslMakeup = 0.0f;
    bool sslAutomakeup = false, sslOn = false;
};

// Parameter values of one Studio hop, read once.
struct StudioHopSettings
{
    SpectralGainSettings gains;
    bool ghostMode = false;
    bool resonanceOn = false;
    bool dnsOn = false;
    float dnsBias = 0.5f;
    float dnsAttenuationDb = 0.0f;
    bool cleanOn = false;
    bool finisherOn = false;
};

class ZirizororuAudioProcessor : public juce::AudioProcessor,
                                  private juce::Timer
{
public:
    static constexpr int maxChannels = 2;

    // Samples beyond +-1000 (+60 dBFS) only come from a damaged stream; the working signal is
    // limited there before the suppressors and the vocal chain, so that their power sums stay
    // finite. The output stage clamps to +-1 with at most 18 dB of attenuation before it, so
    // the limit never changes what leaves the processor.
    static constexpr float workingSignalLimit = 1000.0f;

    ZirizororuAudioProcessor();
    ~ZirizororuAudioProcessor() override;

    const juce::String getName() const override { return "TAVO Lumenfold"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return parameters.get (Param::bypass); }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Takes the latency of the current mode (or of `mode`) for the audio path and, when it
    // changed, publishes it for the host. Safe on the audio thread: it only stores an atomic.
    void updateLatency();
    void updateLatency (int mode);

    // Tells the host (through `setLatencySamples`) a latency that `updateLatency` published.
    // Preparation calls it, and the processor's timer on the message thread, so a mode switch
    // inside processBlock reaches the host within one timer period. Never on the audio thread;
    // it never waits: while another report is under way, the next tick tells the host.
    void reportLatencyToHost();

    // Rebuilds the 80-band mel filterbank for the current rate and geometry.
    void buildMelFilterbank();

    // Zero-fills both analyser frames.
    void clearSpectrumSnapshots();

    // One sample of one channel (0 or 1) through the vocal chain.
    float processVocalChainSample (int channel, float in);

    // A block of one channel through the vocal chain, in place: the parameters are read once
    // and the meters published once, with the block's last sample.
    void processVocalChainBlock (int channel, float* samples, int numSamples);
    VocalChainSettings readVocalChainSettings() const noexcept;

    // Reads the clean engine's eight enciphered tables from entries 6 to 13 of `table` and
    // hands them to the engine. Any failure leaves the engine without tables; its message is
    // kept for the closing log line of `loadModels`.
    void loadCleanEngineTables (const EmbeddedResourceTable& table);

    // Binds the network weights of the embedded resource table and logs what was bound.
    void loadModels();

    // The same from any table; the states start unbound, so the result depends on `table` alone.
    void loadModelsFrom (const EmbeddedResourceTable& table);

    // Message thread: writes the log lines the audio thread left in its mailboxes.
    void writePendingLogLines();

    // Message thread: what the audio thread left for it, a latency to report, a finished
    // calibration to store and log lines to write. A timer of the processor runs this (the
    // latency at every tick, the rest five times per second), with or without an editor;
    // tests call it directly.
    void runMessageThreadWork();

    // The timer's rate: a latency change reaches the host at most one period after the block
    // that made it.
    static constexpr int messageTimerHz = 50;

    //==============================================================================
    // Presets, venues and calibration (message thread). Each of these first completes a
    // calibration that the audio thread has finished. Venue names are trimmed of leading and
    // trailing white space by every venue command.

    juce::StringArray getPresetNames();
    bool applyFactoryPreset (const juce::String& name);
    void loadPreset (const juce::String& name);
    bool saveUserPreset (const juce::String& name); // false: refused name, unreadable file or failed write

    // What a delete did. Only `deleted` changed the presets file.
    enum class PresetDeletion
    {
        deleted,
        notAUserPreset, // a factory preset's name, or an empty name
        notStored,      // no presets file, or no preset of that name in it
        fileUnreadable, // the presets file cannot be read; it is left as it is
        fileNotWritten, // the presets file could not be replaced; it is left as it is
    };
    PresetDeletion deleteUserPreset (const juce::String& name);

    // Starts a calibration on both channels: 1 pink noise (10 s), 2 sine sweep (15 s),
    // 3 passive listening (10 s). Refused (false) in Zero Latency mode, where nothing is analysed.
    bool startCalibration (int mode);
    // Aborts a running calibration; nothing is stored.
    void stopCalibration();
    // Stores a finished calibration as "Last Calibration" on both channels and makes it the
    // active venue. The audio thread only announces the result; the processor's timer calls
    // this on the message thread. Returns whether a result was stored.
    bool completePendingCalibration();

    // Store and delete change the venue file too: each reads the file again and applies only
    // its own change to it, so that venues written by another instance stay as they are.
    // Stores on both channels (kept with the plug-in state) and in the file; false for a name
    // that cannot be stored (nothing changes) and when the file was not written.
    bool storeVenue (const juce::String& name);
    bool selectVenue (const juce::String& name);  // both channels; false when not stored
    bool deleteVenue (const juce::String& name);  // file first, then both channels; false when not stored or the file was not written
    void resetVenueStores();
    juce::StringArray getVenueNames();

    //==============================================================================
    // What the editor shows (message thread).

    // The state the editor's accent shows (the first that holds of the order in DisplayState.h).
    DisplayState getDisplayState() const noexcept;
    // out[i] := the larger of the two channels' live estimates of venue band i (40 values).
    void getDangerProfile (float* out) noexcept;
    // The first channel's stored venues and `activeVenueName`, copied together under the lock
    // that a state restore on a host's thread takes.
    std::pair<std::map<std::string, VenueRecord>, juce::String> getStoredVenues();

    //==============================================================================
    // Analyser display settings (message thread only).
    float rtaRangeDb = 50.0f;
    float rtaOffsetDb = 0.0f;
    bool rtaAutoRange = true;
    int rtaMode = 0;
    float rtaSpeed = 0.1f;

    // Meters: written by the audio thread, read by the editor once per frame.
    std::atomic<int> activeInputChannels { 2 };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };
    std::atomic<float> inputRms { 0.0f }, outputRms { 0.0f };
    std::atomic<float> feedbackRisk { 0.0f };
    std::atomic<float> spectralFlatness { 1.0f };
    std::atomic<float> coreActivity { 0.0f };
    std::atomic<float> resonanceActivity { 0.0f };
    std::atomic<float> coreReductionDb { 0.0f }, morvinReductionDb { 0.0f }, bleedReductionDb { 0.0f }, tailReductionDb { 0.0f };
    std::atomic<float> autoGainDb { 0.0f };
    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<float> expanderGainReduction[maxChannels] {};
    std::atomic<float> sslGainReduction[maxChannels] {};
    std::atomic<float> finisherGainReduction[maxChannels] {};
    std::atomic<float> deEssGainReduction[maxChannels] {};

    // The 54 parameters, one typed pointer each (the objects belong to the base class).
    ParameterSet parameters;

    // Interface flags carried by the plug-in state.
    std::atomic<bool> uiBasicView { true };
    std::atomic<bool> uiVocalChainOpen { false };

    // Ghost-mode oscillator.
    GhostOscillator ghost;

    // Per-channel states and network weights.
    VocalChainState chainStates[maxChannels];
    MambaCoreState mambaCoreStates[maxChannels];
    Net512State tavo512States[maxChannels];
    Net512State bleedStates[maxChannels];
    std::vector<float> tavo512Weights, bleedWeights;
    MorvinMambaState morvinStates[maxChannels];
    VenueCalibrationState venueStates[maxChannels];

    // Clean engine.
    LiteralProcessor cleanEngine;
    // Cleared by the audio thread when the engine fails; the editor reads it every frame.
    std::atomic<bool> cleanEngineReady { false };

    // Spectral geometry.
    int fftSize = 1024;
    int hopSize = 256;
    int numBins = 513;
    std::vector<int> featureBandEdges;
    BinGeometry binGeometry; // per-bin tables of the current geometry and rate
    // The Studio transform (planned in prepareToPlay), its normalised Hann analysis window
    // and the same window divided by the transform size for the resynthesis.
    RealTransform transform;
    std::vector<float> analysisWindow, synthesisWindow;

    // Per-channel spectral buffers, the shared ring position and the mel filterbank.
    SpectralChannelState spectralChannels[maxChannels];
    std::vector<float> melFilterbank;
    std::vector<int> melFilterRanges; // per filter: first bin and one past the last with a weight
    int ringIndex = 0;
    int hopCounter = 0;

    int blockCounter = 0;
    int currentLatencySamples = 0; // the audio path's latency (what the bypass delay follows)
    float autoGainSmoothedDb = 0.0f;

    std::atomic<bool> calibrationActive { false };
    juce::String activeVenueName;

    std::vector<float> mambaCoreWeights, morvinWeights;
    bool mambaActive = false;

    // The layers' two large projections as 16-bit floats (float32 arithmetic), made at
    // binding when this processor reads them at full speed; tests may switch it off before
    // binding again with `loadModelsFrom`.
    bool halfLayerProjections = DenseKernels::halfWeightsAreFast();
    LargePageArena networkHalfWeights; // every network's 16-bit copies, on large pages

    // Outcome of handing the engine tables over at construction.
    bool cleanEngineTablesLoaded = false;
    juce::String cleanEngineTablesError;

    // The MORVIN diagnostic, posted by the spectral path and logged on the message thread.
    MorvinLogMailbox morvinLog;

    // Auto SRC (host rate above 48 kHz): the resamplers and the internal working buffer.
    AutoSampleRateConverter sampleRateConverter;
    juce::AudioBuffer<float> internalBuffer;
    bool srcActive = false;
    float internalSampleRate = 48000.0f;

    // Analyser frames of channel 0 in Studio mode: two frames, the last complete one named
    // by `snapshotReadyIndex`. Read them with `readSpectrumSnapshot`, which never returns a
    // frame that the audio thread is writing.
    SpectrumSnapshot spectrumSnapshots[2];
    std::atomic<int> snapshotWriteIndex { 0 };
    std::atomic<int> snapshotReadyIndex { 0 };
    bool readSpectrumSnapshot (SpectrumSnapshot& out) const noexcept;
    // Width in Hz of one analyser bin of the last published frame (internal rate / 1024).
    std::atomic<float> analyserBinHz { 46.875f };

    std::atomic<bool> inputSilent { false };
    std::atomic<bool> loopCheckActive { false };
    float loopCheckElapsed = 0.0f;
    bool loopDetected = false;
    float loopTonePhase = 0.0f;
    int silentSampleCount = 0;

private:
    // Working state of the block path.
    double hostSampleRate = 0.0;
    int preparedBlockSize = 0;
    bool prepared = false;
    // Bypass: the dry signal delayed by the reported latency, and the hand-over between it
    // and the processed signal (a short crossfade; after leaving bypass the dry signal is
    // held until the restarted path carries audio again).
    LatencyDelay dryDelay[maxChannels];
    juce::AudioBuffer<float> dryScratch;
    float wetAmount = 1.0f;
    bool fullyBypassed = false;
    int dryHoldSamples = 0;
    int bypassFadeSamples = 1;

    // Calibration run, counted on the audio thread in host samples: one clock ends both
    // channels. A start bumps the serial; a finished run raises `calibrationResultReady`.
    std::atomic<int> calibrationRunSerial { 0 };
    std::atomic<bool> calibrationResultReady { false };
    int calibrationRunSeen = 0;
    std::int64_t calibrationClockSamples = 0;
    bool calibrationEndPending = false;
    int calibrationRenderMode = 0;
    std::array<float, SpectralChannelState::maxBins> calibrationMagnitudes {};

    void runCalibrationHandOff (int channel, const float* spectrum);
    void runVenueDecay (int channel);
    void tryFinishCalibration();
    void restartCalibrationClock();
    void mergeVenueFileAndReselect();

    int latencyModeIndex() const noexcept;
    void applyGeometry (int mode);
    int computeLatencySamples (int mode) const noexcept;

    // One host sub-block (at most the prepared size) from resampling down to sanitising.
    void processChunk (juce::AudioBuffer<float>& hostBuffer, int mode, float chunkInputRms);
    void runCleanEngine (juce::AudioBuffer<float>& work, int n);
    void runZeroLatencyStage (juce::AudioBuffer<float>& work, int n);
    void runStudioPath (juce::AudioBuffer<float>& work, int n);
    StudioHopSettings readStudioHopSettings() const noexcept;
    void runStudioHop (int channels);
    void analyseStudioFrame (int channel, const StudioHopSettings& settings);
    void stepStudioNetworks (int channels, const StudioHopSettings& settings);
    void finishStudioFrame (int channel, const StudioHopSettings& settings);
    void writeSpectrumSnapshot (const StudioHopSettings& settings);
    void readVenueEstimates (int channel, float* estimates) noexcept;
    void applyVenueHits (int channel, const VenueHitList& hits) noexcept;

    // Working state of the Studio hop.
    SpectrumSnapshotExchange snapshotExchange;
    SpectrumSnapshot snapshotScratch {};
    float hopBandGains[maxChannels][SpectralChannelState::numFeatureBands] {};
    spectral::FramePower hopPower[maxChannels];
    bool hopCoreRan[maxChannels] {};
    VenueHitList hopVenueHits;
    float lastVenueEstimates[maxChannels][numVenueBands] {};
    void runLoopCheck (juce::AudioBuffer<float>& buffer);
    void applyCalibrationSignal (juce::AudioBuffer<float>& hostBuffer);
    void applyAutoGainAndTrim (juce::AudioBuffer<float>& hostBuffer, float chunkInputRms);
    void crossfadeWithDry (juce::AudioBuffer<float>& chunk, int channels, bool bypassed);
    void restartSignalPath();
    void resetZeroLatencyStage() noexcept;
    void resetStudioStage() noexcept;
    void resetNetworkStates() noexcept;
    void followStudioSwitches (const StudioHopSettings& settings, int channels) noexcept;
    void applyModeFade (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept;
    void timerCallback() override;
    int timerTicks = 0;

    // The latency the audio path took and the host has not been told yet (or noLatencyPending).
    // Only the audio thread and preparation store it; a report takes it under the lock, so
    // that a preparation's report and the timer's never overtake each other.
    static constexpr int noLatencyPending = -1;
    std::atomic<int> latencyForHost { noLatencyPending };
    std::recursive_mutex latencyReportLock;

    // The Studio modules switched per hop; each clears its state when switched on again.
    ModuleSwitch studioCoreSwitch, studioMorvinSwitch, studioBleedSwitch, studioDnsSwitch, studioResonanceSwitch;
    // The clean engine is not called while off: it starts again from a clean state when it
    // runs again (its bells would otherwise ring out what they held).
    ModuleSwitch cleanEngineSwitch;

    // A latency-mode switch restarts the path; its output fades over 5 ms from the last
    // sample before the switch, so that the restart is not heard as a step.
    float lastOutput[maxChannels] {};
    float modeFadeFrom[maxChannels] {};
    int modeFadeRemaining = 0;

    // Guards what the message thread owns and a state save reads: the venue maps, the current
    // venues and `activeVenueName`. Saves may come from any thread, also two at once; the
    // audio thread never takes it.
    std::recursive_mutex storedDataLock;
    using StoredDataLock = std::lock_guard<std::recursive_mutex>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZirizororuAudioProcessor)
};
