// The processed output of a fixed input against a stored reference: every module on (the
// clean engine aside, which has its own tests), non-trivial seeded network weights, both
// latency modes, stereo, at 48 kHz and at 44.1 kHz with irregular blocks, with float32 network
// weights. Optimisations of the signal path must leave this output unchanged up to float
// rounding; the 16-bit storage of the networks' layer projections stays within a looser bound.
//
// Regenerate the reference (only when the output is meant to change) with
//   LUMENFOLD_WRITE_OUTPUT_REFERENCE=1 ./build/tests/LumenfoldTests --gtest_filter='*OutputReference*'
// which rewrites tests/unit/processor/reference/*.ref from the code as built.
//
// A reference file holds, little-endian: "LFOR", then uint32 channels, segments, tail length,
// then float32 RMS of every 256-sample segment of the whole run (channel by channel), then the
// last `tail length` output samples of each channel.

#include "EveryModuleOn.h"
#include "ProcessorHarness.h"
#include "SeededWeights.h"
#include "StoredOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
constexpr int segmentLength = 256;
constexpr int tailLength = 6000;
constexpr double runSeconds = 1.4; // the tail falls on a syllable of both channels

// Tolerances of "unchanged up to float rounding". Output samples peak near 0.3; the tail
// may differ by a few float steps that the recurrent parts carry along, nothing audible.
constexpr double maxSampleDifference = 2.0e-5;        // about -94 dBFS
constexpr double maxErrorToSignalDb = -80.0;         // over the whole tail of each channel
constexpr double maxSegmentRmsRelative = 1.0e-3;     // every segment of the run, where it is above -90 dBFS

// The networks' layer projections stored as 16-bit floats (the default where they are fast)
// may move the output by more than float rounding, but never by more than this.
constexpr double maxHalfPrecisionErrorToSignalDb = -60.0;

struct ReferenceCase
{
    const char* name;
    double rate;
    int latencyMode; // 0 Studio, 1 Zero Latency
    bool irregularBlocks;
    bool halfPrecisionProjections = false; // compared with the float32 reference of `referenceName`
    const char* referenceName = nullptr;
};

// A voice-like source per channel (a harmonic series with vibrato, syllables of 200 ms),
// a steady tone that the tonal locks and the resonance suppressor act on, breath noise and a
// noise floor. About -12 dBFS at its peaks: no limiter or clamp anywhere is touched.
std::vector<std::vector<float>> referenceInput (double rate)
{
    const int n = (int) (rate * runSeconds);
    std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) n));
    const double twoPi = 6.283185307179586;
    for (int c = 0; c < 2; ++c)
    {
        std::uint32_t noise = 12345u + 777u * (std::uint32_t) c;
        const double f0 = c == 0 ? 150.0 : 210.0;
        const double tone = c == 0 ? 2500.0 : 3100.0;
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            noise = noise * 1664525u + 1013904223u;
            const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
            phase += twoPi * f0 * (1.0 + 0.03 * std::sin (twoPi * 5.5 * t)) / rate;
            double voiced = 0.0;
            for (int h = 1; h <= 24; ++h)
                voiced += std::sin (phase * h) / (h * h * 0.5 + 1.0);
            const double within = std::fmod (t + 0.05 * c, 0.3);
            const double syllable = within < 0.2 ? std::sin (twoPi * 2.5 * within) : 0.0;
            x[(size_t) c][(size_t) i] = (float) (0.12 * voiced * syllable * syllable + 0.02 * std::sin (twoPi * tone * t)
                                                 + (0.004 + 0.02 * syllable * syllable) * white);
        }
    }
    return x;
}

StoredOutput render (const ReferenceCase& rc)
{
    ProcessorHarness h;
    h.processor->halfLayerProjections = rc.halfPrecisionProjections;
    h.processor->loadModelsFrom (SeededWeights().table());
    switchEveryModuleOn (*h.processor, rc.latencyMode);
    h.prepare (rc.rate, 512, 2);

    const int pattern[] = { 1, 64, 257, 128, 480, 33, 512, 7 };
    int next = 0;
    const auto out = h.run (referenceInput (rc.rate), [&] {
        return rc.irregularBlocks ? pattern[next++ % 8] : 64;
    });

    return StoredOutput::of (out, segmentLength, tailLength);
}

std::string referencePath (const ReferenceCase& rc)
{
    return std::string (LUMENFOLD_OUTPUT_REFERENCE_DIR) + "/" + (rc.referenceName != nullptr ? rc.referenceName : rc.name) + ".ref";
}

class OutputReference : public ::testing::TestWithParam<ReferenceCase> {};
} // namespace

TEST_P (OutputReference, MatchesTheStoredOutput)
{
    const auto& rc = GetParam();
    const auto now = render (rc);

    const char* writeFlag = std::getenv ("LUMENFOLD_WRITE_OUTPUT_REFERENCE");
    if (writeFlag != nullptr && std::string (writeFlag) == "1")
    {
        if (rc.referenceName != nullptr)
            GTEST_SKIP() << "compared with " << rc.referenceName;
        ASSERT_TRUE (now.write (referencePath (rc), "LFOR")) << referencePath (rc);
        GTEST_SKIP() << "reference written: " << referencePath (rc);
    }

    StoredOutput ref;
    ASSERT_TRUE (ref.read (referencePath (rc), "LFOR", tailLength) && ref.channels == 2)
        << "missing or damaged reference " << referencePath (rc);
    ASSERT_EQ (ref.segments, now.segments);

    for (std::uint32_t c = 0; c < 2; ++c)
    {
        const auto tail = now.tailDifference (ref, c);
        ASSERT_GT (tail.signal, 0.05) << "the reference tail is nearly silent; the test would prove nothing";
        if (rc.halfPrecisionProjections)
        {
            EXPECT_LE (tail.errorDb, maxHalfPrecisionErrorToSignalDb) << "channel " << c;
        }
        else
        {
            EXPECT_LE (tail.worst, maxSampleDifference) << "channel " << c << ", tail sample " << tail.worstAt;
            EXPECT_LE (tail.errorDb, maxErrorToSignalDb) << "channel " << c;
            const auto apart = now.segmentsApart (ref, c, (float) maxSegmentRmsRelative, 3.0e-5f);
            EXPECT_TRUE (apart.empty()) << "channel " << c << ", " << apart.size() << " segments, the first " << apart.front();
        }
        RecordProperty ("channel" + std::to_string (c) + "_error_db", std::to_string (tail.errorDb));
        std::printf ("[ %s ] channel %u: worst sample difference %.3g, error %.1f dB below the signal\n", rc.name, c, tail.worst,
                     -tail.errorDb);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryModuleOn, OutputReference,
                          ::testing::Values (ReferenceCase { "studio_48k_block64", 48000.0, 0, false },
                                             ReferenceCase { "zero_latency_48k_block64", 48000.0, 1, false },
                                             ReferenceCase { "studio_44k1_irregular_blocks", 44100.0, 0, true },
                                             ReferenceCase { "zero_latency_44k1_irregular_blocks", 44100.0, 1, true },
                                             ReferenceCase { "studio_48k_block64_half_precision_projections", 48000.0, 0, false, true,
                                                             "studio_48k_block64" }),
                          [] (const ::testing::TestParamInfo<ReferenceCase>& c) { return std::string (c.param.name); });
