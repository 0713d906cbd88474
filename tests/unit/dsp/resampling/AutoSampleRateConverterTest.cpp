/*
 * Tests that resampling gives bit-identical results however the input stream is cut into blocks,
 * and that a down-then-up pass through AutoSampleRateConverter is a gap-free fixed delay. The
 * roundTrip helper feeds random-sized host blocks through down() into an internal buffer, then
 * asks up() for exactly as many host samples as went in. Its output therefore lines up sample for
 * sample with its input.
 */
#include "dsp/resampling/AutoSampleRateConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Amplitude 0.5 leaves headroom, and sample i has phase 2*pi*frequency*i/rate.
std::vector<float> sine (int length, double frequency, double rate)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    return s;
}

// Runs the whole way down and back up in blocks of random size (1 .. maxBlock).
std::vector<float> roundTrip (AutoSampleRateConverter& src, const std::vector<float>& input, int maxBlock, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> blockSize (1, maxBlock);
    // down() must fit in maxInternalBlock() samples, which the EXPECT_LE below checks on every
    // block.
    std::vector<float> internal ((size_t) src.maxInternalBlock());
    std::vector<float> output (input.size());

    for (size_t pos = 0; pos < input.size();)
    {
        // The last block is clamped to the samples left, so it may be shorter than the drawn size.
        const int n = (int) std::min<size_t> ((size_t) blockSize (rng), input.size() - pos);
        const int m = src.down (0, input.data() + pos, n, internal.data());
        EXPECT_LE (m, src.maxInternalBlock());
        // Requesting exactly n samples back keeps output[pos..pos+n) matched to input[pos..pos+n).
        src.up (0, internal.data(), m, output.data() + pos, n);
        pos += (size_t) n;
    }
    return output;
}
} // namespace

TEST (StreamResampler, OutputDoesNotDependOnHowTheInputIsCut)
{
    for (double ratio : { 2.0, 1.8375, 4.0, 0.5, 1.0 / 1.8375 })
    {
        SCOPED_TRACE (ratio);
        const auto input = sine (20000, 997.0, 96000.0);

        StreamResampler whole;
        whole.prepare (ratio, (int) input.size());
        // Eight spare slots leave room in case process writes past maxOutputsFor; the resize trims
        // to the real count.
        std::vector<float> expected ((size_t) whole.maxOutputsFor ((int) input.size()) + 8);
        expected.resize ((size_t) whole.process (input.data(), (int) input.size(), expected.data()));

        StreamResampler pieces;
        pieces.prepare (ratio, 700);
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> blockSize (1, 700);
        std::vector<float> got;
        std::vector<float> out (4000);
        for (size_t pos = 0; pos < input.size();)
        {
            const int n = (int) std::min<size_t> ((size_t) blockSize (rng), input.size() - pos);
            const int bound = pieces.maxOutputsFor (n);
            const int m = pieces.process (input.data() + pos, n, out.data());
            // The bound must be exact, not merely an upper limit, for every block size.
            EXPECT_EQ (m, bound);
            got.insert (got.end(), out.begin(), out.begin() + m);
            pos += (size_t) n;
        }

        ASSERT_EQ (got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ (got[i], expected[i]) << "at " << i;

        // Every input was accounted for: outputs = inputs / ratio, within one step.
        EXPECT_NEAR ((double) got.size(), (double) input.size() / ratio, 1.0 + 1.0 / ratio);
    }
}

TEST (AutoSampleRateConverter, RoundTripIsAFixedDelayWithoutGapsAtEveryHighRate)
{
    for (double hostRate : { 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (hostRate);
        AutoSampleRateConverter src;
        src.prepare (hostRate, 48000.0, 1024);

        const double frequency = 440.0;
        // One second of input at the host rate.
        const auto input = sine ((int) hostRate, frequency, hostRate);
        const auto output = roundTrip (src, input, 1024, 3);
        EXPECT_EQ (src.getUnderruns(), 0);

        // After the start-up, the output is the input delayed by the reported delay.
        const double delay = src.delayInHostSamples();
        double worst = 0.0;
        // The first 4096 samples are skipped so start-up transients do not count.
        for (size_t i = 4096; i < output.size(); ++i)
        {
            const double ideal = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * ((double) i - delay) / hostRate);
            worst = std::max (worst, std::abs ((double) output[i] - ideal));
        }
        EXPECT_LT (worst, 2e-3) << "delay " << delay;
    }
}

TEST (AutoSampleRateConverter, CutsOfTheHostStreamDoNotChangeTheResult)
{
    AutoSampleRateConverter a, b;
    a.prepare (88200.0, 48000.0, 4096);
    b.prepare (88200.0, 48000.0, 4096);
    const auto input = sine (50000, 1234.5, 88200.0);
    // Blocks of one sample against blocks of up to 4096 must give identical output.
    const auto x = roundTrip (a, input, 1, 1);
    const auto y = roundTrip (b, input, 4096, 2);
    ASSERT_EQ (a.getUnderruns(), 0);
    ASSERT_EQ (b.getUnderruns(), 0);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (x[i], y[i]) << "at " << i;
}
