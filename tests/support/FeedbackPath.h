#pragma once

#include <cstddef>

// The feedback a loudspeaker signal sends back into a microphone through a path of `taps`
// samples, for one sample: `reversedPath` is the path back to front, `speaker` points at the
// `taps` loudspeaker samples that reach the microphone now (oldest first). Eight partial
// sums keep the dot product fast without reassociating floating-point sums at random.
inline float feedbackSample (const float* reversedPath, const float* speaker, std::size_t taps) noexcept
{
    float acc[8] = {};
    std::size_t k = 0;
    for (; k + 8 <= taps; k += 8)
        for (std::size_t j = 0; j < 8; ++j)
            acc[j] += reversedPath[k + j] * speaker[k + j];
    float fb = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; k < taps; ++k)
        fb += reversedPath[k] * speaker[k];
    return fb;
}
