#pragma once

#include <juce_core/juce_core.h>

// The text form of a state block in the presets file: JUCE's memory-block encoding, the size
// in bytes, a full stop, then one character of ".A-Za-z0-9+" per 6 bits.
namespace state_text
{
constexpr size_t maxStateBytes = 8u * 1024u * 1024u;

juce::String encode (const juce::MemoryBlock& block);

// Decodes only text whose size prefix is plain decimal digits, at most maxStateBytes, and
// matches the number of characters that follow, all of the alphabet.
bool decode (const juce::String& text, juce::MemoryBlock& block);
} // namespace state_text
