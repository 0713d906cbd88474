#pragma once

#include "dsp/stft/FrameFeatures.h"
#include "dsp/stft/BinGeometry.h"

#include <vector>

// The Studio geometry at 48 kHz (1024-point transform, its 22 feature bands) and the per-frame
// power of a test spectrum, as the Studio hop hands them to the analyses.
inline const int studioFeatureEdges1024[23] = { 0, 2, 4, 7, 9, 11, 14, 18, 22, 26, 31, 38, 46, 56, 68, 82, 98, 118, 143, 173, 210, 255, 513 };

inline const BinGeometry& geometry1024()
{
    static const BinGeometry g = [] {
        BinGeometry built;
        built.build (1024, 48000.0f, studioFeatureEdges1024);
        return built;
    }();
    return g;
}

inline spectral::FramePower powerOf (const std::vector<float>& spectrum, int numBins = 513)
{
    spectral::FramePower p;
    p.compute (spectrum.data(), numBins);
    return p;
}
