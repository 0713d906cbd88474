/*
 * Reads and writes the plug-in's files in its user data folder. Reading takes a bounded number of
 * bytes from a regular file only, drops a leading UTF-8 byte order mark, and refuses text that
 * holds a zero byte or is not strict UTF-8. Writing turns each bare LF into CR LF and writes into
 * a hidden temporary file beside the target. It checks that file's size, then moves it over the
 * target, so the old file stays until the new one is complete. StrictJson is a recursive syntax
 * check that builds nothing; both isStrictJson and isScreenedNumber rest on it.
 */
#include "processor/storage/UserDataFiles.h"

#include "dsp/venue/StreamFields.h"

#include <cstdio>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <climits>
 #include <cstdlib>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace user_data
{
juce::File folder()
{
    // A folder under the platform's per-user application data location; callers that write create
    // it.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vostrabel_V7");
}

namespace
{
#if ! JUCE_WINDOWS
// Reads at most `maxBytes` of a regular file; false for anything else (a device, a FIFO, a
// folder), for a read error and for a file longer than the limit.
bool readRegularFile (const juce::File& file, std::string& bytes, size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO that no one writes to must not wait.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info {};
    // Checked on the open descriptor, so the file tested is the file read; a folder, device or
    // FIFO fails here.
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);

    std::string data;
    char chunk[65536];
    while (ok)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // 0 is the end of the file; a negative result is a read error.
            ok = got == 0;
            break;
        }
        // Too long: ok turns false and the loop ends. With a limit of 100000, the second
        // 65536-byte chunk makes 131072 and the file is refused.
        if (data.size() + (size_t) got > maxBytes)
            ok = false;
        else
            data.append (chunk, (size_t) got);
    }

    ::close (fd);
    // bytes keeps its old contents on any failure.
    if (ok)
        bytes = std::move (data);
    return ok;
}
#else
bool readRegularFile (const juce::File& file, std::string& bytes, size_t maxBytes)
{
    if (! file.existsAsFile())
        return false;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;

    juce::MemoryBlock data;
    // Asks for one byte more than the limit: a file that yields maxBytes + 1 bytes is too long,
    // and one of exactly maxBytes is taken.
    if (in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1) > maxBytes)
        return false;
    bytes.assign (static_cast<const char*> (data.getData()), data.getSize());
    return true;
}
#endif
} // namespace

bool readText (const juce::File& file, std::string& text, size_t maxBytes)
{
    std::string bytes;
    if (! readRegularFile (file, bytes, maxBytes))
        return false;

    // A UTF-8 byte order mark is dropped before the checks, so a file saved with one still reads.
    if (bytes.size() >= 3 && bytes.compare (0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase (0, 3);

    if (bytes.find ('\0') != std::string::npos)
        return false;
    if (! stream_fields::isStrictUtf8 (bytes))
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
        // Each LF not already after a CR gets one: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            bytes.push_back ('\r');
        bytes.push_back (text[i]);
    }

    // A file the reader would refuse must not replace one it reads.
    if (bytes.size() > maxFileBytes)
        return false;

   #if JUCE_WINDOWS
    const auto target = file;
   #else
    // A link is followed to the file it names, which is replaced in its own folder.
    auto target = file;
    mode_t permissions = 0644;
    bool existed = false;
    {
        char resolved[PATH_MAX];
        // realpath succeeds only for a path that exists, with every link on the way resolved.
        if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        {
            target = juce::File (juce::String::fromUTF8 (resolved));
            struct stat info {};
            // The resolved file must be regular; a folder or device is not replaced.
            if (::stat (resolved, &info) != 0 || ! S_ISREG (info.st_mode))
                return false;

            // Write-protected: no write permission for its owner (root may write anyway, but
            // the user asked for the file to stay), or none for this process.
            if ((info.st_mode & S_IWUSR) == 0 || ::access (resolved, W_OK) != 0)
                return false;

            // Kept so the new file gets the old file's permission bits.
            permissions = info.st_mode & 07777;
            existed = true;
        }
        else if (file.isSymbolicLink())
        {
            // A link whose file does not exist yet: the file is made where the link points.
            target = file.getLinkedTarget();
            // A link to another link is refused rather than followed further.
            if (target.isSymbolicLink())
                return false;
        }
    }
   #endif

    // The folder must already exist; nothing here creates it.
    if (! target.getParentDirectory().isDirectory())
        return false;

    // A hidden file beside the target, so the final move stays within one folder; TemporaryFile
    // deletes it when an early return leaves it behind.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return false;

        const bool written = out.write (bytes.data(), bytes.size());
        // Flushed before the status check, so a write error shows in the status.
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
    const auto temporaryPath = temporary.getFile().getFullPathName();
    // Only an existing file passes its mode on; a new file keeps the mode it was created with.
    if (existed && ::chmod (temporaryPath.toRawUTF8(), permissions) != 0)
        return false;

    // rename() swaps the new file in atomically: there is no moment without the old or the
    // new file (File::moveFileTo deletes the target first).
    return std::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #endif
}

namespace
{
class StrictJson
{
public:
    StrictJson (const std::string& t, int depthLimit) : text (t), maxDepth (depthLimit) {}

    // One value with optional whitespace around it and nothing after it; "1 2" fails at the second
    // number.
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
    // Gives '\0' at the end, which matches no case in value(), so a text that ends early falls to
    // number() and fails there.
    char peek() const { return atEnd() ? '\0' : text[pos]; }

    void skipSpace()
    {
        while (! atEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
    }

    // Compares the exact word at pos; letters right after it are left for the caller, where they
    // fail as an unexpected character.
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
            // Raw control characters below 0x20 are refused; inside a string they must be escaped.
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
            // Four hex digits are required; the escape counts as a character whatever it encodes.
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
                // e != 0 is needed above because strchr also finds the terminating zero of its
                // set.
                hasCharacters = true;
            }
            else
            {
                // Any other escape, "\a" among them, makes the whole text fail.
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
        // An optional minus; a leading plus is not accepted.
        if (peek() == '-')
            ++pos;
        int integerDigits = 0, fractionDigits = 0, exponentDigits = 0;
        // Limits of 18 integer digits and 4 exponent digits: "1e1234" passes and "1e12345" is
        // refused.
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

    // depth counts the containers around this value, with the top-level value at 0. With maxDepth
    // 64, an object at depth 63 passes and one at depth 64 fails; with maxDepth 0, any object or
    // array fails.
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
                // Each member is a non-empty key, a colon and a value, followed by "}" or a comma;
                // a trailing comma fails because the next key must be a string.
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
                // A trailing comma fails here: value() then meets "]", which number() refuses.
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
            // Anything else is taken as a number, which fails for a character that cannot start
            // one.
            default:  return number();
        }
    }
};
} // namespace

bool isStrictJson (const std::string& text, int maxDepth)
{
    return StrictJson (text, maxDepth).document();
}

// The first character keeps out literals and strings, and depth 0 keeps out containers: "-12.5e3"
// passes, "true" and "[1]" do not.
bool isScreenedNumber (const std::string& token)
{
    // A number alone is a JSON document of its own; anything else (a word, a string) is not one.
    return ! token.empty() && (token[0] == '-' || (token[0] >= '0' && token[0] <= '9'))
        && StrictJson (token, 0).document();
}
} // namespace user_data
