#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <string>

// Little-endian fields of the plug-in state, read only when they fit completely: every reader
// returns false, without consuming a partial field, when the data ends inside the field.
namespace stream_fields
{
inline bool fits (juce::InputStream& in, std::int64_t bytes) { return in.getNumBytesRemaining() >= bytes; }

// Names are short: a text of more bytes is never written, and a reader stops there instead of
// scanning on through whatever a hostile state holds.
constexpr size_t maxStringBytes = 4096;

// Strict UTF-8: every sequence complete and in its shortest form, no surrogate halves,
// nothing above U+10FFFF. (JUCE's own check lets overlong forms such as C1 90 pass.)
inline bool isStrictUtf8 (const char* data, size_t size) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra;
        std::uint32_t code, minimum;
        if (c >= 0xC2 && c <= 0xDF)      { extra = 1; code = c & 0x1F; minimum = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; code = c & 0x0F; minimum = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; code = c & 0x07; minimum = 0x10000; }
        else                             return false;

        if (size - i <= (size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned next = s[i + (size_t) k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }

        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

inline bool isStrictUtf8 (const std::string& text) noexcept { return isStrictUtf8 (text.data(), text.size()); }

inline bool readInt (juce::InputStream& in, std::int32_t& value)
{
    if (! fits (in, 4))
        return false;
    value = in.readInt();
    return true;
}

inline bool readFloat (juce::InputStream& in, float& value)
{
    if (! fits (in, 4))
        return false;
    value = in.readFloat();
    return true;
}

inline bool readBool (juce::InputStream& in, bool& value)
{
    if (! fits (in, 1))
        return false;
    value = in.readByte() != 0;
    return true;
}

// A zero-terminated UTF-8 text. Data that ends before the zero byte, more than
// `maxStringBytes` before it, or bytes that are not strictly valid UTF-8 make the field
// unreadable.
inline bool readString (juce::InputStream& in, std::string& text)
{
    const auto start = in.getPosition();
    std::string bytes;

    for (;;)
    {
        if (bytes.size() > maxStringBytes || ! fits (in, 1))
        {
            in.setPosition (start);
            return false;
        }

        const char c = in.readByte();
        if (c == 0)
            break;
        bytes.push_back (c);
    }

    if (! isStrictUtf8 (bytes))
    {
        in.setPosition (start);
        return false;
    }

    text = std::move (bytes);
    return true;
}

// Exactly the text's bytes up to its first zero byte, then the terminating zero. A text that
// is not strictly valid UTF-8, or longer than `maxStringBytes`, is written empty: the reader
// would refuse it and stop there.
inline void writeString (juce::OutputStream& out, const std::string& text)
{
    const auto length = std::min (text.find ('\0'), text.size());
    if (length <= maxStringBytes && isStrictUtf8 (text.data(), length))
        out.write (text.data(), length);
    out.writeByte (0);
}
} // namespace stream_fields
