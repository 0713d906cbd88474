#include "SignalTools.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
std::unique_ptr<VocalChainState> preparedState (double sr)
{
    auto st = std::make_unique<VocalChainState>();
    st->prepare (sr, 256);
    return st;
}

// Steady-state gain in dB of a per-sample process for a small tone (the cubic soft clip of
// the Clean EQ changes a 0.01 tone by less than 0.001 dB).
double toneGainDb (const std::function<float (float)>& process, double hz, double sr)
{
    const int n = 2 * (int) sr;
    const auto x = signals::sine (hz, sr, n, 0.01);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = process (x[i]);
    return signals::toDb (signals::toneAmplitude (y, n / 2, n / 2, hz, sr) / 0.01);
}

// Knob -1..1 to dB: 18 |x|^1.5 with the sign of x.
double knobDb (double x) { return (x < 0 ? -18.0 : 18.0) * std::pow (std::abs (x), 1.5); }
} // namespace

TEST (CleanEq, GainAtItsFrequencies)
{
    // out = in + |f| (P - in) + |h| (S - in): P a peaking filter (Q 0.4) at the focus frequency,
    // S a high shelf (Q 0.5) at the clarity frequency, each at the knob's dB.
    struct CleanCase { double sr; int focusMode; float focus; int clarityMode; float clarity; double probeHz; };
    const double focusHz[] = { 800.0, 1500.0, 3000.0, 5000.0 };
    const double clarityHz[] = { 5000.0, 9000.0, 14000.0, 20000.0 };
    const CleanCase cases[] = {
        { 48000.0, 0, 1.0f, 0, 0.0f, 800.0 },     // +18 dB at the centre
        { 48000.0, 1, -1.0f, 0, 0.0f, 1500.0 },   // -18 dB
        { 48000.0, 2, 0.5f, 0, 0.0f, 3000.0 },    // half blend of +6.36 dB
        { 48000.0, 3, -0.5f, 0, 0.0f, 5000.0 },
        { 48000.0, 0, 1.0f, 0, 0.0f, 100.0 },     // skirt
        { 48000.0, 0, 0.0f, 0, 1.0f, 5000.0 },    // shelf midpoint: +9 dB
        { 48000.0, 0, 0.0f, 1, -1.0f, 9000.0 },   // -9 dB
        { 48000.0, 0, 0.0f, 2, 1.0f, 14000.0 },
        { 48000.0, 0, 0.0f, 0, 1.0f, 20000.0 },   // towards the full +18 dB
        { 48000.0, 0, 0.0f, 0, 1.0f, 200.0 },     // below the shelf: about 0 dB
        { 44100.0, 0, 0.0f, 3, 1.0f, 20000.0 },   // SILK at 44.1 kHz stays at 20 kHz (limit 21550)
        { 48000.0, 1, 0.7f, 1, -0.6f, 4000.0 },   // both together
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sr " << c.sr << " focus " << c.focusMode << "/" << c.focus << " clarity "
                                         << c.clarityMode << "/" << c.clarity << " at " << c.probeHz);
        auto st = preparedState (c.sr);
        const auto P = signals::analogue::peaking (c.probeHz, focusHz[c.focusMode], c.sr, 0.4, knobDb (c.focus));
        const auto S = signals::analogue::highShelf (c.probeHz, clarityHz[c.clarityMode], c.sr, 0.5, knobDb (c.clarity));
        const double expected = signals::toDb (std::abs (1.0 + (double) std::abs (c.focus) * (P - 1.0) + (double) std::abs (c.clarity) * (S - 1.0)));

        const double measured = toneGainDb ([&] (float x) { return st->processClean (x, c.focusMode, c.focus, c.clarityMode, c.clarity); },
                                            c.probeHz, c.sr);
        EXPECT_NEAR (measured, expected, 0.02);
    }
}

TEST (CleanEq, AtZeroGainsOnlyTheSoftClipActs)
{
    auto st = preparedState (48000.0);
    for (float x : { 0.0f, 0.1f, -0.5f, 1.0f, -3.0f, 5.0f, 9.0f, -20.0f })
    {
        // The filters are flat at 0 dB; the output is o - 0.015 o^3 with o limited to +-5.
        const double o = std::max (-5.0, std::min (5.0, (double) x));
        EXPECT_NEAR (st->processClean (x, 1, 0.0f, 2, 0.0f), o - 0.015 * o * o * o, 1e-5 * (1.0 + std::abs (o)));
    }
}

TEST (Body, HighPassGainAtItsFrequencies)
{
    // Stage 1 is a high-pass at the frequency with Q = 0.707 + 3.5 x amount; 24 dB/Oct adds a
    // second high-pass with Q 0.707. At the corner each stage's gain is its Q.
    struct BodyCase { double sr; float freq; float amount; int mode; double probeHz; };
    const BodyCase cases[] = {
        { 48000.0, 60.0f, 0.0f, 0, 60.0 },    // -3 dB corner
        { 48000.0, 60.0f, 0.0f, 0, 30.0 },    // 12 dB per octave below
        { 48000.0, 60.0f, 0.0f, 0, 1000.0 },  // passband
        { 48000.0, 120.0f, 1.0f, 0, 120.0 },  // resonant corner, Q 4.207: +12.5 dB
        { 48000.0, 120.0f, 0.5f, 1, 120.0 },  // both stages at the corner
        { 48000.0, 120.0f, 0.0f, 1, 60.0 },   // 24 dB per octave below
        { 44100.0, 200.0f, 0.3f, 1, 2000.0 },
        { 22050.0, 20.0f, 1.0f, 0, 20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sr " << c.sr << " freq " << c.freq << " amount " << c.amount << " mode " << c.mode
                                         << " at " << c.probeHz);
        auto st = preparedState (c.sr);
        auto H = signals::analogue::highPass (c.probeHz, c.freq, c.sr, 0.707 + 3.5 * c.amount);
        if (c.mode == 1)
            H *= signals::analogue::highPass (c.probeHz, c.freq, c.sr, 0.707);

        const double measured = toneGainDb ([&] (float x) { return st->processBody (x, c.freq, c.amount, c.mode, true); },
                                            c.probeHz, c.sr);
        EXPECT_NEAR (measured, signals::toDb (std::abs (H)), 0.02);
    }
}

TEST (Body, KnobsFollowWhileOffSoSwitchingOnStartsFromThem)
{
    auto st = preparedState (48000.0);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (st->processBody (0.25f, 150.0f, 0.8f, 1, false), 0.25f);
    EXPECT_EQ (st->bodyFreqSmoother.getCurrentValue(), 150.0f);
    EXPECT_EQ (st->bodyAmountSmoother.getCurrentValue(), 0.8f);
}
