// The clean engine's audio path: per-sample mean tracking, analysis ring and bell cascade,
// and the hop stage (FFT, statistics, normalisation, noise fill) that feeds the band targets.

#include "LiteralProcessor.h"

#include "FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// Not-a-number, infinities and anything beyond +-1e4 (+80 dBFS) are not audio but a damaged
// buffer: the engine takes them as 0, so that the trackers, the analysis sums, the bell
// states and the networks stay finite.
constexpr float inputLimit = 1.0e4f;

inline float sanitised (float x) noexcept
{
    return std::fabs (x) <= inputLimit ? x : 0.0f;
}

inline std::uint32_t xorshift (std::uint32_t& x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Direction of (re, im) as cosine and sine of its angle, without forming the angle: the vector
// over its length (in double, so that no square underflows). A zero vector points along +re or
// -re by the sign of re, as the angle of atan2 does.
inline void unitVector (float re, float im, float& cosine, float& sine) noexcept
{
    const double length = std::sqrt ((double) re * re + (double) im * im);
    const bool zero = ! (length > 0.0);
    const double inverse = 1.0 / (zero ? 1.0 : length);
    cosine = zero ? (std::signbit (re) ? -1.0f : 1.0f) : (float) (re * inverse);
    sine = zero ? 0.0f : (float) (im * inverse);
}
} // namespace

void LiteralProcessor::setupFft()
{
    using namespace EngineState;
    const std::uint32_t n = get<std::uint32_t> (fftLength);
    const std::uint32_t k = get<std::uint32_t> (binCount);

    put<std::uint32_t> (ringWriteIndex, 0);
    put (inputRing, allocateZeroedBlock (2 * (std::size_t) n, sizeof (float)));
    auto* inA = static_cast<float*> (allocateFftBlock (n * sizeof (float)));
    put<void*> (fftInputA, inA);
    auto* inB = static_cast<float*> (allocateFftBlock (n * sizeof (float)));
    put<void*> (fftInputB, inB);
    auto* outA = static_cast<fftwf_complex*> (allocateFftBlock (k * sizeof (fftwf_complex)));
    put<void*> (spectrumA, outA);
    auto* outB = static_cast<fftwf_complex*> (allocateFftBlock (k * sizeof (fftwf_complex)));
    put<void*> (spectrumB, outB);
    std::fill (inA, inA + n, 0.0f);
    std::fill (inB, inB + n, 0.0f);

    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        for (const auto& [offset, in, out] : { std::make_tuple (planA, inA, outA), std::make_tuple (planB, inB, outB) })
        {
            auto plan = fftwf_plan_dft_r2c_1d ((int) n, in, out, FFTW_ESTIMATE);
            if (plan == nullptr)
                throw std::runtime_error ("clean engine: FFTW could not plan a transform of " + std::to_string (n) + " points");
            put<void*> (offset, plan);
        }
    }

    put (spectrum, allocateZeroedBlock (k, 2 * sizeof (float)));
    put (binMagnitudes, allocateZeroedBlock (featureBins, sizeof (float)));
    put (outputGainStep, 0.0f);
    put (strengthBlend, 0.0f);

    // A fixed table of 64 noise vectors (uniform amplitude in [0, 1), uniform direction).
    std::uint32_t state = 0x0B207024u;
    auto* table = inBlock<float> (noiseTable, 128);
    for (int i = 0; i < 64; ++i)
    {
        const std::uint32_t u = xorshift (state);
        float a, b, s;
        do
        {
            const std::uint32_t p = xorshift (state);
            const std::uint32_t q = xorshift (state);
            a = (float) (p >> 8) * 1.1920929e-07f - 1.0f;
            b = (float) (q >> 8) * 1.1920929e-07f - 1.0f;
            s = a * a - b + (b + 1.0f) * b;
        } while (! (s > 1e-20f && s <= 1.0f));
        const float scale = ((float) (u >> 8) * 5.9604645e-08f) / std::sqrt (s);
        table[2 * i] = scale * a;
        table[2 * i + 1] = scale * b;
    }
    put (noiseState, state);
    put (levelEstimate, 30.0f);

    buildStrengthCurve (95.0);
    lastStrengthPercent = 95.0f;
}

LiteralProcessor::BellSet LiteralProcessor::bellSet() const
{
    using namespace EngineState;
    return { slot<float> (bellM),     slot<float> (bellA1),     slot<float> (bellA2),     slot<float> (bellA3),
             slot<float> (bellMStep), slot<float> (bellA1Step), slot<float> (bellA2Step), slot<float> (bellA3Step),
             slot<float> (bellState1), slot<float> (bellState2) };
}

// The bell cascade on one (channels = 1) or two samples: every bell's coefficients advance by
// their increments once, then each channel runs through the trapezoidal bell with its own states.
void LiteralProcessor::runCascade (float* y, int channels)
{
    using namespace EngineState;
    const auto bands = get<std::uint32_t> (bandCount);
    const auto bell = bellSet();
    if (bands > 0 && ! bell.complete())
        throw std::runtime_error (channels == 1 ? "FUN_00522684 missing causal filter state" : "FUN_00524668 missing causal filter state");
    float* m = bell.m;
    float* a1 = bell.a1;
    float* a2 = bell.a2;
    float* a3 = bell.a3;
    const float* mStep = bell.mStep;
    const float* a1Step = bell.a1Step;
    const float* a2Step = bell.a2Step;
    const float* a3Step = bell.a3Step;
    float* s1 = bell.state1;
    float* s2 = bell.state2;

    // Trapezoidal bell: bp = a1 s1 + a2 (y - s2), y' = y + m bp. Only y runs from bell to bell,
    // so the terms without y are formed first: y' = y (1 + m a2) + m (a1 s1 - a2 s2). With
    // m = 0 a bell passes y exactly.
    for (std::uint32_t j = 0; j < bands; ++j)
    {
        const float mj = (m[j] += mStep[j]);
        const float c1 = (a1[j] += a1Step[j]);
        const float c2 = (a2[j] += a2Step[j]);
        const float c3 = (a3[j] += a3Step[j]);
        const float through = 1.0f + mj * c2;
        for (int c = 0; c < channels; ++c)
        {
            const std::size_t at = j + (std::size_t) c * bands;
            const float v1 = s1[at];
            const float v2 = s2[at];
            const float rest = c1 * v1 - c2 * v2;
            const float in = y[c];
            y[c] = in * through + mj * rest;
            const float d = in - v2;
            const float bp = rest + c2 * in;
            s1[at] = 2.0f * bp - v1;
            s2[at] = v2 + 2.0f * c2 * v1 + 2.0f * c3 * d;
        }
    }
}

// Mean trackers, analysis ring and hop countdown for one sample of one or two channels (the
// ring holds channel A, then channel B); runs the hop stage when a hop is complete. Returns
// the output gain of this sample.
float LiteralProcessor::feedAnalysis (const float* x, int channels)
{
    using namespace EngineState;
    const float coefficient = get<float> (dcCoefficient);
    float dc[2] = {};
    for (int c = 0; c < channels; ++c)
    {
        const auto offset = c == 0 ? dcLevelA : dcLevelB;
        dc[c] = get<float> (offset);
        dc[c] = dc[c] + (x[c] - dc[c]) * coefficient;
        put (offset, dc[c]);
    }

    float* ring = slot<float> (inputRing);
    if (ring == nullptr)
        throw std::runtime_error (channels == 1 ? "FUN_00522684 called before ring setup" : "FUN_00524668 called before ring setup");
    const auto n = get<std::uint32_t> (fftLength);
    const auto index = get<std::uint32_t> (ringWriteIndex);
    for (int c = 0; c < channels; ++c)
        ring[(std::size_t) c * n + index] = x[c] - dc[c];
    put (ringWriteIndex, index + 1 >= n ? 0u : index + 1);

    const auto countdown = get<std::uint32_t> (hopCountdown) - 1;
    put (hopCountdown, countdown);
    if (countdown == 0)
    {
        put (hopCountdown, get<std::uint32_t> (hopLength));
        if (channels == 1)
            analyseHopMono();
        else
            analyseHopStereo();
    }

    const float gain = get<float> (outputGain) + get<float> (outputGainStep);
    put (outputGain, gain);
    return gain;
}

float LiteralProcessor::processSample (float input)
{
    float y = sanitised (input);
    const float gain = feedAnalysis (&y, 1);
    runCascade (&y, 1);
    return get<std::uint8_t> (EngineState::outputMuted) != 0 ? 0.0f : y * gain;
}

std::pair<float, float> LiteralProcessor::processStereoSample (float left, float right)
{
    float y[2] = { left, right };
    for (auto& v : y)
        v = std::fabs (v) >= 1e-10f ? sanitised (v) : 0.0f;

    const float gain = feedAnalysis (y, 2);
    runCascade (y, 2);
    if (get<std::uint8_t> (EngineState::outputMuted) != 0)
        return { 0.0f, 0.0f };
    return { y[0] * gain, y[1] * gain };
}

void LiteralProcessor::processBlock (float* samples, int n)
{
    float* io[1] = { samples };
    processChannels (io, 1, n);
}

void LiteralProcessor::processStereoBlock (float* left, float* right, int n)
{
    float* io[2] = { left, right };
    processChannels (io, 2, n);
}

BellCascade::Bells LiteralProcessor::cascadeBells (int channels) const
{
    const auto bands = get<std::uint32_t> (EngineState::bandCount);
    const auto bell = bellSet();
    if (bands > 0 && ! bell.complete())
        throw std::runtime_error (channels == 1 ? "FUN_00522684 missing causal filter state" : "FUN_00524668 missing causal filter state");
    return { bell.m, bell.a1, bell.a2, bell.a3, bell.mStep, bell.a1Step, bell.a2Step, bell.a3Step, bell.state1, bell.state2, bands };
}

// The trackers and the hop stage run sample by sample (they only see the input); the samples
// wait for the cascade until a hop is due (its glide starts from the coefficients the earlier
// samples left) or the run is full, then pass the bells together.
void LiteralProcessor::processChannels (float* const* io, int channels, int n)
{
    constexpr int runLength = 256;
    float run[2][runLength];
    float gains[runLength];
    int start = 0, pending = 0;
    const auto passBells = [&]
    {
        if (pending == 0)
            return;
        float* y[2] = { run[0], run[1] };
        BellCascade::run (cascadeBells (channels), y, channels, pending);
        const bool muted = get<std::uint8_t> (EngineState::outputMuted) != 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < pending; ++i)
                io[c][start + i] = muted ? 0.0f : run[c][i] * gains[i];
        start += pending;
        pending = 0;
    };

    for (int i = 0; i < n; ++i)
    {
        if (pending == runLength || get<std::uint32_t> (EngineState::hopCountdown) == 1)
            passBells();
        float x[2];
        for (int c = 0; c < channels; ++c)
        {
            const float v = io[c][i];
            x[c] = channels == 1 || std::fabs (v) >= 1e-10f ? sanitised (v) : 0.0f;
        }
        gains[pending] = feedAnalysis (x, channels);
        for (int c = 0; c < channels; ++c)
            run[c][pending] = x[c];
        ++pending;
    }
    passBells();
}

// A silent window: mean trackers, increments and bell states start again from rest; the
// coefficients and the output gain keep their values.
void LiteralProcessor::silenceReset (bool stereo)
{
    using namespace EngineState;
    const auto bands = (std::size_t) get<std::uint32_t> (bandCount);
    put (dcLevelA, 0.0f);
    put (dcLevelB, 0.0f);
    put (outputGainStep, 0.0f);
    for (const auto offset : { bellMStep, bellA1Step, bellA2Step, bellA3Step })
        std::fill_n (slot<float> (offset), bands, 0.0f);
    for (const auto offset : { bellState1, bellState2 })
        std::fill_n (slot<float> (offset), 2 * bands, 0.0f);

    if (stereo)
    {
        float* state = inBlock<float> (combinerState, 128);
        std::uint32_t bits;
        std::memcpy (&bits, &state[18], sizeof (bits));
        if (bits == 0)
            state[19] = 0.0f;
    }
}

// One channel's ring, oldest sample first, into the transform input; returns the sum of the
// magnitudes.
float LiteralProcessor::unwrapRing (const float* ring, float* out, std::uint32_t n) const
{
    const auto start = get<std::uint32_t> (EngineState::ringWriteIndex);
    float sumAbs = 0.0f;
    for (std::uint32_t t = 0; t < n; ++t)
    {
        out[t] = ring[start + t < n ? start + t : start + t - n];
        sumAbs += std::fabs (out[t]);
    }
    return sumAbs;
}

void LiteralProcessor::analyseHopMono()
{
    using namespace EngineState;
    const float* ring = slot<float> (inputRing);
    float* in = slot<float> (fftInputA);
    if (! ring || ! in || ! slot<float> (spectrumA) || ! slot<float> (binMagnitudes) || ! slot<float> (featureBandDb)
        || ! slot<std::uint32_t> (featureBandStart) || ! slot<std::uint32_t> (featureBandWidth) || ! slot<float> (spectrum))
        throw std::runtime_error ("FUN_00522684 called before literal FFT/band setup");

    const auto n = get<std::uint32_t> (fftLength);
    const float sumAbs = unwrapRing (ring, in, n);
    if (! (sumAbs / (float) n > 3e-5f))
        silenceReset (false);

    fftwf_execute (static_cast<fftwf_plan> (get<void*> (planA)));
    measureAndNormalise (slot<float> (spectrumA), false);
    updateBandTargets();
}

void LiteralProcessor::analyseHopStereo()
{
    using namespace EngineState;
    const float* ring = slot<float> (inputRing);
    float* inA = slot<float> (fftInputA);
    float* inB = slot<float> (fftInputB);
    if (! ring || ! inA || ! inB || ! slot<float> (spectrumA) || ! slot<float> (spectrumB) || ! slot<float> (binMagnitudes)
        || ! slot<float> (featureBandDb) || ! slot<std::uint32_t> (featureBandStart) || ! slot<std::uint32_t> (featureBandWidth)
        || ! slot<float> (spectrum))
        throw std::runtime_error ("FUN_00524668 called before literal FFT/band setup");

    const auto n = get<std::uint32_t> (fftLength);
    const float sumAbs = unwrapRing (ring, inA, n) + unwrapRing (ring + n, inB, n);
    if (! (sumAbs * (0.5f / (float) n) > 3e-5f))
        silenceReset (true);

    fftwf_execute (static_cast<fftwf_plan> (get<void*> (planA)));
    fftwf_execute (static_cast<fftwf_plan> (get<void*> (planB)));
    combineChannels();
    float* combined = slot<float> (spectrum);
    measureAndNormalise (combined, true);
    updateBandTargets();
}

// Both channels' bins into one: a magnitude between their mean and the larger one, a phase
// that leans towards the left channel the more collinear the two bins are. The phases are
// mixed as directions (cosine, sine): the same as mixing sines and cosines of the angles.
void LiteralProcessor::combineChannels()
{
    using namespace EngineState;
    const auto k = get<std::uint32_t> (binCount);
    const float* a = slot<float> (spectrumA);
    const float* b = slot<float> (spectrumB);
    float* out = slot<float> (spectrum);
    for (std::uint32_t i = 0; i < k; ++i)
    {
        const float ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
        const float mA = binMagnitude (ar, ai);
        const float mB = binMagnitude (br, bi);
        const float sumMag = binMagnitude (ar + br, ai + bi);
        const float diffMag = binMagnitude (ar - br, ai - bi);
        const float r = std::fabs (1e-7f + diffMag - sumMag) / (sumMag + diffMag + 1e-7f);
        const float mean = (mA + mB) * 0.5f;
        const float j = mean + (std::fmax (mA, mB) - mean) * (std::fabs (mA - mB) + 1e-7f) / (mA + mB + 1e-7f);
        float cosA, sinA, cosB, sinB;
        unitVector (ar, ai, cosA, sinA);
        unitVector (br, bi, cosB, sinB);
        const float sMix = sinB * (1.0f - r) + sinA * r;
        const float cMix = cosB * (1.0f - r) + cosA * r;
        float cosine, sine;
        unitVector (ar + mB * cMix, ai + mB * sMix, cosine, sine);
        out[2 * i] = j * cosine;
        out[2 * i + 1] = j * sine;
    }
}

// Bin magnitudes, feature-band contrast, tracked level, normalisation and noise fill of one
// hop's spectrum (`source`, K complex bins) into `spectrum`.
void LiteralProcessor::measureAndNormalise (const float* source, bool stereo)
{
    using namespace EngineState;
    const auto k = get<std::uint32_t> (binCount);
    const auto n = get<std::uint32_t> (fftLength);
    const auto f = get<std::uint32_t> (featureBinCount);
    float* mags = slot<float> (binMagnitudes);
    float* bandDb = slot<float> (featureBandDb);
    const auto* starts = slot<std::uint32_t> (featureBandStart);
    const auto* widths = slot<std::uint32_t> (featureBandWidth);
    float* out = slot<float> (spectrum);

    float sumAll = 0.0f, sumF = 0.0f;
    float min1 = 3.4028235e38f, min2 = 3.4028235e38f;
    std::uint32_t argmin = 0;
    for (std::uint32_t i = 0; i < k; ++i)
    {
        const float mag = binMagnitude (source[2 * i], source[2 * i + 1]);
        sumAll += mag;
        if (i < f)
        {
            mags[i] = mag;
            sumF += mag;
            if (mag < min1)
            {
                argmin = i;
                min2 = min1;
                min1 = mag;
            }
            else
            {
                min2 = std::min (mag, min2);
            }
        }
    }

    const float meanF = sumF / (float) f;
    if (mags[argmin] < meanF * 0.0142857144f)
        mags[argmin] = min2;

    // Peak-to-valley ratio per feature band; both ends floored so that an empty band gives a
    // finite ratio.
    const auto bandsOfFeatures = get<std::uint32_t> (featureBandCount);
    const auto limit = get<std::uint32_t> (featureBinLimit);
    float sumDb = 0.0f;
    for (std::uint32_t b = 0; b < bandsOfFeatures; ++b)
    {
        float lo = 3.4028235e38f, hi = 0.0f;
        for (std::uint32_t l = starts[b]; l < starts[b] + widths[b]; ++l)
        {
            if (l < limit)
            {
                lo = std::fmin (lo, mags[l]);
                hi = std::max (mags[l], hi);
            }
            else
            {
                lo = std::min (lo, 0.0f);
            }
        }
        bandDb[b] = 20.0f * std::log10 (std::max (hi, 1e-30f) / std::max (lo, 1e-30f));
        sumDb += bandDb[b];
    }

    const float meanDb = sumDb / (float) bandsOfFeatures;
    float hiSum = 0.0f, loSum = 0.0f;
    int hiCount = 0, loCount = 0;
    for (std::uint32_t b = 0; b < bandsOfFeatures; ++b)
    {
        if (bandDb[b] < meanDb)
        {
            loSum += bandDb[b];
            ++loCount;
        }
        else
        {
            hiSum += bandDb[b];
            ++hiCount;
        }
    }
    const float hiMean = hiCount > 0 ? hiSum / (float) hiCount : 0.0f;
    const float loMean = loCount > 0 ? loSum / (float) loCount : 0.0f;
    const float threshold = (hiMean + loMean) * 0.5f;
    float vSum = 0.0f;
    int vCount = 0;
    for (std::uint32_t b = 0; b < bandsOfFeatures; ++b)
        if (bandDb[b] >= threshold)
        {
            vSum += bandDb[b];
            ++vCount;
        }
    const float v = vCount > 0 ? vSum / (float) vCount : 0.0f;

    const float target = meanF >= 1.1920929e-07f ? v : (stereo ? 48.0f : 47.2f);
    float level = get<float> (levelEstimate);
    level = level + (target - level) * 0.008f;
    put (levelEstimate, level);

    // Noise floor relative to the normalised level, from the tracked contrast.
    float floorDb;
    if (! (level > 45.0f))
        floorDb = -190.0f;
    else if (level >= 60.0f)
        floorDb = -36.0f;
    else
    {
        static const float x[4] = { 45.0f, 48.0f, 51.0f, 60.0f };
        static const float y[4] = { -190.0f, -60.0f, -40.0f, -36.0f };
        int s = 0;
        while (s < 2 && x[s + 1] <= level)
            ++s;
        floorDb = y[s] + (y[s + 1] - y[s]) * (level - x[s]) / (x[s + 1] - x[s]);
    }
    const float floorGain = std::pow (10.0f, floorDb * 0.05f);

    const float decayed = get<float> (normPeak) * get<float> (normDecay);
    const float candidate = 2.2222223f / (float) k * sumAll;
    const float c = candidate > decayed ? candidate : decayed;
    put (normPeak, c);
    const float d = (c > 1.1920929e-07f && c < 1.0f) ? 1.0f / c : 1.0f;

    const float s = floorGain * 0.5f * (float) n;
    auto state = get<std::uint32_t> (noiseState);
    const float* noise = inBlock<float> (noiseTable, 128);
    for (std::uint32_t i = 0; i < k; ++i)
    {
        float re = d * source[2 * i];
        float im = d * source[2 * i + 1];
        if (i < f && d * mags[i] < s)
        {
            const auto idx = xorshift (state) & 63u;
            re += noise[2 * idx] * s;
            im += noise[2 * idx + 1] * s;
        }
        out[2 * i] = re;
        out[2 * i + 1] = im;
    }
    put (noiseState, state);
}

void LiteralProcessor::buildStrengthCurve (double percent)
{
    using namespace EngineState;
    if (! (percent >= 0.0) || percent > 100.0)
        return;

    float* curve = inBlock<float> (strengthCurve, curvePoints + 1);
    float blend = 0.0f;
    if (percent < 95.0)
    {
        for (int i = 0; i < curvePoints; ++i)
            curve[i] = (float) ((double) i / 1023.0);
        if (percent < 66.6)
            blend = (float) (1.0 - std::min (std::max (percent * 0.015015015015015017, 0.0), 1.0));
    }
    else
    {
        const double p = percent - 95.0;
        for (int i = 0; i < curvePoints; ++i)
        {
            const double u = (double) i / 1023.0;
            const double e = std::pow (u, 1.1 + p * 0.019999999999999976);
            const double d = std::pow (u, 2.0 - p * 0.010000000000000009);
            const double c = (e - d) * (u - 1.0) + e;
            curve[i] = u >= (double) (float) c ? (float) c : (float) u;
        }
    }
    curve[curvePoints] = 1.0f;
    put (strengthBlend, blend);
    put (strengthCurveStep, 0.0009775171f);
}
