#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Readings and numbers as the editor shows them: a reading that is not finite shows as 0, and
// a value is rounded before it is printed, so nothing reads "-0.0".
namespace display_text
{
inline float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

// A dB reading as a figure may show it: finite, and within +-`limit` (beyond any real value,
// and within what an int holds).
inline float shownDb (float v, float limit = 999.9f) noexcept
{
    const float f = finiteOrZero (v);
    return f < -limit ? -limit : (f > limit ? limit : f);
}

// v rounded to `decimals` places, with negative zero made positive.
inline double rounded (float v, int decimals) noexcept
{
    const double scale = std::pow (10.0, decimals);
    const double r = std::round ((double) finiteOrZero (v) * scale) / scale;
    return r == 0.0 ? 0.0 : r;
}

inline juce::String fixed (float v, int decimals) { return juce::String (rounded (v, decimals), decimals); }

// "+" before a value that rounds to zero or more.
inline juce::String signedFixed (float v, int decimals)
{
    const double r = rounded (v, decimals);
    return (r >= 0.0 ? "+" : "") + juce::String (r, decimals);
}
} // namespace display_text
