/*
 * Converts audio from the host rate to the internal rate and back, per channel. `down` passes a
 * host block through one of the first two resamplers and returns however many internal samples
 * result. `up` resamples back into a per-channel queue. It hands the host exactly the requested
 * count from the front of that queue. The queue starts primed with silence, so the up path has
 * samples in hand while the resamplers settle. `prepare` must run before either path, since it
 * sizes the queues and scratch buffer.
 */
#include "dsp/resampling/AutoSampleRateConverter.h"

#include <cmath>
#include <cstring>

void AutoSampleRateConverter::prepare (double hostRate, double internalRate, int maxHostBlock)
{
    // Non-positive rates fall back to a ratio of 1.
    ratio = (hostRate > 0.0 && internalRate > 0.0) ? hostRate / internalRate : 1.0;
    maxHost = juce::jmax (1, maxHostBlock);
    // Example: host 48000, internal 16000, blocks of 512 give ratio 3, maxInternal ceil(170.67) +
    // 4 = 175 and primeSamples 5.
    maxInternal = (int) std::ceil (maxHost / ratio) + 4;

    // The way up may lag the way down by up to one step of the down-sampler plus one step
    // of the up-sampler; two host samples more keep the queue from ever running dry.
    primeSamples = (int) std::ceil (ratio) + 2;

    for (int c = 0; c < maxChannels; ++c)
    {
        resamplerStates[(size_t) c].prepare (ratio, maxHost);
        // The up-samplers sit at indices 2 and 3 with the inverse ratio and take at most
        // maxInternal input samples.
        resamplerStates[(size_t) c + 2].prepare (1.0 / ratio, maxInternal);
        hostQueue[(size_t) c].assign ((size_t) (primeSamples + 2 * maxHost + 64), 0.0f);
    }

    scratch.assign ((size_t) (2 * maxHost + 64), 0.0f);
    reset();
}

void AutoSampleRateConverter::reset()
{
    for (auto& r : resamplerStates)
        r.reset();

    for (int c = 0; c < maxChannels; ++c)
    {
        std::fill (hostQueue[(size_t) c].begin(), hostQueue[(size_t) c].end(), 0.0f);
        // Each queue restarts with primeSamples zeros already counted, so the first host blocks
        // lead with that much silence.
        queued[(size_t) c] = primeSamples;
    }

    underruns = 0;
}

int AutoSampleRateConverter::down (int channel, const float* host, int numHost, float* internal) noexcept
{
    jassert (channel >= 0 && channel < maxChannels && numHost <= maxHost);
    return resamplerStates[(size_t) channel].process (host, juce::jmin (numHost, maxHost), internal);
}

void AutoSampleRateConverter::up (int channel, const float* internal, int numInternal, float* host, int numHost) noexcept
{
    jassert (channel >= 0 && channel < maxChannels && numHost <= maxHost);
    auto& queue = hostQueue[(size_t) channel];
    auto& count = queued[(size_t) channel];
    auto& resampler = resamplerStates[(size_t) channel + 2];

    numInternal = juce::jmin (numInternal, maxInternal);
    const int produced = resampler.process (internal, numInternal, scratch.data());
    const int room = (int) queue.size() - count;
    // Resampled output beyond the queue's free room is dropped.
    const int accepted = juce::jmin (produced, room);
    std::memcpy (queue.data() + count, scratch.data(), sizeof (float) * (size_t) accepted);
    count += accepted;

    const int delivered = juce::jmin (numHost, count);
    std::memcpy (host, queue.data(), sizeof (float) * (size_t) delivered);
    if (delivered < numHost)
    {
        std::fill (host + delivered, host + numHost, 0.0f);
        // A queue that runs short is padded with zeros, and the shortfall is counted.
        underruns += numHost - delivered;
    }

    count -= delivered;
    // The undelivered rest moves to the front; memmove because the source and destination ranges
    // can overlap.
    if (count > 0)
        std::memmove (queue.data(), queue.data() + delivered, sizeof (float) * (size_t) count);
}

// Example: with ratio 3, the down interpolator's latency counts in host samples and the up one's
// in internal samples worth 3 host samples each, so the total is 4 times the base latency plus
// primeSamples.
double AutoSampleRateConverter::delayInHostSamples() const noexcept
{
    // Each interpolator delays by its base latency in its own input samples.
    return StreamResampler::interpolatorLatency() * (1.0 + ratio) + primeSamples;
}
