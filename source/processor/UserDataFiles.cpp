/*
 * Helpers for the per-user data folder. readText loads a text file only if it stays within a size
 * limit, has no NUL bytes and is valid UTF-8. writeTextReplacing writes through a hidden temporary
 * file and swaps it in, and jsonNestingWithin checks bracket depth before any parse.
 */
#include "processor/UserDataFiles.h"

#include <cstdio>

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
    // The size is checked before loading so an oversized file is never read whole; the loaded size
    // is checked again because the file can change in between.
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
    // An empty file passes and yields empty text; on any failure, text is left untouched.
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
        // Bare LF becomes CRLF while existing CRLF stays: "a\nb" becomes "a\r\nb".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            bytes.push_back ('\r');
        bytes.push_back (text[i]);
    }

    // The folder is not created here; a missing folder makes the write fail.
    if (! file.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return false;

        const bool written = out.write (bytes.data(), bytes.size());
        out.flush();
        // Returning here leaves the target untouched, and the TemporaryFile removes its file when
        // destroyed.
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

// Only depth is measured, not whether brackets balance; brackets inside strings are ignored, and
// "[[1]]" fails for a maxDepth of 1.
bool jsonNestingWithin (const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // The escaped character is skipped, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}
} // namespace user_data
