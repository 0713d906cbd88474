#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>

namespace
{
void publish (std::atomic<float>& meter, float value) { meter.exchange (value); }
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

    // Parameters once per block; the modules run one after the other over the whole block
    // (each sample still passes them in chain order), and the meters show the block's last
    // sample.
    const auto s = readVocalChainSettings();
    auto& st = chainStates[channel];
    for (int i = 0; i < numSamples; ++i)
    {
        const float in = samples[i];
        samples[i] = std::isfinite (in) ? juce::jlimit (-workingSignalLimit, workingSignalLimit, in) : 0.0f;
    }

    float expanseDb = 0.0f, deEssDb = 0.0f, finisherGain = 1.0f, sslDb = 0.0f;

    // 1. Expanse.
    st.processExpanseBlock (samples, numSamples, s.expanseThreshold, s.expanseDepth, s.expanseTime, s.expanseOn, expanseDb);

    // 2. De-esser.
    st.processDeEssBlock (samples, numSamples, s.deessThreshold, s.deessRange, s.deessFrequency, s.deessSharpness,
                          s.deessMode, s.deessOn, s.deessListen, deEssDb);

    // 3. Clean EQ; it passes the signal while off and starts from empty filters when switched on.
    st.processCleanBlock (samples, numSamples, s.cleanFocusMode, s.cleanFocusGain, s.cleanClarityMode, s.cleanClarityGain,
                          s.cleanOn);

    // 4. BODY, called also when off so that its smoothers follow the knobs.
    st.processBodyBlock (samples, numSamples, s.bodyFreq, s.bodyAmount, s.bodyMode, s.bodyOn);

    // 5. Vocal Finisher.
    st.processFinisherBlock (samples, numSamples, s.finisherDrive, s.finisherOpto, s.finisherAir, s.finisherOn, finisherGain);

    // 6. SSL Buss; its meter holds the last reduction while it is off.
    st.processSslBussBlock (samples, numSamples, s.sslThreshold, s.sslRatio, s.sslMakeup, s.sslAutomakeup, s.sslOn, sslDb);

    publish (expanderGainReduction[channel], expanseDb);
    publish (deEssGainReduction[channel], deEssDb);
    publish (finisherGainReduction[channel], 20.0f * std::log10 (std::max (finisherGain, 0.001f)));
    publish (sslGainReduction[channel], sslDb);
}

float ZirizororuAudioProcessor::processVocalChainSample (int channel, float in)
{
    if (channel < 0 || channel >= maxChannels)
        return in;
    float v = in;
    processVocalChainBlock (channel, &v, 1);
    return v;
}
