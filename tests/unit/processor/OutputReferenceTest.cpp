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

struct Rendering
{
    int channels = 0, segments = 0;
    std::vector<float> segmentRms; // channel by channel
    std::vector<float> tail;       // channel by channel
};

Rendering render (const ReferenceCase& rc)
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

    Rendering r;
    r.channels = (int) out.size();
    const int n = (int) out[0].size();
    r.segments = n / segmentLength;
    for (const auto& channel : out)
    {
        for (int s = 0; s < r.segments; ++s)
        {
            double sum = 0.0;
            for (int i = 0; i < segmentLength; ++i)
                sum += (double) channel[(size_t) (s * segmentLength + i)] * channel[(size_t) (s * segmentLength + i)];
            r.segmentRms.push_back ((float) std::sqrt (sum / segmentLength));
        }
        r.tail.insert (r.tail.end(), channel.end() - tailLength, channel.end());
    }
    return r;
}

std::string referencePath (const ReferenceCase& rc)
{
    return std::string (LUMENFOLD_OUTPUT_REFERENCE_DIR) + "/" + (rc.referenceName != nullptr ? rc.referenceName : rc.name) + ".ref";
}

void putU32 (std::ofstream& out, std::uint32_t v)
{
    const unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) };
    out.write (reinterpret_cast<const char*> (b), 4);
}

std::uint32_t getU32 (const unsigned char* p)
{
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

void write (const std::string& path, const Rendering& r)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write ("LFOR", 4);
    putU32 (out, (std::uint32_t) r.channels);
    putU32 (out, (std::uint32_t) r.segments);
    putU32 (out, (std::uint32_t) tailLength);
    for (const auto* values : { &r.segmentRms, &r.tail })
        for (float v : *values)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &v, 4);
            putU32 (out, bits);
        }
    ASSERT_TRUE (out.good()) << path;
}

bool read (const std::string& path, Rendering& r)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 16 || std::memcmp (bytes.data(), "LFOR", 4) != 0 || getU32 (&bytes[12]) != (std::uint32_t) tailLength)
        return false;
    r.channels = (int) getU32 (&bytes[4]);
    r.segments = (int) getU32 (&bytes[8]);
    const std::size_t rmsCount = (std::size_t) r.channels * (std::size_t) r.segments;
    const std::size_t tailCount = (std::size_t) r.channels * tailLength;
    if (r.channels != 2 || bytes.size() != 16 + 4 * (rmsCount + tailCount))
        return false;
    auto floatAt = [&] (std::size_t i) {
        const std::uint32_t bits = getU32 (&bytes[16 + 4 * i]);
        float v;
        std::memcpy (&v, &bits, 4);
        return v;
    };
    for (std::size_t i = 0; i < rmsCount; ++i)
        r.segmentRms.push_back (floatAt (i));
    for (std::size_t i = 0; i < tailCount; ++i)
        r.tail.push_back (floatAt (rmsCount + i));
    return true;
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
        write (referencePath (rc), now);
        GTEST_SKIP() << "reference written: " << referencePath (rc);
    }

    Rendering ref;
    ASSERT_TRUE (read (referencePath (rc), ref)) << "missing or damaged reference " << referencePath (rc);
    ASSERT_EQ (ref.segments, now.segments);

    for (int c = 0; c < 2; ++c)
    {
        double signal = 0.0, error = 0.0, worst = 0.0;
        int worstAt = 0;
        for (int i = 0; i < tailLength; ++i)
        {
            const double a = ref.tail[(size_t) (c * tailLength + i)];
            const double d = (double) now.tail[(size_t) (c * tailLength + i)] - a;
            signal += a * a;
            error += d * d;
            if (! (std::abs (d) <= worst))
            {
                worst = std::abs (d);
                worstAt = i;
            }
        }
        ASSERT_GT (signal, 0.05) << "the reference tail is nearly silent; the test would prove nothing";
        const double errorDb = 10.0 * std::log10 (std::max (error, 1e-30) / signal);
        if (rc.halfPrecisionProjections)
        {
            EXPECT_LE (errorDb, maxHalfPrecisionErrorToSignalDb) << "channel " << c;
        }
        else
        {
            EXPECT_LE (worst, maxSampleDifference) << "channel " << c << ", tail sample " << worstAt;
            EXPECT_LE (errorDb, maxErrorToSignalDb) << "channel " << c;
        }
        RecordProperty ("channel" + std::to_string (c) + "_error_db", std::to_string (errorDb));
        std::printf ("[ %s ] channel %d: worst sample difference %.3g, error %.1f dB below the signal\n", rc.name, c, worst, -errorDb);

        for (int s = 0; s < now.segments && ! rc.halfPrecisionProjections; ++s)
        {
            const float a = ref.segmentRms[(size_t) (c * now.segments + s)];
            const float b = now.segmentRms[(size_t) (c * now.segments + s)];
            if (a > 3.0e-5f || b > 3.0e-5f)
            {
                EXPECT_LE (std::abs (b - a), maxSegmentRmsRelative * std::max (a, b)) << "channel " << c << ", segment " << s;
            }
        }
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
