#include "UserFolder.h"

#include "dsp/venue/VenueCalibrationState.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Band edges computed here in double from the definition: centres 20 x 1000^(i / 39) Hz,
// edges at the geometric means of neighbouring centres, 20 Hz and 20 kHz at the ends.
double centreHz (int i) { return 20.0 * std::pow (1000.0, i / 39.0); }
double lowerHz (int i) { return i == 0 ? 20.0 : std::sqrt (centreHz (i - 1) * centreHz (i)); }
double upperHz (int i) { return i == 39 ? 20000.0 : std::sqrt (centreHz (i) * centreHz (i + 1)); }

struct KalmanStep
{
    double estimate, uncertainty;
};

// One scalar update towards z from the rule: P = u + 0.001, K = P / (P + 0.1).
KalmanStep kalman (KalmanStep s, double z)
{
    const double p = s.uncertainty + 0.001;
    const double k = p / (p + 0.1);
    return { s.estimate + k * (z - s.estimate), (1.0 - k) * p };
}

double rms (const std::vector<float>& x, size_t from = 0, size_t to = 0)
{
    to = to == 0 ? x.size() : to;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (VenueBands, EdgesFollowTheLogarithmicSpacing)
{
    EXPECT_NEAR (venue_bands::centre (0), 20.0, 1e-4);
    EXPECT_NEAR (venue_bands::centre (39), 20000.0, 0.1);
    for (int i = 0; i < numVenueBands; ++i)
    {
        EXPECT_NEAR (venue_bands::lowerEdge (i), lowerHz (i), lowerHz (i) * 1e-5) << i;
        EXPECT_NEAR (venue_bands::upperEdge (i), upperHz (i), upperHz (i) * 1e-5) << i;
    }
}

TEST (VenueCalibration, BinsFallIntoTheBandsThatContainThemAt48k)
{
    // Each band accumulates the mean of its bins' magnitudes; with magnitude k at bin k the
    // mean names exactly which bins were counted.
    VenueCalibrationState state;
    state.startPassiveCalibration (10.0f);

    std::vector<float> magnitudes (513);
    for (int k = 0; k < 513; ++k)
        magnitudes[(size_t) k] = (float) k;
    ASSERT_TRUE (state.accumulateCalibrationFrame (magnitudes.data(), 513, 48000.0f));

    for (int i = 0; i < numVenueBands; ++i)
    {
        double sum = 0.0;
        int count = 0;
        for (int k = 0; k < 513; ++k)
        {
            const double f = k * 46.875;
            if (f >= lowerHz (i) && f <= upperHz (i))
            {
                sum += k;
                ++count;
            }
        }
        const double expected = count > 0 ? sum / count : 0.0;
        EXPECT_NEAR (state.bandAccumulators[i], expected, 1e-3) << "band " << i;
    }

    // The bands that no bin reaches at this resolution, and the one that gets a single bin.
    for (int empty : { 0, 1, 2, 3, 4, 6, 7, 8, 10, 12 })
        EXPECT_EQ (state.bandAccumulators[empty], 0.0f) << empty;
    EXPECT_EQ (state.bandAccumulators[9], 2.0f); // only bin 2 (93.75 Hz)
}

TEST (VenueCalibration, ABinOnASharedEdgeCountsInBothBands)
{
    VenueCalibrationState state;
    state.startPassiveCalibration (10.0f);

    // With two bins, bin 1 sits at half the given rate: put it exactly on the edge of bands 20 and 21.
    const float edge = venue_bands::upperEdge (20);
    ASSERT_EQ (edge, venue_bands::lowerEdge (21));
    const float magnitudes[] = { 0.0f, 1.0f };
    state.accumulateCalibrationFrame (magnitudes, 2, edge * 2.0f);

    for (int i = 0; i < numVenueBands; ++i)
        EXPECT_EQ (state.bandAccumulators[i], (i == 20 || i == 21) ? 1.0f : 0.0f) << i;
}

TEST (VenueCalibration, KalmanUpdateMatchesTheScalarRule)
{
    VenueCalibrationState state;
    // Normalised values: 1 (loudest), 0.65, exactly 0.3 (not updated), 0.3 + a little, 0.
    state.bandAccumulators[5] = 2.0f;
    state.bandAccumulators[6] = 1.3f;
    state.bandAccumulators[7] = 0.6f;
    state.bandAccumulators[8] = 0.62f;
    state.bands[9] = { 0.25f, 0.5f, -2.25f, 3 };

    const auto before = state.bands;
    state.kalmanUpdate();

    const auto expect = [&] (int band, double v, KalmanStep from)
    {
        const auto s = kalman (from, (v - 0.3) * 0.6 / 0.7); // the loudest band measures 0.6
        EXPECT_NEAR (state.bands[(size_t) band].estimate, s.estimate, 1e-6) << band;
        EXPECT_NEAR (state.bands[(size_t) band].uncertainty, s.uncertainty, 1e-6) << band;
        EXPECT_NEAR (state.bands[(size_t) band].gainDB, -9.0 * s.estimate, 1e-5) << band;
    };

    expect (5, 1.0, { 0.0, 1.0 });
    expect (6, 0.65, { 0.0, 1.0 });
    expect (8, 0.31, { 0.0, 1.0 });
    EXPECT_NEAR (state.bands[5].estimate, 0.6 * 1.001 / 1.101, 1e-6);

    for (int band : { 7, 9, 0, 39 })
    {
        EXPECT_EQ (state.bands[(size_t) band].estimate, before[(size_t) band].estimate) << band;
        EXPECT_EQ (state.bands[(size_t) band].uncertainty, before[(size_t) band].uncertainty) << band;
        EXPECT_EQ (state.bands[(size_t) band].hitCount, before[(size_t) band].hitCount) << band;
    }

    // A second identical update moves the estimate further towards 0.6.
    const auto first = state.bands[5];
    state.kalmanUpdate();
    const auto second = kalman (kalman ({ 0.0, 1.0 }, 0.6), 0.6);
    EXPECT_NEAR (state.bands[5].estimate, second.estimate, 1e-6);
    EXPECT_GT (state.bands[5].estimate, first.estimate);
    EXPECT_LT (state.bands[5].gainDB, first.gainDB);
    EXPECT_EQ (state.bandAccumulators[5], 2.0f); // accumulators are left as they were
}

TEST (VenueCalibration, KalmanUpdateIgnoresSilentOrBrokenMeasurements)
{
    for (float loudest : { 0.0f, 9.0e-7f, std::numeric_limits<float>::quiet_NaN(), -1.0f })
    {
        VenueCalibrationState state;
        state.bandAccumulators[3] = loudest;
        state.bandAccumulators[4] = loudest * 0.5f;
        state.kalmanUpdate();
        for (const auto& band : state.bands)
        {
            EXPECT_EQ (band.estimate, 0.0f);
            EXPECT_EQ (band.uncertainty, 1.0f);
        }
    }
}

TEST (VenueCalibration, FrameAnalysisFollowsTheStoresOwnClock)
{
    VenueCalibrationState state;
    const float magnitudes[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

    // Idle: nothing happens.
    EXPECT_FALSE (state.analyseCalibrationFrame (magnitudes, 4, 48000.0f));
    EXPECT_EQ (state.elapsedSamples, 0);

    // Passive listening advances by one hop per frame, also when no bin is in any band (all
    // four bins lie below 20 Hz here); 0.01 s at 48 kHz is 480 samples, so the second frame ends it.
    state.startPassiveCalibration (0.01f);
    EXPECT_FALSE (state.analyseCalibrationFrame (magnitudes, 4, 10.0f));
    EXPECT_EQ (state.elapsedSamples, 256);
    EXPECT_TRUE (state.analyseCalibrationFrame (magnitudes, 4, 10.0f));
    EXPECT_EQ (state.calibrationMode, VenueCalibrationState::idle);
    EXPECT_EQ (state.elapsedSamples, 0);
    for (float a : state.bandAccumulators)
        EXPECT_EQ (a, 0.0f);

    // A frame that ends a calibration folds the accumulators into the bands.
    state.startPassiveCalibration (0.005f);
    std::vector<float> spectrum (513, 0.0f);
    spectrum[21] = spectrum[22] = 1.0f; // 984 and 1031 Hz, both in band 22
    EXPECT_TRUE (state.analyseCalibrationFrame (spectrum.data(), 513, 48000.0f));
    EXPECT_NEAR (state.bands[22].estimate, 0.6 * 1.001 / 1.101, 1e-6);
}

TEST (VenueCalibration, DecayLowersEstimatesByTwoThirdsPerSecondAndStopsAtZero)
{
    VenueCalibrationState state;
    state.sampleRate = 48000.0;
    state.bands[0].estimate = 0.5f;
    state.bands[1].estimate = 0.001f;
    state.decayBands (256);

    EXPECT_NEAR (state.bands[0].estimate, 0.5 - 256.0 / 48000.0 * 2.0 / 3.0, 1e-6);
    EXPECT_NEAR (state.bands[0].gainDB, -9.0 * state.bands[0].estimate, 1e-6);
    EXPECT_EQ (state.bands[1].estimate, 0.0f);

    // One second of hops takes 2/3 off.
    state.bands[2].estimate = 0.9f;
    for (int hop = 0; hop < 48000 / 256; ++hop)
        state.decayBands (256);
    EXPECT_NEAR (state.bands[2].estimate, 0.9 - (48000 / 256) * 256.0 / 48000.0 * 2.0 / 3.0, 1e-4);
}

TEST (VenueCalibration, PinkNoiseStartsFromTheSeededGeneratorAndHasTheFiltersLevel)
{
    VenueCalibrationState state;
    state.startPinkNoiseCalibration (30.0f);
    std::vector<float> out (30 * 48000, 0.0f);
    EXPECT_FALSE (state.renderTestSignal (out.data(), (int) out.size(), 48000.0));
    EXPECT_EQ (state.elapsedSamples, 30 * 48000);

    // The first sample from the generator seeded with 42, through a filter at rest.
    std::mt19937 generator (42);
    const double white = 2.0 * (double) (float) ((double) generator() / 4294967296.0) - 1.0;
    const double gains[] = { 0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898 };
    double firstSum = 0.5362 * white;
    for (double g : gains)
        firstSum += g * white;
    EXPECT_NEAR (out[0], firstSum * 0.0132, 1e-6);

    // Level: six one-pole branches and two direct taps driven by the same uniform white noise
    // (variance 1/3). Covariances of branches with poles a_i, a_j: g_i g_j / (1 - a_i a_j).
    const double poles[] = { 0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616 };
    double variance = 0.5362 * 0.5362 + 0.115926 * 0.115926;
    for (int i = 0; i < 6; ++i)
    {
        for (int j = 0; j < 6; ++j)
            variance += gains[i] * gains[j] / (1.0 - poles[i] * poles[j]);
        variance += 2.0 * 0.5362 * gains[i];             // branch i with this sample's direct tap
        variance += 2.0 * 0.115926 * poles[i] * gains[i]; // with the previous sample's tap
    }
    const double expectedRms = std::sqrt (variance / 3.0) * 0.0132;
    EXPECT_NEAR (rms (out), expectedRms, expectedRms * 0.03);

    // Pink: the same power in every octave.
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<double> power (size / 2 + 1, 0.0);
    std::vector<float> frame (2 * size);
    for (size_t start = 0; start + size <= out.size(); start += size / 2)
    {
        for (int n = 0; n < size; ++n)
            frame[(size_t) n] = out[start + (size_t) n] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / size));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 0; k <= size / 2; ++k)
            power[(size_t) k] += (double) frame[(size_t) k] * frame[(size_t) k];
    }
    const auto octave = [&] (double lo)
    {
        double sum = 0.0;
        for (int k = 0; k <= size / 2; ++k)
        {
            const double f = k * 48000.0 / size;
            if (f >= lo && f < 2.0 * lo)
                sum += power[(size_t) k];
        }
        return 10.0 * std::log10 (sum);
    };
    const double reference = octave (1000.0);
    for (double lo : { 125.0, 250.0, 500.0, 2000.0, 4000.0, 8000.0 })
        EXPECT_NEAR (octave (lo), reference, 1.0) << lo << " Hz octave";
}

TEST (VenueCalibration, ResetRestartsTheSameNoiseButAStartDoesNot)
{
    VenueCalibrationState state;
    std::vector<float> a (256, 0.0f), b (256, 0.0f), c (256, 0.0f);
    state.startPinkNoiseCalibration (1.0f);
    state.renderTestSignal (a.data(), 256, 48000.0);
    state.startPinkNoiseCalibration (1.0f);
    state.renderTestSignal (b.data(), 256, 48000.0);
    state.reset();
    state.startPinkNoiseCalibration (1.0f);
    state.renderTestSignal (c.data(), 256, 48000.0);
    EXPECT_NE (a, b);
    EXPECT_EQ (a, c);
}

TEST (VenueCalibration, SweepRisesFrom20HzTo20kHzOverItsLengthAtTheRenderRate)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        VenueCalibrationState state;
        state.sampleRate = 48000.0; // the analysis rate; the sweep follows the buffer's rate
        state.startSweepCalibration (15.0f);
        const auto length = (size_t) (15.0 * rate);
        std::vector<float> out (length, 0.0f);

        EXPECT_TRUE (state.renderTestSignal (out.data(), 1, rate));
        EXPECT_NEAR (state.sweepFrequency, 20.0, 1e-3);
        EXPECT_TRUE (state.renderTestSignal (out.data() + 1, (int) length - 2, rate));
        EXPECT_FALSE (state.renderTestSignal (out.data() + length - 1, 1, rate));

        // Level: a sine of amplitude 0.12 all along.
        EXPECT_NEAR (rms (out), 0.12 / std::sqrt (2.0), 0.002);
        float peak = 0.0f;
        for (float x : out)
            peak = std::max (peak, std::abs (x));
        EXPECT_NEAR (peak, 0.12f, 1e-4f);

        // Half way through, the sweep is at 20 x 1000^0.5 = 632 Hz: count zero crossings in 0.1 s.
        const auto from = length / 2 - (size_t) (0.05 * rate), to = length / 2 + (size_t) (0.05 * rate);
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i)
            crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;
        EXPECT_NEAR (crossings / 2.0 / 0.1, 20.0 * std::sqrt (1000.0), 10.0) << rate;

        // At the end it holds 20 kHz, and the phase is wrapped only past a thousand periods.
        EXPECT_NEAR (state.sweepFrequency, 20000.0, 1.0);
        float highestPhase = 0.0f;
        std::vector<float> more (4096, 0.0f);
        for (int block = 0; block < 100; ++block)
        {
            state.renderTestSignal (more.data(), 64, rate);
            highestPhase = std::max (highestPhase, state.sweepPhase);
        }
        EXPECT_NEAR (state.sweepFrequency, 20000.0, 1.0);
        EXPECT_GT (highestPhase, 100.0f);
        EXPECT_LE (highestPhase, 6283.1855f + 1.0f);
    }
}

TEST (VenueCalibration, PassiveAndIdleRenderNothing)
{
    VenueCalibrationState state;
    std::vector<float> out (100, 0.25f);

    EXPECT_FALSE (state.renderTestSignal (out.data(), 100, 48000.0));
    EXPECT_EQ (state.elapsedSamples, 0);

    state.startPassiveCalibration (10.0f);
    EXPECT_TRUE (state.renderTestSignal (out.data(), 100, 48000.0));
    EXPECT_EQ (state.elapsedSamples, 100);
    for (float x : out)
        EXPECT_EQ (x, 0.25f);
}

class VenueStore : public UserFolderTest
{
};

TEST_F (VenueStore, StoreSelectAndReset)
{
    VenueCalibrationState state;
    state.sampleRate = 44100.0;
    state.bands[3] = { 0.4f, 0.2f, -3.6f, 7 };

    state.storeVenue ("Club");
    state.storeVenue ("Club");
    ASSERT_EQ (state.venues.size(), 1u);
    EXPECT_EQ (state.venues["Club"].totalHits, 2);
    EXPECT_EQ (state.venues["Club"].sampleRate, 44100.0);
    EXPECT_EQ (state.venues["Club"].bands[3].hitCount, 7);
    EXPECT_EQ (state.currentVenue, "Club");

    state.bands[3].estimate = 0.9f;
    EXPECT_FALSE (state.selectVenue ("Hall"));
    EXPECT_EQ (state.bands[3].estimate, 0.9f);
    EXPECT_TRUE (state.selectVenue ("Club"));
    EXPECT_EQ (state.bands[3].estimate, 0.4f);

    state.calibrationSeconds = 15.0f;
    state.startPinkNoiseCalibration (15.0f);
    state.reset();
    EXPECT_EQ (state.venues.size(), 1u);
    EXPECT_EQ (state.sampleRate, 44100.0);
    EXPECT_EQ (state.calibrationSeconds, 15.0f);
    EXPECT_EQ (state.calibrationMode, VenueCalibrationState::idle);
    EXPECT_TRUE (state.currentVenue.empty());
    EXPECT_EQ (state.bands[3].estimate, 0.0f);
    EXPECT_EQ (state.bands[3].uncertainty, 1.0f);

    EXPECT_FALSE (venueFile().exists()); // storing never writes the file
}

TEST_F (VenueStore, DeletingWritesTheFileOnlyWhenSomethingWasDeleted)
{
    {
        VenueCalibrationState other; // another instance wrote "Elsewhere" and "Hall"
        other.storeVenue ("Elsewhere");
        other.storeVenue ("Hall");
        ASSERT_TRUE (other.saveVenuesJson());
    }
    const auto before = readRaw (venueFile());

    VenueCalibrationState state;
    state.storeVenue ("Club");
    state.storeVenue ("Hall");

    state.deleteVenue ("Nowhere");
    EXPECT_EQ (readRaw (venueFile()), before);

    // Only the deletion reaches the file: "Club", stored here only, is not written with it.
    state.deleteVenue ("Hall");
    EXPECT_TRUE (state.currentVenue.empty());
    EXPECT_EQ (state.venues.count ("Hall"), 0u);
    const auto text = readRaw (venueFile());
    EXPECT_NE (text.find ("\"name\": \"Elsewhere\""), std::string::npos);
    EXPECT_EQ (text.find ("Hall"), std::string::npos);
    EXPECT_EQ (text.find ("Club"), std::string::npos);
}

TEST (VenueCalibration, MeasuredProfileIsNormalisedToTheLoudestBand)
{
    VenueCalibrationState state;
    float out[numVenueBands];
    state.getMeasuredProfile (out);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);

    state.bandAccumulators[2] = 4.0f;
    state.bandAccumulators[9] = 1.0f;
    state.getMeasuredProfile (out);
    EXPECT_EQ (out[2], 1.0f);
    EXPECT_EQ (out[9], 0.25f);
    EXPECT_EQ (out[0], 0.0f);
}
