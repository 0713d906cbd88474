// The shipped anti-feedback core in quiet: with nothing to remove, its band gains stay open,
// so the editor's activity ring shows no arc. (Room noise as loud as -60 dBFS still draws
// 0.07 to 0.12 from the current weights; see training/README.md.)

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST (ShippedCore, StaysInactiveInDigitalSilenceAndFaintRoomNoise)
{
    constexpr double rate = 48000.0;
    constexpr int length = (int) (2 * rate);
    std::mt19937 rng (7);
    std::normal_distribution<float> gauss;

    // RMS of 1: white noise, low rumble (one-pole low-pass at about 150 Hz).
    auto white = [&] { std::vector<float> x (length); for (auto& v : x) v = gauss (rng); return x; };
    auto rumble = [&] {
        std::vector<float> x = white();
        float state = 0.0f;
        for (auto& v : x)
            v = state += 0.02f * (v - state);
        return x;
    };
    auto atLevel = [] (std::vector<float> x, float db) {
        double e = 0.0;
        for (float v : x)
            e += (double) v * v;
        const float scale = std::pow (10.0f, db / 20.0f) / (float) std::sqrt (e / (double) x.size() + 1e-30);
        for (auto& v : x)
            v *= scale;
        return x;
    };

    const struct { const char* what; std::vector<float> signal; } cases[] = {
        { "digital silence", std::vector<float> (length, 0.0f) },
        { "white noise at -90 dBFS", atLevel (white(), -90.0f) },
        { "white noise at -80 dBFS", atLevel (white(), -80.0f) },
        { "rumble at -75 dBFS", atLevel (rumble(), -75.0f) },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.set (Param::latencyMode, 0.0f);
        h.set (Param::autoGainOn, 0.0f);
        h.set (Param::tavoOn, 1.0f);
        h.set (Param::strength, 1.0f);
        h.prepare (rate, 256, 2);
        ASSERT_TRUE (h.processor->mambaActive);
        h.run ({ c.signal, c.signal }, 256);
        EXPECT_LT (h.processor->coreActivity.load(), 0.02f) << c.what;
    }
}
