#include "CleanEngineFixture.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace engine_test;

namespace
{
// The band values of one hop as their description gives them, computed apart from the engine
// from what the engine shows after the hop: its spectrum, the networks' raw outputs (the
// combiner's state) and its band and extension geometry. The model keeps its own
// high-frequency activity and its own band values from hop to hop:
// - the magnitude sum over bins 0..512, each weighted by the band values interpolated at its
//   frequency (the extension values of the previous hop included);
// - the activity of bins 512..512+n, moved by 0.01 per hop against 5/513 of that sum, smoothed
//   over nine bins, normalised by its largest value and inverted;
// - the extension values, the smoothed activity at each extension band times the mean of the
//   top three network outputs;
// - every band value below 0 set to 0.
class BandValueModel
{
public:
    explicit BandValueModel (const LiteralProcessor& engine)
        : rate (engine.readF32 (EngineState::workingRate)),
          fftLength (engine.readU32 (EngineState::fftLength)),
          bands (engine.readU32 (EngineState::bandCount)),
          hfBins (engine.readU32 (EngineState::hfBinCount)),
          extensions (engine.readU32 (EngineState::extensionBandCount)),
          frequencies (floats (engine, EngineState::bandFrequencies, bands)),
          fractions (floats (engine, EngineState::extensionFraction, extensions)),
          activity (hfBins + 1, 0.0f),
          values (bands, 0.0f)
    {
        const auto* index = static_cast<const std::int32_t*> (engine.readPointer (EngineState::extensionIndex));
        indices.assign (index, index + extensions);
    }

    void hop (const float* network, const float* spectrum)
    {
        std::copy (network, network + 128, values.begin());
        const auto magnitude = [spectrum] (std::uint32_t k) { return std::hypot (spectrum[2 * k], spectrum[2 * k + 1]); };

        float sum = 0.0f;
        for (std::uint32_t k = 0; k <= 512; ++k)
            sum += magnitude (k) * weightAt (((float) k * rate) * (1.0f / (float) fftLength));

        std::vector<float> smoothed (hfBins + 1, 1.0f);
        if (hfBins >= 10)
        {
            const float threshold = (5.0f / 513.0f) * sum;
            for (std::uint32_t j = 0; j <= hfBins; ++j)
            {
                const float moved = activity[j] + (threshold >= magnitude (512 + j) ? -0.01f : 0.01f);
                activity[j] = std::clamp (moved, 0.0f, 1.0f);
            }
            for (std::uint32_t i = 0; i <= hfBins; ++i)
            {
                const std::uint32_t lo = i >= 4 ? i - 4 : 0, hi = std::min (i + 4, hfBins);
                double windowSum = 0.0;
                for (std::uint32_t j = lo; j <= hi; ++j)
                    windowSum += activity[j];
                smoothed[i] = (float) (windowSum / (hi - lo + 1));
            }
            const float largest = *std::max_element (smoothed.begin(), smoothed.end());
            const float scale = largest > 1.1920929e-07f ? 1.0f / largest : 1.0f;
            for (auto& c : smoothed)
                c = 1.0f - scale * c;
        }

        topMean = (values[125] + values[126] + values[127]) / 3.0f;
        for (std::uint32_t e = 0; e < extensions; ++e)
        {
            const int i = indices[e];
            const float c = i == -1 ? smoothed[0]
                          : i == -2 ? smoothed[hfBins]
                                    : smoothed[(std::size_t) i - 1] + (smoothed[(std::size_t) i] - smoothed[(std::size_t) i - 1]) * fractions[e];
            values[128 + e] = topMean * c;
        }

        for (auto& v : values)
            v = std::max (v, 0.0f);
    }

private:
    static std::vector<float> floats (const LiteralProcessor& engine, std::size_t slot, std::uint32_t count)
    {
        const auto* p = static_cast<const float*> (engine.readPointer (slot));
        return std::vector<float> (p, p + count);
    }

    float weightAt (float f) const
    {
        if (f <= frequencies.front())
            return values.front();
        if (f >= frequencies.back())
            return values.back();
        const auto j = (std::size_t) (std::upper_bound (frequencies.begin(), frequencies.end(), f) - frequencies.begin());
        return values[j - 1] + (values[j] - values[j - 1]) * (f - frequencies[j - 1]) / (frequencies[j] - frequencies[j - 1]);
    }

    float rate;
    std::uint32_t fftLength, bands, hfBins, extensions;
    std::vector<float> frequencies, fractions;
    std::vector<int> indices;

public:
    std::vector<float> activity, values;
    float topMean = 0.0f; // before the clamp
};
} // namespace

// With a combiner of random weights the networks' outputs go negative, and with them the
// extension values. Hop after hop the engine's band values and high-frequency activity follow
// the model: negative values are set to 0 where they are kept, so no clamped-off value lowers
// the next hop's weighted sum.
TEST (CleanEngineBandValues, FollowTheirDescriptionHopAfterHopWithARandomCombiner)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        auto engine = actingEngine (rate, 100.0f);
        BandValueModel model (*engine);
        const auto hop = (int) engine->readU32 (EngineState::hopLength);
        const auto bands = engine->readU32 (EngineState::bandCount);

        // A voice with a noise floor that covers the top bins, so that the activity moves.
        auto x = voiceLike (rate, 1.5, 3);
        const auto noise = signals::whiteNoise ((int) x.size(), 0.01, 4);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += noise[i];

        int negativeExtensionHops = 0;
        for (int h = 0; (h + 1) * hop <= (int) x.size(); ++h)
        {
            SCOPED_TRACE (testing::Message() << "hop " << h + 1);
            engine->processBlock (&x[(size_t) (h * hop)], hop);

            float network[128];
            for (int u = 0; u < 128; ++u)
                network[u] = engine->readF32 (EngineState::combinerState + 4 * (std::size_t) u);
            model.hop (network, static_cast<const float*> (engine->readPointer (EngineState::spectrum)));
            if (model.topMean < 0.0f)
                ++negativeExtensionHops;

            const auto* values = static_cast<const float*> (engine->readPointer (EngineState::bandValues));
            for (std::uint32_t b = 0; b < bands; ++b)
                ASSERT_NEAR (values[b], model.values[b], 1e-5) << "band " << b;
            const auto* activity = static_cast<const float*> (engine->readPointer (EngineState::hfActivity));
            for (size_t j = 0; j < model.activity.size(); ++j)
                ASSERT_NEAR (activity[j], model.activity[j], 1e-5) << "activity of bin " << 512 + j;
        }
        EXPECT_GT (negativeExtensionHops, 10) << "the combiner must drive the extension values below 0";
    }
}

// Given band values (the measurement tool's ideal decisions) replace the networks' whatever
// the tables: an engine with a random combiner and one with the neutral tables give the same
// output under the same given values, and the random one goes back to its own values once
// they are withdrawn.
TEST (CleanEngineBandValues, GivenValuesReplaceTheNetworksUntilWithdrawn)
{
    auto acting = actingEngine (48000.0, 100.0f);
    auto neutral = preparedEngine (48000.0, 100.0f);
    auto untouched = actingEngine (48000.0, 100.0f);
    auto x = voiceLike (48000.0, 1.0, 3);
    const auto noise = signals::whiteNoise ((int) x.size(), 0.02, 4);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += noise[i];

    std::vector<float> given (128);
    for (size_t b = 0; b < given.size(); ++b)
        given[b] = 0.2f + 0.6f * (float) b / 127.0f;
    acting->overrideBandValues (given.data());
    neutral->overrideBandValues (given.data());
    const auto actingOut = runMono (*acting, x);
    EXPECT_EQ (actingOut, runMono (*neutral, x));
    const auto untouchedOut = runMono (*untouched, x);
    EXPECT_NE (actingOut, untouchedOut);

    const auto* values = static_cast<const float*> (acting->readPointer (EngineState::bandValues));
    for (size_t b = 0; b < given.size(); ++b)
        ASSERT_EQ (values[b], given[b]) << "band " << b;

    // Withdrawn: both random engines run on through the same second signal from states that
    // differ only in what the given values did, and end on the same band values.
    acting->overrideBandValues (nullptr);
    const auto tail = voiceLike (48000.0, 2.0, 5);
    runMono (*acting, tail);
    runMono (*untouched, tail);
    const auto* own = static_cast<const float*> (untouched->readPointer (EngineState::bandValues));
    for (size_t b = 0; b < 128; ++b)
        EXPECT_NEAR (values[b], own[b], 1e-3f) << "band " << b;
}
