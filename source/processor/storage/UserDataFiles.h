#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The user's files of this program (presets and venue profiles) live in one folder of the
// user's application-data directory.
namespace user_data
{
juce::File folder();

// Reads a whole text file as UTF-8 (a leading byte-order mark is dropped). False when the
// file cannot be read, is larger than `maxBytes`, holds a zero byte or is not valid UTF-8.
bool readText (const juce::File& file, std::string& text, size_t maxBytes = 16u * 1024u * 1024u);

// Writes `text` as UTF-8 without a byte-order mark, every line end as CR LF, through a
// temporary file in the same folder that replaces the target only when it was written
// completely. Returns whether the target now holds the text; on failure the old file is
// left as it was.
bool writeTextReplacing (const juce::File& file, const std::string& text);

// Whether `text` is one strict JSON value that JUCE's parser reads without trouble: at most
// `maxDepth` nested arrays and objects (the parser recurses per level), no object key that is
// empty (the parser refuses those with an assertion), and no number with more integer digits
// than a 64-bit integer holds (the parser would overflow).
bool isStrictJson (const std::string& text, int maxDepth);
} // namespace user_data
