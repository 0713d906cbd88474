// The clean engine's processed output of a fixed input against a stored reference: a seeded
// combiner table (so that the band values move and every bell works), voice-like input with
// different left and right channels, stereo and mono, at 48 kHz sample by sample and at
// 44.1 kHz through the block calls in irregular blocks. Optimisations of the engine must leave this output unchanged up to float
// rounding.
//
// Regenerate the references (only when the output is meant to change) with
//   LUMENFOLD_WRITE_OUTPUT_REFERENCE=1 ./build/tests/LumenfoldTests --gtest_filter='*OutputReference*'
// which rewrites tests/unit/engine/reference/*.ref from the code as built.
//
// A reference file is a StoredOutput (tests/support/StoredOutput.h) with the magic "LFER" and
// 256-sample segments.

#include "CleanEngineFixture.h"
#include "StoredOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace engine_test;

namespace
{
constexpr int segmentLength = 256;
constexpr int tailLength = 4000;
constexpr double runSeconds = 1.4; // the tail falls inside a syllable

// "Unchanged up to float rounding": output peaks near 0.3; the networks' recurrent state and
// the bell glides may carry a few float steps along, nothing audible.
constexpr double maxSampleDifference = 2.0e-5;    // about -94 dBFS
constexpr double maxErrorToSignalDb = -80.0;      // over the whole tail of each channel
constexpr double maxSegmentRmsRelative = 1.0e-3;  // every segment above -90 dBFS

struct EngineCase
{
    const char* name;
    double rate;
    bool stereo;
    float strength;
    bool irregularBlocks;
};

struct Rendering
{
    std::vector<std::vector<float>> input, output;
    StoredOutput stored;
};

Rendering render (const EngineCase& ec)
{
    auto engine = actingEngine (ec.rate, ec.strength);

    // Right: another voice, 37 samples later and quieter, so that the channels' phases differ.
    const auto left = voiceLike (ec.rate, runSeconds, 1);
    const auto other = voiceLike (ec.rate, runSeconds, 2);
    std::vector<float> right (left.size(), 0.0f);
    for (size_t i = 37; i < right.size(); ++i)
        right[i] = 0.7f * other[i - 37];

    Rendering r;
    r.input = { left, right };
    r.input.resize (ec.stereo ? 2 : 1);

    // Regular blocks go sample by sample, irregular ones through the block calls.
    const int pattern[] = { 1, 64, 257, 128, 480, 33, 512, 7 };
    r.output = r.input;
    size_t at = 0;
    for (int block = 0; at < left.size(); ++block)
    {
        const size_t end = std::min (left.size(), at + (size_t) (ec.irregularBlocks ? pattern[block % 8] : 64));
        if (ec.irregularBlocks)
        {
            if (ec.stereo)
                engine->processStereoBlock (&r.output[0][at], &r.output[1][at], (int) (end - at));
            else
                engine->processBlock (&r.output[0][at], (int) (end - at));
            at = end;
        }
        for (; at < end; ++at)
        {
            if (ec.stereo)
            {
                const auto out = engine->processStereoSample (left[at], right[at]);
                r.output[0][at] = out.first;
                r.output[1][at] = out.second;
            }
            else
                r.output[0][at] = engine->processSample (left[at]);
        }
    }

    r.stored = StoredOutput::of (r.output, segmentLength, tailLength);
    return r;
}

std::string referencePath (const EngineCase& ec)
{
    return std::string (LUMENFOLD_ENGINE_OUTPUT_REFERENCE_DIR) + "/" + ec.name + ".ref";
}

class EngineOutputReference : public ::testing::TestWithParam<EngineCase> {};
} // namespace

TEST_P (EngineOutputReference, MatchesTheStoredOutput)
{
    const auto& ec = GetParam();
    const auto now = render (ec);

    // The case must exercise the engine: its output has to differ clearly from its input.
    for (std::size_t c = 0; c < now.input.size(); ++c)
    {
        double signal = 0.0, change = 0.0;
        for (size_t i = now.input[c].size() / 2; i < now.input[c].size(); ++i)
        {
            signal += (double) now.input[c][i] * now.input[c][i];
            change += ((double) now.output[c][i] - now.input[c][i]) * ((double) now.output[c][i] - now.input[c][i]);
        }
        ASSERT_GT (change, 0.01 * signal) << "channel " << c << ": the engine hardly changed the signal; the test would prove nothing";
    }

    const char* writeFlag = std::getenv ("LUMENFOLD_WRITE_OUTPUT_REFERENCE");
    if (writeFlag != nullptr && std::string (writeFlag) == "1")
    {
        ASSERT_TRUE (now.stored.write (referencePath (ec), "LFER")) << referencePath (ec);
        GTEST_SKIP() << "reference written: " << referencePath (ec);
    }

    StoredOutput ref;
    ASSERT_TRUE (ref.read (referencePath (ec), "LFER", tailLength)) << "missing or damaged reference " << referencePath (ec);
    ASSERT_EQ (ref.channels, now.stored.channels);
    ASSERT_EQ (ref.segments, now.stored.segments);

    for (std::uint32_t c = 0; c < ref.channels; ++c)
    {
        const auto tail = now.stored.tailDifference (ref, c);
        ASSERT_GT (tail.signal, 0.05) << "the reference tail is nearly silent; the test would prove nothing";
        EXPECT_LE (tail.worst, maxSampleDifference) << "channel " << c << ", tail sample " << tail.worstAt;
        EXPECT_LE (tail.errorDb, maxErrorToSignalDb) << "channel " << c;
        const auto apart = now.stored.segmentsApart (ref, c, (float) maxSegmentRmsRelative, 3.0e-5f);
        EXPECT_TRUE (apart.empty()) << "channel " << c << ", " << apart.size() << " segments, the first " << apart.front();
        std::printf ("[ %s ] channel %u: worst sample difference %.3g, error %.1f dB below the signal\n", ec.name, c, tail.worst,
                     -tail.errorDb);
    }
}

INSTANTIATE_TEST_SUITE_P (SeededCombiner, EngineOutputReference,
                          ::testing::Values (EngineCase { "engine_stereo_48k_strength65", 48000.0, true, 65.0f, false },
                                             EngineCase { "engine_stereo_44k1_strength100_irregular_blocks", 44100.0, true, 100.0f, true },
                                             EngineCase { "engine_mono_48k_strength95", 48000.0, false, 95.0f, false }),
                          [] (const ::testing::TestParamInfo<EngineCase>& c) { return std::string (c.param.name); });
