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
// A reference file holds, little-endian: "LFER", then uint32 channels, segments, tail length,
// then float32 RMS of every 256-sample segment of the whole run (channel by channel), then the
// last `tail length` output samples of each channel.

#include "CleanEngineFixture.h"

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
    std::uint32_t channels = 0, segments = 0;
    std::vector<float> segmentRms; // channel by channel
    std::vector<float> tail;       // channel by channel
    std::vector<std::vector<float>> input, output;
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
    r.channels = ec.stereo ? 2 : 1;
    r.input = { left, right };
    r.input.resize (r.channels);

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

    r.segments = (std::uint32_t) (left.size() / segmentLength);
    for (const auto& channel : r.output)
    {
        for (std::uint32_t s = 0; s < r.segments; ++s)
        {
            double sum = 0.0;
            for (int i = 0; i < segmentLength; ++i)
                sum += (double) channel[s * segmentLength + (size_t) i] * channel[s * segmentLength + (size_t) i];
            r.segmentRms.push_back ((float) std::sqrt (sum / segmentLength));
        }
        r.tail.insert (r.tail.end(), channel.end() - tailLength, channel.end());
    }
    return r;
}

std::string referencePath (const EngineCase& ec)
{
    return std::string (LUMENFOLD_ENGINE_OUTPUT_REFERENCE_DIR) + "/" + ec.name + ".ref";
}

void write (const std::string& path, const Rendering& r)
{
    std::vector<std::uint32_t> words { r.channels, r.segments, (std::uint32_t) tailLength };
    for (const auto* values : { &r.segmentRms, &r.tail })
        for (float v : *values)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &v, 4);
            words.push_back (bits);
        }
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write ("LFER", 4);
    for (auto w : words)
    {
        const char b[4] = { (char) (w & 0xff), (char) ((w >> 8) & 0xff), (char) ((w >> 16) & 0xff), (char) (w >> 24) };
        out.write (b, 4);
    }
    ASSERT_TRUE (out.good()) << path;
}

bool read (const std::string& path, Rendering& r)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    auto word = [&bytes] (std::size_t i) {
        const unsigned char* p = &bytes[4 + 4 * i];
        return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
    };
    if (bytes.size() < 16 || std::memcmp (bytes.data(), "LFER", 4) != 0 || word (2) != (std::uint32_t) tailLength)
        return false;
    r.channels = word (0);
    r.segments = word (1);
    const std::size_t rmsCount = (std::size_t) r.channels * r.segments, tailCount = (std::size_t) r.channels * tailLength;
    if (r.channels < 1 || r.channels > 2 || bytes.size() != 16 + 4 * (rmsCount + tailCount))
        return false;
    auto floatAt = [&word] (std::size_t i) {
        const std::uint32_t bits = word (3 + i);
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

class EngineOutputReference : public ::testing::TestWithParam<EngineCase> {};
} // namespace

TEST_P (EngineOutputReference, MatchesTheStoredOutput)
{
    const auto& ec = GetParam();
    const auto now = render (ec);

    // The case must exercise the engine: its output has to differ clearly from its input.
    for (std::uint32_t c = 0; c < now.channels; ++c)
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
        write (referencePath (ec), now);
        GTEST_SKIP() << "reference written: " << referencePath (ec);
    }

    Rendering ref;
    ASSERT_TRUE (read (referencePath (ec), ref)) << "missing or damaged reference " << referencePath (ec);
    ASSERT_EQ (ref.channels, now.channels);
    ASSERT_EQ (ref.segments, now.segments);

    for (std::uint32_t c = 0; c < now.channels; ++c)
    {
        double signal = 0.0, error = 0.0, worst = 0.0;
        int worstAt = 0;
        for (int i = 0; i < tailLength; ++i)
        {
            const double a = ref.tail[c * tailLength + (size_t) i];
            const double d = (double) now.tail[c * tailLength + (size_t) i] - a;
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
        EXPECT_LE (worst, maxSampleDifference) << "channel " << c << ", tail sample " << worstAt;
        EXPECT_LE (errorDb, maxErrorToSignalDb) << "channel " << c;
        std::printf ("[ %s ] channel %u: worst sample difference %.3g, error %.1f dB below the signal\n", ec.name, c, worst, -errorDb);

        for (std::uint32_t s = 0; s < now.segments; ++s)
        {
            const float a = ref.segmentRms[c * now.segments + s];
            const float b = now.segmentRms[c * now.segments + s];
            if (a > 3.0e-5f || b > 3.0e-5f)
            {
                EXPECT_LE (std::abs (b - a), maxSegmentRmsRelative * std::max (a, b)) << "channel " << c << ", segment " << s;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SeededCombiner, EngineOutputReference,
                          ::testing::Values (EngineCase { "engine_stereo_48k_strength65", 48000.0, true, 65.0f, false },
                                             EngineCase { "engine_stereo_44k1_strength100_irregular_blocks", 44100.0, true, 100.0f, true },
                                             EngineCase { "engine_mono_48k_strength95", 48000.0, false, 95.0f, false }),
                          [] (const ::testing::TestParamInfo<EngineCase>& c) { return std::string (c.param.name); });
