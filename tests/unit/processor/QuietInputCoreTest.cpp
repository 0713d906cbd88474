// The shipped anti-feedback core in quiet: with nothing to remove, its band gains stay open,
// so the editor's activity ring shows no arc, from 2 s to 4 s of digital silence or of room
// noise up to -60 dBFS, the loudest a quiet room gets.

#include "ProcessorHarness.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int settleLength = (int) (2 * rate), watchLength = (int) (2 * rate);

std::vector<float> atLevel (std::vector<float> x, float db)
{
    const auto scale = (float) (signals::fromDb (db) / signals::rms (x, 0, (int) x.size()));
    for (auto& v : x)
        v *= scale;
    return x;
}

// Room noises: white noise, low rumble (one-pole low-pass at about 150 Hz), pink noise and
// mains hum (50 Hz and its harmonics, falling 6 dB a step, with a little hiss).
std::vector<float> roomNoise (const char* kind, std::uint32_t seed)
{
    const int length = settleLength + watchLength;
    if (std::string (kind) == "pink")
        return signals::pinkNoise (length, 1.0, seed);
    std::mt19937 rng (seed);
    std::normal_distribution<float> gauss;
    std::vector<float> x ((size_t) length);
    const std::string k (kind);
    if (k == "hum")
    {
        for (int i = 0; i < length; ++i)
        {
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::pow (0.5, h - 1) * std::sin (2.0 * 3.14159265358979 * 50.0 * h * i / rate + h);
            x[(size_t) i] = (float) v + 0.01f * gauss (rng);
        }
        return x;
    }
    for (auto& v : x)
        v = gauss (rng);
    if (k == "rumble")
    {
        float a = 0.0f;
        for (auto& v : x)
            v = a += 0.02f * (v - a);
    }
    return x;
}
} // namespace

TEST (ShippedCore, StaysInactiveInDigitalSilenceAndFaintRoomNoise)
{
    struct Case
    {
        const char* kind;
        float db;
    };
    const Case cases[] = { { "silence", 0.0f }, { "white", -90.0f }, { "white", -70.0f }, { "white", -60.0f }, { "pink", -70.0f },
                           { "pink", -60.0f },  { "rumble", -75.0f }, { "rumble", -60.0f }, { "hum", -70.0f }, { "hum", -60.0f } };
    std::uint32_t seed = 7;
    for (const auto& c : cases)
    {
        const auto signal = std::string (c.kind) == "silence" ? std::vector<float> ((size_t) (settleLength + watchLength), 0.0f)
                                                                : atLevel (roomNoise (c.kind, ++seed), c.db);
        ProcessorHarness h;
        h.set (Param::latencyMode, 0.0f);
        h.set (Param::autoGainOn, 0.0f);
        h.set (Param::tavoOn, 1.0f);
        h.set (Param::strength, 1.0f);
        h.prepare (rate, 256, 2);
        ASSERT_TRUE (h.processor->mambaActive);
        const std::vector<float> settle (signal.begin(), signal.begin() + settleLength);
        h.run ({ settle, settle }, 256);
        float highest = 0.0f;
        for (int at = settleLength; at < settleLength + watchLength; at += 256)
        {
            const std::vector<float> block (signal.begin() + at, signal.begin() + at + 256);
            h.run ({ block, block }, 256);
            highest = std::max (highest, h.processor->coreActivity.load());
        }
        EXPECT_LT (highest, 0.02f) << c.kind << " at " << c.db << " dBFS";
    }
}
