#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A processed output kept as a reference file: the RMS of every segment of the whole run and
// the last samples of each channel. The file holds, little-endian: four magic bytes, uint32
// channels, segments, tail length, then float32 segment RMS (channel by channel), then the
// tail samples (channel by channel).
struct StoredOutput
{
    std::uint32_t channels = 0, segments = 0, tailLength = 0;
    std::vector<float> segmentRms; // channel by channel
    std::vector<float> tail;       // channel by channel

    static StoredOutput of (const std::vector<std::vector<float>>& output, int segmentLength, int tailLength)
    {
        StoredOutput r;
        r.channels = (std::uint32_t) output.size();
        r.segments = (std::uint32_t) (output[0].size() / (std::size_t) segmentLength);
        r.tailLength = (std::uint32_t) tailLength;
        for (const auto& channel : output)
        {
            for (std::uint32_t s = 0; s < r.segments; ++s)
            {
                double sum = 0.0;
                for (std::size_t i = s * (std::size_t) segmentLength; i < (s + 1) * (std::size_t) segmentLength; ++i)
                    sum += (double) channel[i] * channel[i];
                r.segmentRms.push_back ((float) std::sqrt (sum / segmentLength));
            }
            r.tail.insert (r.tail.end(), channel.end() - tailLength, channel.end());
        }
        return r;
    }

    bool write (const std::string& path, const char (&magic)[5]) const
    {
        std::vector<std::uint32_t> words { channels, segments, tailLength };
        for (const auto* values : { &segmentRms, &tail })
            for (float v : *values)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &v, 4);
                words.push_back (bits);
            }
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out.write (magic, 4);
        for (auto w : words)
        {
            const char b[4] = { (char) (w & 0xff), (char) ((w >> 8) & 0xff), (char) ((w >> 16) & 0xff), (char) (w >> 24) };
            out.write (b, 4);
        }
        return out.good();
    }

    // How the tail of channel c differs from the same channel's tail of `reference`.
    struct TailDifference
    {
        double signal = 0.0;  // energy of the reference tail
        double worst = 0.0;   // largest sample difference
        std::uint32_t worstAt = 0;
        double errorDb = 0.0; // difference energy over signal energy
    };

    TailDifference tailDifference (const StoredOutput& reference, std::uint32_t c) const
    {
        TailDifference t;
        double error = 0.0;
        for (std::size_t i = c * (std::size_t) tailLength; i < (c + 1) * (std::size_t) tailLength; ++i)
        {
            const double a = reference.tail[i];
            const double d = (double) tail[i] - a;
            t.signal += a * a;
            error += d * d;
            if (! (std::abs (d) <= t.worst))
            {
                t.worst = std::abs (d);
                t.worstAt = (std::uint32_t) (i - c * (std::size_t) tailLength);
            }
        }
        t.errorDb = 10.0 * std::log10 (std::max (error, 1e-30) / std::max (t.signal, 1e-30));
        return t;
    }

    // The segments of channel c whose RMS differs from the reference's by more than `relative`
    // of the larger of the two, where either is above `floor`.
    std::vector<std::uint32_t> segmentsApart (const StoredOutput& reference, std::uint32_t c, float relative, float floor) const
    {
        std::vector<std::uint32_t> apart;
        for (std::uint32_t s = 0; s < segments; ++s)
        {
            const float a = reference.segmentRms[c * segments + s];
            const float b = segmentRms[c * segments + s];
            if ((a > floor || b > floor) && ! (std::abs (b - a) <= relative * std::max (a, b)))
                apart.push_back (s);
        }
        return apart;
    }

    // False for a missing file, another magic, another tail length or a size that does not fit.
    bool read (const std::string& path, const char (&magic)[5], std::uint32_t expectedTailLength)
    {
        std::ifstream in (path, std::ios::binary);
        const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        const auto word = [&bytes] (std::size_t i)
        {
            const unsigned char* p = &bytes[4 + 4 * i];
            return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
        };
        if (bytes.size() < 16 || std::memcmp (bytes.data(), magic, 4) != 0 || word (2) != expectedTailLength)
            return false;
        channels = word (0);
        segments = word (1);
        tailLength = expectedTailLength;
        const std::size_t rmsCount = (std::size_t) channels * segments, tailCount = (std::size_t) channels * tailLength;
        if (channels < 1 || channels > 8 || bytes.size() != 16 + 4 * (rmsCount + tailCount))
            return false;
        segmentRms.clear();
        tail.clear();
        for (std::size_t i = 0; i < rmsCount + tailCount; ++i)
        {
            const std::uint32_t bits = word (3 + i);
            float v;
            std::memcpy (&v, &bits, 4);
            (i < rmsCount ? segmentRms : tail).push_back (v);
        }
        return true;
    }
};
