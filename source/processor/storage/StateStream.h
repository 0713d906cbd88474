#pragma once

#include "processor/parameters/ParameterTable.h"

#include <array>
#include <cstdint>

// Layout of the plug-in state, all little-endian without padding:
//  1. 28 fixed fields (floats, ints for choice indices, one byte per bool, four constants),
//  2. the active venue name (zero-terminated UTF-8) and one venue blob per channel,
//  3. 12 more fields, then the interface tag "LFUI" and the two interface flags,
//  4. an extension with every parameter the fields above do not carry: tag "LFPX", version,
//     payload size in bytes, then the payload: a count and, per parameter, its ID
//     (zero-terminated) and its plain value as a float.
// A default state is 1417 bytes up to the interface flags. Readers that stop at the flags
// ignore the extension; this reader stops at the first field that does not fit.
namespace state_stream
{
// A field is a parameter, or a constant that is written and skipped on reading.
struct Field
{
    enum Kind { parameter, constantBool, constantFloat } kind;
    Param param;
    float constant;
};

constexpr Field p (Param param) { return { Field::parameter, param, 0.0f }; }
constexpr Field constantBool (bool value) { return { Field::constantBool, Param::count, value ? 1.0f : 0.0f }; }
constexpr Field constantFloat (float value) { return { Field::constantFloat, Param::count, value }; }

// Fields before the active venue name.
inline constexpr std::array<Field, 28> leadingFields {{
    p (Param::strength), p (Param::latencyMode), p (Param::resonanceOn), p (Param::resonanceSens),
    p (Param::resonanceDepth), p (Param::dnsOn), p (Param::dnsBias), p (Param::dnsAttenuation),
    p (Param::expanseOn), p (Param::expanseThreshold), p (Param::expanseDepth), p (Param::expanseTime),
    p (Param::bypass), p (Param::ghostMode), p (Param::sslOn), p (Param::sslThreshold),
    p (Param::sslRatio), p (Param::sslMakeup), p (Param::sslAutomakeup),
    constantBool (false), constantFloat (0.5f), constantFloat (300.0f), constantFloat (0.5f),
    p (Param::bodyOn), p (Param::bodyFreq), p (Param::bodyAmount), p (Param::bodyMode), p (Param::turboMode),
}};

// Fields after the two venue blobs, before the interface tag.
inline constexpr std::array<Field, 12> trailingFields {{
    p (Param::bleedOn), p (Param::bleedAmount), p (Param::tonalLockOn), constantBool (true),
    p (Param::morvinAmount), p (Param::autoGainOn), p (Param::outputTrimDb), p (Param::lowTonalLockOn),
    p (Param::deriruOn), p (Param::deriruStrength), p (Param::deriruDenoise), p (Param::deriruDereverb),
}};

constexpr std::int32_t fourCharacters (char a, char b, char c, char d)
{
    return (std::int32_t) (((std::uint32_t) (unsigned char) a << 24) | ((std::uint32_t) (unsigned char) b << 16)
                           | ((std::uint32_t) (unsigned char) c << 8) | (std::uint32_t) (unsigned char) d);
}

constexpr std::int32_t interfaceTag = fourCharacters ('L', 'F', 'U', 'I');
constexpr std::int32_t extensionTag = fourCharacters ('L', 'F', 'P', 'X');
constexpr std::int32_t extensionVersion = 1;

// The fixed fields carry exactly the parameters the table marks as carried by them.
template <size_t N>
constexpr int countCarried (const std::array<Field, N>& fields)
{
    int carried = 0;
    for (const auto& field : fields)
        if (field.kind == Field::parameter)
            carried += parameterSpec (field.param).inState ? 1 : 1000;
    return carried;
}

constexpr bool fieldsMatchTable()
{
    int marked = 0;
    for (const auto& entry : kParameterTable)
        marked += entry.inState ? 1 : 0;
    return countCarried (leadingFields) + countCarried (trailingFields) == marked;
}
static_assert (fieldsMatchTable(), "the fixed state fields must carry exactly the parameters marked inState");
} // namespace state_stream
