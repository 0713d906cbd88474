#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// Little-endian fields of the plug-in state, read only when they fit completely: every reader
// returns false, without consuming a partial field, when the data ends inside the field.
namespace stream_fields
{
inline bool fits (juce::InputStream& in, std::int64_t bytes) { return in.getNumBytesRemaining() >= bytes; }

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

// A zero-terminated UTF-8 text. Data that ends before the zero byte, or bytes that are not
// valid UTF-8, make the field unreadable.
inline bool readString (juce::InputStream& in, std::string& text)
{
    const auto start = in.getPosition();
    std::string bytes;

    for (;;)
    {
        if (! fits (in, 1))
        {
            in.setPosition (start);
            return false;
        }

        const char c = in.readByte();
        if (c == 0)
            break;
        bytes.push_back (c);
    }

    if (! bytes.empty() && ! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
    {
        in.setPosition (start);
        return false;
    }

    text = std::move (bytes);
    return true;
}

inline void writeString (juce::OutputStream& out, const std::string& text)
{
    out.write (text.data(), text.size());
    out.writeByte (0);
}
} // namespace stream_fields
