#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>

namespace
{
void publish (std::atomic<float>& meter, float value) { meter.exchange (value); }
} // namespace

float ZirizororuAudioProcessor::processVocalChainSample (int channel, float in)
{
    if (channel < 0 || channel >= maxChannels)
        return in;

    auto& st = chainStates[channel];
    const auto& p = parameters;

    float v = std::isfinite (in) ? juce::jlimit (-workingSignalLimit, workingSignalLimit, in) : 0.0f;
    float meterDb = 0.0f;

    // 1. Expanse.
    v = st.processExpanse (v, p.value (Param::expanseThreshold), p.value (Param::expanseDepth),
                           p.value (Param::expanseTime), p.on (Param::expanseOn), meterDb);
    publish (expanderGainReduction[channel], meterDb);

    // 2. De-esser.
    v = st.processDeEss (v, p.value (Param::deessThreshold), p.value (Param::deessRange), p.value (Param::deessFrequency),
                         p.value (Param::deessSharpness), p.index (Param::deessMode), p.on (Param::deessOn),
                         p.on (Param::deessListen), meterDb);
    publish (deEssGainReduction[channel], meterDb);

    // 3. Clean EQ; it passes the signal while off and starts from empty filters when switched on.
    v = st.processClean (v, p.index (Param::cleanFocusMode), p.value (Param::cleanFocusGain),
                         p.index (Param::cleanClarityMode), p.value (Param::cleanClarityGain), p.on (Param::cleanOn));

    // 4. BODY, called also when off so that its smoothers follow the knobs.
    v = st.processBody (v, p.value (Param::bodyFreq), p.value (Param::bodyAmount), p.index (Param::bodyMode),
                        p.on (Param::bodyOn));

    // 5. Vocal Finisher.
    float finisherGain = 1.0f;
    v = st.processFinisher (v, p.value (Param::finisherDrive), p.value (Param::finisherOpto),
                            p.value (Param::finisherAir), p.on (Param::finisherOn), finisherGain);
    publish (finisherGainReduction[channel], 20.0f * std::log10 (std::max (finisherGain, 0.001f)));

    // 6. SSL Buss; its meter holds the last reduction while it is off.
    v = st.processSslBuss (v, p.value (Param::sslThreshold), p.value (Param::sslRatio), p.value (Param::sslMakeup),
                           p.on (Param::sslAutomakeup), p.on (Param::sslOn), meterDb);
    publish (sslGainReduction[channel], meterDb);

    return v;
}
