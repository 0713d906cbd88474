#pragma once

#include <cstdint>
#include <string>

// JUCE 7's JSON writer escapes a character above U+FFFF as a UTF-16 surrogate pair and the
// bell character as "\a", which is no JSON escape; its reader decodes every "\u" escape on
// its own, so a pair comes back as two lone surrogate halves (bytes that are not UTF-8).
// Texts of the user's JSON files pass through here on their way out of the writer and on
// their way into the reader.
namespace json_escapes
{
// `text` with the escapes inside its strings rewritten: a surrogate pair becomes the
// character itself in UTF-8, a lone or reversed half becomes U+FFFD, "\a" becomes "\u0007".
// Every other byte, inside strings and out, stays as it was; a text that is no JSON is
// rewritten the same way and left for the reader to refuse.
std::string withWholeCharacters (const std::string& text);

// Appends the character `code` (at most U+10FFFF) in UTF-8.
void appendUtf8 (std::string& out, std::uint32_t code);
} // namespace json_escapes
