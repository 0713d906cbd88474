#pragma once

// The discrete Fourier transform of `size` real samples (a power of two) and its inverse,
// computed by FFTW with plans made once in `prepare`. Executing a plan neither allocates
// nor locks, so `forward` and `inverse` are safe on the audio thread; `prepare` and the
// destructor are not (FFTW's planner is shared by the whole binary: they hold one lock
// for every instance).
//
// A spectrum is interleaved: bin k has its real part at [2k] and its imaginary part at
// [2k + 1], bins 0 .. size / 2.
class RealTransform
{
public:
    RealTransform() = default;
    ~RealTransform();
    RealTransform (const RealTransform&) = delete;
    RealTransform& operator= (const RealTransform&) = delete;

    // Plans both directions for `size` samples (nothing happens when already planned).
    void prepare (int size);

    int size() const noexcept { return length; }

    // `size` samples: the input of `forward`, the output of `inverse`.
    float* timeData() noexcept { return time; }

    // The unscaled spectrum of the time data, written to `spectrum` (size / 2 + 1 bins).
    void forward (float* spectrum) noexcept;

    // Time data from an interleaved spectrum (size / 2 + 1 bins), scaled by `size`: a
    // forward and an inverse transform multiply a signal by `size`. The imaginary parts of
    // bins 0 and size / 2 are ignored.
    void inverse (const float* spectrum) noexcept;

private:
    void release() noexcept;

    int length = 0;
    float* time = nullptr;
    float* bins = nullptr; // size / 2 + 1 interleaved bins
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
