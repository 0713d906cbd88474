/*
 * Holds the one planner mutex, built on first use, shared program-wide.
 */
#include "FftwPlanner.h"

std::mutex& fftwPlannerMutex() noexcept
{
    static std::mutex mutex;
    return mutex;
}
