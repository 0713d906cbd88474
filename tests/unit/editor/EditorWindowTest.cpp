#include "EditorTestSupport.h"

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <time.h>

// The editor in a real window on a virtual X server (ctest runs these through xvfb-run with
// LUMENFOLD_WINDOW_TESTS set; elsewhere they are skipped): lifecycle with audio running, the
// display-frame refresh and the editor's own CPU cost when nothing changes.

namespace
{
bool windowsAvailable()
{
    return std::getenv ("LUMENFOLD_WINDOW_TESTS") != nullptr && std::getenv ("DISPLAY") != nullptr;
}

// Audio as a host runs it: Studio mode, 48 kHz, 256-sample blocks, on its own thread.
struct RunningAudio
{
    ProcessorHarness harness;
    std::atomic<bool> running { true };
    std::thread thread;

    RunningAudio()
    {
        harness.set (Param::latencyMode, 0.0f);
        harness.prepare (48000.0, 256);
        thread = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (7);
            while (running.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));
                harness.processor->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    ~RunningAudio()
    {
        running = false;
        thread.join();
    }
};

std::unique_ptr<ZirizororuAudioProcessorEditor> openInWindow (ZirizororuAudioProcessor& p)
{
    std::unique_ptr<ZirizororuAudioProcessorEditor> editor (
        dynamic_cast<ZirizororuAudioProcessorEditor*> (p.createEditorIfNeeded()));
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    return editor;
}

void closeEditor (ZirizororuAudioProcessor& p, std::unique_ptr<ZirizororuAudioProcessorEditor>& editor)
{
    p.editorBeingDeleted (editor.get());
    editor.reset();
}

// Runs the message loop for `milliseconds`, sleeping in the loop's own wait between messages.
void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}
} // namespace

TEST (EditorWindow, OpenedAndClosedHundredTimesWithAudioRunningAndTheSaveDialogOpen)
{
    if (! windowsAvailable())
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    RunningAudio audio;
    auto& p = *audio.harness.processor;
    for (int i = 0; i < 100; ++i)
    {
        auto editor = openInWindow (p);
        editor_test::pumpMessages (i % 10 == 0 ? 30 : 3);
        if (i % 3 == 0)
        {
            editor->showSavePresetDialog();
            ASSERT_NE (editor->getSavePresetDialog(), nullptr);
            editor_test::pumpMessages (2);
            if (i % 9 == 0)
            {
                // Dismissed while the editor is being closed: the callback finds no editor.
                editor->getSavePresetDialog()->exitModalState (0);
            }
        }
        if (i % 4 == 1)
            p.uiBasicView.store (! p.uiBasicView.load());
        closeEditor (p, editor);
        editor_test::pumpMessages (3);
    }
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}

TEST (EditorWindow, SaveDialogStoresThePresetAndIsDeleted)
{
    if (! windowsAvailable())
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    ZirizororuAudioProcessor p;
    auto editor = openInWindow (p);
    editor->showSavePresetDialog();
    editor->getSavePresetDialog()->getTextEditor ("name")->setText ("Window Test Preset");
    editor->getSavePresetDialog()->exitModalState (1);
    editor_test::pumpMessages (20);
    EXPECT_EQ (editor->getSavePresetDialog(), nullptr);
    EXPECT_TRUE (p.getPresetNames().contains ("Window Test Preset"));
    EXPECT_TRUE (p.deleteUserPreset ("Window Test Preset"));
    closeEditor (p, editor);
}

TEST (EditorWindow, FrameRefreshFollowsTheHostAndCostsLittleWhenIdle)
{
    if (! windowsAvailable())
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    RunningAudio audio;
    auto& p = *audio.harness.processor;
    auto editor = openInWindow (p);
    runMessageLoop (300);

    // The display frame picks up a value the host set.
    p.parameters.set (Param::strength, 0.33f);
    runMessageLoop (100);
    EXPECT_NEAR (editor->mainKnob.getValue(), 0.33, 1.0e-6);

    auto messageThreadShare = [] (int milliseconds) {
        runMessageLoop (300);
        const double cpu0 = threadCpuSeconds();
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        runMessageLoop (milliseconds);
        return (threadCpuSeconds() - cpu0) / ((juce::Time::getMillisecondCounterHiRes() - t0) * 1.0e-3);
    };

    // Idle in both views: only the live readouts change.
    for (bool basic : { true, false })
    {
        p.uiBasicView.store (basic);
        const double share = messageThreadShare (3000);
        std::cout << "editor message thread, " << (basic ? "Basic" : "Advanced") << " view, audio running: "
                  << share * 100.0 << " % of a core\n";
        EXPECT_LT (share, 0.10);
    }

    // A pulsing accent (TURBO) redraws the knobs at about 30 Hz.
    p.parameters.set (Param::turboMode, 1.0f);
    const double pulsing = messageThreadShare (2000);
    std::cout << "editor message thread, Advanced view, TURBO accent pulsing: " << pulsing * 100.0 << " % of a core\n";
    EXPECT_LT (pulsing, 0.6);
    p.parameters.set (Param::turboMode, 0.0f);

    // One full paint of the Advanced view with the chain open, for reference.
    p.uiVocalChainOpen.store (true);
    runMessageLoop (100);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 10; ++i)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
    std::cout << "one full paint of the editor (1420 x 775): " << (juce::Time::getMillisecondCounterHiRes() - t0) / 10.0 << " ms\n";
    closeEditor (p, editor);
}
