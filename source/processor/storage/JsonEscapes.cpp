/*
 * Rewrites JSON text so that, inside strings, a backslash-u escape of a surrogate pair or of a
 * lone surrogate half becomes literal UTF-8, and backslash-a becomes the u0007 escape. All other
 * text and escapes pass through unchanged. withWholeCharacters tracks string state by quote
 * characters and hands each escape to readUnicodeEscape to parse and to appendUtf8 to encode.
 */
#include "processor/storage/JsonEscapes.h"

#include <juce_core/juce_core.h>

namespace json_escapes
{
namespace
{
constexpr std::uint32_t replacementCharacter = 0xFFFD;

bool isHighHalf (std::uint32_t code) { return code >= 0xD800 && code < 0xDC00; }
bool isLowHalf (std::uint32_t code) { return code >= 0xDC00 && code < 0xE000; }

// The four hex digits at `pos`, within [pos, end).
bool readHex4 (const std::string& t, std::size_t pos, std::size_t end, std::uint32_t& value)
{
    if (pos + 4 > end)
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + 4; ++i)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) t[i]);
        if (digit < 0)
            return false;
        value = value * 16 + (std::uint32_t) digit;
    }
    return true;
}
} // namespace

std::size_t readUnicodeEscape (const std::string& t, std::size_t pos, std::size_t end, std::uint32_t& code)
{
    // Returns 0, consuming nothing, unless a backslash, a u and four hex digits all lie before
    // end.
    if (pos + 2 > end || t[pos] != '\\' || t[pos + 1] != 'u' || ! readHex4 (t, pos + 2, end, code))
        return 0;

    std::uint32_t low = 0;
    if (isHighHalf (code) && pos + 8 <= end && t[pos + 6] == '\\' && t[pos + 7] == 'u' && readHex4 (t, pos + 8, end, low)
        && isLowHalf (low))
    {
        // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and all
        // 12 characters are consumed.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        return 12;
    }
    // A lone half becomes U+FFFD and only its own 6 characters are consumed; an escape after a
    // high half that is not its low half is read on the next pass.
    if (isHighHalf (code) || isLowHalf (code))
        code = replacementCharacter;
    return 6;
}

void appendUtf8 (std::string& out, std::uint32_t code)
{
    // The byte count follows the code's range: 0x1F600 needs four bytes, F0 9F 98 80.
    if (code < 0x80)
    {
        out += (char) code;
    }
    else if (code < 0x800)
    {
        out += (char) (0xC0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xE0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3F));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
}

std::string withWholeCharacters (const std::string& t)
{
    std::string out;
    out.reserve (t.size());
    bool inString = false;

    for (size_t i = 0; i < t.size();)
    {
        const char c = t[i];
        if (! inString || c != '\\')
        {
            // Inside a string, escapes are consumed two or more characters at a time, so an
            // escaped quote never reaches here; only unescaped quotes toggle the state.
            if (c == '"')
                inString = ! inString;
            out += c;
            ++i;
            continue;
        }

        // An escape inside a string. A surrogate half is read with its partner, if any.
        std::uint32_t code = 0;
        const auto taken = readUnicodeEscape (t, i, t.size(), code);
        // Backslash-a is not a JSON escape, so it is written as the equivalent Unicode escape.
        if (i + 1 < t.size() && t[i + 1] == 'a')
        {
            out += "\\u0007";
            i += 2;
        }
        else if (taken == 12 || (taken == 6 && code == replacementCharacter))
        {
            appendUtf8 (out, code);
            i += taken;
        }
        else
        {
            // Any other escape (or a backslash that ends the text) is kept as written; the
            // escaped character is never taken for the string's end.
            out.append (t, i, 2);
            // For a backslash at the very end, append copies just that one character and i moves
            // past the end, ending the loop.
            i += 2;
        }
    }
    return out;
}
} // namespace json_escapes
