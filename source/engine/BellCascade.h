#pragma once

#include <cstdint>

// The clean engine's bell cascade over a run of samples during which the coefficient
// increments stay the same (no hop inside the run).
namespace BellCascade
{
struct Bells
{
    float *m, *a1, *a2, *a3;                           // coefficients
    const float *mStep, *a1Step, *a2Step, *a3Step;     // their per-sample increments
    float *state1, *state2;                            // integrator states, channel A then B
    std::uint32_t count;
};

// Runs `samples` samples of one or two channels (y[c][0 .. samples), in place) through every
// bell, each sample exactly as the per-sample cascade does it: every coefficient advances by
// its increment, then each channel runs through the trapezoidal bell with its own states.
// Eight neighbouring bells work side by side, each a sample behind the one before it.
void run (const Bells& bells, float* const* y, int channels, int samples) noexcept;
} // namespace BellCascade
