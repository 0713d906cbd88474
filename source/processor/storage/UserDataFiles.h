#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The user's files of this program (presets and venue profiles) live in one folder of the
// user's application-data directory.
namespace user_data
{
juce::File folder();

// The longest user file that is read, and so the longest that is written.
constexpr size_t maxFileBytes = 16u * 1024u * 1024u;

// Reads a whole text file as UTF-8 (a leading byte-order mark is dropped). False when the
// file (or the file a link points to) is not a regular file, cannot be read, holds more than
// `maxBytes` (counted while reading, so a device or a growing file cannot exhaust memory),
// holds a zero byte or is not strictly valid UTF-8. Never blocks on a FIFO.
bool readText (const juce::File& file, std::string& text, size_t maxBytes = maxFileBytes);

// Writes `text` as UTF-8 without a byte-order mark, every line end as CR LF, through a
// temporary file in the same folder that replaces the target only when it was written
// completely. A symbolic link is followed: its target is replaced and the link stays. The
// file keeps its permissions; a write-protected file, or one that is not a regular file, is
// not replaced, and neither is any file when the bytes to write (line ends as written) are
// more than `maxFileBytes`: the reader would refuse the new file. Returns whether the target
// now holds the text; on failure the old file is left as it was.
bool writeTextReplacing (const juce::File& file, const std::string& text);

// Whether `token` is exactly one JSON number that JUCE's number reader takes without
// overflowing: at most 18 integer digits and at most 4 exponent digits.
bool isScreenedNumber (const std::string& token);

// Whether `text` is one strict JSON value that JUCE's parser reads without trouble: at most
// `maxDepth` nested arrays and objects (the parser recurses per level), no object key that is
// empty (the parser refuses those with an assertion), and no number with more integer digits
// than a 64-bit integer holds (the parser would overflow).
bool isStrictJson (const std::string& text, int maxDepth);
} // namespace user_data
