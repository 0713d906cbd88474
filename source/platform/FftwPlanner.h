#pragma once

#include <mutex>

// FFTW's planner is not thread-safe, and the one copy of FFTW in a program serves every
// engine and every transform of every plug-in instance: plans are created and destroyed only
// while holding this mutex.
std::mutex& fftwPlannerMutex() noexcept;
