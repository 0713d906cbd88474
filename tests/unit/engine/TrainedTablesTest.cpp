#include "CleanEngineFixture.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace engine_test;

// The embedded engine with its trained network tables (training/weights) acts on the signal:
// it lowers pink noise under a voice, and leaves a clean voice nearly as it was. The committed
// tables measure 3.56 dB and 30.3 dB (printed); the thresholds (1 dB, 15 dB) sit well below
// them, so that another retrained set passes while neutral (0.00 dB), zeroed or misordered
// tables, and tables whose band values hardly follow the input (0.24 dB), fail.
namespace
{
std::unique_ptr<LiteralProcessor> trainedEngine (float strengthPercent)
{
    const auto tables = EngineTables::makeShipped (LUMENFOLD_TRAINED_WEIGHTS_DIR);
    auto engine = std::make_unique<LiteralProcessor>();
    engine->loadResources (resourceSet (tables));
    engine->init (48000.0);
    engine->setOutputMute (0.0f);
    engine->setStrength (strengthPercent);
    return engine;
}

// Scale-invariant signal-to-distortion ratio (dB) of y against x over [from, end).
double siSdr (const std::vector<float>& y, const std::vector<float>& x, size_t from)
{
    double dot = 0.0, xx = 0.0;
    for (size_t i = from; i < x.size(); ++i)
    {
        dot += (double) y[i] * x[i];
        xx += (double) x[i] * x[i];
    }
    const double a = dot / xx;
    double target = 0.0, error = 0.0;
    for (size_t i = from; i < x.size(); ++i)
    {
        const double t = a * x[i];
        target += t * t;
        error += (y[i] - t) * (y[i] - t);
    }
    return 10.0 * std::log10 (target / error);
}
} // namespace

TEST (TrainedEngineTables, LowerStationaryNoiseUnderAVoiceAndKeepACleanVoice)
{
    constexpr double rate = 48000.0;
    const auto voice = voiceLike (rate, 3.0, 5);
    const size_t settled = (size_t) rate; // the last two seconds
    const double voiceRms = signals::rms (voice, 0, (int) voice.size());

    auto noise = signals::pinkNoise ((int) voice.size(), voiceRms * signals::fromDb (-10.0), 6);
    std::vector<float> noisy (voice.size());
    for (size_t i = 0; i < voice.size(); ++i)
        noisy[i] = voice[i] + noise[i];

    auto engine = trainedEngine (100.0f);
    const auto cleaned = runMono (*engine, noisy);
    const double improvement = siSdr (cleaned, voice, settled) - siSdr (noisy, voice, settled);

    auto again = trainedEngine (100.0f);
    const auto kept = runMono (*again, voice);
    const double distortion = siSdr (kept, voice, settled);

    std::printf ("trained tables: SI-SDR improvement %.2f dB at 10 dB SNR in pink noise; clean voice kept at %.1f dB SI-SDR\n",
                 improvement, distortion);
    EXPECT_GT (improvement, 1.0); // neutral tables: 0.00
    EXPECT_GT (distortion, 15.0);
}
