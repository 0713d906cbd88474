#pragma once

#include "RuntimeLayout.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Byte offsets of the fields of the clean engine's state block. A "slot" holds the pointer to
// a heap block recorded in the engine's block registry (null while the block is not set up).
namespace EngineState
{
constexpr std::size_t blockSize = 54272;

constexpr std::size_t fftLength = 488;            // uint32 N = 8 x hop
constexpr std::size_t hopLength = 492;            // uint32
constexpr std::size_t featureBinCount = 496;      // uint32, 513
constexpr std::size_t binCount = 500;             // uint32 K = 4 x hop + 1
constexpr std::size_t hopCountdown = 504;         // uint32
constexpr std::size_t spectrumA = 512;            // slot: complex float x K (FFTW)
constexpr std::size_t spectrumB = 520;            // slot: complex float x K (FFTW)
constexpr std::size_t planA = 528;                // FFT plan
constexpr std::size_t planB = 536;                // FFT plan
constexpr std::size_t hfActivity = 544;           // slot: float x (n + 1), zeroed
constexpr std::size_t hfActivitySmoothed = 552;   // slot: float x (n + 1)
constexpr std::size_t spectrum = 560;             // slot: complex float x K
constexpr std::size_t bandFrequencies = 568;      // slot: float x B
constexpr std::size_t ringWriteIndex = 576;       // uint32
constexpr std::size_t inputRing = 584;            // slot: float x 2N, zeroed
constexpr std::size_t fftInputA = 592;            // slot: float x N (FFTW)
constexpr std::size_t fftInputB = 600;            // slot: float x N (FFTW)
constexpr std::size_t bellG = 608;                // slot: float x B
constexpr std::size_t responseInverse = 616;      // slot: float x B x B, zeroed
constexpr std::size_t bellM = 624;                // slot: float x B, zeroed
constexpr std::size_t bellA1 = 632;
constexpr std::size_t bellA2 = 640;
constexpr std::size_t bellA3 = 648;
constexpr std::size_t bellMStep = 656;            // slots: float x B each, zeroed
constexpr std::size_t bellA1Step = 664;
constexpr std::size_t bellA2Step = 672;
constexpr std::size_t bellA3Step = 680;
constexpr std::size_t bellState1 = 688;           // slot: float x 2B, zeroed
constexpr std::size_t bellState2 = 696;           // slot: float x 2B, zeroed
constexpr std::size_t bandGains = 704;
constexpr std::size_t bandGainsDb = 712;
constexpr std::size_t bellGainsDb = 720;
constexpr std::size_t dcLevelA = 728;             // float
constexpr std::size_t dcLevelB = 732;             // float
constexpr std::size_t bellRampRate = 736;         // slot: float x B
constexpr std::size_t normDecay = 744;            // float
constexpr std::size_t normPeak = 748;             // float
constexpr std::size_t bandCount = 752;            // uint32 B = 128 + E
constexpr std::size_t outputGainStep = 756;       // float
constexpr std::size_t dcCoefficient = 760;        // float
constexpr std::size_t outputGainRate = 764;       // float
constexpr std::size_t workingRate = 768;          // float W
constexpr std::size_t runtime0 = 776;             // NetworkRuntime
constexpr std::size_t runtime1 = 20184;           // NetworkRuntime
constexpr std::size_t runtimeRecordSize = 19408;
constexpr std::size_t combinerState = 39592;      // float x 128
constexpr std::size_t combinerInputGates = 40104; // slot: float x 6a (one block)
constexpr std::size_t combinerRecurrentGates = 40112; // pointer 3a floats into that block
constexpr std::size_t spectralPlanes = 40120;     // slot: float x 1028
constexpr std::size_t runtimeOutputs = 40128;     // slot: float x a
constexpr std::size_t runtimeOutputCount = 40136; // uint32 a
constexpr std::size_t activeData = 40144;         // pointer into the "active" copy
constexpr std::size_t combinerHalfWeights = 40152; // slot: uint16 x (384 x 256 + 384 x 128): W_ih, W_hh as 16-bit floats, or null
constexpr std::size_t networkInput = 40920;       // float x 1026
constexpr std::size_t bandValues = 47080;         // slot: float x B
constexpr std::size_t extensionValues = 48120;    // slot: float x max(E, 1)
constexpr std::size_t extensionFraction = 48128;  // slot: float x max(E, 1)
constexpr std::size_t extensionBandCount = 48136; // uint32 E
constexpr std::size_t networkInputScale = 48140;  // float 32000 / W
constexpr std::size_t strengthBlend = 48144;      // float
constexpr std::size_t bandGainFloor = 48148;      // float
constexpr std::size_t outputGain = 48152;         // float
constexpr std::size_t hfBinCount = 48156;         // uint32 n
constexpr std::size_t extensionIndex = 48160;     // slot: int32 x max(E, 1)
constexpr std::size_t bellQ = 48176;              // slot: double x B
constexpr std::size_t strengthCurveStep = 48192;  // float 1/1023
constexpr std::size_t strengthCurve = 48196;      // float x 1024 + guard 1.0
constexpr std::size_t outputMuted = 52320;        // byte
constexpr std::size_t noiseState = 52324;         // uint32
constexpr std::size_t noiseTable = 52328;         // 64 x complex float
constexpr std::size_t binMagnitudes = 52840;      // slot: float x 513
constexpr std::size_t levelEstimate = 52848;      // float, dB
constexpr std::size_t featureBandDb = 52856;      // slot: float x 15
constexpr std::size_t featureBinLimit = 52864;    // uint32 513
constexpr std::size_t featureBandCount = 52880;   // uint32 15
constexpr std::size_t featureBandStart = 52888;   // slot: uint32 x 15
constexpr std::size_t featureBandWidth = 52896;   // slot: uint32 x 15
constexpr std::size_t outputMuteValue = 53004;    // float

constexpr int baseBands = 128;
constexpr int featureBins = 513;
constexpr int curvePoints = 1024;
constexpr int networkInputs = 1026;
} // namespace EngineState

inline float binMagnitude (float re, float im) noexcept
{
    return std::sqrt (re * re + im * im);
}

// One convolution along frequency (kernel 3). `weights` is channelsOut x 3 channelsIn,
// column 3 i + t for input channel i at tap t.
struct ConvDescriptor
{
    std::int32_t channelsIn, channelsOut, lengthIn, stride, lengthOut;
    const float* weights;
    const float* bias;
    const float* negativeScale;
    const float* offset;
    const float* positiveScale;
    const std::uint16_t* halfWeights; // `weights` as 16-bit floats, or null
};

struct DelayStage
{
    const float* taps; // 6 per channel: delayed left, centre, right, current left, centre, right
    const float* bias;
    const float* negativeScale;
    const float* offset;
    const float* positiveScale;
};

// A layer whose five delay stages look back 1, 2, 4, 8 and 16 hops.
struct StreamingLayer
{
    std::int32_t length, channels;
    float* history; // 36 x channels x length floats, zeroed: the input of each stage at the last d + 1 hops
    DelayStage stage[RuntimeLayout::stageCount];
};

struct GruLayer
{
    float* hidden; // c7 floats
    float* gates;  // 6 c7 floats: input-side sums, then recurrent-side sums
    const float* wIh;
    const float* wHh;
    const float* bIh;
    const float* bHh;
    const std::uint16_t* wIhHalf; // W_ih and W_hh as 16-bit floats, or null
    const std::uint16_t* wHhHalf;
};

// One runtime, kept inside the state block at its base offset. Plain data: a zero-filled
// record is a runtime that is not set up.
struct NetworkRuntime
{
    bool singleGru;
    std::int32_t widths[8];
    std::int32_t lengths[8];
    const std::uint8_t* resource;
    std::uint64_t resourceSize;
    const float* keySlot[RuntimeLayout::keyCount];
    ConvDescriptor input;
    ConvDescriptor conv[RuntimeLayout::layerCount]; // conv[5] is the block transform
    ConvDescriptor finalConv;
    StreamingLayer layer[RuntimeLayout::layerCount];
    GruLayer gru[2];
    std::int32_t ringIndex[RuntimeLayout::stageCount];
    float* workA;
    float* workB;
    std::uint16_t* halfWeights; // one block: the 16-bit copies of the matrices above, or null
    std::uint32_t workASize, workBSize;
    // The last delay stage's output in a channel pass, kept here so that no hop allocates (the
    // first layer's rows are the longest).
    float lastStageRow[RuntimeLayout::lengths[0]];
};

static_assert (std::is_trivially_copyable<NetworkRuntime>::value, "runtime records live in the byte arena");
static_assert (sizeof (NetworkRuntime) <= EngineState::runtimeRecordSize, "runtime record too large");
