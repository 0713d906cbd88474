/*
 * Reads and writes the venue calibration file. formatText lays out a name-keyed map of records as
 * JSON text. parse scans text with byte-offset helpers that treat quoted text as opaque, collects
 * each named entry and the current venue, and marks the result complete only when the list closed
 * and nothing was broken. Loading merges the file's records under those already in the store. Each
 * save first re-reads the file through readVenueFileForRewrite and gives up if it is not complete,
 * so entries only the file holds are not dropped; it then overlays the changes and writes through
 * writeTextReplacing.
 */
#include "processor/storage/VenueFile.h"

#include "dsp/venue/VenueCalibrationState.h"
#include "processor/storage/JsonEscapes.h"
#include "processor/storage/UserDataFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

namespace venue_file
{
namespace
{
constexpr auto npos = std::string::npos;

//==============================================================================
// Writer.

std::string fixed (float value, int decimals)
{
    // The classic locale keeps '.' as the decimal point whatever the user's locale, so the reader
    // sees a JSON number; with fixed and 6 decimals, 0.5f becomes "0.500000".
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out.setf (std::ios::fixed);
    out.precision (decimals);
    out << (double) value;
    return out.str();
}

// General format with 6 significant digits, also in the classic locale: 48000 becomes "48000" and
// 44100.5 becomes "44100.5".
std::string shortNumber (double value)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out.precision (6);
    out << value;
    return out.str();
}

std::string escaped (const std::string& text)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve (text.size() + 2);
    for (const char ch : text)
    {
        // Unsigned, so bytes of 0x80 and above are not negative and do not fall into the c < 0x20
        // branch.
        const auto c = (unsigned char) ch;
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
                else
                {
                    out += ch;
                }
        }
    }
    return out;
}

// JSON has no literal for NaN or infinity, so the writer substitutes a fallback.
float finiteOr (float value, float fallback) { return std::isfinite (value) ? value : fallback; }

//==============================================================================
// Scanner. Positions are byte offsets; everything inside double quotes is text, never structure.

// Index after the closing quote of the string that starts at `pos`, or npos when it never ends.
size_t skipString (const std::string& t, size_t pos, size_t end)
{
    // A backslash skips the byte after it, so \" does not end the string. A backslash as the last
    // byte before `end` runs the loop out, which gives npos.
    for (size_t i = pos + 1; i < end; ++i)
    {
        if (t[i] == '\\')
            ++i;
        else if (t[i] == '"')
            return i + 1;
    }
    return npos;
}

// Decodes the string that starts at `pos`; returns the index after it, or npos.
size_t decodeString (const std::string& t, size_t pos, size_t end, std::string& out)
{
    out.clear();
    for (size_t i = pos + 1; i < end; ++i)
    {
        const char c = t[i];
        if (c == '"')
            return i + 1;
        if (c != '\\')
        {
            out += c;
            continue;
        }

        // A backslash with nothing after it inside [pos, end) leaves the string unterminated.
        if (++i >= end)
            return npos;

        switch (t[i])
        {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u':
            {
                std::uint32_t code = 0;
                // The escape is read from its backslash at i - 1. `taken` counts its bytes from
                // that backslash; 0 means the escape was malformed, and only the 'u' is kept.
                const auto taken = json_escapes::readUnicodeEscape (t, i - 1, end, code);
                if (taken == 0)
                {
                    out += 'u';
                    break;
                }
                i += taken - 2; // the escape's last byte
                json_escapes::appendUtf8 (out, code);
                break;
            }
            default: out += t[i]; break; // \" \\ \/ and anything else stand for themselves
        }
    }
    return npos;
}

// First `wanted` character outside strings in [from, end), or npos. Sets `broken` when an
// unterminated string is met.
size_t findOutside (const std::string& t, size_t from, size_t end, const char* wanted, bool& broken)
{
    for (size_t i = from; i < end; ++i)
    {
        if (t[i] == '"')
        {
            const auto next = skipString (t, i, end);
            if (next == npos)
            {
                broken = true;
                return npos;
            }
            // The loop's ++i then lands on the byte just after the closing quote.
            i = next - 1;
            continue;
        }
        // strchr also matches the terminating nul of `wanted`, so a zero byte in the text must be
        // excluded explicitly.
        if (std::strchr (wanted, t[i]) != nullptr && t[i] != 0)
            return i;
    }
    return npos;
}

// Matching close of the '{' or '[' at `open`, counting only that kind, or npos.
size_t matchClose (const std::string& t, size_t open, size_t end)
{
    // Only the opening kind is counted. In "{[}" the '}' closes the '{' because the '[' is
    // ignored; quoted text is skipped as in findOutside.
    const char opening = t[open];
    const char closing = opening == '{' ? '}' : ']';
    int depth = 1;

    for (size_t i = open + 1; i < end; ++i)
    {
        const char c = t[i];
        if (c == '"')
        {
            const auto next = skipString (t, i, end);
            if (next == npos)
                return npos;
            i = next - 1;
        }
        else if (c == opening)
            ++depth;
        else if (c == closing && --depth == 0)
            return i;
    }
    return npos;
}

size_t skipSpace (const std::string& t, size_t pos, size_t end)
{
    while (pos < end && (t[pos] == ' ' || t[pos] == '\t' || t[pos] == '\r' || t[pos] == '\n'))
        ++pos;
    return pos;
}

// Index just after the colon that follows the quoted `key` at nesting depth 1 of [begin, end)
// (inside the object that opens at `begin`), or at any depth; npos when there is none.
size_t findKey (const std::string& t, size_t begin, size_t end, const std::string& key, bool anyDepth = false)
{
    int depth = 0;
    std::string token;

    for (size_t i = begin; i < end; ++i)
    {
        const char c = t[i];
        if (c == '"')
        {
            const auto next = decodeString (t, i, end, token);
            if (next == npos)
                return npos;

            if ((anyDepth || depth == 1) && token == key)
            {
                const auto colon = skipSpace (t, next, end);
                if (colon < end && t[colon] == ':')
                    return colon + 1;
            }
            i = next - 1;
        }
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
    }
    return npos;
}

// The leading number after `pos` (spaces skipped, anything after it ignored); 0 when none, or
// when it is no plain JSON number of a size JUCE's number reader handles (a huge exponent
// would overflow it).
double numberAt (const std::string& t, size_t pos, size_t end)
{
    // The candidate token runs over number characters only, capped at 64 bytes. Any text that
    // fails screening reads as 0: "-1.5e3," gives -1500, while "1e99999" has five exponent digits
    // and gives 0.
    pos = skipSpace (t, pos, end);
    size_t stop = pos;
    // As in findOutside, a zero byte would otherwise match strchr's terminating nul.
    while (stop < end && stop - pos < 64 && std::strchr ("+-.0123456789eE", t[stop]) != nullptr && t[stop] != 0)
        ++stop;

    const std::string token (t, pos, stop - pos);
    if (! user_data::isScreenedNumber (token))
        return 0.0;
    return juce::String (token.data(), token.size()).getDoubleValue();
}

// The leading integer after `pos` (optional sign and digits), held within the int32 range.
std::int32_t integerAt (const std::string& t, size_t pos, size_t end)
{
    pos = skipSpace (t, pos, end);
    bool negative = false;
    if (pos < end && (t[pos] == '-' || t[pos] == '+'))
        negative = t[pos++] == '-';

    // The accumulator is capped at INT32_MAX + 1, so no digit count can overflow the int64. That
    // cap still lets "-2147483648" reach INT32_MIN, and "+99999999999" clamps to INT32_MAX.
    // Reading stops at a '.', so "3.7" gives 3, and no digits at all gives 0.
    std::int64_t value = 0;
    for (; pos < end && t[pos] >= '0' && t[pos] <= '9'; ++pos)
        value = std::min<std::int64_t> (value * 10 + (t[pos] - '0'), (std::int64_t) std::numeric_limits<std::int32_t>::max() + 1);

    value = negative ? -value : value;
    return (std::int32_t) juce::jlimit<std::int64_t> (std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), value);
}

bool stringAt (const std::string& t, size_t pos, size_t end, std::string& out)
{
    pos = skipSpace (t, pos, end);
    out.clear();
    // False when the value is not a string (for example a number), or when the string is
    // unterminated.
    return pos < end && t[pos] == '"' && decodeString (t, pos, end, out) != npos;
}

// `missing` is used only when the key is absent. A key that is present but holds no usable number
// gives 0.
double numberOfKey (const std::string& t, size_t begin, size_t end, const char* key, double missing)
{
    const auto at = findKey (t, begin, end, key);
    return at == npos ? missing : numberAt (t, at, end);
}

std::int32_t integerOfKey (const std::string& t, size_t begin, size_t end, const char* key)
{
    const auto at = findKey (t, begin, end, key);
    return at == npos ? 0 : integerAt (t, at, end);
}

// A missing "bands" key, or a value that is not an array, leaves record.bands as constructed. An
// unclosed array marks the text broken. At most numVenueBands band objects are read: extras are
// ignored, and bands that are not present keep their defaults.
void readBands (const std::string& t, size_t begin, size_t end, VenueRecord& record, bool& broken)
{
    const auto at = findKey (t, begin, end, "bands");
    if (at == npos)
        return;

    const auto open = skipSpace (t, at, end);
    if (open >= end || t[open] != '[')
        return;

    const auto close = matchClose (t, open, end);
    if (close == npos)
    {
        broken = true;
        return;
    }

    size_t pos = open + 1;
    for (int j = 0; j < numVenueBands; ++j)
    {
        const auto bandOpen = findOutside (t, pos, close, "{", broken);
        if (bandOpen == npos)
            break;
        const auto bandClose = matchClose (t, bandOpen, close);
        if (bandClose == npos)
        {
            broken = true;
            break;
        }

        auto& band = record.bands[(size_t) j];
        // The range starts at the band's own '{', so findKey's depth 1 is that band's keys;
        // bandClose + 1 includes its closing brace.
        band.estimate = (float) numberOfKey (t, bandOpen, bandClose + 1, "estimate", 0.0);
        band.uncertainty = (float) numberOfKey (t, bandOpen, bandClose + 1, "uncertainty", 0.0);
        band.gainDB = (float) numberOfKey (t, bandOpen, bandClose + 1, "gainDB", 0.0);
        band.hitCount = integerOfKey (t, bandOpen, bandClose + 1, "hitCount");
        // Values are sanitised after reading, so a clamped or corrected band is what the store
        // receives.
        venue_bands::sanitise (band);
        pos = bandClose + 1;
    }
}
} // namespace

// The map iterates in name order, so venues are written sorted by name, not in the order they were
// added. Negative totalHits are written as 0, and the sample rate is sanitised before writing.
std::string formatText (const std::map<std::string, VenueRecord>& venues, const std::string& currentVenue)
{
    std::string text = "{\n  \"venues\": [\n";
    bool first = true;

    for (const auto& entry : venues)
    {
        const auto& record = entry.second;
        if (! first)
            text += ",\n";
        first = false;

        text += "    {\n";
        text += "      \"name\": \"" + escaped (record.name) + "\",\n";
        text += "      \"totalHits\": " + std::to_string (std::max (record.totalHits, 0)) + ",\n";
        text += "      \"sampleRate\": " + shortNumber (venue_bands::sanitiseSampleRate (record.sampleRate)) + ",\n";
        text += "      \"bands\": [\n";

        for (int i = 0; i < numVenueBands; ++i)
        {
            const auto& band = record.bands[(size_t) i];
            // Non-finite uncertainty falls back to 1, while estimate and gainDB fall back to 0.
            text += "        {\"estimate\":" + fixed (finiteOr (band.estimate, 0.0f), 6)
                  + ",\"uncertainty\":" + fixed (finiteOr (band.uncertainty, 1.0f), 6)
                  + ",\"gainDB\":" + fixed (finiteOr (band.gainDB, 0.0f), 4)
                  + ",\"hitCount\":" + std::to_string (band.hitCount) + "}"
                  + (i < numVenueBands - 1 ? ",\n" : "\n");
        }

        text += "      ]\n";
        text += "    }";
    }

    text += "\n  ],\n";
    text += "  \"currentVenue\": \"" + escaped (currentVenue) + "\"\n";
    text += "}\n";
    return text;
}

// The first '[' outside strings is taken as the venue list whatever key it belongs to. Objects are
// then read until its ']', and anything between objects, such as commas, is skipped by
// findOutside.
Contents parse (const std::string& t)
{
    Contents contents;
    const size_t end = t.size();
    bool broken = false;

    const auto listOpen = findOutside (t, 0, end, "[", broken);
    if (listOpen == npos)
        return contents;

    bool listClosed = false;
    size_t pos = listOpen + 1;
    std::map<std::string, size_t> positions;

    while (pos < end)
    {
        const auto next = findOutside (t, pos, end, "{]", broken);
        if (next == npos)
            break;
        if (t[next] == ']')
        {
            listClosed = true;
            break;
        }

        const auto close = matchClose (t, next, end);
        if (close == npos)
        {
            broken = true;
            break;
        }

        VenueRecord record;
        // The name is looked up at depth 1 of the entry, so a "name" nested deeper inside the
        // entry is not taken.
        const auto nameAt = findKey (t, next, close + 1, "name");
        const bool hasName = nameAt != npos && stringAt (t, nameAt, close + 1, record.name);
        if (hasName && VenueCalibrationState::isValidVenueName (record.name))
        {
            record.totalHits = std::max (integerOfKey (t, next, close + 1, "totalHits"), 0);
            record.sampleRate = venue_bands::sanitiseSampleRate (numberOfKey (t, next, close + 1, "sampleRate", 48000.0));
            readBands (t, next, close + 1, record, broken);

            // `positions` maps a name to its index, so a later duplicate replaces the earlier
            // record in place and keeps the first one's place in file order.
            const auto known = positions.find (record.name);
            if (known != positions.end())
            {
                contents.venues[known->second] = std::move (record);
            }
            else
            {
                positions.emplace (record.name, contents.venues.size());
                contents.venues.push_back (std::move (record));
            }
        }
        else if (nameAt != npos && ! (hasName && record.name.empty()))
        {
            // Reached when the name key exists but its value is not a string, or is a non-empty
            // invalid name. Such entries would vanish on a rewrite, so the file must not be
            // rewritten.
            broken = true; // a name that cannot be used is skipped, and would be lost on rewrite
        }
        // An entry without a name (or with an empty one) is skipped: nothing can address it,
        // so a rewrite loses nothing that could be used.

        pos = close + 1;
    }

    // The current venue is a key of the outer object.
    const auto outerOpen = findOutside (t, 0, end, "{", broken);
    // The outer '{' must come before the list. A bare array, or a list with no enclosing object,
    // is broken.
    if (outerOpen != npos && outerOpen < listOpen)
    {
        const auto outerClose = matchClose (t, outerOpen, end);
        // The search stays at depth 1 of the outer object, so a "currentVenue" inside a venue
        // entry is not taken. An unclosed outer object is searched to the end of the text and
        // marks the result broken.
        const auto at = findKey (t, outerOpen, outerClose == npos ? end : outerClose + 1, "currentVenue");
        std::string current;
        // An invalid current-venue name is ignored without making the file broken.
        if (at != npos && stringAt (t, at, end, current) && VenueCalibrationState::isValidVenueName (current))
            contents.currentVenue = current;
        broken = broken || outerClose == npos;
    }
    else
    {
        broken = true;
    }

    contents.complete = listClosed && ! broken;
    return contents;
}

// Takes the first occurrence of the key at any depth; a missing key or unusable number gives 0.
float extractJsonFloat (const juce::String& text, const juce::String& key)
{
    const auto t = text.toStdString();
    const auto at = findKey (t, 0, t.size(), key.toStdString(), true);
    return at == npos ? 0.0f : (float) numberAt (t, at, t.size());
}

juce::String extractJsonString (const juce::String& text, const juce::String& key)
{
    const auto t = text.toStdString();
    const auto at = findKey (t, 0, t.size(), key.toStdString(), true);
    std::string value;
    // A value that is not a string also gives the empty string.
    if (at == npos || ! stringAt (t, at, t.size(), value))
        return {};
    return juce::String::fromUTF8 (value.data(), (int) value.size());
}
} // namespace venue_file

//==============================================================================

namespace venue_file
{
bool readFile (Contents& contents)
{
    const auto file = VenueCalibrationState::venueFile();
    file.getParentDirectory().createDirectory();

    std::string text;
    // A file that exists but parses incompletely still returns true; contents.complete then tells
    // whether the file is fit to rewrite.
    if (! file.existsAsFile() || ! user_data::readText (file, text) || text.empty())
        return false;

    contents = parse (text);
    return true;
}

bool mergeInto (VenueCalibrationState& store, const Contents& contents)
{
    for (const auto& record : contents.venues)
        store.venues.try_emplace (record.name, record);

    if (! contents.currentVenue.empty())
        store.currentVenue = contents.currentVenue;

    return ! store.venues.empty();
}
} // namespace venue_file

bool VenueCalibrationState::loadVenues()
{
    venue_file::Contents contents;
    // The merge runs only when the file was read.
    return venue_file::readFile (contents) && venue_file::mergeInto (*this, contents);
}

namespace
{
// The venues and current venue of the venue file as it is now, for a rewrite: false when the
// file exists but could not be read completely (it must then stay as it is). A missing or
// blank file holds nothing.
bool readVenueFileForRewrite (std::map<std::string, VenueRecord>& venues, std::string& current)
{
    const auto file = VenueCalibrationState::venueFile();
    file.getParentDirectory().createDirectory();
    // exists rather than existsAsFile, so a directory at the path goes on to readText, which
    // fails, and nothing is written over it.
    if (! file.exists())
        return true;

    std::string text;
    if (! user_data::readText (file, text))
        return false;

    // A whitespace-only file holds nothing and may be replaced.
    if (text.find_first_not_of (" \t\r\n") == std::string::npos)
        return true;

    auto contents = venue_file::parse (text);
    if (! contents.complete)
        return false;

    for (auto& record : contents.venues)
    {
        // The key is taken from a copy, so it stays intact while the record is moved into the map.
        auto name = record.name;
        venues[name] = std::move (record);
    }
    current = contents.currentVenue;
    return true;
}
} // namespace

// The file's venues form the base and the store's venues override them by name; a removed name is
// then dropped. The store's currentVenue is written, not the file's.
bool VenueCalibrationState::saveVenuesJson (const std::string& removedName)
{
    std::map<std::string, VenueRecord> merged;
    std::string fileCurrent;
    if (! readVenueFileForRewrite (merged, fileCurrent))
        return false;

    for (const auto& entry : venues)
        merged[entry.first] = entry.second;

    if (! removedName.empty())
        merged.erase (removedName);

    return user_data::writeTextReplacing (venueFile(), venue_file::formatText (merged, currentVenue));
}

// Only `stored` and `removedName` change the file's contents; every other venue keeps the file's
// copy. Storing makes that venue current, and removing the current venue leaves none current. With
// neither given, the file is rewritten with its own contents in this layout.
bool VenueCalibrationState::changeVenueFile (const VenueRecord* stored, const std::string& removedName)
{
    std::map<std::string, VenueRecord> onFile;
    std::string current;
    if (! readVenueFileForRewrite (onFile, current))
        return false;

    if (stored != nullptr)
    {
        onFile[stored->name] = *stored;
        current = stored->name;
    }

    if (! removedName.empty())
    {
        onFile.erase (removedName);
        if (current == removedName)
            current.clear();
    }

    return user_data::writeTextReplacing (venueFile(), venue_file::formatText (onFile, current));
}
