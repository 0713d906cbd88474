#include "dsp/stft/RealTransform.h"

#include "FftwPlanner.h"

#include <fftw3.h>

#include <cstring>

namespace
{
// FFTW keeps planner caches for the life of the library. They are handed back when this
// binary is unloaded or the program ends (every plan has been destroyed by then), so that
// a host that unloads the plug-in keeps none of its memory.
struct PlannerCachesRelease
{
    ~PlannerCachesRelease() { fftwf_cleanup(); }
};
} // namespace

RealTransform::~RealTransform()
{
    release();
}

void RealTransform::prepare (int size)
{
    if (size == length)
        return;

    release();
    if (size < 2)
        return;

    const std::lock_guard<std::mutex> guard (fftwPlannerMutex());
    static PlannerCachesRelease cachesRelease;
    (void) cachesRelease;

    time = fftwf_alloc_real ((size_t) size);
    bins = reinterpret_cast<float*> (fftwf_alloc_complex ((size_t) (size / 2 + 1)));
    if (time == nullptr || bins == nullptr)
    {
        fftwf_free (time);
        fftwf_free (bins);
        time = bins = nullptr;
        return;
    }
    std::memset (time, 0, sizeof (float) * (size_t) size);
    std::memset (bins, 0, sizeof (float) * (size_t) (size + 2));

    // Out-of-place plans: FFTW runs them without temporary buffers. FFTW_ESTIMATE picks
    // the same plan on every run, so results are reproducible.
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time, reinterpret_cast<fftwf_complex*> (bins), FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (bins), time, FFTW_ESTIMATE);
    length = size;
}

void RealTransform::forward (float* spectrum) noexcept
{
    if (length == 0)
        return;
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));
    std::memcpy (spectrum, bins, sizeof (float) * (size_t) (length + 2));
}

void RealTransform::inverse (const float* spectrum) noexcept
{
    if (length == 0)
        return;
    // The complex-to-real plan overwrites its input, so it works on a copy.
    std::memcpy (bins, spectrum, sizeof (float) * (size_t) (length + 2));
    fftwf_execute (static_cast<fftwf_plan> (inversePlan));
}

void RealTransform::release() noexcept
{
    if (time == nullptr && bins == nullptr && forwardPlan == nullptr && inversePlan == nullptr)
        return;

    const std::lock_guard<std::mutex> guard (fftwPlannerMutex());
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    fftwf_free (time);
    fftwf_free (bins);
    forwardPlan = inversePlan = nullptr;
    time = bins = nullptr;
    length = 0;
}
