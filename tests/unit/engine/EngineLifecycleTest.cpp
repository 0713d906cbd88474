/*
 * Unit tests that drive a LiteralProcessor through its lifecycle: loading resource tables, init at
 * a sample rate, processing, and release. They check the exact exception messages, one-shot
 * warnings and state-block fields each step leaves behind. Two local helpers turn a thrown
 * exception into its message and copy the fixture's generated tables with one table resized. With
 * these, each test changes a single input and compares the result with a fresh preparation from
 * the fixture. The order is loadResources, then init, then processing; release undoes init, and so
 * does a successful reload.
 */
#include "CleanEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

using namespace engine_test;

namespace
{
// Returns what() of an exception of the requested type. Any other exception, or a normal return,
// gives a fixed marker string, so an EXPECT_EQ on the message also fails when the wrong type or
// nothing is thrown.
template <typename Exception, typename Call>
std::string messageOf (Call&& call)
{
    try
    {
        call();
    }
    catch (const Exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "(another exception)";
    }
    return "(no exception)";
}

// Growing a table pads it with zero bytes and shrinking truncates it. The index must name an
// existing table.
std::vector<EngineTables::Table> tablesWith (int index, std::size_t size)
{
    auto tables = generatedTables();
    tables[(size_t) index].bytes.resize (size, 0);
    return tables;
}
} // namespace

TEST (CleanEngineLifecycle, StateBlockAccessIsRangeChecked)
{
    LiteralProcessor engine;
    // A four-byte read at blockSize - 4 covers exactly the last four bytes and succeeds. Starting
    // one byte later makes each access width run past the end.
    EXPECT_EQ (engine.readU32 (EngineState::blockSize - 4), 0u);
    EXPECT_EQ (messageOf<std::out_of_range> ([&] { engine.readU32 (EngineState::blockSize - 3); }), "literal processor read out of range");
    EXPECT_EQ (messageOf<std::out_of_range> ([&] { engine.writeU32 (EngineState::blockSize - 3, 1); }), "literal processor write out of range");
    EXPECT_EQ (messageOf<std::out_of_range> ([&] { engine.readPointer (EngineState::blockSize - 7); }), "literal processor read out of range");
    EXPECT_EQ (messageOf<std::out_of_range> ([&] { engine.readU8 (EngineState::blockSize); }), "literal processor read out of range");
    // An offset of size_t max - 1 plus a width of 4 would wrap around to 2, so the range check
    // must refuse it rather than let it land inside the block.
    EXPECT_EQ (messageOf<std::out_of_range> ([&] { engine.readF32 (std::numeric_limits<std::size_t>::max() - 1); }), "literal processor read out of range");
}

TEST (CleanEngineLifecycle, UnpreparedEngineRefusesWithItsMessages)
{
    LiteralProcessor engine;
    // Without loaded resources init refuses. Both process calls refuse because no rings have been
    // set up.
    EXPECT_EQ (messageOf<std::runtime_error> ([&] { engine.init (48000.0); }), "Literal resources must be loaded before init");
    EXPECT_EQ (messageOf<std::runtime_error> ([&] { engine.processSample (0.5f); }), "FUN_00522684 called before ring setup");
    EXPECT_EQ (messageOf<std::runtime_error> ([&] { engine.processStereoSample (0.5f, 0.5f); }), "FUN_00524668 called before ring setup");
    EXPECT_EQ (engine.registeredBlockCount(), 0u);

    auto prepared = preparedEngine (48000.0);
    // Release drops the registered blocks, the large pages and the input ring pointer, which sends
    // processing back to the pre-setup error.
    prepared->release();
    prepared->release(); // twice is harmless
    EXPECT_EQ (prepared->registeredBlockCount(), 0u);
    EXPECT_EQ (prepared->largePageBytes(), 0u);
    EXPECT_EQ (prepared->readPointer (EngineState::inputRing), nullptr);
    EXPECT_EQ (messageOf<std::runtime_error> ([&] { prepared->processSample (0.5f); }), "FUN_00522684 called before ring setup");
    // Release must be noexcept, so calling it again from a destructor cannot throw.
    static_assert (noexcept (prepared->release()), "release runs in destructors");
}

TEST (CleanEngineLifecycle, LoadResourcesChecksEveryTableBeforeTakingAny)
{
    const std::string prefix = "Missing literal resource blob: ";
    struct Case
    {
        int table;
        // A size of zero means the resource's data pointer is nulled, not that the table is empty.
        std::size_t size; // 0: a null pointer
        std::string message;
    };
    const Case cases[] = {
        { 0, 0, prefix + "runtime0" },
        { 6, 0, prefix + "pattern16" },
        { 7, 0, prefix + "activationLut" },
        { 0, 2299521, "Unexpected DAT_007e4220 runtime0 static size" },
        { 1, 211039, "Unexpected DAT_00a158a0 runtime1 static size" },
        { 2, 592895, "Active DAT_00a49100 block is too small" },
        { 3, 1016, "Unexpected DAT_007dca78 frequency base size" },
        { 4, 1032, "Unexpected DAT_007dce78 Q base size" },
        { 5, 508, "Unexpected DAT_007d8f70 frequency float base size" },
        { 6, 8, "Unexpected DAT_007d9ba0 pattern16 size" },
        { 7, 4108, "Unexpected DAT_007db404 activation LUT size" },
    };
    for (const auto& c : cases)
    {
        // For the null cases the tables stay intact and only the resource pointer is cleared after
        // the set is built.
        auto tables = c.size == 0 ? generatedTables() : tablesWith (c.table, c.size);
        auto set = resourceSet (tables);
        if (c.size == 0)
            set.resources[c.table].data = nullptr;
        LiteralProcessor engine;
        EXPECT_EQ (messageOf<std::runtime_error> ([&] { engine.loadResources (set); }), c.message) << c.table;
        // A failed load leaves nothing loaded, because every table is checked before any is taken.
        EXPECT_FALSE (engine.resourcesAreLoaded());
    }

    // The first failing check wins, even when later tables are wrong as well.
    auto tables = tablesWith (0, 2299521);
    // Table 7 is also wrong here, but the reported message is table 0's.
    tables[7].bytes.resize (10);
    LiteralProcessor engine;
    EXPECT_EQ (messageOf<std::runtime_error> ([&] { engine.loadResources (resourceSet (tables)); }),
               "Unexpected DAT_007e4220 runtime0 static size");

    // "active" may be longer than the part in use.
    auto longer = tablesWith (2, 592896);
    // At 592896 bytes table 2 is accepted, while 592895 was refused above.
    EXPECT_NO_THROW (engine.loadResources (resourceSet (longer)));
    EXPECT_TRUE (engine.resourcesAreLoaded());
}

TEST (CleanEngineLifecycle, FailedReloadLeavesAPreparedEngineWorking)
{
    auto engine = preparedEngine (48000.0);
    const auto x = voiceLike (48000.0, 0.2, 3);
    auto bad = tablesWith (1, 100);
    EXPECT_THROW (engine->loadResources (resourceSet (bad)), std::runtime_error);
    // The failed reload keeps the earlier tables loaded and the preparation that points into them.
    EXPECT_TRUE (engine->resourcesAreLoaded());
    EXPECT_NO_THROW (runMono (*engine, x)) << "the runtimes still point into valid copies";

    // A good reload releases the preparation; the engine must be prepared again.
    engine->loadResources (resourceSet (generatedTables()));
    // A successful reload releases the preparation, so block registrations drop to zero until init
    // runs again.
    EXPECT_EQ (engine->registeredBlockCount(), 0u);
    EXPECT_THROW (engine->processSample (0.0f), std::runtime_error);
    engine->init (48000.0);
    EXPECT_NO_THROW (runMono (*engine, x));
}

TEST (CleanEngineLifecycle, RatesBelowThe513BinLimitAreRefused)
{
    auto engine = loadedEngine();
    // The refused rates include zero, a negative rate and NaN, each of which must take the same
    // refusal path.
    for (double rate : { 22050.0, 31968.74, 0.0, -48000.0, std::nan ("") })
    {
        const auto message = messageOf<std::runtime_error> ([&] { engine->init (rate); });
        EXPECT_NE (message.find ("at least 31968.75 Hz"), std::string::npos) << rate << ": " << message;
        EXPECT_THROW (engine->processSample (0.1f), std::runtime_error) << rate;
        // The refusal is also the preparation's warning, taken once.
        EXPECT_EQ (engine->takeWarning(), message) << rate;
        EXPECT_EQ (engine->takeWarning(), "") << rate;
    }
    // The boundary rate itself is accepted and gives a hop length of 128.
    EXPECT_NO_THROW (engine->init (31968.75));
    EXPECT_EQ (engine->readU32 (EngineState::hopLength), 128u);
}

TEST (CleanEngineLifecycle, ReinitKeepsOnlyTheNewConfiguration)
{
    auto at48 = preparedEngine (48000.0);
    auto at44 = preparedEngine (44100.0);
    const auto blocks44 = at44->registeredBlockCount();

    runMono (*at48, voiceLike (48000.0, 0.1, 1));
    at48->init (44100.0);
    // Re-initialising at 44.1 kHz must give the same block count and large-page total as a fresh
    // 44.1 kHz engine, which shows the 48 kHz chunks were returned.
    EXPECT_EQ (at48->registeredBlockCount(), blocks44);
    EXPECT_GT (at44->largePageBytes(), 0u);
    EXPECT_EQ (at48->largePageBytes(), at44->largePageBytes()) << "the first configuration's chunks went back";
    EXPECT_EQ (at48->readU32 (EngineState::hopLength), 176u);
    EXPECT_EQ (at48->readU32 (EngineState::bandCount), 136u);

    // Same state as a fresh preparation: both engines give the same output.
    at48->setStrength (95.0f);
    const auto x = voiceLike (44100.0, 0.3, 2);
    // The whole output vectors are compared with exact equality, not within a tolerance.
    EXPECT_EQ (runMono (*at48, x), runMono (*at44, x));
}

TEST (CleanEngineLifecycle, InitLeavesTheEngineUnmutedWithPreloadedCombinerGates)
{
    auto engine = loadedEngine();
    // Mute is set before init so the test can show that init clears it.
    engine->setOutputMute (1.0f);
    engine->init (48000.0);
    EXPECT_EQ (engine->readU8 (EngineState::outputMuted), 0);

    const auto* recurrent = static_cast<const float*> (engine->readPointer (EngineState::combinerRecurrentGates));
    const auto* input = static_cast<const float*> (engine->readPointer (EngineState::combinerInputGates));
    const auto& active = generatedTables()[2].bytes;
    // Both gate vectors are copied from fixed byte offsets in the active table, 384 floats each.
    EXPECT_EQ (std::memcmp (recurrent, active.data() + 591360, 384 * 4), 0);
    EXPECT_EQ (std::memcmp (input, active.data() + 589824, 384 * 4), 0);
    EXPECT_EQ (engine->readU32 (EngineState::runtimeOutputCount), 256u);

    // A mute value of 0.5 sets the flag and 0.49 clears it. While muted the output is exactly
    // zero.
    engine->setOutputMute (0.5f);
    EXPECT_EQ (engine->readU8 (EngineState::outputMuted), 1);
    EXPECT_EQ (engine->processSample (0.25f), 0.0f);
    engine->setOutputMute (0.49f);
    EXPECT_EQ (engine->readU8 (EngineState::outputMuted), 0);
}

TEST (CleanEngineLifecycle, EightEnginesPrepareInParallel)
{
    // FFTW planning is shared process-wide; engines of several plug-in instances may prepare
    // on different threads at once.
    std::vector<std::unique_ptr<LiteralProcessor>> engines;
    // All engines load their resources on this thread before any worker starts, so the workers
    // only run init, process and release.
    for (int i = 0; i < 8; ++i)
        engines.push_back (loadedEngine());

    const double rates[] = { 48000.0, 44100.0, 96000.0, 32000.0, 48000.0, 192000.0, 88200.0, 44100.0 };
    std::vector<std::thread> threads;
    std::vector<std::string> failures (8);
    // Each worker writes only its own failures slot and captures i by value, so no locking is
    // needed.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&, i] {
            try
            {
                for (int round = 0; round < 3; ++round)
                {
                    engines[(size_t) i]->init (rates[i]);
                    engines[(size_t) i]->setStrength (95.0f);
                    for (int s = 0; s < 2000; ++s)
                        engines[(size_t) i]->processStereoSample (std::sin ((float) s * 0.05f) * 0.3f, 0.1f);
                    engines[(size_t) i]->release();
                }
                // A final init after the last release leaves planA set, which the checks after
                // join rely on.
                engines[(size_t) i]->init (rates[i]);
            }
            catch (const std::exception& e)
            {
                failures[(size_t) i] = e.what();
            }
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (failures[(size_t) i], "") << i;
        EXPECT_NE (engines[(size_t) i]->readPointer (EngineState::planA), nullptr) << i;
    }
}

TEST (CleanEngineLifecycle, StrengthCurveIsRebuiltOnlyWhenTheStrengthChanges)
{
    auto engine = preparedEngine (48000.0, 50.0f);
    const auto curveAt = [&] (int i) { return engine->readF32 (EngineState::strengthCurve + 4 * (size_t) i); };
    // At strength 50 the blend is 1 - 50/66.6, about 0.249.
    EXPECT_FLOAT_EQ (engine->readF32 (EngineState::strengthBlend), 1.0f - 50.0f / 66.6f);

    // The curve is rebuilt directly at 100 while the stored strength stays 50, so a rebuild by the
    // setter would be visible.
    engine->buildStrengthCurve (100.0); // stands in for a curve the same setter call would rebuild
    const float shaped = curveAt (512);
    EXPECT_LT (shaped, 512.0f / 1023.0f);
    engine->setStrength (50.0f);
    EXPECT_EQ (curveAt (512), shaped) << "an unchanged strength leaves the curve alone";
    engine->setStrength (60.0f);
    // The rebuild at 60 leaves entry 512 at its linear value of 512/1023, unlike the shaped value
    // stored from strength 100.
    EXPECT_EQ (curveAt (512), (float) (512.0 / 1023.0));
}

TEST (CleanEngineLifecycle, UninvertibleResponseMatrixIsReportedOnceAndKeepsTheBellsFlat)
{
    auto tables = generatedTables();
    // Zeroing the first 16 bytes of table 6 makes the response matrix uninvertible.
    std::memset (tables[6].bytes.data(), 0, 16); // test gains of 0 dB: the response matrix is not a number
    LiteralProcessor engine;
    engine.loadResources (resourceSet (tables));
    engine.init (48000.0);
    engine.setStrength (100.0f);
    const auto warning = engine.takeWarning();
    EXPECT_NE (warning.find ("could not be inverted"), std::string::npos) << warning;
    EXPECT_EQ (engine.takeWarning(), "");

    const auto x = voiceLike (48000.0, 0.5, 4);
    runMono (engine, x);
    const auto bands = engine.readU32 (EngineState::bandCount);
    const auto* m = static_cast<const float*> (engine.readPointer (EngineState::bellM));
    // Every band's bell value stays exactly zero over the whole run.
    for (std::uint32_t b = 0; b < bands; ++b)
        ASSERT_EQ (m[b], 0.0f) << b;

    // An engine prepared from unaltered tables reports no warning, so the warning above comes from
    // the zeroed table.
    auto good = preparedEngine (48000.0);
    EXPECT_EQ (good->takeWarning(), "");
}
