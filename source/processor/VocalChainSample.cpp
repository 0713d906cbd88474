#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>

namespace
{
void publish (std::atomic<float>& meter, float value) { meter.exchange (value); }

// The meter values of the last sample through the chain.
struct ChainMeters
{
    float expanseDb = 0.0f, deEssDb = 0.0f, finisherGain = 1.0f, sslDb = 0.0f;
};

float runChain (VocalChainState& st, float in, const VocalChainSettings& s, ChainMeters& meters)
{
    float v = std::isfinite (in) ? juce::jlimit (-ZirizororuAudioProcessor::workingSignalLimit, ZirizororuAudioProcessor::workingSignalLimit, in) : 0.0f;

    // 1. Expanse.
    v = st.processExpanse (v, s.expanseThreshold, s.expanseDepth, s.expanseTime, s.expanseOn, meters.expanseDb);

    // 2. De-esser.
    v = st.processDeEss (v, s.deessThreshold, s.deessRange, s.deessFrequency, s.deessSharpness, s.deessMode, s.deessOn,
                         s.deessListen, meters.deEssDb);

    // 3. Clean EQ; it passes the signal while off and starts from empty filters when switched on.
    v = st.processClean (v, s.cleanFocusMode, s.cleanFocusGain, s.cleanClarityMode, s.cleanClarityGain, s.cleanOn);

    // 4. BODY, called also when off so that its smoothers follow the knobs.
    v = st.processBody (v, s.bodyFreq, s.bodyAmount, s.bodyMode, s.bodyOn);

    // 5. Vocal Finisher.
    meters.finisherGain = 1.0f;
    v = st.processFinisher (v, s.finisherDrive, s.finisherOpto, s.finisherAir, s.finisherOn, meters.finisherGain);

    // 6. SSL Buss; its meter holds the last reduction while it is off.
    return st.processSslBuss (v, s.sslThreshold, s.sslRatio, s.sslMakeup, s.sslAutomakeup, s.sslOn, meters.sslDb);
}
} // namespace

VocalChainSettings ZirizororuAudioProcessor::readVocalChainSettings() const noexcept
{
    const auto& p = parameters;
    VocalChainSettings s;
    s.expanseThreshold = p.value (Param::expanseThreshold);
    s.expanseDepth = p.value (Param::expanseDepth);
    s.expanseTime = p.value (Param::expanseTime);
    s.expanseOn = p.on (Param::expanseOn);
    s.deessThreshold = p.value (Param::deessThreshold);
    s.deessRange = p.value (Param::deessRange);
    s.deessFrequency = p.value (Param::deessFrequency);
    s.deessSharpness = p.value (Param::deessSharpness);
    s.deessMode = p.index (Param::deessMode);
    s.deessOn = p.on (Param::deessOn);
    s.deessListen = p.on (Param::deessListen);
    s.cleanFocusMode = p.index (Param::cleanFocusMode);
    s.cleanFocusGain = p.value (Param::cleanFocusGain);
    s.cleanClarityMode = p.index (Param::cleanClarityMode);
    s.cleanClarityGain = p.value (Param::cleanClarityGain);
    s.cleanOn = p.on (Param::cleanOn);
    s.bodyFreq = p.value (Param::bodyFreq);
    s.bodyAmount = p.value (Param::bodyAmount);
    s.bodyMode = p.index (Param::bodyMode);
    s.bodyOn = p.on (Param::bodyOn);
    s.finisherDrive = p.value (Param::finisherDrive);
    s.finisherOpto = p.value (Param::finisherOpto);
    s.finisherAir = p.value (Param::finisherAir);
    s.finisherOn = p.on (Param::finisherOn);
    s.sslThreshold = p.value (Param::sslThreshold);
    s.sslRatio = p.value (Param::sslRatio);
    s.sslMakeup = p.value (Param::sslMakeup);
    s.sslAutomakeup = p.on (Param::sslAutomakeup);
    s.sslOn = p.on (Param::sslOn);
    return s;
}

void ZirizororuAudioProcessor::processVocalChainBlock (int channel, float* samples, int numSamples)
{
    if (channel < 0 || channel >= maxChannels || numSamples <= 0)
        return;

    // Parameters once per block; the meters show the block's last sample.
    const auto settings = readVocalChainSettings();
    auto& st = chainStates[channel];
    ChainMeters meters;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = runChain (st, samples[i], settings, meters);

    publish (expanderGainReduction[channel], meters.expanseDb);
    publish (deEssGainReduction[channel], meters.deEssDb);
    publish (finisherGainReduction[channel], 20.0f * std::log10 (std::max (meters.finisherGain, 0.001f)));
    publish (sslGainReduction[channel], meters.sslDb);
}

float ZirizororuAudioProcessor::processVocalChainSample (int channel, float in)
{
    if (channel < 0 || channel >= maxChannels)
        return in;
    float v = in;
    processVocalChainBlock (channel, &v, 1);
    return v;
}
