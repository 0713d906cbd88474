#pragma once

#include "BellCascade.h"
#include "EngineState.h"
#include "LargePageArena.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// One table handed to the clean engine: a pointer to its bytes and their count.
struct LiteralResource
{
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// The eight tables of the clean engine, in the order runtime0, runtime1, active,
// frequencyBaseDoubles, qBaseDoubles, frequencyBaseFloats, pattern16, activationLut.
struct LiteralResourceSet
{
    LiteralResource resources[8];
};

// The zero-latency clean engine: a sample-by-sample spectral dynamic equaliser. Every hop an
// FFT of the recent input feeds two small networks that decide a gain per band; the audio
// only passes through a cascade of gliding bell filters and an output gain.
//
// All numeric state lives in one byte arena (the state block, EngineState offsets) with
// range-checked access; variable-sized arrays are heap blocks whose pointers sit in slots of
// the arena and which a block registry frees together. Everything is allocated in `init`;
// the per-sample calls allocate nothing, lock nothing and never throw once prepared.
//
// The implementation is split by subject: LiteralProcessor.cpp (object, arena, lifecycle),
// SampleRateConfiguration.cpp, SamplePath.cpp, BandTargets.cpp, NeuralRuntimes.cpp and
// RuntimeSetup.cpp; the numeric kernels are EngineKernels.cpp and BellCascade.cpp.
class LiteralProcessor
{
public:
    enum ResourceIndex { runtime0Table, runtime1Table, activeTable, frequencyBaseDoublesTable, qBaseDoublesTable,
                         frequencyBaseFloatsTable, pattern16Table, activationLutTable, resourceCount };

    // Lowest working rate with at least 513 bins per transform (a hop of 128 samples).
    static constexpr double minimumSampleRate = 31968.75;

    LiteralProcessor();
    ~LiteralProcessor();
    LiteralProcessor (const LiteralProcessor&) = delete;
    LiteralProcessor& operator= (const LiteralProcessor&) = delete;

    // Checks all eight tables first and only then replaces the copies (an engine that was
    // prepared is released first). Throws std::runtime_error naming the first bad table.
    void loadResources (const LiteralResourceSet& set);
    void init (double sampleRate);
    void release() noexcept;
    void setOutputMute (float value);
    void setStrength (float percent);
    float processSample (float x);
    std::pair<float, float> processStereoSample (float left, float right);
    // n samples in place, exactly as n calls of processSample or processStereoSample; the bell
    // cascade runs over the samples between hops at once, which is several times faster.
    void processBlock (float* samples, int n);
    void processStereoBlock (float* left, float* right, int n);

    bool resourcesAreLoaded() const noexcept { return resourcesLoaded; }

    // The matrices of the networks' products (both runtimes' GRU layers, block transforms and
    // final convolutions, and the combiner) are stored as 16-bit floats from the next `init` on:
    // half the memory to read each hop, while the arithmetic stays float32. A matrix with a value
    // beyond the 16-bit range keeps float32. With false every matrix stays float32, as the tables
    // hold it (for comparisons). On by default.
    void useHalfWeights (bool half) noexcept { halfWeightsWanted = half; }
    // For measurements outside the program: while set, every hop takes these 128 band values
    // instead of the networks' (the caller keeps them alive and may change them between
    // blocks); nullptr gives the hops back to the networks.
    void overrideBandValues (const float* values) noexcept { bandValueOverride = values; }

    // Starts a prepared engine again from a clean state without allocating (for a switch-on
    // after the engine was not called for a while): the analysis ring and the trackers empty,
    // the networks and the combiner reset, the bells flat and still, the output gain at 1.
    // Does nothing on an engine that is not prepared.
    void restart();

    // A problem of the last `init` that leaves the engine off (a sample rate it refuses) or
    // working but flat (a response matrix that could not be inverted), or of a hop (an
    // unsupported matrix call); empty when none. Each problem is reported once: the call
    // clears it.
    std::string takeWarning();

    // Checked access to the state block.
    std::uint8_t readU8 (std::size_t offset) const;
    std::uint32_t readU32 (std::size_t offset) const;
    float readF32 (std::size_t offset) const;
    void* readPointer (std::size_t offset) const;
    void writeU32 (std::size_t offset, std::uint32_t value);
    std::size_t registeredBlockCount() const noexcept { return blockRegistry.size(); }
    std::size_t largePageBytes() const noexcept { return largeBlocks.reservedBytes(); }

    // One pass of both runtimes and the combiner on 1026 network inputs; writes 128 values.
    void runNetworks (const float* input, float* output);
    void buildStrengthCurve (double percent);

    // Numeric kernels (single precision). Only row-major (101) without transposition (111) is
    // handled; any other code returns false and leaves the output unchanged.
    static bool matrixMultiply (int order, int transA, int transB, int m, int n, int k, float alpha, const float* a, int lda,
                                const float* b, int ldb, float beta, float* c, int ldc);
    static bool matrixVectorMultiply (int order, int trans, int m, int n, float alpha, const float* a, int lda,
                                      const float* x, int incx, float beta, float* y, int incy);
    static std::vector<double> computeResponseMatrix (double rate, const std::vector<double>& testFrequencies,
                                                      const std::vector<double>& frequencies, const std::vector<double>& q,
                                                      const std::vector<double>& gains);
    // Regularised least-squares inverse (n x m floats) of the m x n matrix a: the Gram matrix gets
    // max(|trace| / size x regularisation, 1e-12) added to its diagonal. False (and out all
    // zero) when it cannot be inverted.
    static bool computePseudoInverse (const std::vector<double>& a, std::size_t m, std::size_t n, float* out,
                                      double regularisation = 1e-12);
    static bool invertMatrix (std::vector<double>& matrix, std::size_t size);
    // Gate activation read from the table of 1028 entries over -7 .. 7.
    static float tableActivation (const float* lut, float a) noexcept;

private:
    struct BlockRecord
    {
        void* pointer;
        std::uint64_t size;
        std::int32_t kind; // 0: malloc/calloc, 1: fftwf_malloc, 2: the large-page arena
    };

    // Blocks from this size up (the history planes and the 16-bit weight copies, which every
    // hop streams through) come from the large-page arena.
    static constexpr std::size_t largeBlockBytes = std::size_t { 64 } << 10;

    // --- object, arena and lifecycle (LiteralProcessor.cpp)
    [[noreturn]] static void throwReadOutOfRange();
    [[noreturn]] static void throwWriteOutOfRange();
    static bool outside (std::size_t offset, std::size_t width) noexcept
    {
        return offset > EngineState::blockSize || width > EngineState::blockSize - offset;
    }

    template <typename T>
    T get (std::size_t offset) const
    {
        if (outside (offset, sizeof (T)))
            throwReadOutOfRange();
        T value;
        std::memcpy (&value, stateBlock.data() + offset, sizeof (T));
        return value;
    }

    template <typename T>
    void put (std::size_t offset, T value)
    {
        if (outside (offset, sizeof (T)))
            throwWriteOutOfRange();
        std::memcpy (stateBlock.data() + offset, &value, sizeof (T));
    }

    template <typename T>
    T* slot (std::size_t offset) const
    {
        return static_cast<T*> (get<void*> (offset));
    }

    // An array inside the state block (the whole range checked once).
    template <typename T>
    T* inBlock (std::size_t offset, std::size_t count)
    {
        if (outside (offset, sizeof (T) * count))
            throwReadOutOfRange();
        return reinterpret_cast<T*> (stateBlock.data() + offset);
    }
    void* allocateBlock (std::size_t size);
    void* allocateZeroedBlock (std::size_t count, std::size_t size);
    void* allocateFftBlock (std::size_t size);
    void releaseSlot (std::size_t offset);
    void freeBlock (const BlockRecord& record) noexcept;
    void releaseBlock (void* pointer) noexcept;
    void releaseEverything();
    NetworkRuntime& runtimeAt (std::size_t base);
    void resetArena();
    void recoverFromNonFiniteState();

    // --- configuration (SampleRateConfiguration.cpp)
    void configureSampleRate (double sampleRate);
    void setFlatBell (int band);

    // --- sample path (SamplePath.cpp)
    struct BellSet
    {
        float *m, *a1, *a2, *a3;                 // coefficients
        float *mStep, *a1Step, *a2Step, *a3Step; // their per-sample increments
        float *state1, *state2;                  // integrator states, channel A then B

        bool complete() const noexcept
        {
            return m && a1 && a2 && a3 && mStep && a1Step && a2Step && a3Step && state1 && state2;
        }
    };
    BellSet bellSet() const;
    float feedAnalysis (const float* x, int channels);
    float unwrapRing (const float* ring, float* out, std::uint32_t n) const;
    void setupFft();
    void analyseHopMono();
    void analyseHopStereo();
    void runCascade (float* y, int channels);
    void processChannels (float* const* io, int channels, int n);
    BellCascade::Bells cascadeBells (int channels) const;
    void silenceReset (bool stereo);
    void measureAndNormalise (const float* source, bool stereo);
    void combineChannels();

    // --- band targets (BandTargets.cpp)
    void updateBandTargets();
    void updateHighFrequencyActivity (const float* spectrumBins, float weightedSum);
    void extendBands (float* values);
    void glideTowardsTargets (const float* bellGainsDb, float outputTarget);

    // --- runtimes (NeuralRuntimes.cpp, RuntimeSetup.cpp)
    void setupRuntime (std::size_t base, int table, bool singleGru);
    const float* resolveRuntimeStatic (const NetworkRuntime& runtime, std::uint32_t key) const;
    void resetRuntimeState();
    void releaseRuntime (std::size_t base);
    void advanceRuntimeRings (std::size_t base);
    void setupCombiner();
    void preloadCombinerGates();
    void runRuntimePass (NetworkRuntime& runtime, const float* realPlane, const float* imagPlane, float* output, bool wide);
    void runStreamingLayer (NetworkRuntime& runtime, int layer);
    void storeHalfWeights (NetworkRuntime& runtime);
    struct HalfCopies;
    std::uint16_t* halfCopy (const HalfCopies& list);
    void product (int rows, int columns, const float* matrix, const std::uint16_t* halfMatrix, const float* b, int n, float beta, float* c);
    void gruStep (const float* x, const float* wIh, const std::uint16_t* wIhHalf, float* h, int inputSize, int hiddenSize,
                  float* inputGates, const float* recurrentGates);

    alignas (32) std::array<std::uint8_t, EngineState::blockSize> stateBlock {};
    std::vector<std::uint8_t> resources[resourceCount];
    LargePageArena largeBlocks;
    std::vector<BlockRecord> blockRegistry;
    bool resourcesLoaded = false;

    float lastStrengthPercent = -1.0f; // the curve is rebuilt only when the strength changes
    bool halfWeightsWanted = true;
    const float* bandValueOverride = nullptr;
    std::string configurationWarning;
    std::atomic<bool> matrixCallFailed { false };
    bool matrixCallReported = false;
};
