/*
 * Owns the clean engine's byte arena (the state block), the heap blocks hung from its slots and
 * the engine's lifecycle. `loadResources` checks and copies the eight tables; `init` releases
 * everything, zeroes the arena, constructs the two NetworkRuntime objects in place and then
 * configures rate, runtimes, combiner and FFT in a fixed order. Every heap block is recorded in
 * the block registry with the allocator that made it, so `freeBlock` can hand it back to that
 * allocator and `release` can free whatever no slot names. Every read or write of the arena is
 * bounds-checked and throws std::out_of_range when it falls outside the block.
 */
#include "LiteralProcessor.h"

#include "FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{
// Indexed by ResourceIndex; only used to name the table in the "missing blob" error.
const char* const resourceNames[LiteralProcessor::resourceCount] = {
    "runtime0", "runtime1", "active", "frequencyBaseDoubles", "qBaseDoubles", "frequencyBaseFloats", "pattern16", "activationLut",
};

// One table's accepted byte count, either exactly or as a minimum, with the error thrown on
// mismatch.
struct SizeRule
{
    std::uint64_t size;
    // True: `size` is a lower bound; false: the blob must be exactly `size` bytes.
    bool atLeast;
    const char* message;
};

// In ResourceIndex order. Only the active table may be larger than listed; the activation LUT's
// 4112 bytes are 1028 floats, the same minimum that `gruStep` checks again before reading it.
const SizeRule sizeRules[LiteralProcessor::resourceCount] = {
    { 2299520, false, "Unexpected DAT_007e4220 runtime0 static size" },
    { 211040, false, "Unexpected DAT_00a158a0 runtime1 static size" },
    { 592896, true, "Active DAT_00a49100 block is too small" },
    { 1024, false, "Unexpected DAT_007dca78 frequency base size" },
    { 1024, false, "Unexpected DAT_007dce78 Q base size" },
    { 512, false, "Unexpected DAT_007d8f70 frequency float base size" },
    { 16, false, "Unexpected DAT_007d9ba0 pattern16 size" },
    { 4112, false, "Unexpected DAT_007db404 activation LUT size" },
};

// Slots that `release` frees, in order, before the runtimes.
const std::size_t releasedSlots[] = {
    EngineState::responseInverse, EngineState::bellG, EngineState::bellM, EngineState::bellA1, EngineState::bellA2,
    EngineState::bellA3, EngineState::bellState1, EngineState::bellState2, EngineState::bellMStep, EngineState::bellA1Step,
    EngineState::bellA2Step, EngineState::bellA3Step, EngineState::bellRampRate, EngineState::inputRing, EngineState::fftInputA,
    EngineState::fftInputB, EngineState::spectrumA, EngineState::spectrumB, EngineState::spectrum, EngineState::binMagnitudes,
    EngineState::featureBandDb, EngineState::featureBandStart, EngineState::featureBandWidth, EngineState::bandFrequencies,
    EngineState::bandGains, EngineState::bandGainsDb, EngineState::bellGainsDb, EngineState::bellQ, EngineState::bandValues,
    EngineState::extensionValues, EngineState::extensionFraction, EngineState::extensionIndex, EngineState::hfActivity,
    EngineState::hfActivitySmoothed,
};
} // namespace

// Constructing the runtimes at once means `release`, and hence the destructor, always finds valid
// NetworkRuntime objects at both runtime offsets, even on an engine that was never prepared.
LiteralProcessor::LiteralProcessor()
{
    resetArena();
}

LiteralProcessor::~LiteralProcessor()
{
    release();
}

// ---------------------------------------------------------------------------------------------
// State block access

void LiteralProcessor::throwReadOutOfRange()
{
    throw std::out_of_range ("literal processor read out of range");
}

void LiteralProcessor::throwWriteOutOfRange()
{
    throw std::out_of_range ("literal processor write out of range");
}

// Each accessor goes through `get`/`put`, which copy with memcpy, so offsets need no alignment for
// the type.
std::uint8_t LiteralProcessor::readU8 (std::size_t offset) const { return get<std::uint8_t> (offset); }
std::uint32_t LiteralProcessor::readU32 (std::size_t offset) const { return get<std::uint32_t> (offset); }
float LiteralProcessor::readF32 (std::size_t offset) const { return get<float> (offset); }
void* LiteralProcessor::readPointer (std::size_t offset) const { return get<void*> (offset); }
void LiteralProcessor::writeU32 (std::size_t offset, std::uint32_t value) { put (offset, value); }

// The whole object must fit inside the block, not just its first byte. std::launder is used
// because the object was created by placement new inside the byte array.
NetworkRuntime& LiteralProcessor::runtimeAt (std::size_t base)
{
    if (outside (base, sizeof (NetworkRuntime)))
        throwReadOutOfRange();
    return *std::launder (reinterpret_cast<NetworkRuntime*> (stateBlock.data() + base));
}

// `init` calls this only after `release`, so the zeroing discards no block pointer that is still
// live; the pointer slots come out null.
void LiteralProcessor::resetArena()
{
    std::memset (stateBlock.data(), 0, stateBlock.size());
    new (stateBlock.data() + EngineState::runtime0) NetworkRuntime {};
    new (stateBlock.data() + EngineState::runtime1) NetworkRuntime {};
}

// ---------------------------------------------------------------------------------------------
// Block registry

void* LiteralProcessor::allocateBlock (std::size_t size)
{
    // Reserving before the allocation means the push_back below cannot throw after memory was
    // obtained, which would leave an unrecorded block.
    blockRegistry.reserve (blockRegistry.size() + 1);
    // Large blocks come from the large-page arena and are tagged kind 2 so `freeBlock` returns
    // them there.
    if (size >= largeBlockBytes)
    {
        void* p = largeBlocks.allocate (size);
        blockRegistry.push_back ({ p, size, 2 });
        return p;
    }
    // A zero-byte request still allocates one byte, so a non-null pointer can be recorded; the
    // record keeps the requested size of 0.
    void* p = std::malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    blockRegistry.push_back ({ p, size, 0 });
    return p;
}

void* LiteralProcessor::allocateZeroedBlock (std::size_t count, std::size_t size)
{
    // Rejects products that would wrap around size_t before they reach the size comparison or
    // calloc.
    if (size != 0 && count > SIZE_MAX / size)
        throw std::bad_alloc();
    if (count * size >= largeBlockBytes)
        return allocateBlock (count * size); // arena blocks come zeroed
    blockRegistry.reserve (blockRegistry.size() + 1);
    void* p = std::calloc (count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    blockRegistry.push_back ({ p, (std::uint64_t) (count * size), 0 });
    return p;
}

void* LiteralProcessor::allocateFftBlock (std::size_t size)
{
    blockRegistry.reserve (blockRegistry.size() + 1);
    // FFTW's allocator gives the alignment its SIMD code prefers; such blocks must be freed with
    // fftwf_free, hence kind 1.
    void* p = fftwf_malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    blockRegistry.push_back ({ p, size, 1 });
    return p;
}

// Dispatches on the kind set at allocation time; using the wrong deallocator for a block would be
// undefined behaviour.
void LiteralProcessor::freeBlock (const BlockRecord& record) noexcept
{
    if (record.kind == 1)
        fftwf_free (record.pointer);
    else if (record.kind == 2)
        largeBlocks.release (record.pointer);
    else
        std::free (record.pointer);
}

// Frees the first registered block that starts at `pointer`; a pointer into the middle of a
// block matches no record and frees nothing.
void LiteralProcessor::releaseBlock (void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    for (auto it = blockRegistry.begin(); it != blockRegistry.end(); ++it)
    {
        if (it->pointer == pointer)
        {
            freeBlock (*it);
            // Erasing the record right after freeing keeps the final registry sweep in
            // `releaseEverything` from freeing the same pointer again.
            blockRegistry.erase (it);
            return;
        }
    }
}

// Nulling the slot makes a second release of the same slot a no-op, because `releaseBlock` ignores
// null.
void LiteralProcessor::releaseSlot (std::size_t offset)
{
    releaseBlock (get<void*> (offset));
    put<void*> (offset, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void LiteralProcessor::loadResources (const LiteralResourceSet& set)
{
    // Everything is checked before anything is replaced: a failing call leaves the engine as
    // it was (runtime slots of a prepared engine point into the current copies).
    for (int i = 0; i < resourceCount; ++i)
        if (set.resources[i].data == nullptr || set.resources[i].size == 0)
            throw std::runtime_error (std::string ("Missing literal resource blob: ") + resourceNames[i]);

    // For example, a runtime0 blob of 2299521 bytes is rejected, while an active blob of 600000
    // bytes passes because its rule is a minimum of 592896.
    for (int i = 0; i < resourceCount; ++i)
    {
        const auto size = set.resources[i].size;
        const auto& rule = sizeRules[i];
        if (rule.atLeast ? size < rule.size : size != rule.size)
            throw std::runtime_error (rule.message);
    }

    // The copies are made before anything is released, so a bad_alloc here leaves the loaded
    // tables and any prepared engine untouched.
    std::vector<std::uint8_t> copies[resourceCount];
    for (int i = 0; i < resourceCount; ++i)
        copies[i].assign (set.resources[i].data, set.resources[i].data + set.resources[i].size);

    // The engine must be released before the swap; after it the old table bytes sit in `copies`
    // and are freed when that array goes out of scope.
    release();
    for (int i = 0; i < resourceCount; ++i)
        resources[i].swap (copies[i]);
    // Loading leaves the engine released; `init` has to run again before any processing.
    resourcesLoaded = true;
}

void LiteralProcessor::init (double sampleRate)
{
    if (! resourcesLoaded)
        throw std::runtime_error ("Literal resources must be loaded before init");

    // Any earlier preparation is torn down first, so a repeated `init` does not leak blocks or FFT
    // plans.
    release();
    resetArena();
    configurationWarning.clear();
    // Failure flags from the previous preparation are cleared so `takeWarning` reports only
    // problems of this one.
    matrixCallFailed.store (false);
    matrixCallReported = false;

    // Written as a negated >= so a NaN rate is refused as well.
    if (! (sampleRate >= minimumSampleRate))
    {
        // Reported like the other problems of a preparation, besides the exception.
        configurationWarning = "The clean engine needs a sample rate of at least 31968.75 Hz; it stays off at "
                               + std::to_string (sampleRate) + " Hz";
        // The engine is left released with null slots, so `restart` does nothing until a later
        // `init` succeeds.
        throw std::runtime_error (configurationWarning);
    }

    configureSampleRate (sampleRate);
    setupRuntime (EngineState::runtime0, runtime0Table, false);
    setupRuntime (EngineState::runtime1, runtime1Table, true);
    resetRuntimeState();
    // Advancing the rings also preloads each GRU's gate buffers from the freshly reset hidden
    // state, the same step `runNetworks` performs at the end of every hop, so the first hop finds
    // them ready.
    advanceRuntimeRings (EngineState::runtime0);
    advanceRuntimeRings (EngineState::runtime1);
    setupCombiner();
    setupFft();
}

void LiteralProcessor::releaseEverything()
{
    {
        // The planner mutex is shared by every engine in the process; plans are destroyed only
        // while it is held.
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        for (const auto offset : { EngineState::planA, EngineState::planB })
        {
            if (auto plan = static_cast<fftwf_plan> (get<void*> (offset)))
                fftwf_destroy_plan (plan);
            put<void*> (offset, nullptr);
        }
    }

    // Each slot is freed and nulled in the order of `releasedSlots`, before the runtimes.
    for (const auto offset : releasedSlots)
        releaseSlot (offset);

    releaseRuntime (EngineState::runtime0);
    releaseRuntime (EngineState::runtime1);

    for (const auto offset : { EngineState::combinerInputGates, EngineState::combinerRecurrentGates,
                               EngineState::spectralPlanes, EngineState::runtimeOutputs, EngineState::combinerHalfWeights })
        releaseSlot (offset);

    // Frees any registered block that no slot above referred to, then empties the registry.
    for (auto& record : blockRegistry)
    {
        freeBlock (record);
        record.pointer = nullptr;
        record.size = 0;
    }
    blockRegistry.clear();
}

void LiteralProcessor::release() noexcept
{
    try
    {
        // Catching everything keeps `release` noexcept, as the destructor requires.
        releaseEverything();
    }
    catch (...)
    {
        // Every offset above lies inside the state block, so nothing here can fail; should it
        // ever, the registry still frees every block.
        for (auto& record : blockRegistry)
            freeBlock (record);
        blockRegistry.clear();
    }
}

// A hop whose results are not finite (or a cascade that was driven out of range): the
// networks, the combiner and the trackers start again, the bells go flat and hold, the output
// gain returns to 1. Nothing is allocated.
void LiteralProcessor::recoverFromNonFiniteState()
{
    using namespace EngineState;
    // Read once; every per-band array below has `bands` entries, and the bell states have two per
    // band (channel A then channel B).
    const auto bands = get<std::uint32_t> (bandCount);
    // The gate preload in the two ring advances and in `preloadCombinerGates` must follow the
    // state reset, because it reads the reset hidden states.
    resetRuntimeState();
    advanceRuntimeRings (runtime0);
    advanceRuntimeRings (runtime1);
    preloadCombinerGates();
    put (normPeak, 0.0f);
    put (levelEstimate, 30.0f);
    put (dcLevelA, 0.0f);
    put (dcLevelB, 0.0f);
    put (outputGain, 1.0f);
    put (outputGainStep, 0.0f);
    // The activity array holds hfBinCount + 1 entries.
    std::fill_n (slot<float> (hfActivity), get<std::uint32_t> (hfBinCount) + 1, 0.0f);
    std::fill_n (slot<float> (bandValues), bands, 0.0f);
    for (const auto offset : { bellMStep, bellA1Step, bellA2Step, bellA3Step })
        std::fill_n (slot<float> (offset), bands, 0.0f);
    for (const auto offset : { bellState1, bellState2 })
        std::fill_n (slot<float> (offset), 2 * (std::size_t) bands, 0.0f);
    for (std::uint32_t b = 0; b < bands; ++b)
        setFlatBell ((int) b);
}

void LiteralProcessor::restart()
{
    using namespace EngineState;
    float* ring = slot<float> (inputRing);
    // An engine whose ring, band count or bell arrays are missing, because `init` failed or never
    // ran, is left alone.
    if (ring == nullptr || get<std::uint32_t> (bandCount) == 0 || ! bellSet().complete())
        return;
    // The ring holds 2 x fftLength samples.
    std::fill_n (ring, 2 * (std::size_t) get<std::uint32_t> (fftLength), 0.0f);
    recoverFromNonFiniteState();
}

void LiteralProcessor::setOutputMute (float value)
{
    put (EngineState::outputMuteValue, value);
    // The float is kept as given, and the mute flag is set for values of 0.5 and above.
    put<std::uint8_t> (EngineState::outputMuted, value >= 0.5f ? 1 : 0);
}

void LiteralProcessor::setStrength (float percent)
{
    // `lastStrengthPercent` starts at -1, so the first call with any other percentage always
    // builds the curve; for example, two successive calls with 50 build it once.
    if (percent == lastStrengthPercent)
        return;
    buildStrengthCurve ((double) percent);
    lastStrengthPercent = percent;
}

std::string LiteralProcessor::takeWarning()
{
    std::string warning;
    // Swapping empties `configurationWarning`, so each configuration problem is returned once.
    warning.swap (configurationWarning);
    // `matrixCallReported` is cleared only by `init`, so a matrix failure is reported at most once
    // per preparation even though the atomic flag stays set.
    if (matrixCallFailed.load() && ! matrixCallReported)
    {
        matrixCallReported = true;
        if (! warning.empty())
            warning += "; ";
        warning += "clean engine: an unsupported matrix operation was skipped and the bells were kept flat";
    }
    return warning;
}
