/*
 * Tests how the audio processor takes its weights and tables from an EmbeddedResourceTable. It
 * covers the sizes and contents of the embedded blobs, a neutral weight set that passes the
 * signal, and which networks loadModelsFrom binds and which log lines it writes. It also covers
 * the BLEED fallback from V4 to V2 to V1, the strict size check in bindNet512Weights, loading the
 * enciphered clean-engine tables in order, and the mailbox that carries a value from the audio
 * thread to a log line. Most tests build a table from WeightBlobs, whose constant fill values
 * reveal which blob a network was bound to, and compare ScopedLogCapture lines with the fixed
 * strings declared here.
 */
#include "ContainerWriter.h"
#include "NeutralWeightTable.h"
#include "ScopedLogCapture.h"
#include "processor/resources/ModelLoading.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace
{
// Expected log lines, matched exactly and in order against what loadModelsFrom writes.
const std::string tavoLine = "TAVO-512 V8 (46 input, stateful gate) Loaded.";
const std::string bleedV4Line = "BLEED-512 V4 BEST (46 input, 44 mask) Loaded.";
const std::string bleedV2Line = "BLEED-512 V4 failed; fallback BLEED-512 V2 Loaded.";
const std::string bleedV1Line = "BLEED-512 V4/V2 failed; fallback BLEED-512 V1 Loaded.";
const std::string morvinLine = "MORVIN Mamba V6 POWER ep074 (82 input, 80 mask) Loaded.";
const std::string activatedLine = "Mamba Engine (TAVO + MORVIN + BLEED slot) Activated.";
const std::string notActivatedLine = "Mamba Engine (TAVO + MORVIN + BLEED slot) not activated: core network weights missing or damaged.";
const std::string engineLine = "Lumenfold 1.1.4 literal engine resources loaded.";

// Blobs of distinguishable content for each weight entry, so that a test can tell which one
// was bound.
struct WeightBlobs
{
    // Each blob is filled with one value: core with 0.25, MORVIN with 0.5, and net[i] with i + 1.
    // So TAVO holds 1, V1 holds 2, V2 holds 3 and V4 holds 4.
    std::vector<float> core = std::vector<float> (NetworkLayout::Core::totalFloats, 0.25f);
    std::vector<float> morvin = std::vector<float> (NetworkLayout::Morvin::totalFloats, 0.5f);
    std::vector<float> net[4]; // TAVO, V1, V2, V4

    WeightBlobs()
    {
        for (int i = 0; i < 4; ++i)
            net[i].assign (NetworkLayout::Net512::totalFloats, (float) (i + 1));
    }

    // Makes an entry over the blob's bytes, four per float; a sizeChange of -4 gives a size one
    // float short of the layout. The entry points into the vector, so the WeightBlobs object must
    // outlive any table built from it.
    static EmbeddedResource entry (const std::vector<float>& v, std::ptrdiff_t sizeChange = 0)
    {
        return { reinterpret_cast<const std::uint8_t*> (v.data()), (std::size_t) ((std::ptrdiff_t) (v.size() * 4) + sizeChange) };
    }

    EmbeddedResourceTable table() const
    {
        // Value-initialised, so every entry not set below is absent, including every clean-engine
        // table.
        EmbeddedResourceTable t {};
        t.entries[ResourceEntry::coreWeights] = entry (core);
        t.entries[ResourceEntry::morvinWeights] = entry (morvin);
        t.entries[ResourceEntry::tavo512Weights] = entry (net[0]);
        t.entries[ResourceEntry::bleedV1Weights] = entry (net[1]);
        t.entries[ResourceEntry::bleedV2Weights] = entry (net[2]);
        t.entries[ResourceEntry::bleedV4Weights] = entry (net[3]);
        return t;
    }
};

// Copies the entry's bytes so that two resources can be compared by value.
std::vector<std::uint8_t> bytesOf (const EmbeddedResource& r)
{
    return std::vector<std::uint8_t> (r.data, r.data + r.size);
}
} // namespace

TEST (EmbeddedResources, WeightAndTableEntriesHaveTheirLayoutSizes)
{
    // Layout sizes in bytes. The four Net512 entries share one size, 3675952 bytes, which is
    // 918988 floats.
    const auto& table = embeddedResources();
    const struct { int entry; std::size_t size; } weights[] = {
        { ResourceEntry::coreWeights, 3568040 }, { ResourceEntry::morvinWeights, 1139520 },
        { ResourceEntry::tavo512Weights, 3675952 }, { ResourceEntry::bleedV1Weights, 3675952 },
        { ResourceEntry::bleedV2Weights, 3675952 }, { ResourceEntry::bleedV4Weights, 3675952 },
    };
    for (const auto& w : weights)
    {
        EXPECT_TRUE (table[w.entry].isPresent()) << w.entry;
        EXPECT_EQ (table[w.entry].size, w.size) << w.entry;
    }
    // The clean engine's tables, as "OLF1" containers (payload + 32 bytes).
    const struct { int entry; std::size_t size; } tables[] = {
        { ResourceEntry::runtime0, 2299552 }, { ResourceEntry::runtime1, 211072 }, { ResourceEntry::active, 813028 },
        { ResourceEntry::frequencyBaseDoubles, 1056 }, { ResourceEntry::qBaseDoubles, 1056 },
        { ResourceEntry::frequencyBaseFloats, 544 }, { ResourceEntry::pattern16, 48 }, { ResourceEntry::activationLut, 4144 },
    };
    for (const auto& t : tables)
        EXPECT_EQ (table[t.entry].size, t.size) << t.entry;
    // Indexes outside the table give an absent entry rather than a read past its end.
    EXPECT_FALSE (table[-1].isPresent());
    EXPECT_FALSE (table[20].isPresent());
}

TEST (EmbeddedResources, EmbeddedWeightsAreExactlyTheCommittedTrainedBlobs)
{
    // A file that fails to open gives an empty vector, so a missing file shows up as a mismatch,
    // not a crash.
    auto fileBytes = [] (const char* name) {
        std::ifstream in (std::string (LUMENFOLD_TRAINED_WEIGHTS_DIR) + "/" + name, std::ios::binary);
        return std::vector<std::uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    };
    const auto& table = embeddedResources();
    EXPECT_EQ (bytesOf (table[ResourceEntry::coreWeights]), fileBytes ("core_weights.bin"));
    EXPECT_EQ (bytesOf (table[ResourceEntry::morvinWeights]), fileBytes ("morvin_weights.bin"));
    const auto net512 = fileBytes ("net512_weights.bin");
    // All four Net512 entries must equal the single net512 file.
    for (int e : { ResourceEntry::tavo512Weights, ResourceEntry::bleedV1Weights, ResourceEntry::bleedV2Weights, ResourceEntry::bleedV4Weights })
        EXPECT_EQ (bytesOf (table[e]), net512) << e;

    // Trained, not the neutral set.
    EXPECT_NE (bytesOf (table[ResourceEntry::coreWeights]), NeutralWeights::toBytes (NeutralWeights::core()));
}

TEST (NeutralWeights, NetworksRunButPassTheSignal)
{
    // logistic(16) = 1 - 1.1e-7: masks and band gains leave the level alone (-1e-6 dB).
    const float pass = 1.0f / (1.0f + std::exp (-NeutralWeights::passBias));
    ZirizororuAudioProcessor p;
    // Binds every network to the neutral set instead of the embedded weights.
    p.loadModelsFrom (neutralWeightTable());
    ASSERT_TRUE (p.mambaCoreStates[0].loaded && p.bleedStates[0].loaded && p.morvinStates[0].loaded && p.tavo512States[0].loaded);

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> level (-1.0f, 1.5f), unit (0.0f, 1.0f);
    std::vector<float> features (22), bands (22), controls (16), netIn (46), mask (44), aux (16), morvinIn (82), morvinMask (80);
    std::vector<float> firstHidden;
    float largestHidden = 0.0f;

    // Runs 600 hops: 300 with random input, then 300 with constant features and network input.
    // morvinIn stays random throughout.
    for (int hop = 0; hop < 600; ++hop)
    {
        for (auto& v : features) v = level (rng);
        for (auto& v : netIn) v = unit (rng);
        for (auto& v : morvinIn) v = unit (rng);
        if (hop >= 300) // then a long stretch of silence-like constant input
        {
            std::fill (features.begin(), features.end(), -1.0f);
            std::fill (netIn.begin(), netIn.end(), 0.5f);
        }

        p.mambaCoreStates[0].step (features.data(), bands.data(), controls.data());
        p.bleedStates[0].step (netIn.data(), mask.data(), aux.data());
        p.morvinStates[0].step (morvinIn.data(), morvinMask.data());

        // Exact float equality: every band and mask output must equal the pass value bit for bit
        // on every hop, and controls and aux must be exactly zero.
        for (float b : bands) ASSERT_EQ (b, pass);
        for (float c : controls) ASSERT_EQ (c, 0.0f);
        for (float m : mask) ASSERT_EQ (m, pass);
        for (float a : aux) ASSERT_EQ (a, 0.0f);
        for (float m : morvinMask) ASSERT_EQ (m, pass);

        for (float h : p.mambaCoreStates[0].hidden)
            largestHidden = std::max (largestHidden, std::abs (h));
        // Keeps the hidden state after the first hop so the test can later show that it changed.
        if (hop == 0)
            firstHidden = p.mambaCoreStates[0].hidden;
    }

    // The layers do real work (the hidden state follows the input) and stay bounded.
    EXPECT_NE (firstHidden, p.mambaCoreStates[0].hidden);
    EXPECT_GT (largestHidden, 1e-2f);
    EXPECT_LT (largestHidden, 10.0f);
}

TEST (ModelLoading, LogLinesFollowWhatWasBound)
{
    // Each case names entries to drop or shorten, the expected log and which states end up loaded.
    // bleedValue identifies the bound BLEED blob by its fill value: 4 for V4, 3 for V2, 2 for V1.
    const struct Case
    {
        const char* what;
        std::vector<int> absent;   // entries left out of the table
        std::vector<int> shortBy4; // entries 4 bytes short of their layout
        std::vector<std::string> lines;
        float bleedValue;          // the value the bound BLEED blob holds, 0 when none
        bool core, morvin, tavo;
    } cases[] = {
        { "all present", {}, {}, { tavoLine, bleedV4Line, morvinLine, activatedLine, engineLine }, 4.0f, true, true, true },
        { "V4 missing", { ResourceEntry::bleedV4Weights }, {}, { tavoLine, bleedV2Line, morvinLine, activatedLine, engineLine }, 3.0f, true, true, true },
        { "V4 and V2 missing", { ResourceEntry::bleedV4Weights, ResourceEntry::bleedV2Weights }, {}, { tavoLine, bleedV1Line, morvinLine, activatedLine, engineLine }, 2.0f, true, true, true },
        { "V4 short", {}, { ResourceEntry::bleedV4Weights }, { tavoLine, bleedV2Line, morvinLine, activatedLine, engineLine }, 3.0f, true, true, true },
        { "every BLEED missing", { ResourceEntry::bleedV4Weights, ResourceEntry::bleedV2Weights, ResourceEntry::bleedV1Weights }, {}, { tavoLine, morvinLine, activatedLine, engineLine }, 0.0f, true, true, true },
        { "core missing", { ResourceEntry::coreWeights }, {}, { tavoLine, bleedV4Line, morvinLine, notActivatedLine, engineLine }, 4.0f, false, true, true },
        { "core short", {}, { ResourceEntry::coreWeights }, { tavoLine, bleedV4Line, morvinLine, notActivatedLine, engineLine }, 4.0f, false, true, true },
        { "MORVIN and TAVO short", {}, { ResourceEntry::morvinWeights, ResourceEntry::tavo512Weights }, { bleedV4Line, activatedLine, engineLine }, 4.0f, true, false, false },
        { "nothing", { 0, 1, 2, 3, 4, 5 }, {}, { notActivatedLine, engineLine }, 0.0f, false, false, false },
    };

    WeightBlobs blobs;
    // One processor serves every case, so each loadModelsFrom must clear what an earlier case
    // bound. For example, after "V4 short" binds V2, "every BLEED missing" still expects no BLEED
    // to be loaded.
    ZirizororuAudioProcessor p;

    for (const auto& c : cases)
    {
        auto table = blobs.table();
        for (int e : c.absent)
            table.entries[e] = {};
        // Shortening by 4 bytes removes one float, and a short V4 then falls back to V2 just as a
        // missing V4 does.
        for (int e : c.shortBy4)
            table.entries[e].size -= 4;

        ScopedLogCapture log;
        p.loadModelsFrom (table);

        // The engine line reads as loaded in every case even though this table holds no
        // clean-engine tables. The processor already loaded its tables when it was constructed.
        EXPECT_EQ (log.lines, c.lines) << c.what;
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (p.mambaCoreStates[ch].loaded, c.core) << c.what;
            EXPECT_EQ (p.morvinStates[ch].loaded, c.morvin) << c.what;
            EXPECT_EQ (p.tavo512States[ch].loaded, c.tavo) << c.what;
            EXPECT_EQ (p.bleedStates[ch].loaded, c.bleedValue > 0.0f) << c.what;
        }
        // Activation follows the core alone: losing MORVIN and TAVO still activates the engine,
        // while losing the core does not.
        EXPECT_EQ (p.mambaActive, c.core) << c.what;
        if (c.bleedValue > 0.0f)
        {
            // Both the first and last values hold the fill value, which shows which BLEED blob was
            // copied whole.
            ASSERT_EQ (p.bleedWeights.size(), NetworkLayout::Net512::totalFloats) << c.what;
            EXPECT_EQ (p.bleedWeights.front(), c.bleedValue) << c.what;
            EXPECT_EQ (p.bleedWeights.back(), c.bleedValue) << c.what;
        }
    }
}

TEST (ModelLoading, BothChannelsPointIntoOneCopyOfEachNetwork)
{
    WeightBlobs blobs;
    ZirizororuAudioProcessor p;
    p.loadModelsFrom (blobs.table());

    namespace C = NetworkLayout::Core;
    namespace N = NetworkLayout::Net512;
    namespace M = NetworkLayout::Morvin;
    // The states hold pointers at layout offsets inside the processor's weight vectors, one copy
    // shared by both channels.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& core = p.mambaCoreStates[ch];
        EXPECT_EQ (core.controlBias, p.mambaCoreWeights.data() + C::controlBias);
        EXPECT_EQ (core.layers[1].outProj, p.mambaCoreWeights.data() + C::layerStart (1) + C::layer.outProj);
        // The offset of outProj plus the rest of layer 1 reaches the end of the vector, so the
        // Core layout ends with layer 1.
        EXPECT_EQ (core.layers[1].outProj + C::layer.size - C::layer.outProj, p.mambaCoreWeights.data() + p.mambaCoreWeights.size())
            << "the last tensor ends where the blob ends";

        const auto& bleed = p.bleedStates[ch];
        EXPECT_EQ (bleed.gateWeight, p.bleedWeights.data() + N::gateWeight);
        EXPECT_EQ (bleed.layers[0].aMatrix, p.bleedWeights.data() + N::layerStart (0) + N::layer.aMatrix);
        EXPECT_EQ (p.tavo512States[ch].maskBias, p.tavo512Weights.data() + N::maskBias);

        const auto& morvin = p.morvinStates[ch];
        EXPECT_EQ (morvin.maskWeight, p.morvinWeights.data() + M::maskWeight);
        EXPECT_EQ (morvin.layers[1].dSkip, p.morvinWeights.data() + M::layerStart (1) + M::layer.dSkip);
    }
    // The copies, not the blobs: the values can be changed without touching the program image.
    EXPECT_NE (p.bleedWeights.data(), blobs.net[3].data());
    // The pointers differ while the contents match, so V4's blob was copied into bleedWeights.
    EXPECT_EQ (p.bleedWeights, blobs.net[3]);
}

TEST (ModelLoading, BinderRefusesAnyOtherSizeAndChangesNothing)
{
    // The blob is one float longer than the layout, so a size of exact + 4 still points at
    // readable bytes and only the size check can refuse it.
    std::vector<float> blob (NetworkLayout::Net512::totalFloats + 1, 2.0f);
    std::vector<float> weights (10, 7.0f);
    // Default states, whose pointers start as null; the test checks that a failed bind leaves them
    // null.
    Net512State states[2];
    const int exact = (int) NetworkLayout::Net512::totalBytes;

    // Zero, sizes far below the layout, one float short, one byte short and one float over must
    // each be refused.
    for (int size : { 0, 799999, 800000, exact - 4, exact - 1, exact + 4 })
    {
        EXPECT_FALSE (bindNet512Weights (blob.data(), size, weights, states)) << size;
        EXPECT_EQ (weights, std::vector<float> (10, 7.0f)) << size;
        EXPECT_EQ (states[0].inWeight, nullptr) << size;
        EXPECT_EQ (states[1].layers[0].inProj, nullptr) << size;
    }
    // Null data is refused even with the exact size.
    EXPECT_FALSE (bindNet512Weights (nullptr, exact, weights, states));
    EXPECT_TRUE (bindNet512Weights (blob.data(), exact, weights, states));
    // A successful bind resizes the weight vector to the layout's float count.
    EXPECT_EQ (weights.size(), NetworkLayout::Net512::totalFloats);
}

TEST (CleanEngineTables, EmbeddedTablesPrepareTheEngine)
{
    ZirizororuAudioProcessor p;
    // Construction alone loads the embedded tables without error.
    EXPECT_TRUE (p.cleanEngineTablesLoaded);
    EXPECT_EQ (p.cleanEngineTablesError, "");
    // The rate and buffer size are set before prepareToPlay, which then decides cleanEngineReady.
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (p.cleanEngineReady);
}

TEST (CleanEngineTables, AbsentTablesLeaveTheEngineOffAndAreReported)
{
    ZirizororuAudioProcessor p;
    EmbeddedResourceTable table = embeddedResources();
    // Treats the entries from runtime0 to activationLut as one contiguous range and clears every
    // one of them.
    for (int e = ResourceEntry::runtime0; e <= ResourceEntry::activationLut; ++e)
        table.entries[e] = {};
    p.loadCleanEngineTables (table);
    EXPECT_FALSE (p.cleanEngineTablesLoaded);
    // Only the first absent table, runtime0, is named, so loading stops at the first failure.
    EXPECT_EQ (p.cleanEngineTablesError, "Lumenfold encrypted resource missing: runtime0");
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    EXPECT_FALSE (p.cleanEngineReady);
    EXPECT_TRUE (p.mambaActive) << "the networks load all the same";
}

TEST (CleanEngineTables, ReaderRunsInTableOrderAndHandsValidTablesToTheEngine)
{
    const struct { int entry; const char* name; size_t containerSize; } tables[] = {
        { ResourceEntry::runtime0, "runtime0", 2299552 }, { ResourceEntry::runtime1, "runtime1", 211072 },
        { ResourceEntry::active, "active", 813028 }, { ResourceEntry::frequencyBaseDoubles, "frequencyBaseDoubles", 1056 },
        { ResourceEntry::qBaseDoubles, "qBaseDoubles", 1056 }, { ResourceEntry::frequencyBaseFloats, "frequencyBaseFloats", 544 },
        { ResourceEntry::pattern16, "pattern16", 48 }, { ResourceEntry::activationLut, "activationLut", 4144 },
    };
    // The containers stay in this array for the whole test, because the table entries only point
    // into them.
    std::vector<std::uint8_t> containers[8];
    EmbeddedResourceTable table = embeddedResources();
    for (int i = 0; i < 8; ++i)
    {
        // Each payload is filled with its own index byte and sized to the engine's table minus the
        // 32-byte header.
        const std::vector<std::uint8_t> plain (tables[i].containerSize - 32, (std::uint8_t) i);
        containers[i] = ContainerWriter::write (plain.data(), plain.size(), ContainerWriter::tableNonce (tables[i].name));
        table.entries[tables[i].entry] = { containers[i].data(), containers[i].size() };
    }

    ZirizororuAudioProcessor p;

    // Every container checks out and every size is the engine's, so the engine takes them.
    p.loadCleanEngineTables (table);
    EXPECT_TRUE (p.cleanEngineTablesLoaded);
    EXPECT_EQ (p.cleanEngineTablesError, "");
    {
        ScopedLogCapture log;
        p.loadModelsFrom (table);
        // The last line reports the clean-engine state left by loadCleanEngineTables above.
        EXPECT_EQ (log.lines.back(), "Lumenfold 1.1.4 literal engine resources loaded.");
    }

    // A damaged "active" ends the sequence there: the absent table after it is never reached.
    auto damaged = containers[2];
    // Byte 1000 lies in the payload, past the 32-byte header.
    damaged[1000] ^= 4;
    table.entries[ResourceEntry::active] = { damaged.data(), damaged.size() };
    table.entries[ResourceEntry::frequencyBaseDoubles] = {};
    p.loadCleanEngineTables (table);
    // The hash error for active replaces the earlier empty error. Had loading gone on, the missing
    // frequencyBaseDoubles would have been reported as missing instead.
    EXPECT_EQ (p.cleanEngineTablesError, "Lumenfold encrypted resource hash mismatch: active");

    // The closing log line carries the failure.
    ScopedLogCapture log;
    p.loadModelsFrom (table);
    EXPECT_EQ (log.lines.back(), "Lumenfold 1.1.4 literal engine resources not loaded: Lumenfold encrypted resource hash mismatch: active");
    // The networks stay active even though the engine tables failed.
    EXPECT_TRUE (p.mambaActive);
}

TEST (MorvinLogMailbox, AudioThreadPostsAndTheMessageThreadWritesTheLine)
{
    ZirizororuAudioProcessor p;
    ScopedLogCapture log;

    // Writing with nothing posted must add no line.
    p.writePendingLogLines();
    EXPECT_TRUE (log.lines.empty()) << "nothing posted, nothing written";

    p.morvinLog.post (0.61234f);
    p.morvinLog.post (0.41266f); // a newer value replaces one not yet written
    // NaN is posted last, yet the line shows 0.413, so the NaN leaves the pending 0.41266 in
    // place. That value printed to three decimals gives 0.413.
    p.morvinLog.post (std::numeric_limits<float>::quiet_NaN());
    p.writePendingLogLines();
    // The second write finds nothing pending and adds no line.
    p.writePendingLogLines();
    EXPECT_EQ (log.lines, std::vector<std::string> { "MORVIN Mamba V4 Active - Min Mask: 0.413" });
}
