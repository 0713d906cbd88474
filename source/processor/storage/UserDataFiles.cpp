#include "processor/storage/UserDataFiles.h"

#include <cstdio>
#include <cstring>

namespace user_data
{
juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vostrabel_V7");
}

bool readText (const juce::File& file, std::string& text, size_t maxBytes)
{
    if (! file.existsAsFile())
        return false;

    const auto size = file.getSize();
    if (size < 0 || (juce::uint64) size > (juce::uint64) maxBytes)
        return false;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() > maxBytes)
        return false;

    std::string bytes (static_cast<const char*> (data.getData()), data.getSize());
    if (bytes.size() >= 3 && bytes.compare (0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase (0, 3);

    if (bytes.find ('\0') != std::string::npos)
        return false;
    if (! bytes.empty() && ! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return false;

    text = std::move (bytes);
    return true;
}

bool writeTextReplacing (const juce::File& file, const std::string& text)
{
    std::string bytes;
    bytes.reserve (text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            bytes.push_back ('\r');
        bytes.push_back (text[i]);
    }

    if (! file.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return false;

        const bool written = out.write (bytes.data(), bytes.size());
        out.flush();
        if (! written || ! out.getStatus().wasOk())
            return false;
    }

    // A short write (a full disk, a size limit) leaves a shorter file: never move that in.
    if (temporary.getFile().getSize() != (juce::int64) bytes.size())
        return false;

   #if JUCE_WINDOWS
    return temporary.overwriteTargetFileWithTemporary();
   #else
    // rename() swaps the new file in atomically: there is no moment without the old or the
    // new file (File::moveFileTo deletes the target first).
    return std::rename (temporary.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
   #endif
}

namespace
{
class StrictJson
{
public:
    StrictJson (const std::string& t, int depthLimit) : text (t), maxDepth (depthLimit) {}

    bool document()
    {
        skipSpace();
        if (! value (0))
            return false;
        skipSpace();
        return pos == text.size();
    }

private:
    const std::string& text;
    const int maxDepth;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[pos]; }

    void skipSpace()
    {
        while (! atEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
    }

    bool literal (const char* word)
    {
        const auto length = std::strlen (word);
        if (text.compare (pos, length, word) != 0)
            return false;
        pos += length;
        return true;
    }

    // A string; `nonEmptyKey` also requires that it decodes to a non-empty text without a zero.
    bool string (bool nonEmptyKey)
    {
        if (peek() != '"')
            return false;
        ++pos;
        bool hasCharacters = false;

        while (! atEnd())
        {
            const char c = text[pos++];
            if (c == '"')
                return ! nonEmptyKey || hasCharacters;
            if ((unsigned char) c < 0x20)
                return false;
            if (c != '\\')
            {
                hasCharacters = true;
                continue;
            }

            if (atEnd())
                return false;
            const char e = text[pos++];
            if (e == 'u')
            {
                int code = 0;
                for (int i = 0; i < 4; ++i)
                {
                    const int digit = atEnd() ? -1 : juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[pos]);
                    if (digit < 0)
                        return false;
                    code = code * 16 + digit;
                    ++pos;
                }
                if (code == 0)
                    return false; // would end the text early
                hasCharacters = true;
            }
            else if (std::strchr ("\"\\/bfnrt", e) != nullptr && e != 0)
            {
                hasCharacters = true;
            }
            else
            {
                return false;
            }
        }
        return false;
    }

    bool digits (int& count)
    {
        count = 0;
        while (! atEnd() && text[pos] >= '0' && text[pos] <= '9')
        {
            ++pos;
            ++count;
        }
        return count > 0;
    }

    bool number()
    {
        if (peek() == '-')
            ++pos;
        int integerDigits = 0, fractionDigits = 0, exponentDigits = 0;
        if (! digits (integerDigits) || integerDigits > 18)
            return false;
        if (peek() == '.')
        {
            ++pos;
            if (! digits (fractionDigits))
                return false;
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            if (! digits (exponentDigits) || exponentDigits > 4)
                return false;
        }
        return true;
    }

    bool value (int depth)
    {
        switch (peek())
        {
            case '{':
            {
                if (depth >= maxDepth)
                    return false;
                ++pos;
                skipSpace();
                if (peek() == '}')
                {
                    ++pos;
                    return true;
                }
                for (;;)
                {
                    skipSpace();
                    if (! string (true))
                        return false;
                    skipSpace();
                    if (peek() != ':')
                        return false;
                    ++pos;
                    skipSpace();
                    if (! value (depth + 1))
                        return false;
                    skipSpace();
                    if (peek() == '}')
                    {
                        ++pos;
                        return true;
                    }
                    if (peek() != ',')
                        return false;
                    ++pos;
                }
            }

            case '[':
            {
                if (depth >= maxDepth)
                    return false;
                ++pos;
                skipSpace();
                if (peek() == ']')
                {
                    ++pos;
                    return true;
                }
                for (;;)
                {
                    skipSpace();
                    if (! value (depth + 1))
                        return false;
                    skipSpace();
                    if (peek() == ']')
                    {
                        ++pos;
                        return true;
                    }
                    if (peek() != ',')
                        return false;
                    ++pos;
                }
            }

            case '"': return string (false);
            case 't': return literal ("true");
            case 'f': return literal ("false");
            case 'n': return literal ("null");
            default:  return number();
        }
    }
};
} // namespace

bool isStrictJson (const std::string& text, int maxDepth)
{
    return StrictJson (text, maxDepth).document();
}
} // namespace user_data
