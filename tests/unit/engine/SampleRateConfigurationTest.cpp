#include "CleanEngineFixture.h"
#include "SignalTools.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>

using namespace engine_test;

TEST (CleanEngineConfiguration, GeometryPerRate)
{
    struct Row
    {
        double rate;
        std::uint32_t extensionBands;
    };
    // Extension band counts as the point sequence from 15,622.52 Hz gives them up to min(W/2, 24 kHz).
    const Row rows[] = { { 32000.0, 0 }, { 44100.0, 8 }, { 48000.0, 11 }, { 96000.0, 11 }, { 300000.0, 11 } };
    for (const auto& row : rows)
    {
        auto engine = preparedEngine (row.rate);
        const double w = std::min (row.rate, 256000.0);
        // About 32 ms of samples, rounded up to even, split into eight hops.
        auto block = (std::uint32_t) std::floor (w * 0.032);
        block += block % 2;
        const std::uint32_t hop = block / 8;
        const std::uint32_t hf = 4 * hop >= 512 && 4 * hop - 512 <= 255 ? 4 * hop - 512 : 256;
        SCOPED_TRACE (row.rate);
        EXPECT_EQ (engine->readU32 (EngineState::hopLength), hop);
        EXPECT_EQ (engine->readU32 (EngineState::fftLength), 8 * hop);
        EXPECT_EQ (engine->readU32 (EngineState::binCount), 4 * hop + 1);
        EXPECT_EQ (engine->readU32 (EngineState::hfBinCount), hf);
        EXPECT_EQ (engine->readU32 (EngineState::extensionBandCount), row.extensionBands);
        EXPECT_EQ (engine->readU32 (EngineState::bandCount), 128 + row.extensionBands);
        EXPECT_EQ (engine->readF32 (EngineState::workingRate), (float) w);
        EXPECT_GE (engine->readU32 (EngineState::binCount), 513 + hf);
        EXPECT_FLOAT_EQ (engine->readF32 (EngineState::networkInputScale), (float) (32000.0 / w));
        EXPECT_FLOAT_EQ (engine->readF32 (EngineState::normDecay), (float) std::exp (-0.7 * 2.0 / 2.0 / 0.7 * 1.4285714285714286 * hop / w));

        // Mean tracker: a one-pole smoother whose response is -3 dB at 50 Hz.
        const double c = engine->readF32 (EngineState::dcCoefficient);
        const std::complex<double> z = std::polar (1.0, 2.0 * signals::pi * 50.0 / w);
        EXPECT_NEAR (std::abs (c / (1.0 - (1.0 - c) / z)), std::sqrt (0.5), 1e-4);

        // Bells: band centres ascend; from the first base band above 5 kHz Q = 6 + 0.01 j W/32000.
        const auto bands = engine->readU32 (EngineState::bandCount);
        const auto* f = static_cast<const float*> (engine->readPointer (EngineState::bandFrequencies));
        const auto* q = static_cast<const double*> (engine->readPointer (EngineState::bellQ));
        for (std::uint32_t j = 1; j < bands; ++j)
            EXPECT_GT (f[j], f[j - 1]) << j;
        for (std::uint32_t j = 0; j < 128; ++j)
            if (f[j] > 5000.0f)
            {
                EXPECT_NEAR (q[j], 6.0 + 0.01 * j * w / 32000.0, 1e-6) << j;
            }
    }
}

TEST (CleanEngineConfiguration, InvertMatrix)
{
    std::vector<double> swap { 0, 1, 1, 0 };
    ASSERT_TRUE (LiteralProcessor::invertMatrix (swap, 2));
    EXPECT_EQ (swap, (std::vector<double> { 0, 1, 1, 0 }));

    std::vector<double> zero (9, 0.0);
    EXPECT_FALSE (LiteralProcessor::invertMatrix (zero, 3));

    std::vector<double> m { 4, 7, 2, 6 }; // inverse 1/10 [6 -7; -2 4]
    ASSERT_TRUE (LiteralProcessor::invertMatrix (m, 2));
    const double expected[] = { 0.6, -0.7, -0.2, 0.4 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (m[(size_t) i], expected[i], 1e-15);

    std::vector<double> nan (4, std::nan (""));
    EXPECT_FALSE (LiteralProcessor::invertMatrix (nan, 2));
}

namespace
{
// An "active" table whose combiner settles at the band values v[0..127]: no weights, update
// gate at its lowest, candidate bias atanh(v).
std::vector<std::uint8_t> combinerSettlingAt (const std::function<double (int)>& value)
{
    auto bytes = generatedTables()[2].bytes;
    auto* w = reinterpret_cast<float*> (bytes.data());
    for (int u = 0; u < 128; ++u)
    {
        const double v = std::min (value (u), 1.0);
        w[147456 + 256 + u] = v >= 1.0 ? 10.0f : (float) std::atanh (v);
    }
    return bytes;
}

// Response of the engine measured on pink noise (whose weak top octave leaves the
// high-frequency activity at rest): the averaged cross-spectrum over the
// input's power spectrum (Hann-windowed segments of 4096 samples), in dB at bin k.
std::vector<double> measuredResponseDb (LiteralProcessor& engine, double rate)
{
    const int segment = 4096, segments = 24;
    const auto settle = (size_t) (0.6 * rate);
    const auto x = signals::pinkNoise ((int) settle + segment * segments, 0.1, 11);
    const auto y = runMono (engine, x);

    std::vector<float> in ((size_t) segment);
    std::vector<std::complex<float>> spectrumX ((size_t) segment / 2 + 1), spectrumY ((size_t) segment / 2 + 1);
    auto planX = fftwf_plan_dft_r2c_1d (segment, in.data(), reinterpret_cast<fftwf_complex*> (spectrumX.data()), FFTW_ESTIMATE);
    auto planY = fftwf_plan_dft_r2c_1d (segment, in.data(), reinterpret_cast<fftwf_complex*> (spectrumY.data()), FFTW_ESTIMATE);
    std::vector<std::complex<double>> cross ((size_t) segment / 2 + 1);
    std::vector<double> power ((size_t) segment / 2 + 1);
    for (int s = 0; s < 2 * segments - 1; ++s)
    {
        const size_t start = settle + (size_t) (s * segment / 2);
        for (int i = 0; i < segment; ++i)
            in[(size_t) i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * signals::pi * i / segment));
        fftwf_execute (planX);
        for (int i = 0; i < segment; ++i)
            in[(size_t) i] = y[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * signals::pi * i / segment));
        fftwf_execute (planY);
        for (size_t k = 0; k < cross.size(); ++k)
        {
            cross[k] += std::conj (std::complex<double> (spectrumX[k])) * std::complex<double> (spectrumY[k]);
            power[k] += std::norm (std::complex<double> (spectrumX[k]));
        }
    }
    fftwf_destroy_plan (planX);
    fftwf_destroy_plan (planY);
    std::vector<double> db (cross.size());
    for (size_t k = 0; k < db.size(); ++k)
        db[k] = signals::toDb (std::abs (cross[k] / power[k]));
    return db;
}

struct BellSolve
{
    std::vector<double> measuredDb;  // per FFT bin of 4096
    std::vector<double> predictedDb; // cookbook product of the solved bells, times the output gain
    std::vector<float> centres;
    std::vector<float> requestedDb;  // band gains asked for
    double rate;

    double binFrequency (size_t k) const { return (double) k * rate / 4096.0; }
};

BellSolve solveFor (double rate, const std::function<double (int)>& bandValue)
{
    auto tables = generatedTables();
    tables[2].bytes = combinerSettlingAt (bandValue);
    LiteralProcessor engine;
    engine.loadResources (resourceSet (tables));
    engine.init (rate);
    engine.setStrength (80.0f); // identity curve, no blend: band gain = band value

    BellSolve result;
    result.rate = rate;
    result.measuredDb = measuredResponseDb (engine, rate);

    const auto bands = engine.readU32 (EngineState::bandCount);
    const auto* centres = static_cast<const float*> (engine.readPointer (EngineState::bandFrequencies));
    const auto* q = static_cast<const double*> (engine.readPointer (EngineState::bellQ));
    const auto* bellDb = static_cast<const float*> (engine.readPointer (EngineState::bellGainsDb));
    const auto* gains = static_cast<const float*> (engine.readPointer (EngineState::bandGains));
    const double outputDb = signals::toDb (engine.readF32 (EngineState::outputGain));
    result.centres.assign (centres, centres + bands);
    for (std::uint32_t b = 0; b < bands; ++b)
        result.requestedDb.push_back ((float) signals::toDb (gains[b]));
    result.predictedDb.resize (result.measuredDb.size());
    for (size_t k = 1; k < result.predictedDb.size(); ++k)
    {
        std::complex<double> h = 1.0;
        for (std::uint32_t b = 0; b < bands; ++b)
            h *= signals::analogue::peaking (result.binFrequency (k), centres[b], rate, q[b], std::clamp (bellDb[b], -60.0f, 60.0f));
        result.predictedDb[k] = signals::toDb (std::abs (h)) + outputDb;
    }
    return result;
}

// From 100 Hz on (below, the 12 Hz bins of the measurement smooth the narrow low bells);
// 0.25 dB, and 2 % more of the depth of a cut.
void expectMeasuredMatchesCookbook (const BellSolve& s)
{
    for (size_t k = 9; k < s.measuredDb.size() - 3; ++k)
        ASSERT_NEAR (s.measuredDb[k], s.predictedDb[k], 0.25 + 0.02 * std::fabs (s.predictedDb[k])) << s.binFrequency (k) << " Hz";
}

double requestedAt (const BellSolve& s, double f)
{
    if (f <= s.centres.front())
        return s.requestedDb.front();
    if (f >= s.centres.back())
        return s.requestedDb.back();
    const auto j = (size_t) (std::upper_bound (s.centres.begin(), s.centres.end(), (float) f) - s.centres.begin());
    const double t = (f - s.centres[j - 1]) / (s.centres[j] - s.centres[j - 1]);
    return s.requestedDb[j - 1] + t * (s.requestedDb[j] - s.requestedDb[j - 1]);
}
} // namespace

TEST (CleanEngineBellSolve, FlatRequestLeavesNoiseFlat)
{
    const auto s = solveFor (48000.0, [] (int) { return 1.0; });
    expectMeasuredMatchesCookbook (s);
    for (size_t k = 3; k < s.measuredDb.size() - 3; ++k)
        ASSERT_NEAR (s.measuredDb[k], 0.0, 0.1) << s.binFrequency (k) << " Hz";
}

TEST (CleanEngineBellSolve, SmoothShapeIsRealisedAsTheCookbookPredicts)
{
    // +-10 dB in slow waves over the bands, below 0 dB overall.
    const auto s = solveFor (48000.0, [] (int b) { return signals::fromDb (-10.0 + 10.0 * std::sin (2.0 * signals::pi * b / 40.0)); });
    expectMeasuredMatchesCookbook (s);
    for (size_t b = 0; b < 128; ++b)
    {
        const auto k = (size_t) std::lround (s.centres[b] * 4096.0 / s.rate);
        if (k >= 3)
        {
            EXPECT_NEAR (s.measuredDb[k], s.requestedDb[b], 1.0) << s.centres[b] << " Hz";
        }
    }
    for (size_t k = 3; k < s.measuredDb.size() - 3; ++k)
        ASSERT_LT (s.measuredDb[k], 0.1) << "no boost beyond what was asked, at " << s.binFrequency (k) << " Hz";
}

TEST (CleanEngineBellSolve, CutOverTheTopBandsDoesNotBoostBelowThem)
{
    // Bands 125 to 127 at 0: their mean sets the extension bands to the -30 dB floor as well.
    const auto s = solveFor (48000.0, [] (int b) { return b >= 125 ? 0.0 : 1.0; });
    for (size_t k = 3; k < s.measuredDb.size() - 3; ++k)
    {
        const double f = s.binFrequency (k);
        ASSERT_LT (s.measuredDb[k], std::max (requestedAt (s, f), 0.0) + 0.1) << f << " Hz";
    }
    const auto k = (size_t) std::lround (s.centres[132] * 4096.0 / s.rate);
    EXPECT_LT (s.measuredDb[k], -20.0) << "the cut is there";
    expectMeasuredMatchesCookbook (s);
}

TEST (CleanEngineBellSolve, GlideStaysStableOnLargeJumpsAtHighRates)
{
    // Band targets jumping between flat (strength 0) and a shape falling smoothly to -30 dB
    // (strength 80) every 40 ms, at rates where the extension bands' Q exceeds 10.
    for (double rate : { 96000.0, 192000.0, 256000.0 })
    {
        auto tables = generatedTables();
        tables[2].bytes = combinerSettlingAt ([] (int b) { return signals::fromDb (-30.0 * (b / 127.0) * (b / 127.0)); });
        LiteralProcessor engine;
        engine.loadResources (resourceSet (tables));
        engine.init (rate);
        const auto x = signals::whiteNoise ((int) (rate * 0.5), 0.3, 5);
        const auto jump = (size_t) (rate * 0.04);
        double peak = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (i % jump == 0)
                engine.setStrength ((i / jump) % 2 ? 0.0f : 80.0f);
            const float y = engine.processSample (x[i]);
            ASSERT_TRUE (std::isfinite (y)) << rate << " at " << i;
            peak = std::max (peak, (double) std::fabs (y));
        }
        EXPECT_LT (peak, 0.6) << rate << ": never louder than 6 dB over the input's peak";

        const auto bands = engine.readU32 (EngineState::bandCount);
        const auto* rampRate = static_cast<const float*> (engine.readPointer (EngineState::bellRampRate));
        const auto* q = static_cast<const double*> (engine.readPointer (EngineState::bellQ));
        const auto hop = engine.readU32 (EngineState::hopLength);
        for (std::uint32_t j = 0; j < bands; ++j)
            EXPECT_NEAR (rampRate[j] * (float) hop, std::min (0.1 * q[j], 1.0), 1e-6) << rate << " band " << j;
    }
}

TEST (CleanEngineBellSolve, NarrowCutIsNotTurnedIntoBoosts)
{
    // One band at the -30 dB floor: bells far narrower than that cannot be had, but whatever
    // the solve gives must not boost anywhere.
    const auto s = solveFor (48000.0, [] (int b) { return b == 64 ? 0.0 : 1.0; });
    double deepest = 0.0;
    for (size_t k = 9; k < s.measuredDb.size() - 3; ++k)
    {
        ASSERT_LT (s.measuredDb[k], std::max (requestedAt (s, s.binFrequency (k)), 0.0) + 0.1) << s.binFrequency (k) << " Hz";
        deepest = std::min (deepest, s.measuredDb[k]);
    }
    EXPECT_LT (deepest, -10.0) << "the cut is there";
    expectMeasuredMatchesCookbook (s);
}
