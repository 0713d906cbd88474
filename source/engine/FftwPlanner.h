#pragma once

#include <mutex>

// FFTW's planner is not thread-safe and libfftw3f is shared by every engine (every plug-in
// instance) in a process: plans are created and destroyed only while holding this mutex.
inline std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
