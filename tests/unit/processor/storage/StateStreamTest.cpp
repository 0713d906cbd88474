/*
 * Checks the processor's binary state stream against its own description of the layout.
 * classicLayout lists the fields, walk() turns a real state into the end offset of every field,
 * venue blob part and extension entry, and Bytes writes hand-made little-endian states. The tests
 * cover the exact default bytes, full round trips, every truncation length, hostile venue blobs,
 * bad values, the extension after the flags, venue merging, the 32-venue cap on writing, and names
 * that are not strict UTF-8 or are too long. Most tests compare what setStateInformation restored
 * with the source, field by field.
 */
#include "UserFolder.h"

#include "ProcessorHarness.h"
#include "dsp/venue/StreamFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

// The state layout as hosts have stored it, described here on its own: little-endian fields,
// F float, I int32, B one byte, S zero-terminated UTF-8, then per channel a venue blob, the
// "LFUI" tag and two interface flags; after them the extension with the other parameters.

namespace
{
enum Code { F, I, B, S, Blob, Tag, Flag };

struct Item
{
    Code code;
    const char* id; // parameter ID, "activeVenueName", a flag name, or nullptr for a constant
};

// Fields in stream order. Blob IDs are the channel digit that walk reads. The 35 named parameters
// here plus the 19 in notCarriedClassically make up all 54 parameters.
const Item classicLayout[] = {
    { F, "strength" }, { I, "latency_mode" }, { B, "resonance_on" }, { F, "resonance_sens" }, { F, "resonance_depth" },
    { B, "dns_on" }, { F, "dns_bias" }, { F, "dns_attenuation" }, { B, "expanse_on" }, { F, "expanse_threshold" },
    { F, "expanse_depth" }, { F, "expanse_time" }, { B, "bypass" }, { B, "ghost_mode" }, { B, "ssl_on" },
    { F, "ssl_threshold" }, { F, "ssl_ratio" }, { F, "ssl_makeup" }, { B, "ssl_automakeup" },
    { B, nullptr }, { F, nullptr }, { F, nullptr }, { F, nullptr },
    { B, "body_on" }, { F, "body_freq" }, { F, "body_amount" }, { I, "body_mode" }, { B, "turbo_mode" },
    { S, "activeVenueName" }, { Blob, "0" }, { Blob, "1" },
    { B, "bleed_on" }, { F, "bleed_amount" }, { B, "tonal_lock_on" }, { B, nullptr }, { F, "morvin_amount" },
    { B, "auto_gain_on" }, { F, "output_trim_db" }, { B, "low_tonal_lock_on" }, { B, "deriru_on" },
    { F, "deriru_strength" }, { F, "deriru_denoise" }, { F, "deriru_dereverb" },
    { Tag, nullptr }, { Flag, "uiBasicView" }, { Flag, "uiVocalChainOpen" },
};

// The 19 parameters that appear only in the extension; the default-state test compares this set
// with the IDs found there.
const char* const notCarriedClassically[] = {
    "tavo_on", "morvin_on", "src_mode_on", "clean_on", "clean_focus_mode", "clean_focus_gain", "clean_clarity_mode",
    "clean_clarity_gain", "finisher_on", "finisher_drive", "finisher_opto", "finisher_air", "deess_on", "deess_mode",
    "deess_threshold", "deess_range", "deess_frequency", "deess_sharpness", "deess_listen",
};

// Builds a little-endian int32 from bytes at..at+3, with byte at+3 the most significant. For
// example, 03 00 00 00 gives 3.
std::int32_t readInt (const std::string& d, size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (unsigned char) d[at + (size_t) i];
    return (std::int32_t) v;
}

// Reinterprets the 32 bits as an IEEE float through memcpy, so even NaN bit patterns come through
// unchanged.
float readFloat (const std::string& d, size_t at)
{
    const auto bits = (std::uint32_t) readInt (d, at);
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

// Little-endian writer for hand-made states.
struct Bytes
{
    std::string data;
    // Least significant byte first. 0x4C465549 becomes the bytes "IUFL", which is how the
    // interface tag reads in the stream.
    Bytes& i32 (std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data += (char) (((std::uint32_t) v >> (8 * i)) & 0xff);
        return *this;
    }
    Bytes& f32 (float f)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &f, 4);
        return i32 ((std::int32_t) bits);
    }
    Bytes& b (bool v) { data += (char) (v ? 1 : 0); return *this; }
    Bytes& s (const std::string& text) { data += text; data += '\0'; return *this; }
    // One 16-byte band: estimate, uncertainty and gainDB as floats, then hitCount. Forty of them
    // make the 640 bytes of a band block.
    Bytes& band (float e, float u, float g, std::int32_t h) { return f32 (e).f32 (u).f32 (g).i32 (h); }
    Bytes& raw (const std::string& bytes) { data += bytes; return *this; }
};

// End offset of every item of a well-formed state, and of every extension item.
struct Walk
{
    // Keyed by ID; the truncation tests look up each field to decide whether it fits in a given
    // length.
    std::map<std::string, size_t> fieldEnd;     // parameter IDs, "activeVenueName", flags
    std::vector<size_t> blobRecordEnds[2];      // end of each saved venue record
    // Per channel: the end of the current-venue name, the start of its 40 bands, the end of the
    // record count, and the end of the whole blob.
    size_t blobCurrentVenueEnd[2] {}, blobBandsStart[2] {}, blobCountEnd[2] {}, blobEnd[2] {};
    std::int32_t blobCount[2] {};
    size_t classicEnd = 0;
};

// Offset just past the zero byte that ends the string starting at `at`. It is meant for
// well-formed states, where such a byte exists.
size_t stringEnd (const std::string& d, size_t at) { return d.find ('\0', at) + 1; }

// Follows classicLayout byte by byte. A blob is a 4-byte version, the current venue name, 640 band
// bytes, a 4-byte count, then for each record a name, a 4-byte hit total and 640 band bytes. For
// the default state, blob 0 spans 83 to 732 and blob 1 spans 732 to 1381.
Walk walk (const std::string& d)
{
    Walk w;
    size_t at = 0;
    for (const auto& item : classicLayout)
    {
        switch (item.code)
        {
            case F: case I: case Tag: at += 4; break;
            case B: case Flag: at += 1; break;
            case S: at = stringEnd (d, at); break;
            case Blob:
            {
                const int c = item.id[0] - '0';
                at += 4;
                at = w.blobCurrentVenueEnd[c] = stringEnd (d, at);
                w.blobBandsStart[c] = at;
                at += 640;
                const auto count = w.blobCount[c] = readInt (d, at);
                at = w.blobCountEnd[c] = at + 4;
                for (int n = 0; n < count; ++n)
                {
                    at = stringEnd (d, at) + 4 + 640;
                    w.blobRecordEnds[c].push_back (at);
                }
                w.blobEnd[c] = at;
                break;
            }
        }
        // Blobs are not single fields; their inner offsets are stored in the per-channel arrays
        // instead.
        if (item.id != nullptr && item.code != Blob)
            w.fieldEnd[item.id] = at;
    }
    w.classicEnd = at;

    // Extension: tag, version, size, count, then (ID, value) entries.
    if (d.size() >= at + 16)
    {
        const auto count = readInt (d, at + 12);
        at += 16;
        for (int n = 0; n < count; ++n)
        {
            const auto idEnd = stringEnd (d, at);
            const std::string id = d.substr (at, idEnd - at - 1);
            at = idEnd + 4;
            w.fieldEnd[id] = at;
        }
    }
    return w;
}

// Looks up a parameter by its string ID. An unknown ID fails the test and falls back to strength,
// so the caller can carry on.
Param paramOf (const std::string& id)
{
    for (const auto& entry : kParameterTable)
        if (id == entry.id)
            return entry.index;
    ADD_FAILURE() << "unknown parameter " << id;
    return Param::strength;
}

std::string stateOf (ZirizororuAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

void setState (ZirizororuAudioProcessor& p, const std::string& d, size_t length)
{
    // The length may be shorter than the data, which lets tests hand over any prefix of a state.
    p.setStateInformation (d.data(), (int) length);
}

// Every parameter away from its default (snapped to what the parameter can hold), venues,
// stores and flags filled in.
void fillEverything (ZirizororuAudioProcessor& p)
{
    for (const auto& entry : kParameterTable)
    {
        float v = 0.0f;
        switch (entry.kind)
        {
            // Floating parameters move to 37% of their range when the default is the minimum and
            // to 13% otherwise, so no value lands on its default. The ASSERT below rejects any
            // value that would still equal it.
            case ParameterKind::floating: v = entry.minimum + (entry.maximum - entry.minimum) * (entry.defaultValue == entry.minimum ? 0.37f : 0.13f); break;
            case ParameterKind::boolean:  v = entry.defaultValue >= 0.5f ? 0.0f : 1.0f; break;
            case ParameterKind::choice:   v = entry.defaultValue >= 1.0f ? 0.0f : 1.0f; break;
        }
        p.parameters.set (entry.index, v);
        ASSERT_NE (p.parameters.value (entry.index), entry.defaultValue) << entry.id;
    }

    // A non-ASCII name, so the round trip covers multi-byte UTF-8.
    p.activeVenueName = juce::String (juce::CharPointer_UTF8 ("Club \xe2\x99\xaa"));
    for (int c = 0; c < 2; ++c)
    {
        auto& store = p.venueStates[c];
        // Channel 0 changes band 3 and channel 1 band 4, so the two blobs differ. Each channel
        // then stores two venues, the second stored twice.
        store.bands[(size_t) (3 + c)] = { 0.5f, 0.25f, -4.5f, 11 + c };
        store.storeVenue ("Club");
        store.bands[7] = { 0.125f, 0.5f, -1.125f, 2 };
        store.storeVenue (c == 0 ? "Hall" : "Arena");
        store.storeVenue (c == 0 ? "Hall" : "Arena");
        // On channel 1 the current venue names no stored record.
        store.currentVenue = c == 0 ? "Hall" : "Elsewhere";
    }
    p.uiBasicView = false;
    p.uiVocalChainOpen = true;
}

// Returns every field the stream can carry to the value it has when nothing was read, so the
// truncation test can tell restored fields from unread ones.
void backToDefaults (ZirizororuAudioProcessor& p)
{
    for (const auto& entry : kParameterTable)
        p.parameters.set (entry.index, entry.defaultValue);
    p.activeVenueName.clear();
    for (auto& store : p.venueStates)
    {
        store.reset();
        store.venues.clear();
    }
    p.uiBasicView = true;
    p.uiVocalChainOpen = false;
}

void expectSameBands (const VenueBands& a, const VenueBands& b)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].estimate, b[i].estimate) << i;
        EXPECT_EQ (a[i].uncertainty, b[i].uncertainty) << i;
        EXPECT_EQ (a[i].gainDB, b[i].gainDB) << i;
        EXPECT_EQ (a[i].hitCount, b[i].hitCount) << i;
    }
}

// A classic state with the given blob bytes for channel 0 and `bleed_on` true after them.
std::string stateWithBlob0 (const std::string& blob0)
{
    ZirizororuAudioProcessor p;
    const auto defaults = stateOf (p);
    Bytes b;
    // Keeps the default bytes up to and including the empty venue name (offset 83) and default
    // blob 1 (649 bytes), and places the given blob in between.
    b.raw (defaults.substr (0, 83)).raw (blob0).raw (defaults.substr (83 + 649, 649));
    // Hand-written fields after the blobs, as in the default state except bleed_on, which is true.
    // Together with uiVocalChainOpen true in the flags, it marks whether reading got past blob 0.
    b.b (true).f32 (0.5f).b (false).b (true).f32 (0.4f).b (true).f32 (0.0f).b (false).b (false).f32 (0.65f).f32 (0.72f).f32 (0.45f);
    b.i32 (0x4C465549).b (false).b (true);
    return b.data;
}

// The caller appends the record count. Every band keeps gainDB at -9 times the estimate, for
// example -4.5 for 0.5.
Bytes blobHeader (std::int32_t version, const std::string& current)
{
    Bytes b;
    b.i32 (version).s (current);
    for (int i = 0; i < 40; ++i)
        b.band (0.5f, 0.5f, -4.5f, 1);
    return b;
}

// One record: the name, a hit total of 1, and 40 bands with gainDB at -9 times the estimate.
Bytes& addRecord (Bytes& b, const std::string& name, float estimate)
{
    b.s (name).i32 (1);
    for (int i = 0; i < 40; ++i)
        b.band (estimate, 0.5f, -9.0f * estimate, 0);
    return b;
}
} // namespace

class StateStream : public UserFolderTest
{
};

TEST_F (StateStream, DefaultStateHasTheStoredLayoutByteForByte)
{
    ZirizororuAudioProcessor p;
    const auto d = stateOf (p);
    // 1417 bytes is the end of the classic part of the default state: 83 bytes of fields, two
    // 649-byte blobs, 30 bytes of fields, the 4-byte tag and 2 flags.
    ASSERT_GE (d.size(), 1417u);

    // Offset, type and default value of each classic field around the blobs.
    const struct { size_t offset; char code; float value; } fields[] = {
        { 0, 'F', 0.0f }, { 4, 'I', 0 }, { 8, 'B', 0 }, { 9, 'F', 0.0f }, { 13, 'F', 0.0f }, { 17, 'B', 0 },
        { 18, 'F', 0.5f }, { 22, 'F', 0.0f }, { 26, 'B', 0 }, { 27, 'F', -60.0f }, { 31, 'F', 0.0f }, { 35, 'F', 0.0f },
        { 39, 'B', 0 }, { 40, 'B', 0 }, { 41, 'B', 0 }, { 42, 'F', -18.0f }, { 46, 'F', 4.0f }, { 50, 'F', 0.0f },
        { 54, 'B', 1 }, { 55, 'B', 0 }, { 56, 'F', 0.5f }, { 60, 'F', 300.0f }, { 64, 'F', 0.5f }, { 68, 'B', 0 },
        { 69, 'F', 60.0f }, { 73, 'F', 0.0f }, { 77, 'I', 0 }, { 81, 'B', 0 }, { 82, 'B', 0 }, // empty venue name
        { 1381, 'B', 0 }, { 1382, 'F', 0.0f }, { 1386, 'B', 0 }, { 1387, 'B', 1 }, { 1388, 'F', 0.4f }, { 1392, 'B', 1 },
        { 1393, 'F', 0.0f }, { 1397, 'B', 0 }, { 1398, 'B', 0 }, { 1399, 'F', 0.65f }, { 1403, 'F', 0.72f },
        { 1407, 'F', 0.45f }, { 1415, 'B', 1 }, { 1416, 'B', 0 },
    };
    for (const auto& f : fields)
    {
        if (f.code == 'F')
            EXPECT_EQ (readFloat (d, f.offset), f.value) << "offset " << f.offset;
        else if (f.code == 'I')
            EXPECT_EQ (readInt (d, f.offset), (int) f.value) << "offset " << f.offset;
        else
            EXPECT_EQ ((int) (unsigned char) d[f.offset], (int) f.value) << "offset " << f.offset;
    }

    // Two empty venue blobs: version 3, empty name, 40 bands {0, 1, 0, 0}, no venues.
    for (size_t blob : { 83u, 732u })
    {
        EXPECT_EQ (readInt (d, blob), 3);
        EXPECT_EQ (d[blob + 4], '\0');
        for (size_t band = 0; band < 40; ++band)
        {
            // Bands start after the 4-byte version and the 1-byte empty name, 16 bytes each.
            const auto at = blob + 5 + band * 16;
            EXPECT_EQ (readFloat (d, at), 0.0f);
            EXPECT_EQ (readFloat (d, at + 4), 1.0f);
            EXPECT_EQ (readFloat (d, at + 8), 0.0f);
            EXPECT_EQ (readInt (d, at + 12), 0);
        }
        // The count sits at 4 + 1 + 640 = 645 bytes into the blob.
        EXPECT_EQ (readInt (d, blob + 645), 0);
    }

    // The interface tag 0x4C465549, written least significant byte first.
    EXPECT_EQ (d.substr (1411, 4), "IUFL");

    // The extension: "LFPX", version 1, payload size, the 19 other parameters at their defaults.
    EXPECT_EQ (d.substr (1417, 4), "XPFL");
    EXPECT_EQ (readInt (d, 1421), 1);
    // The size field counts every byte after itself: the entry count and all entries, up to the
    // end of the state.
    EXPECT_EQ ((size_t) readInt (d, 1425), d.size() - 1429);
    EXPECT_EQ (readInt (d, 1429), 19);
    size_t at = 1433;
    std::set<std::string> ids;
    for (int item = 0; item < 19; ++item)
    {
        const auto end = d.find ('\0', at);
        ASSERT_NE (end, std::string::npos);
        const auto id = d.substr (at, end - at);
        ids.insert (id);
        EXPECT_EQ (readFloat (d, end + 1), parameterSpec (paramOf (id)).defaultValue) << id;
        // Skips the ID's zero byte and the 4-byte value.
        at = end + 5;
    }
    EXPECT_EQ (at, d.size());
    EXPECT_EQ (ids, std::set<std::string> (std::begin (notCarriedClassically), std::end (notCarriedClassically)));
}

TEST_F (StateStream, EverythingSurvivesARoundTrip)
{
    ZirizororuAudioProcessor source;
    fillEverything (source);
    const auto d = stateOf (source);

    ZirizororuAudioProcessor restored;
    setState (restored, d, d.size());

    for (const auto& entry : kParameterTable)
        EXPECT_EQ (restored.parameters.value (entry.index), source.parameters.value (entry.index)) << entry.id;

    EXPECT_EQ (restored.activeVenueName, source.activeVenueName);
    for (int c = 0; c < 2; ++c)
    {
        const auto& a = source.venueStates[c];
        const auto& b = restored.venueStates[c];
        EXPECT_EQ (b.currentVenue, a.currentVenue);
        expectSameBands (b.bands, a.bands);
        ASSERT_EQ (b.venues.size(), a.venues.size());
        for (const auto& [name, record] : a.venues)
        {
            const auto& got = b.venues.at (name);
            EXPECT_EQ (got.name, name);
            EXPECT_EQ (got.totalHits, record.totalHits);
            // Restored records report 48000 here; RestoringAddsAndReplacesVenuesButKeepsOthers
            // shows the same even for a 96000 source.
            EXPECT_EQ (got.sampleRate, 48000.0);
            expectSameBands (got.bands, record.bands);
        }
    }
    EXPECT_FALSE (restored.uiBasicView.load());
    EXPECT_TRUE (restored.uiVocalChainOpen.load());

    // Writing the restored processor must reproduce the source bytes exactly.
    EXPECT_EQ (stateOf (restored), d);
}

TEST_F (StateStream, ADecayedBandSavesTheSameBytesAfterARestore)
{
    // A band that decayed to 0 carries gainDB = -9 x 0 = -0; saving, restoring and saving
    // again must give the same bytes (hosts compare states to detect changes).
    ZirizororuAudioProcessor source;
    source.venueStates[0].bands[5].estimate = 0.0f;
    source.venueStates[0].bands[5].gainDB = -0.0f;
    const auto d = stateOf (source);

    ZirizororuAudioProcessor restored;
    setState (restored, d, d.size());
    EXPECT_EQ (stateOf (restored), d);
}

TEST_F (StateStream, EveryTruncationRestoresExactlyTheFieldsThatFit)
{
    ZirizororuAudioProcessor source;
    fillEverything (source);
    const auto d = stateOf (source);
    const auto w = walk (d);
    ASSERT_EQ (w.fieldEnd.size(), 54u + 3u); // every parameter, the venue name and two flags

    ZirizororuAudioProcessor p;
    // Every prefix from 0 bytes to the whole state, so each field boundary is crossed.
    for (size_t length = 0; length <= d.size(); ++length)
    {
        // Reset before each length, so any field that was not read shows its default.
        backToDefaults (p);
        setState (p, d, length);
        SCOPED_TRACE ("length " + std::to_string (length));

        for (const auto& entry : kParameterTable)
        {
            // A parameter is restored exactly when its last byte lies within the length; an unread
            // one keeps its default.
            const bool fits = w.fieldEnd.at (entry.id) <= length;
            ASSERT_EQ (p.parameters.value (entry.index), fits ? source.parameters.value (entry.index) : entry.defaultValue) << entry.id;
        }

        ASSERT_EQ (p.activeVenueName, w.fieldEnd.at ("activeVenueName") <= length ? source.activeVenueName : juce::String());
        // backToDefaults sets uiBasicView to true and the source to false, so it reads true until
        // its byte fits.
        ASSERT_EQ (p.uiBasicView.load(), w.fieldEnd.at ("uiBasicView") > length);
        ASSERT_EQ (p.uiVocalChainOpen.load(), w.fieldEnd.at ("uiVocalChainOpen") <= length);

        for (int c = 0; c < 2; ++c)
        {
            const auto& store = p.venueStates[c];
            // Channel 1 is read only after the whole of blob 0 fits.
            const bool nameFits = w.blobCurrentVenueEnd[c] <= length && (c == 0 || w.blobEnd[0] <= length);
            ASSERT_EQ (store.currentVenue, nameFits ? source.venueStates[c].currentVenue : std::string());

            // Venue records are read when the data left can hold as many as the count says
            // (at least 645 bytes each); then those that fit completely.
            size_t records = 0;
            // A record needs at least 645 bytes: an empty name's zero byte, 4 for the hit total
            // and 640 for the bands. For example, a count of 2 needs 1290 bytes left after the
            // count.
            const bool countPlausible = w.blobCountEnd[c] <= length && (size_t) w.blobCount[c] * 645 <= length - w.blobCountEnd[c];
            if ((c == 0 || w.blobEnd[0] <= length) && countPlausible)
                for (auto end : w.blobRecordEnds[c])
                    records += end <= length ? 1 : 0;
            ASSERT_EQ (store.venues.size(), records);

            // Live bands: those that fit completely.
            for (size_t band = 0; band < 40; ++band)
            {
                // Only bands with hitCount set in fillEverything (bands 3 + c and 7) differ from
                // the default of 0, so this shows which bands were taken.
                const bool fits = nameFits && w.blobBandsStart[c] + (band + 1) * 16 <= length;
                ASSERT_EQ (store.bands[band].hitCount, fits ? source.venueStates[c].bands[band].hitCount : 0) << c << " band " << band;
            }
        }
    }
}

TEST_F (StateStream, HostileVenueBlobsEndTheStreamOrAreCheckedButNeverMisalign)
{
    struct Case
    {
        const char* what;
        std::string blob;
        bool laterFieldsRead;
        size_t venuesKept;
    };

    // Used to build values that the reader must reject or clamp into range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    std::vector<Case> cases;
    // Versions 1 and 4 end the reading, while version 2 is read.
    cases.push_back ({ "version 1", blobHeader (1, "x").i32 (0).data, false, 0 });
    cases.push_back ({ "version 4", blobHeader (4, "x").i32 (0).data, false, 0 });
    cases.push_back ({ "version 2", blobHeader (2, "x").i32 (0).data, true, 0 });
    // Negative and implausibly large counts also end the reading, before any record is taken.
    cases.push_back ({ "negative count", blobHeader (3, "x").i32 (-1).data, false, 0 });
    cases.push_back ({ "huge count", blobHeader (3, "x").i32 (0x7fffffff).data, false, 0 });
    {
        auto b = blobHeader (3, "x").i32 (40);
        for (int i = 0; i < 40; ++i)
            addRecord (b, "venue " + std::to_string (100 + i), 0.1f);
        // Forty records are read, but only 32 are kept.
        cases.push_back ({ "40 venues", b.data, true, 32 });
    }
    {
        auto b = blobHeader (3, "x").i32 (3);
        addRecord (b, "", 0.1f);
        addRecord (b, "b", 0.2f);
        addRecord (b, "b", 0.3f);
        // The empty name is dropped and the two records named "b" become one.
        cases.push_back ({ "empty name and a repeated name", b.data, true, 1 });
    }
    {
        auto b = blobHeader (3, "x").i32 (1);
        addRecord (b, "bad \xff name", 0.1f);
        // A record name that is not strict UTF-8 ends the reading; so does such a current venue
        // name, in the cases below.
        cases.push_back ({ "invalid UTF-8 name", b.data, false, 0 });
    }
    {
        auto b = blobHeader (3, "x").i32 (1);
        addRecord (b, "overlong \xc1\x90 name", 0.1f);
        cases.push_back ({ "overlong UTF-8 name", b.data, false, 0 });
    }
    {
        auto b = blobHeader (3, "\xe0\x80\xaf").i32 (0);
        cases.push_back ({ "overlong UTF-8 current venue", b.data, false, 0 });
    }
    {
        auto b = blobHeader (3, "\xed\xa0\x80").i32 (0);
        cases.push_back ({ "surrogate half as current venue", b.data, false, 0 });
    }
    {
        Bytes b;
        b.i32 (3).s ("nan");
        for (int i = 0; i < 40; ++i)
            b.band (i % 2 ? nan : inf, i % 3 ? -inf : nan, 123.0f, -5);
        // One record with a negative hit total of -7 and invalid bands.
        b.i32 (1).s ("n").i32 (-7);
        for (int i = 0; i < 40; ++i)
            b.band (nan, -1.0f, nan, -1);
        cases.push_back ({ "non-finite and negative numbers", b.data, true, 1 });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto d = stateWithBlob0 (c.blob);
        ZirizororuAudioProcessor p;
        setState (p, d, d.size());

        // bleed_on and uiVocalChainOpen come after blob 0 in the stream, so they are true only if
        // reading went on past it.
        EXPECT_EQ (p.parameters.on (Param::bleedOn), c.laterFieldsRead);
        EXPECT_EQ (p.uiVocalChainOpen.load(), c.laterFieldsRead);
        EXPECT_EQ (p.venueStates[0].venues.size(), c.venuesKept);

        for (const auto* store : { &p.venueStates[0], &p.venueStates[1] })
        {
            for (const auto& band : store->bands)
            {
                // The invariants every restored band keeps: estimate in 0..1, uncertainty above 0
                // and at most 1, gainDB equal to -9 times the estimate, and a hit count that is
                // not negative.
                EXPECT_TRUE (band.estimate >= 0.0f && band.estimate <= 1.0f);
                EXPECT_TRUE (band.uncertainty > 0.0f && band.uncertainty <= 1.0f);
                EXPECT_EQ (band.gainDB, -9.0f * band.estimate + 0.0f);
                EXPECT_GE (band.hitCount, 0);
            }
            for (const auto& [name, record] : store->venues)
            {
                EXPECT_FALSE (name.empty());
                EXPECT_GE (record.totalHits, 0);
                for (const auto& band : record.bands)
                    EXPECT_TRUE (std::isfinite (band.estimate) && std::isfinite (band.uncertainty) && std::isfinite (band.gainDB));
            }
        }
    }
}

TEST_F (StateStream, ABadParameterValueKeepsTheCurrentValueAndTheRestIsRead)
{
    ZirizororuAudioProcessor source;
    source.parameters.set (Param::sslRatio, 8.0f);
    auto d = stateOf (source);

    Bytes nan;
    nan.f32 (std::numeric_limits<float>::quiet_NaN());
    // NaN for strength at offset 0 and 7 as the latency mode index at offset 4.
    d.replace (0, 4, nan.data);  // strength
    Bytes mode;
    mode.i32 (7);
    d.replace (4, 4, mode.data); // latency mode index out of range

    ZirizororuAudioProcessor p;
    p.parameters.set (Param::strength, 0.3f);
    setState (p, d, d.size());
    // The NaN is ignored and the value set before the restore stays.
    EXPECT_NEAR (p.parameters.value (Param::strength), 0.3f, 1e-6f);
    // Index 7 comes out as 1, not the default 0.
    EXPECT_EQ (p.parameters.index (Param::latencyMode), 1);
    // Later fields are still read: sslRatio 8 is restored.
    EXPECT_EQ (p.parameters.value (Param::sslRatio), 8.0f);
}

TEST_F (StateStream, TheExtensionIsInvisibleToAReaderThatStopsAtTheFlags)
{
    ZirizororuAudioProcessor source;
    fillEverything (source);
    const auto d = stateOf (source);
    const auto w = walk (d);

    // A reader of the classic layout finds every classic field where it always was, and the
    // extension only after the flags.
    EXPECT_EQ (readFloat (d, 0), source.parameters.value (Param::strength));
    // The tag is followed by the two flags, which fillEverything set to false and true.
    EXPECT_EQ (d.substr (w.classicEnd - 6, 4), "IUFL");
    EXPECT_EQ (d[w.classicEnd - 2], 0);
    EXPECT_EQ (d[w.classicEnd - 1], 1);
    EXPECT_EQ (d.substr (w.classicEnd, 4), "XPFL");

    // A state that ends at the flags (written before the extension existed) still loads
    // completely and leaves the other parameters as they are.
    ZirizororuAudioProcessor p;
    p.parameters.set (Param::deessRange, 20.0f);
    // The state is cut right after the flags, as a state without an extension would end.
    setState (p, d, w.classicEnd);
    EXPECT_EQ (p.parameters.value (Param::outputTrimDb), source.parameters.value (Param::outputTrimDb));
    EXPECT_TRUE (p.uiVocalChainOpen.load());
    EXPECT_EQ (p.parameters.value (Param::deessRange), 20.0f);
    // fillEverything switched tavo_on off in the source; it stays at its default (on) because that
    // value lives only in the extension.
    EXPECT_EQ (p.parameters.on (Param::tavoOn), true);

    // An extension of another version is ignored; unknown IDs inside one are skipped.
    auto other = d.substr (0, w.classicEnd);
    Bytes future;
    // Tag, version 2, a size, one entry. The whole extension is skipped, so deess_range keeps its
    // default of 12.
    future.i32 (0x4C465058).i32 (2).i32 (9).i32 (1).s ("x").f32 (1.0f);
    ZirizororuAudioProcessor q;
    setState (q, other + future.data, other.size() + future.data.size());
    EXPECT_EQ (q.parameters.value (Param::deessRange), 12.0f);

    Bytes payload;
    // Three entries: the unknown ID is skipped over its value, and the two after it are applied.
    payload.i32 (3).s ("no_such_parameter").f32 (1.0f).s ("deess_range").f32 (25.0f).s ("finisher_on").f32 (1.0f);
    Bytes extension;
    extension.i32 (0x4C465058).i32 (1).i32 ((std::int32_t) payload.data.size()).raw (payload.data);
    setState (q, other + extension.data, other.size() + extension.data.size());
    EXPECT_EQ (q.parameters.value (Param::deessRange), 25.0f);
    EXPECT_TRUE (q.parameters.on (Param::finisherOn));
}

TEST_F (StateStream, RestoringAddsAndReplacesVenuesButKeepsOthers)
{
    ZirizororuAudioProcessor source;
    source.venueStates[0].sampleRate = 96000.0;
    source.venueStates[0].bands[1].estimate = 0.75f;
    source.venueStates[0].storeVenue ("Club");
    const auto d = stateOf (source);

    ZirizororuAudioProcessor p;
    p.venueStates[0].storeVenue ("Mine");
    // p stores Club twice before the restore; the restored Club has the source's single hit and
    // band, so the stream replaced it.
    p.venueStates[0].storeVenue ("Club");
    p.venueStates[0].storeVenue ("Club");
    setState (p, d, d.size());

    const auto& venues = p.venueStates[0].venues;
    // A venue that the state does not mention is kept.
    EXPECT_EQ (venues.count ("Mine"), 1u);
    EXPECT_EQ (venues.at ("Club").totalHits, 1);
    EXPECT_EQ (venues.at ("Club").sampleRate, 48000.0);
    EXPECT_EQ (venues.at ("Club").bands[1].estimate, 0.75f);
    EXPECT_FALSE (venueFile().exists()); // restoring writes no file
}

TEST_F (StateStream, WriterKeepsTheCurrentVenueAmongTheFirst32)
{
    ZirizororuAudioProcessor source;
    // Forty venues, "venue 10" to "venue 49"; the current one is the last of them.
    for (int i = 0; i < 40; ++i)
        source.venueStates[0].storeVenue ("venue " + std::to_string (10 + i));
    source.venueStates[0].currentVenue = "venue 49";
    const auto d = stateOf (source);

    ZirizororuAudioProcessor p;
    setState (p, d, d.size());
    // The writer stores 32 records, and the current venue is among them even though it comes last
    // by name.
    EXPECT_EQ (p.venueStates[0].venues.size(), 32u);
    EXPECT_EQ (p.venueStates[0].venues.count ("venue 49"), 1u);
    EXPECT_EQ (p.venueStates[0].currentVenue, "venue 49");
    // The flag after the blobs is still read, so the capped blob is well formed.
    EXPECT_TRUE (p.uiBasicView.load());
}

TEST_F (StateStream, NamesThatAreNotStrictUtf8NeverShiftTheFieldsAfterThem)
{
    // Overlong forms (C1 90 for "P") once passed the reader's check, and the writer then wrote
    // fewer bytes than the name held, without its terminating zero: every later field moved.
    ZirizororuAudioProcessor p;
    p.parameters.set (Param::outputTrimDb, -7.5f);
    p.parameters.set (Param::bleedOn, 1.0f);
    p.parameters.set (Param::deessRange, 21.0f);
    p.activeVenueName = juce::String::fromUTF8 ("Hall \xc1\x90");
    for (auto& store : p.venueStates)
    {
        store.storeVenue ("Club");
        // A record and a current venue name made of overlong bytes on both channels, next to a
        // valid "Club".
        store.venues["Bad \xc1\x90"].name = "Bad \xc1\x90";
        store.currentVenue = "Bad \xc1\x90";
    }

    const auto saved = stateOf (p);
    ZirizororuAudioProcessor restored;
    setState (restored, saved, saved.size());
    // The parameters before and after the names, including deess_range from the extension, come
    // back unchanged.
    EXPECT_EQ (restored.parameters.value (Param::outputTrimDb), -7.5f);
    EXPECT_TRUE (restored.parameters.on (Param::bleedOn));
    EXPECT_EQ (restored.parameters.value (Param::deessRange), 21.0f);
    EXPECT_EQ (restored.venueStates[1].venues.count ("Club"), 1u);
    EXPECT_TRUE (restored.activeVenueName.isEmpty());
    // Saving the restored processor gives the same bytes as the first save.
    EXPECT_TRUE (stateOf (restored) == saved);

    // The reader refuses such a name where it stands: what came before it is kept.
    ZirizororuAudioProcessor reader;
    auto hostile = stateOf (reader);
    // Offset 82 holds the default state's empty venue name; it is replaced by an overlong sequence
    // with its own zero byte.
    hostile.replace (82, 1, std::string ("\xc1\x90") + '\0');
    p.parameters.set (Param::strength, 0.25f);
    setState (p, hostile, hostile.size());
    // strength comes before the name and is read as the default 0. Fields after the name are not
    // read.
    EXPECT_EQ (p.parameters.value (Param::strength), 0.0f);
    EXPECT_EQ (p.parameters.value (Param::outputTrimDb), -7.5f); // after the name: not read
}

TEST_F (StateStream, NamesBeyondTheLimitAreNeitherStoredNorReadAndStopTheReader)
{
    // The longest name a venue may have (here of two-byte characters) survives a round trip.
    std::string longest;
    // Adds two-byte characters until the limit is reached; the ASSERT below requires an exact hit.
    while (longest.size() < stream_fields::maxStringBytes)
        longest += "\xc3\xa9";
    ASSERT_EQ (longest.size(), stream_fields::maxStringBytes);
    const auto longestName = juce::String::fromUTF8 (longest.data(), (int) longest.size());

    ZirizororuAudioProcessor p;
    p.parameters.set (Param::outputTrimDb, -7.5f);
    EXPECT_TRUE (p.storeVenue (longestName));
    // One more byte than the limit: the store is refused, and the list and active name stay as
    // they were.
    EXPECT_FALSE (p.storeVenue (longestName + "x")); // one byte more is refused: nothing changes
    EXPECT_EQ (p.getVenueNames(), juce::StringArray (longestName));
    EXPECT_EQ (p.activeVenueName, longestName);

    const auto saved = stateOf (p);
    ZirizororuAudioProcessor restored;
    setState (restored, saved, saved.size());
    EXPECT_EQ (restored.activeVenueName, longestName);
    // The name comes back byte for byte as a channel 1 venue and its current venue.
    EXPECT_EQ (restored.venueStates[1].currentVenue, longest);
    EXPECT_EQ (restored.venueStates[1].venues.count (longest), 1u);
    EXPECT_EQ (restored.parameters.value (Param::outputTrimDb), -7.5f);

    // A longer text in a hostile state ends the reading where it stands, wherever it stands:
    // the field before it is restored, the one after it is not.
    ZirizororuAudioProcessor source;
    fillEverything (source);
    const auto d = stateOf (source);
    const auto w = walk (d);
    // Start and end of each string's content (without its zero byte), a field read before it and a
    // field that comes after it.
    const struct { const char* where; size_t start, end; const char* before; const char* after; } cases[] = {
        { "active venue name", 82, w.fieldEnd.at ("activeVenueName") - 1, "turbo_mode", "bleed_on" },
        { "current venue of channel 1", w.blobEnd[0] + 4, w.blobCurrentVenueEnd[1] - 1, "turbo_mode", "bleed_on" },
        { "venue name of channel 1", w.blobCountEnd[1], d.find ('\0', w.blobCountEnd[1]), "turbo_mode", "bleed_on" },
        { "parameter ID of the extension", w.classicEnd + 16, d.find ('\0', w.classicEnd + 16), "deriru_dereverb", "deess_range" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        auto hostile = d;
        // One byte over the limit replaces the string's content; the zero byte after it stays.
        const auto longer = std::string (stream_fields::maxStringBytes + 1, 'n');
        hostile.replace (c.start, c.end - c.start, longer);
        const bool inExtension = c.start > w.classicEnd;
        // The payload size at classicEnd + 8 grows by the same number of bytes, so the header
        // still matches what follows.
        if (inExtension) // its payload grows by as much
            hostile.replace (w.classicEnd + 8, 4, Bytes().i32 (readInt (d, w.classicEnd + 8) + (std::int32_t) (longer.size() - (c.end - c.start))).data);

        ZirizororuAudioProcessor q;
        setState (q, hostile, hostile.size());
        EXPECT_EQ (q.parameters.value (paramOf (c.before)), source.parameters.value (paramOf (c.before)));
        EXPECT_EQ (q.parameters.value (paramOf (c.after)), parameterSpec (paramOf (c.after)).defaultValue);
        // The flags lie in the classic part, so they are read only when the long string is in the
        // extension.
        EXPECT_EQ (q.uiVocalChainOpen.load(), inExtension);
    }

    // An extension that announces more entries than there are parameters is read no further.
    Bytes payload;
    // Announces 1000 entries, more than kNumParameters. Exactly kNumParameters unknown entries
    // then come before a valid deess_range.
    payload.i32 (1000);
    for (int i = 0; i < kNumParameters; ++i)
        payload.s ("no_such_parameter").f32 (1.0f);
    payload.s ("deess_range").f32 (25.0f);
    Bytes extension;
    extension.i32 (0x4C465058).i32 (1).i32 ((std::int32_t) payload.data.size()).raw (payload.data);
    const auto flooded = d.substr (0, w.classicEnd) + extension.data;
    ZirizororuAudioProcessor r;
    setState (r, flooded, flooded.size());
    // The classic part, flags included, is fully read.
    EXPECT_TRUE (r.uiVocalChainOpen.load());
    // deess_range stays at its default: reading stopped before that entry.
    EXPECT_EQ (r.parameters.value (Param::deessRange), parameterSpec (Param::deessRange).defaultValue);
}
