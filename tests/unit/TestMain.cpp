#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
// Turns every JUCE assertion into a test failure; other log lines are kept for tests
// that look at them.
class FailingOnAssertionLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Tests never touch the real user folder: JUCE on Linux keeps application data in $HOME/.config.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("lumenfold-test-home-" + juce::String (juce::Time::getCurrentTime().toMilliseconds())
                                         + "-" + juce::String ((int) getpid()));
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // The window tests (run under a virtual X server) open real windows, which JUCE allows a
    // console program only when it sets X11 up as for an application.
    if (std::getenv ("LUMENFOLD_WINDOW_TESTS") != nullptr)
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    FailingOnAssertionLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    const int result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    home.deleteRecursively();
    return result;
}
