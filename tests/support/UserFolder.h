#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

// The program's folder in the (temporary) user application-data directory, emptied before
// and after each test that reads or writes user files.
class UserFolderTest : public ::testing::Test
{
protected:
    static juce::File folder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vostrabel_V7");
    }

    static juce::File venueFile() { return folder().getChildFile ("venues.json"); }
    static juce::File presetsFile() { return folder().getChildFile ("global_presets.json"); }

    static void writeRaw (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    static std::string readRaw (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return {};
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    void SetUp() override
    {
        // Never the real user folder.
        ASSERT_TRUE (folder().getFullPathName().contains ("lumenfold-test-home-"));
        folder().deleteRecursively();
    }

    void TearDown() override { folder().deleteRecursively(); }
};

// Makes writes beyond `bytes` fail in this process (also as root), for the scope's lifetime.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool active = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
