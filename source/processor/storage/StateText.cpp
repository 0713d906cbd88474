/*
 * Converts state blocks to and from JUCE's size-prefixed memory-block text, and checks the text's
 * whole form before decoding so JUCE's decoder only sees well-formed input.
 */
#include "processor/storage/StateText.h"

#include <cstring>

namespace state_text
{
namespace
{
const char* const alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
} // namespace

juce::String encode (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

bool decode (const juce::String& text, juce::MemoryBlock& block)
{
    const auto utf8 = text.toStdString();
    const auto dot = utf8.find ('.');
    // At most 10 digits, so the size cannot overflow 64 bits before the limit check.
    if (dot == std::string::npos || dot == 0 || dot > 10)
        return false;

    std::uint64_t size = 0;
    for (size_t i = 0; i < dot; ++i)
    {
        if (utf8[i] < '0' || utf8[i] > '9')
            return false;
        size = size * 10 + (std::uint64_t) (utf8[i] - '0');
    }

    if (size > maxStateBytes)
        return false;

    const auto characters = utf8.size() - dot - 1;
    // Six bits per character, rounded up: 3 bytes take (24 + 5) / 6 = 4 characters, 1417 bytes
    // take 1890.
    if (characters != (size * 8 + 5) / 6)
        return false;

    for (size_t i = dot + 1; i < utf8.size(); ++i)
        if (utf8[i] == 0 || std::strchr (alphabet, utf8[i]) == nullptr)
            return false;

    juce::MemoryBlock decoded;
    if (! decoded.fromBase64Encoding (text) || decoded.getSize() != size)
        return false;

    block = std::move (decoded);
    return true;
}
} // namespace state_text
