// Sample-rate configuration of the clean engine: analysis geometry, feature bands, the
// high-frequency extension bands, the bell cascade and the inverse of its response matrix.

#include "LiteralProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
constexpr double pi = 3.141592653589793;

// Neighbouring bells overlap several times over, so the response matrix is ill-conditioned:
// solved exactly, a narrow request (one band at -30 dB) asks for +-60 dB bells and realises a
// boost of some 30 dB around the cut. Tikhonov regularisation of 3 % of the mean diagonal of
// R R^T keeps every realised response at or below what was asked, while smooth shapes are
// still met within a few tenths of a decibel at the band centres.
constexpr double responseRegularisation = 0.03;

template <typename T>
T readTable (const std::vector<std::uint8_t>& table, std::size_t index)
{
    T value;
    std::memcpy (&value, table.data() + index * sizeof (T), sizeof (T));
    return value;
}
} // namespace

void LiteralProcessor::configureSampleRate (double sampleRate)
{
    using namespace EngineState;

    put<std::uint8_t> (outputMuted, get<float> (outputMuteValue) >= 0.5f ? 1 : 0);

    const float w = (float) std::min (sampleRate, 256000.0);
    put (workingRate, w);

    // Feature bands: fifteen windows of 65 bins over bins 0..512 (the last one overlaps).
    put<std::uint32_t> (featureBinCount, featureBins);
    put<std::uint32_t> (featureBinLimit, featureBins);
    put<std::uint32_t> (featureBandCount, 15);
    put (featureBandDb, allocateBlock (60));
    auto* starts = static_cast<std::uint32_t*> (allocateBlock (60));
    put<void*> (featureBandStart, starts);
    auto* widths = static_cast<std::uint32_t*> (allocateBlock (60));
    put<void*> (featureBandWidth, widths);
    for (std::uint32_t b = 0; b < 15; ++b)
    {
        starts[b] = b < 14 ? 33 * b : 448;
        widths[b] = 65;
    }

    // Geometry: a hop of about 4 ms, a transform of eight hops.
    auto blockLength = (std::uint32_t) (w * 0.032f);
    if (blockLength % 2 != 0)
        ++blockLength;
    const auto hop = (std::uint32_t) ((double) blockLength * 0.125);
    if (hop < 128)
        throw std::runtime_error ("The clean engine needs a sample rate of at least 31968.75 Hz");
    const std::uint32_t n = 8 * hop;
    put (fftLength, n);
    put (hopLength, hop);
    put (networkInputScale, 32000.0f / w);
    put (binCount, 4 * hop + 1);
    const std::int64_t spare = 4 * (std::int64_t) hop - 512;
    const auto hfBins = (std::uint32_t) (spare >= 0 && spare <= 255 ? spare : 256);
    put (hfBinCount, hfBins);

    // Extension bands continue the base bands from 15.6 kHz to min(W/2, 24 kHz).
    const double fmax = std::min ((double) w * 0.5, 24000.0);
    const float e = 1.0f / ((float) fmax - 15622.52f);
    std::vector<double> points;
    for (double y = 15622.5192555212; y < fmax;)
    {
        const float s = ((float) (y + 368.6130341704993) * 2.0f - 31245.04f) * e + 1.0f;
        y = y + (double) s * 368.6130341704993;
        if (! (y <= fmax) || points.size() > 64)
            break;
        points.push_back (y);
    }
    const auto extensionCount = (std::uint32_t) (points.empty() ? 0 : points.size() - 1);
    const std::uint32_t bands = baseBands + extensionCount;
    put (extensionBandCount, extensionCount);
    put (EngineState::bandCount, bands);

    const std::size_t ext = std::max<std::size_t> (extensionCount, 1);
    put (hfActivity, allocateZeroedBlock (hfBins + 1, sizeof (float)));
    put (hfActivitySmoothed, allocateBlock ((hfBins + 1) * sizeof (float)));
    auto* frequencies = static_cast<float*> (allocateBlock (bands * sizeof (float)));
    put<void*> (bandFrequencies, frequencies);
    auto* q = static_cast<double*> (allocateBlock (bands * sizeof (double)));
    put<void*> (bellQ, q);
    auto* fraction = static_cast<float*> (allocateZeroedBlock (ext, sizeof (float)));
    put<void*> (extensionFraction, fraction);
    auto* index = static_cast<std::int32_t*> (allocateZeroedBlock (ext, sizeof (std::int32_t)));
    put<void*> (extensionIndex, index);
    put (extensionValues, allocateZeroedBlock (ext, sizeof (float)));
    // Zeroed: the first hop reads the extension entries before it writes them.
    put (bandValues, allocateZeroedBlock (bands, sizeof (float)));
    auto* inverse = static_cast<float*> (allocateZeroedBlock ((std::size_t) bands * bands, sizeof (float)));
    put<void*> (responseInverse, inverse);
    auto* g = static_cast<float*> (allocateBlock (bands * sizeof (float)));
    put<void*> (bellG, g);
    put (bellM, allocateZeroedBlock (bands, sizeof (float)));
    put (bellA1, allocateBlock (bands * sizeof (float)));
    put (bellA2, allocateBlock (bands * sizeof (float)));
    put (bellA3, allocateBlock (bands * sizeof (float)));
    put (bellState1, allocateZeroedBlock (2 * (std::size_t) bands, sizeof (float)));
    put (bellState2, allocateZeroedBlock (2 * (std::size_t) bands, sizeof (float)));
    auto* rampRate = static_cast<float*> (allocateBlock (bands * sizeof (float)));
    put<void*> (bellRampRate, rampRate);
    for (const auto offset : { bellMStep, bellA1Step, bellA2Step, bellA3Step })
        put (offset, allocateZeroedBlock (bands, sizeof (float)));
    for (const auto offset : { bandGains, bandGainsDb, bellGainsDb })
        put (offset, allocateZeroedBlock (bands, sizeof (float)));

    // Centre frequencies: the 128 base bands of the tables, then the extension points.
    std::vector<double> centre (bands);
    for (std::size_t j = 0; j < (std::size_t) baseBands; ++j)
    {
        centre[j] = readTable<double> (resources[frequencyBaseDoublesTable], j);
        frequencies[j] = readTable<float> (resources[frequencyBaseFloatsTable], j);
        q[j] = readTable<double> (resources[qBaseDoublesTable], j);
    }
    for (std::uint32_t k = 0; k < extensionCount; ++k)
    {
        centre[baseBands + k] = points[k];
        frequencies[baseBands + k] = (float) points[k];
    }

    // Q: from the first base band above 5 kHz on, Q = 6 + 0.01 j W / 32000; the extension
    // bands start one above the last base band and fall towards it.
    const double r = (double) get<float> (networkInputScale);
    for (int j = 0; j < baseBands; ++j)
    {
        if (centre[(std::size_t) j] > 5000.0)
        {
            for (int jj = j; jj < baseBands; ++jj)
                q[jj] = 6.0 + jj * (0.01 / r);
            break;
        }
    }
    for (std::uint32_t k = 0; k < extensionCount; ++k)
        q[baseBands + k] = q[baseBands - 1] - (double) ((float) k * (1.0f / (float) extensionCount) - 1.0f);

    // Response matrix at min(W, 48 kHz) (above 48 kHz the bells run at W while the matrix is
    // evaluated as at 48 kHz), and its regularised least-squares inverse.
    std::vector<double> testGain (bands);
    const double pattern[2] = { readTable<double> (resources[pattern16Table], 0), readTable<double> (resources[pattern16Table], 1) };
    for (std::size_t j = 0; j < bands; ++j)
        testGain[j] = pattern[j % 2];
    const std::vector<double> qs (q, q + bands);
    const auto response = computeResponseMatrix (2.0 * fmax, centre, centre, qs, testGain);
    if (! computePseudoInverse (response, bands, bands, inverse, responseRegularisation))
        configurationWarning = "clean engine: the band response matrix could not be inverted at "
                               + std::to_string ((int) w) + " Hz; its bells stay flat";

    // Interpolation of the smoothed high-frequency activity at each extension band.
    if (extensionCount > 0)
    {
        std::vector<float> hfFrequency (hfBins + 1);
        for (std::uint32_t d = 0; d <= hfBins; ++d)
            hfFrequency[d] = (float) ((double) (512 + d) * (double) w / (double) n);
        hfFrequency[hfBins] -= 100.0f;
        for (std::uint32_t k = 0; k < extensionCount; ++k)
        {
            const float f = (float) centre[baseBands + k];
            if (! (f > hfFrequency[0]))
            {
                index[k] = -1;
                fraction[k] = 0.0f;
            }
            else if (f >= hfFrequency[hfBins])
            {
                index[k] = -2;
                fraction[k] = 0.0f;
            }
            else
            {
                const auto d = (std::size_t) (std::upper_bound (hfFrequency.begin(), hfFrequency.end(), f) - hfFrequency.begin());
                index[k] = (std::int32_t) d;
                fraction[k] = (f - hfFrequency[d - 1]) / (hfFrequency[d] - hfFrequency[d - 1]);
            }
        }
    }

    // Bells, all flat until the first hop sets targets.
    for (std::uint32_t j = 0; j < bands; ++j)
    {
        const double x = centre[j] / (double) w;
        g[j] = (float) (x < 0.5 ? std::tan (pi * x) : std::tan (pi / 2));
        setFlatBell ((int) j);
        // Per-hop glide fraction 0.1 Q, at most 1: a larger one would overshoot the target.
        rampRate[j] = (float) (std::min (q[j] * 0.1, 1.0) / hop);
    }

    put (bandGainFloor, 0.031622775f);
    put (outputGain, 1.0f);
    put (outputGainRate, 0.8f * (1.0f / (float) hop));
    put (normDecay, (float) std::exp (-1.4285714285714286 / ((double) w / hop)));
    put (normPeak, 0.0f);

    float dc = 1.0f;
    if (w >= 100.0f)
    {
        const double c1 = std::cos (314.15926535897933 / w);
        const double c2 = std::cos (157.07963267948966 / w);
        dc = (float) (c1 - 1.0 + 2.0 * std::sqrt ((c2 * c2 - 1.0) * (c2 * c2 - 2.0)));
    }
    put (dcCoefficient, dc);
    put (dcLevelA, 0.0f);
    put (dcLevelB, 0.0f);
    put (hopCountdown, hop);
}

// m = 0 and the coefficients of the bell's own centre and Q: the bell passes the signal.
void LiteralProcessor::setFlatBell (int band)
{
    using namespace EngineState;
    const auto j = (std::size_t) band;
    const float g = slot<float> (bellG)[j];
    const double q = slot<double> (bellQ)[j];
    slot<float> (bellM)[j] = 0.0f;
    auto* a1 = slot<float> (bellA1);
    auto* a2 = slot<float> (bellA2);
    auto* a3 = slot<float> (bellA3);
    a1[j] = (float) (1.0 / (1.0 + (double) g * ((double) g + 1.0 / q)));
    a2[j] = a1[j] * g;
    a3[j] = a2[j] * g;
}

std::vector<double> LiteralProcessor::computeResponseMatrix (double rate, const std::vector<double>& testFrequencies,
                                                             const std::vector<double>& frequencies, const std::vector<double>& q,
                                                             const std::vector<double>& gains)
{
    const std::size_t t = testFrequencies.size();
    const std::size_t m = frequencies.size();
    constexpr double epsilon = 2.220446049250313e-16;
    std::vector<double> phi (t);
    for (std::size_t i = 0; i < t; ++i)
    {
        const double s = std::sin (pi * testFrequencies[i] / rate);
        phi[i] = 4.0 * s * s;
    }

    std::vector<double> result (t * m);
    for (std::size_t j = 0; j < m; ++j)
    {
        // Peaking EQ of the audio-EQ cookbook, normalised to a0 = 1.
        const double a = std::pow (10.0, 0.025 * gains[j]);
        const double w = 2.0 * pi * frequencies[j] / rate;
        const double alpha = (0.5 / q[j]) * std::sin (w);
        const double inv = 1.0 / (1.0 + alpha / a);
        const double b0 = (1.0 + alpha * a) * inv;
        const double b1 = -2.0 * std::cos (w) * inv;
        const double b2 = (1.0 - alpha * a) * inv;
        const double a1 = b1;
        const double a2 = (1.0 - alpha / a) * inv;
        for (std::size_t i = 0; i < t; ++i)
        {
            const double p = phi[i];
            const double num = (b0 + b1 + b2) * (b0 + b1 + b2) + p * (-4.0 * b0 * b2 - b1 * (b0 + b2)) + p * p * b0 * b2;
            const double den = (1.0 + a1 + a2) * (1.0 + a1 + a2) - p * ((4.0 - p) * a2 + a1 * (1.0 + a2));
            result[i * m + j] = (std::log10 (std::max (num, epsilon)) - std::log10 (std::max (den, epsilon))) * (10.0 / gains[j]);
        }
    }
    return result;
}

bool LiteralProcessor::computePseudoInverse (const std::vector<double>& a, std::size_t m, std::size_t n, float* out,
                                             double regularisation)
{
    std::fill (out, out + m * n, 0.0f);
    if (m == 0 || n == 0)
        return true;

    const bool tall = n < m;
    const std::size_t s = tall ? n : m;
    std::vector<double> gram (s * s, 0.0);
    for (std::size_t r = 0; r < s; ++r)
        for (std::size_t c = 0; c < s; ++c)
        {
            double sum = 0.0;
            if (tall)
                for (std::size_t k = 0; k < m; ++k)
                    sum += a[k * n + r] * a[k * n + c];
            else
                for (std::size_t k = 0; k < n; ++k)
                    sum += a[r * n + k] * a[c * n + k];
            gram[r * s + c] = sum;
        }

    double trace = 0.0;
    for (std::size_t i = 0; i < s; ++i)
        trace += gram[i * s + i];
    const double lambda = std::max (std::fabs (trace) / (double) s * regularisation, 1e-12);
    for (std::size_t i = 0; i < s; ++i)
        gram[i * s + i] += lambda;

    if (! invertMatrix (gram, s))
        return false;

    // out (n rows, m columns) = G^-1 A^T (tall) or A^T G^-1.
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t r = 0; r < m; ++r)
        {
            double sum = 0.0;
            if (tall)
                for (std::size_t k = 0; k < n; ++k)
                    sum += gram[c * s + k] * a[r * n + k];
            else
                for (std::size_t k = 0; k < m; ++k)
                    sum += a[k * n + c] * gram[k * s + r];
            out[c * m + r] = (float) sum;
        }
    return true;
}

bool LiteralProcessor::invertMatrix (std::vector<double>& matrix, std::size_t size)
{
    const std::size_t s = size;
    std::vector<double> identity (s * s, 0.0);
    for (std::size_t i = 0; i < s; ++i)
        identity[i * s + i] = 1.0;

    for (std::size_t k = 0; k < s; ++k)
    {
        std::size_t pivot = k;
        double best = std::fabs (matrix[k * s + k]);
        for (std::size_t p = k + 1; p < s; ++p)
        {
            const double v = std::fabs (matrix[p * s + k]);
            if (v > best || (std::isnan (best) && ! std::isnan (v)))
            {
                best = v;
                pivot = p;
            }
        }
        if (! (best > 1e-18))
            return false;

        if (pivot != k)
            for (std::size_t c = 0; c < s; ++c)
            {
                std::swap (matrix[k * s + c], matrix[pivot * s + c]);
                std::swap (identity[k * s + c], identity[pivot * s + c]);
            }

        const double diagonal = matrix[k * s + k];
        for (std::size_t c = 0; c < s; ++c)
        {
            matrix[k * s + c] /= diagonal;
            identity[k * s + c] /= diagonal;
        }

        for (std::size_t i = 0; i < s; ++i)
        {
            const double factor = matrix[i * s + k];
            if (i == k || factor == 0.0 || std::isnan (factor))
                continue;
            for (std::size_t c = 0; c < s; ++c)
            {
                matrix[i * s + c] -= factor * matrix[k * s + c];
                identity[i * s + c] -= factor * identity[k * s + c];
            }
        }
    }
    matrix.swap (identity);
    return true;
}
