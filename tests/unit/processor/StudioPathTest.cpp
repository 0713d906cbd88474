/*
 * Exercises the studio path at 48 kHz with auto gain off: the published spectrum snapshot and its
 * once-per-hop publishing, ghost mode's phase change, the independence of the two channels, the
 * risk and flatness meters, resonance suppression, the pass-through without the core network, and
 * the notching of a steady tone along with its venue band estimate. studio() builds every harness
 * and sine() the test tones. Each test runs the harness block by block, then reads the processor's
 * atomics and per-channel state directly.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Shared by sine() and every expected frequency; with the 1024-point frame a bin is 48000 / 1024 =
// 46.875 Hz wide.
constexpr double rate = 48000.0;

// Every channel gets the same tone, level * sin (2 pi f i / rate), with i counted from the start
// of the signal.
std::vector<std::vector<float>> sine (int channels, int length, double frequency, float level)
{
    return makeSignal (channels, length, [=] (int, int i) {
        return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    });
}

// Turns auto gain off so that output levels reflect the processing alone. The latency mode is left
// as the harness sets it.
ProcessorHarness studio (int channels = 2)
{
    ProcessorHarness h;
    h.set (Param::autoGainOn, 0.0f);
    h.prepare (rate, 256, channels);
    return h;
}
} // namespace

TEST (StudioPath, SnapshotShowsABinCentredSineAtItsWindowedMagnitude)
{
    auto h = studio();
    // 64 * 48000 / 1024 = 3000 Hz, so no energy leaks out from between two bins.
    const int k = 64; // 3 kHz, exactly on a bin
    h.run (sine (2, 8192, k * rate / 1024.0, 0.5f), 256);

    SpectrumSnapshot snap;
    ASSERT_TRUE (h.processor->readSpectrumSnapshot (snap));
    // A sine of amplitude A on bin k gives |X(k)| = A x sum (w) / 2 with the normalised
    // window (sum w = fftSize), so |X(k)| / fftSize = A / 2.
    EXPECT_NEAR (snap.magnitude[k], 0.25f, 0.25f * 0.002f);
    // Five bins away the window's side lobes must lie below 1e-4, more than 67 dB under the 0.25
    // peak.
    EXPECT_LT (snap.magnitude[k + 5], 1e-4f);
    EXPECT_LT (snap.magnitude[k - 5], 1e-4f);
}

TEST (StudioPath, OneSnapshotIsPublishedPerHopAndOnlyInStudioMode)
{
    auto h = studio();
    auto& p = *h.processor;
    std::vector<int> published;
    // Counting from the index as it stands, each change of the index marks one newly published
    // snapshot.
    int last = p.snapshotReadyIndex.load();
    int changes = 0;
    for (int block = 0; block < 32; ++block)
    {
        h.run (sine (2, 128, 1000.0, 0.3f), 128);
        const int now = p.snapshotReadyIndex.load();
        changes += now != last ? 1 : 0;
        last = now;
    }
    // 32 blocks of 128 samples = 16 hops of 256; the index alternates, changing once per hop.
    EXPECT_EQ (changes, 16);

    // In zero-latency mode nothing is published: the index stays put and the snapshot read after
    // 4096 more samples is byte-identical to the one read before them.
    h.set (Param::latencyMode, 1.0f);
    const int before = p.snapshotReadyIndex.load();
    SpectrumSnapshot a, b;
    ASSERT_TRUE (p.readSpectrumSnapshot (a));
    h.run (sine (2, 4096, 1000.0, 0.3f), 256);
    EXPECT_EQ (p.snapshotReadyIndex.load(), before);
    ASSERT_TRUE (p.readSpectrumSnapshot (b));
    EXPECT_EQ (0, std::memcmp (&a, &b, sizeof (a)));
}

TEST (StudioPath, GhostModeTurnsPhasesButKeepsTheLevel)
{
    const auto in = sine (2, 48000, 1234.0, 0.25f);
    auto plain = studio();
    const auto dry = plain.run (in, 256);
    auto h = studio();
    h.set (Param::ghostMode, 1.0f);
    const auto wet = h.run (in, 256);

    // Only the second half second is compared, after processing has settled. The energies must
    // agree within 1 %, while the summed difference must be non-zero.
    double dryEnergy = 0.0, wetEnergy = 0.0, difference = 0.0;
    for (size_t i = 24000; i < 48000; ++i)
    {
        dryEnergy += dry[0][i] * dry[0][i];
        wetEnergy += wet[0][i] * wet[0][i];
        difference += (dry[0][i] - wet[0][i]) * (dry[0][i] - wet[0][i]);
    }
    EXPECT_NEAR (wetEnergy / dryEnergy, 1.0, 0.01);
    EXPECT_GT (difference, 0.0); // the phases did move
}

TEST (StudioPath, MonoInputLeavesTheSecondChannelsStateUntouched)
{
    // With a mono harness, channel 1's state must keep its initial values after 20000 samples:
    // zero in the rings and features and unity resonance gains. The non-zero feature on channel 0
    // shows that processing did run.
    auto h = studio (1);
    auto& p = *h.processor;
    h.set (Param::resonanceOn, 1.0f);
    h.set (Param::resonanceDepth, 1.0f);
    h.set (Param::dnsOn, 1.0f);
    h.run (sine (1, 20000, 2000.0, 0.5f), 256);

    const auto& second = p.spectralChannels[1];
    for (float v : second.analysisRing)
        ASSERT_EQ (v, 0.0f);
    for (float v : second.bandFeatures)
        ASSERT_EQ (v, 0.0f);
    for (float g : p.chainStates[1].resGain)
        ASSERT_EQ (g, 1.0f);
    EXPECT_NE (p.spectralChannels[0].bandFeatures[10], 0.0f);
}

TEST (StudioPath, StereoChannelsStayIndependent)
{
    // Channel 1 silent: its output stays silent whatever channel 0 carries.
    auto h = studio();
    h.set (Param::resonanceOn, 1.0f);
    h.set (Param::resonanceDepth, 1.0f);
    h.set (Param::dnsOn, 1.0f);
    h.set (Param::dnsAttenuation, 1.0f);
    h.set (Param::strength, 1.0f);
    h.set (Param::tonalLockOn, 1.0f);
    h.set (Param::morvinOn, 1.0f);
    h.set (Param::bleedOn, 1.0f);
    h.set (Param::bleedAmount, 1.0f);
    // With all these modules at full amount, uniform noise on channel 0 must not reach channel 1
    // in any form: each of its output samples stays exactly zero.
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    const auto in = makeSignal (2, 30000, [&] (int c, int) { return c == 0 ? d (rng) : 0.0f; });
    const auto out = h.run (in, 256);
    for (float v : out[1])
        ASSERT_EQ (v, 0.0f);
}

TEST (StudioPath, RiskAndFlatnessFollowTheSignalAndDecayOnSilence)
{
    auto h = studio();
    auto& p = *h.processor;
    // One second of a 2 kHz sine must read as risky and tonal, with risk above 0.8 and flatness
    // below 0.1. Gaussian noise with a deviation of 0.1 must read flatter, above 0.4, and less
    // risky than the tone.
    h.run (sine (2, 48000, 2000.0, 0.5f), 256);
    const float toneRisk = p.feedbackRisk.load();
    const float toneFlatness = p.spectralFlatness.load();
    EXPECT_GT (toneRisk, 0.8f);
    EXPECT_LT (toneFlatness, 0.1f);

    std::mt19937 rng (2);
    std::normal_distribution<float> d (0.0f, 0.1f);
    auto noiseHarness = studio();
    noiseHarness.run (makeSignal (2, 48000, [&] (int, int) { return d (rng); }), 256);
    EXPECT_GT (noiseHarness.processor->spectralFlatness.load(), 0.4f);
    EXPECT_LT (noiseHarness.processor->feedbackRisk.load(), toneRisk);

    // A silent hop (after the ring has emptied) takes 8 % off the risk and 12 % off the flatness.
    h.run (makeSignal (2, 2048, [] (int, int) { return 0.0f; }), 256);
    const float r0 = p.feedbackRisk.load();
    const float f0 = p.spectralFlatness.load();
    // The 2048 silent samples before this run flushed the 1024-sample ring, so this single hop
    // applies exactly one decay step to each meter.
    h.run (makeSignal (2, 256, [] (int, int) { return 0.0f; }), 256);
    EXPECT_NEAR (p.feedbackRisk.load(), r0 * 0.92f, 1e-6f);
    EXPECT_NEAR (p.spectralFlatness.load(), f0 * 0.88f, 1e-6f);
}

TEST (StudioPath, ResonanceSuppressionReportsActivityFromChannelZero)
{
    auto h = studio();
    auto& p = *h.processor;
    h.set (Param::tavoOn, 0.0f); // the tonal lock would notch the steady tone itself
    h.set (Param::resonanceOn, 1.0f);
    h.set (Param::resonanceDepth, 1.0f);
    h.set (Param::resonanceSens, 1.0f);
    // A 3 kHz tone on bin 64, the same as in the snapshot test.
    const auto in = sine (2, 48000, 64 * rate / 1024.0, 0.5f);
    const auto out = h.run (in, 256);
    EXPECT_GT (p.resonanceActivity.load(), 0.0f);
    // The tone's main lobe at 3 kHz stands far above its neighbourhood and is held at the
    // 800 .. 4200 Hz floor of 0.46 (depth 1); the core then passes it through its tanh.
    float peak = 0.0f;
    for (size_t i = 40000; i < 48000; ++i)
        peak = std::max (peak, std::abs (out[0][i]));
    EXPECT_NEAR (peak, std::tanh (0.5f * 0.46f), 0.02f);

    // With suppression off, one more second must bring the reported activity back to exactly zero.
    h.set (Param::resonanceOn, 0.0f);
    h.run (in, 256);
    EXPECT_EQ (p.resonanceActivity.load(), 0.0f);
}

TEST (StudioPath, NothingNonFiniteComesOutWithEverythingOn)
{
    auto h = studio();
    // Switches on every boolean parameter from the table except bypass, then sets each amount
    // below to its maximum.
    for (const auto& entry : kParameterTable)
        if (entry.kind == ParameterKind::boolean && entry.index != Param::bypass)
            h.set (entry.index, 1.0f);
    h.set (Param::strength, 1.0f);
    h.set (Param::resonanceDepth, 1.0f);
    h.set (Param::morvinAmount, 1.0f);
    h.set (Param::bleedAmount, 1.0f);
    h.set (Param::dnsAttenuation, 1.0f);
    std::mt19937 rng (8);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    // Full-scale noise in bursts of 2500 samples with 2500 of silence between them, plus one NaN
    // and one infinity. Blocks of 64 samples make a hop span several calls.
    auto in = makeSignal (2, 48000, [&] (int, int i) { return i % 5000 < 2500 ? d (rng) : 0.0f; });
    in[0][1000] = std::numeric_limits<float>::quiet_NaN();
    in[1][7000] = std::numeric_limits<float>::infinity();
    const auto out = h.run (in, 64);
    // Each output sample must be finite and within plus or minus 1, and so must every meter.
    for (const auto& ch : out)
        for (float v : ch)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f);
    for (auto* meter : { &h.processor->coreReductionDb, &h.processor->morvinReductionDb, &h.processor->bleedReductionDb,
                         &h.processor->tailReductionDb, &h.processor->feedbackRisk, &h.processor->coreActivity })
        EXPECT_TRUE (std::isfinite (meter->load()));
}

TEST (StudioPath, WithoutTheCoreNetworkTheOutputIsTheDelayedInput)
{
    auto h = studio();
    auto& p = *h.processor;
    // The core network is disabled both by the shared flag and by each channel's state. With the
    // tonal lock off too, the output must equal the input delayed by one 1024-sample frame.
    p.mambaActive = false;
    for (auto& s : p.mambaCoreStates)
        s.loaded = false;
    h.set (Param::tavoOn, 0.0f);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-0.9f, 0.9f);
    const auto in = makeSignal (2, 20000, [&] (int, int) { return d (rng); });
    const auto out = h.run (in, 256);
    // Up to the 0.1 % ripple of the symmetric Hann window's overlap-add.
    for (int c = 0; c < 2; ++c)
        for (size_t i = 2048; i < 20000; ++i)
            ASSERT_NEAR (out[(size_t) c][i], in[(size_t) c][i - 1024], 1.1e-3f * std::abs (in[(size_t) c][i - 1024]) + 1e-6f) << i;
}

TEST (StudioPath, ASteadyToneAboveSevenHundredHertzIsNotchedAndRaisesItsVenueBand)
{
    // Without the tonal lock only the peak bin of the window's three-bin main lobe is notched
    // (towards 0.0001, closing at 0.05 per hop): the tone drops to the two side bins' share,
    // a third of its level. The tonal lock's hold notches the neighbours too.
    const struct { bool tonalLock; float remaining; } cases[] = { { false, 0.36f }, { true, 0.1f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tonalLock);
        auto h = studio();
        auto& p = *h.processor;
        h.set (Param::tonalLockOn, c.tonalLock ? 1.0f : 0.0f);
        // 43 * 46.875 = 2015.625 Hz. The later peak over the final 6000 samples must fall below
        // 0.3 times the remaining share for the case.
        const int k = 43; // 2015.6 Hz, exactly on a bin
        const double f = k * rate / 1024.0;
        const auto out = h.run (sine (2, 96000, f, 0.3f), 256);

        float late = 0.0f;
        for (size_t i = 90000; i < 96000; ++i)
            late = std::max (late, std::abs (out[0][i]));
        EXPECT_LT (late, 0.3f * c.remaining);

        // The tone's venue band must have been hit more than 100 times with an estimate above 0.1,
        // and its gain must be exactly -9 dB times that estimate, so an estimate of 0.5 gives -4.5
        // dB. Every other of the 40 bands must stay unhit.
        const int band = venueBandOfFrequency ((float) f);
        const auto& bands = p.venueStates[0].bands;
        EXPECT_GT (bands[(size_t) band].hitCount, 100);
        EXPECT_GT (bands[(size_t) band].estimate, 0.1f);
        EXPECT_FLOAT_EQ (bands[(size_t) band].gainDB, -9.0f * bands[(size_t) band].estimate);
        for (int i = 0; i < 40; ++i)
            if (i != band)
            {
                EXPECT_EQ (bands[(size_t) i].hitCount, 0) << i;
            }
    }
}
