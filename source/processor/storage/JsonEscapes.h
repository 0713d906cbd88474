#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// JUCE 7's JSON writer escapes a character above U+FFFF as a UTF-16 surrogate pair and the
// bell character as "\a", which is no JSON escape; its reader decodes every "\u" escape on
// its own, so a pair comes back as two lone surrogate halves (bytes that are not UTF-8).
// The presets file's texts pass through here on their way out of JUCE's writer and into its
// reader; the venue file's own scanner reads its escapes here too.
namespace json_escapes
{
// `text` with the escapes inside its strings rewritten: a surrogate pair becomes the
// character itself in UTF-8, a lone or reversed half becomes U+FFFD (as does an escaped
// U+FFFD: the same character), "\a" becomes "\u0007".
// Every other byte, inside strings and out, stays as it was; a text that is no JSON is
// rewritten the same way and left for the reader to refuse.
std::string withWholeCharacters (const std::string& text);

// The "\uXXXX" escape whose backslash stands at `pos`, read within [pos, end): the number of
// bytes it takes (6, or 12 for a surrogate pair, which gives the character it encodes), with
// the character in `code` (U+FFFD for a lone or reversed half); 0 when no such escape stands
// there.
std::size_t readUnicodeEscape (const std::string& text, std::size_t pos, std::size_t end, std::uint32_t& code);

// Appends the character `code` (at most U+10FFFF) in UTF-8.
void appendUtf8 (std::string& out, std::uint32_t code);
} // namespace json_escapes
