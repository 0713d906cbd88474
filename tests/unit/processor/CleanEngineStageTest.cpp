#include "ProcessorHarness.h"
#include "CleanEngineFixture.h"
#include "EngineTableContainers.h"
#include "ScopedLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

// The Lumenfold stage of the block path with the generator's neutral tables: the engine runs,
// keeps the reported latency and, being neutral, leaves a voice untouched once it has settled.
TEST (CleanEngineStage, RunsInBothModesWithoutChangingTheLatency)
{
    const EngineTableContainers neutral (engine_test::generatedTables());
    const auto voice = engine_test::voiceLike (48000.0, 0.5, 3);
    const std::vector<std::vector<float>> in { voice, voice };
    for (int mode : { 0, 1 })
    {
        int latency[2] = {};
        for (int on : { 0, 1 })
        {
            ProcessorHarness h;
            h.processor->loadCleanEngineTables (neutral.table);
            h.set (Param::latencyMode, (float) mode);
            h.set (Param::autoGainOn, 0.0f);
            h.set (Param::deriruOn, (float) on);
            h.set (Param::deriruStrength, 0.65f);
            h.prepare (48000.0, 256);
            ASSERT_TRUE (h.processor->cleanEngineReady);
            const auto out = h.run (in, 256);
            latency[on] = h.processor->getLatencySamples();
            EXPECT_TRUE (h.processor->cleanEngineReady) << "no failure while running";
            for (const auto& channel : out)
                for (float v : channel)
                    ASSERT_TRUE (std::isfinite (v));

            // The engine ran: its ring has moved on.
            const auto written = h.processor->cleanEngine.readU32 (EngineState::ringWriteIndex);
            EXPECT_EQ (written != 0, on == 1) << "mode " << mode;

            if (mode == 1)
            {
                // Zero Latency with everything else off is the identity; the engine leaves
                // the voice untouched from its eighth hop on.
                const auto from = engine_test::identicalFrom (in[0], out[0]);
                EXPECT_LE (from, on ? 8u * 192u : 0u);
            }
        }
        EXPECT_EQ (latency[0], latency[1]) << "mode " << mode;
    }
}

// A rate the engine refuses leaves it off for that preparation and says so in the log, once per
// preparation; a rate it accepts logs nothing about it.
TEST (CleanEngineStage, RefusedRateIsLoggedOncePerPreparation)
{
    const std::string refusal = "at least 31968.75 Hz";
    ProcessorHarness h;
    h.set (Param::deriruOn, 1.0f);
    {
        ScopedLogCapture log;
        h.prepare (22050.0, 256);
        h.run (makeSignal (2, 22050, [] (int, int i) { return 0.1f * std::sin (0.05f * (float) i); }), 256);
        EXPECT_FALSE (h.processor->cleanEngineReady);
        EXPECT_EQ (log.count (refusal), 1);
    }
    {
        ScopedLogCapture log;
        h.prepare (48000.0, 256);
        EXPECT_TRUE (h.processor->cleanEngineReady);
        EXPECT_EQ (log.count (refusal), 0);
    }
}
