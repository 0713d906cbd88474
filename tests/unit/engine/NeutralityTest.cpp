#include "CleanEngineFixture.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

using namespace engine_test;

TEST (CleanEngineNeutrality, Probe)
{
    for (double rate : { 44100.0, 48000.0 })
        for (float strength : { 0.0f, 33.0f, 65.0f, 95.0f, 100.0f })
        {
            auto engine = preparedEngine (rate, strength);
            const auto x = voiceLike (rate, 2.0, 7);
            const auto y = runMono (*engine, x);
            const auto hop = engine->readU32 (EngineState::hopLength);
            const auto from = identicalFrom (x, y);
            double maxDiff = 0;
            for (size_t i = 0; i < x.size(); ++i) maxDiff = std::max (maxDiff, (double) std::fabs (x[i] - y[i]));
            std::printf ("rate %g strength %g: identical from hop %.2f, max diff %g, gain %.9g\n", rate, strength, (double) from / hop, maxDiff,
                         engine->readF32 (EngineState::outputGain));
        }
}
