#pragma once

#include "dsp/chain/ModuleSwitch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>
#include <vector>

// Per-channel state of the vocal chain modules (Expanse, de-esser, Clean EQ, BODY, Vocal
// Finisher, SSL Buss) and of the zero-latency and spectral suppressors, with the per-sample
// processing of each module. The processor holds one per channel; everything here runs on
// the audio thread except the constructor and `prepare`, and nothing here allocates after
// `prepare`.
//
// One-pole smoothers have the form new = (1 - c) target + c old with c = exp (-k / sr).
struct VocalChainState
{
    static constexpr int numExpanseSpeeds = 64;
    static constexpr int numFeatureBands = 22;
    static constexpr int numDnsBands = 5;
    static constexpr int numTavoBands = 21;
    static constexpr int numResonanceBins = 513;

    // Centres of the zero-latency TAVO bands in Hz; bands 6 to 14 are the voice range.
    static constexpr float tavoBandCentres[numTavoBands] = { 82.0f, 108.0f, 142.0f, 187.0f, 246.0f, 323.0f, 425.0f,
                                                             559.0f, 735.0f, 966.0f, 1270.0f, 1670.0f, 2196.0f, 2888.0f,
                                                             3798.0f, 4995.0f, 6568.0f, 8637.0f, 11358.0f, 14935.0f, 18400.0f };
    static constexpr int firstTavoVoiceBand = 6;
    static constexpr int lastTavoVoiceBand = 14;

    // Clean EQ frequencies by mode index: TIGHT, PUNCH, WARM, SUB and PRESENCE, AIR, SHEEN, SILK.
    static constexpr float cleanFocusFrequencies[4] = { 800.0f, 1500.0f, 3000.0f, 5000.0f };
    static constexpr float cleanClarityFrequencies[4] = { 5000.0f, 9000.0f, 14000.0f, 20000.0f };

    //==============================================================================
    double sampleRate = 48000.0;

    // Expanse (downward expander).
    float expanseDetectorCoeff = 0.0f;
    float expanseEnv = 0.0f;
    float expanseGain = 1.0f;
    int expanseHold = 0;
    float expanseCloseCoeffs[numExpanseSpeeds] {};
    float expanseOpenCoeffs[numExpanseSpeeds] {};

    // Spectral DNS (per hop). `dnsBandGain` is shared with the zero-latency DNS.
    float dnsBandFloor[numFeatureBands];
    float dnsBandGain[numFeatureBands];
    float dnsFloorRiseHop = 0.0f;
    float dnsFloorFallHop = 0.0f;
    int hopSize = 256;

    // Zero-latency DNS: five complementary bands with a noise-floor gate each.
    float dnsFloor[numDnsBands];
    float dnsGain[numDnsBands];
    float dnsFloorGain[numDnsBands];
    float dnsEnv[numDnsBands] {};
    float dnsSplitState[numDnsBands - 1] {};
    float dnsSplitCoeff[numDnsBands - 1] {};
    float dnsEnvAttack = 0.0f, dnsEnvRelease = 0.0f, dnsGainFall = 0.0f, dnsGainRise = 0.0f, dnsFloorRise = 0.0f, dnsFloorFall = 0.0f;
    float dnsCachedBias = -1.0f, dnsCachedAttenuation = -1.0f;

    // Zero-latency TAVO: 21 band-passes subtracted from the input by how much each dominates.
    // The band arrays have room for 24 lanes (three vectors of eight); lanes past the active
    // bands have zero coefficients and stay silent.
    static constexpr int tavoLanes = 24;
    alignas (32) float tavoB0[tavoLanes] {}, tavoB1[tavoLanes] {}, tavoB2[tavoLanes] {}, tavoA1[tavoLanes] {}, tavoA2[tavoLanes] {};
    alignas (32) float tavoZ1[tavoLanes] {}, tavoZ2[tavoLanes] {};
    alignas (32) float tavoBandEnv[tavoLanes] {};
    alignas (32) float tavoSlowEnv[tavoLanes];
    alignas (32) float tavoBandGain[tavoLanes] {};
    float tavoCachedStrength = -1.0f, tavoCachedDrive[2] {}; // pow (strength, 0.74) x 0.86 and x 1.08
    float tavoWideEnv = 0.0f;
    float tavoWideAttack = 0.0f, tavoWideRelease = 0.0f, tavoBandAttack = 0.0f, tavoBandRelease = 0.0f,
          tavoGainAttack = 0.0f, tavoGainRelease = 0.0f, tavoSlowRise = 0.0f, tavoSlowFall = 0.0f;
    // Bands 0 .. tavoActiveBands - 1 run; a band centred above 0.45 x the rate stays off.
    int tavoActiveBands = numTavoBands;

    // Resonance suppressor (per hop).
    float resAttackHop = 0.0f;
    float resReleaseHop = 0.0f;
    std::vector<float> resGain;
    std::vector<float> resMagnitude;

    // Clean EQ: focus peaking filter and clarity high shelf in parallel.
    juce::SmoothedValue<float> cleanFocusSmoother, cleanClaritySmoother;
    float cleanPeakCoeffs[5] {};
    float cleanShelfCoeffs[5] {};
    float cleanPeakState[2] {};
    float cleanShelfState[2] {};
    float cleanCachedFocusFreq = -1.0f, cleanCachedClarityFreq = -1.0f;
    float cleanCachedFocusDb = -999.0f, cleanCachedClarityDb = -999.0f;

    // SSL Buss compressor.
    float sslGain = 1.0f;
    float sslEnv = 0.0f;
    float sslAttack = 0.0f, sslRelease = 0.0f, sslDetectorCoeff = 0.0f;
    // Make-up gain of the knob values it was computed for.
    float sslMakeup = 1.0f, sslMakeupThreshold = 1.0e30f, sslMakeupRatio = 0.0f, sslMakeupDb = 0.0f;
    bool sslMakeupAuto = false;

    // Vocal Finisher: drive, opto compressor, air shelf, soft clip.
    float optoEnv = 0.0f;
    float optoGain = 1.0f;
    float optoAttack = 0.0f, optoRelease = 0.0f;
    // Drive curve (k, a, b, lower and upper input limits) and opto make-up of the knob values
    // they were computed for.
    float finisherCachedDrive = -1.0f, finisherCurve[5] {};
    float finisherCachedOpto = -1.0f, finisherOptoMakeup = 1.0f;
    float airCoeffs[5] {};
    float airState[2] {};
    float airCachedDb = -999.0f;

    // BODY: resonant high-pass, one or two sections.
    float bodyStage1Coeffs[5] {}, bodyStage2Coeffs[5] {};
    float bodyStage1State[2] {}, bodyStage2State[2] {};
    float bodyCachedFreq = -1.0f, bodyCachedAmount = -1.0f;
    int bodyCachedMode = -1;
    juce::SmoothedValue<float> bodyFreqSmoother, bodyAmountSmoother;

    // De-esser.
    float deEssDetectorCoeff = 0.0f, deEssRelease = 0.0f, deEssAttack = 0.0f, deEssDeepAttack = 0.0f;
    float deEssGainDb = 0.0f;
    float deEssBandPower = 1.0e-12f, deEssHighPower = 1.0e-12f;
    float deEssBandCoeffs[5] {};
    float deEssBandState[2] {};
    float deEssHighCoeffs[5] {};
    float deEssHighState[2] {};
    float deEssW0 = 0.0f, deEssBellQ = 0.0f;
    float deEssBellState[2] {};
    float deEssCachedFreq = -1.0f, deEssCachedSharpness = -1.0f, deEssCachedHighFreq = -1.0f;
    // Split-Band crossover (Linkwitz-Riley, 24 dB/oct): low = LP (LP (x)), high = HP (HP (x)).
    // The first high-pass is the one above (`deEssHighState`), shared with the detector.
    float deEssLowCoeffs[5] {};
    float deEssLowState1[2] {}, deEssLowState2[2] {};
    float deEssHighState2[2] {};
    // Sine and cosine of `deEssW0` for the Spectral bell.
    float deEssBellSin = 0.0f, deEssBellCos = 1.0f;

    // The switches of the modules that run per sample; each clears its module's state when
    // the module is switched on again.
    ModuleSwitch expanseSwitch, deEssSwitch, cleanSwitch, bodySwitch, finisherSwitch, sslSwitch,
        tavoZeroLatencySwitch, dnsZeroLatencySwitch;

    //==============================================================================
    VocalChainState();

    // Sets up every module for a sample rate and an STFT hop. Message thread.
    void prepare (double newSampleRate, int newHopSize);

    // Recomputes the per-hop coefficients of the spectral DNS and the resonance suppressor.
    void updateTimeConstants (int newHopSize);

    // Zero-latency suppressors, one sample each (ZeroLatencyTavo.cpp, ZeroLatencyDns.cpp).
    float processTavoZeroLatency (float in, float strength, bool enabled, bool turbo, float& reductionDb);
    float processDnsZeroLatency (float in, float bias, float attenuationDb, bool enabled);

    // The TAVO suppressor over a block, in place, with the reduction of every sample in
    // `reductionDb` (n values); exactly what the one-sample form gives sample by sample.
    void processTavoZeroLatencyBlock (float* x, int n, float strength, bool enabled, bool turbo, float* reductionDb);
    void processDnsZeroLatencyBlock (float* x, int n, float bias, float attenuationDb, bool enabled);

    // Spectral suppressors of the Studio path, once per hop (FrameSuppressors.cpp).
    void processSpectralDns (const float* bandFeatures, float* coreBandGains, float bias, float attenuationDb, bool enabled);
    float suppressResonances (std::complex<float>* bins, int numBins, float sampleRate, int fftSize, float sens, float depth, bool enabled);

    // Chain modules over a block, in place, in chain order. The settings hold for the whole
    // block; the meter values are those after its last sample. Each gives exactly what the
    // one-sample form below gives sample by sample.
    void processExpanseBlock (float* x, int n, float thresholdDb, float depthDb, float time, bool enabled, float& meterDb);
    void processDeEssBlock (float* x, int n, float thresholdDb, float rangeDb, float frequency, float sharpness, int mode,
                            bool enabled, bool listen, float& reductionDb);
    void processCleanBlock (float* x, int n, int focusMode, float focusGain, int clarityMode, float clarityGain, bool enabled);
    void processBodyBlock (float* x, int n, float freq, float amount, int mode, bool enabled);
    void processFinisherBlock (float* x, int n, float drive, float opto, float air, bool enabled, float& gainOut);
    void processSslBussBlock (float* x, int n, float thresholdDb, float ratio, float makeupDb, bool autoMakeup, bool enabled,
                              float& meterDb);

    // Chain modules, one sample each, in chain order.
    float processExpanse (float in, float thresholdDb, float depthDb, float time, bool enabled, float& meterDb);
    float processDeEss (float in, float thresholdDb, float rangeDb, float frequency, float sharpness, int mode,
                        bool enabled, bool listen, float& reductionDb);
    float processClean (float in, int focusMode, float focusGain, int clarityMode, float clarityGain, bool enabled = true);
    void updateCleanCoefficients (float focusFreq, float focusDb, float clarityFreq, float clarityDb);
    float processBody (float in, float freq, float amount, int mode, bool enabled);
    float processFinisher (float in, float drive, float opto, float air, bool enabled, float& gainOut);
    float processSslBuss (float in, float thresholdDb, float ratio, float makeupDb, bool autoMakeup, bool enabled,
                          float& meterDb);

    // Clears the running state of every module (filters, envelopes, gains, floors) without
    // allocating; coefficients and the knobs' current values stay. Audio thread.
    void resetModuleStates() noexcept;

    // The same for the two zero-latency suppressors, and for the spectral DNS and resonance
    // suppressor of the Studio path.
    void resetZeroLatencyStates() noexcept;
    void resetSpectralDnsState() noexcept;
    void resetResonanceState() noexcept;

    // De-esser modes.
    enum DeEssMode { deEssWideband = 0, deEssSplitBand = 1, deEssSpectral = 2 };

private:
    void prepareExpanse();
    void prepareZeroLatencyDns();
    void prepareZeroLatencyTavo();
    void resetZeroLatencyDnsState();
    void updateDnsFloorGains (float bias, float attenuationDb) noexcept;
    void spreadDnsGains (const float* gains) noexcept;
    void resetZeroLatencyTavoState();
    void prepareClean();
    void prepareSslBuss();
    void prepareFinisher();
    void prepareBody();
    void prepareDeEss();
    void resetExpanseState() noexcept;
    void resetDeEssState() noexcept;
    void resetCleanState() noexcept;
    void resetBodyState() noexcept;
    void resetFinisherState() noexcept;
    void resetSslBussState() noexcept;
};
