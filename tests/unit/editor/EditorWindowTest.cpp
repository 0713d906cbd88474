#include "EditorTestSupport.h"

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "processor/storage/UserDataFiles.h"
#include "ProcessorHarness.h"
#include "RealTimeAudio.h"
#include "UserFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <time.h>

// The editor in a real window on a virtual X server (ctest runs these through xvfb-run with
// LUMENFOLD_WINDOW_TESTS set; elsewhere they are skipped): lifecycle with audio running, the
// display-frame refresh and the editor's own CPU cost while the meters move.

namespace
{
bool windowsAvailable()
{
    return std::getenv ("LUMENFOLD_WINDOW_TESTS") != nullptr && std::getenv ("DISPLAY") != nullptr;
}

// A processor prepared as a host prepares it (Studio mode, 48 kHz, 256-sample blocks) and fed
// in real time.
struct RunningAudio
{
    ProcessorHarness harness = [] {
        ProcessorHarness h;
        h.set (Param::latencyMode, 0.0f);
        h.prepare (48000.0, 256);
        return h;
    }();
    RealTimeAudio feed { *harness.processor };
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

// CPU figures mean something only in an optimised build without sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measuresCpu = false;
#else
constexpr bool measuresCpu = true;
#endif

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
    EXPECT_EQ (p.deleteUserPreset ("Window Test Preset"), ZirizororuAudioProcessor::PresetDeletion::deleted);
    closeEditor (p, editor);
}

TEST (EditorWindow, PresetCommandsThatChangeNothingOnDiskSaySo)
{
    if (! windowsAvailable())
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    ZirizororuAudioProcessor p;
    auto editor = openInWindow (p);
    ASSERT_TRUE (p.saveUserPreset ("Window Test Kept"));
    editor->refreshPresetList();

    auto dismissMessage = [&editor] (const char* expected) {
        auto* message = editor->getPresetFailureMessage();
        ASSERT_NE (message, nullptr) << "no message for: " << expected;
        EXPECT_TRUE (message->isShowing());
        EXPECT_EQ (message->getName(), juce::String (expected));
        message->exitModalState (0);
        editor_test::pumpMessages (20);
        EXPECT_EQ (editor->getPresetFailureMessage(), nullptr);
    };
    auto saveThroughTheDialog = [&editor] (const juce::String& name) {
        editor->showSavePresetDialog();
        editor->getSavePresetDialog()->getTextEditor ("name")->setText (name);
        editor->getSavePresetDialog()->exitModalState (1);
        editor_test::pumpMessages (20);
    };
    auto deleteSelected = [&editor] (const juce::String& name) {
        editor->presetsBox.setText (name, juce::dontSendNotification);
        editor->deletePresetButton.triggerClick();
        editor_test::pumpMessages (20);
    };

    {
        FileSizeLimit limit (1); // the presets file cannot be written
        ASSERT_TRUE (limit.active);
        saveThroughTheDialog ("Window Test Refused");
        dismissMessage ("Save Preset");
        deleteSelected ("Window Test Kept");
        dismissMessage ("Delete Preset");
    }
    EXPECT_FALSE (p.getPresetNames().contains ("Window Test Refused"));
    EXPECT_TRUE (p.getPresetNames().contains ("Window Test Kept"));

    saveThroughTheDialog ("");
    dismissMessage ("Save Preset"); // the name is missing

    // A presets file that has become unreadable since the list was filled is left as it is.
    const auto presetsFile = user_data::folder().getChildFile ("global_presets.json");
    juce::MemoryBlock readable;
    ASSERT_TRUE (presetsFile.loadFileAsData (readable));
    ASSERT_TRUE (presetsFile.replaceWithText ("not json"));
    deleteSelected ("Window Test Kept");
    dismissMessage ("Delete Preset");
    EXPECT_EQ (presetsFile.loadFileAsString(), "not json");
    ASSERT_TRUE (presetsFile.replaceWithData (readable.getData(), readable.getSize()));

    // Commands that succeed, or that had nothing to do on disk, say nothing.
    deleteSelected (p.getPresetNames()[0]); // a factory preset
    EXPECT_EQ (editor->getPresetFailureMessage(), nullptr);
    deleteSelected ("Window Test Kept");
    EXPECT_EQ (editor->getPresetFailureMessage(), nullptr);
    EXPECT_FALSE (p.getPresetNames().contains ("Window Test Kept"));
    closeEditor (p, editor);
}

TEST (EditorWindow, FrameRefreshFollowsTheHostAndCostsLittleWhileTheReadingsMove)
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

    // The message thread's share of a core over `milliseconds`, and how many of its 10 ms
    // looks at the activity readings found them changed.
    struct Share
    {
        double share;
        int readingChanges;
    };
    auto messageThreadShare = [&p] (int milliseconds) {
        runMessageLoop (300);
        const double cpu0 = threadCpuSeconds();
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        int changes = 0;
        float core = p.coreActivity.load(), resonance = p.resonanceActivity.load();
        while (juce::Time::getMillisecondCounterHiRes() - t0 < milliseconds)
        {
            runMessageLoop (10);
            changes += (p.coreActivity.load() != core || p.resonanceActivity.load() != resonance) ? 1 : 0;
            core = p.coreActivity.load();
            resonance = p.resonanceActivity.load();
        }
        return Share { (threadCpuSeconds() - cpu0) / ((juce::Time::getMillisecondCounterHiRes() - t0) * 1.0e-3), changes };
    };

    // The activity rings surround the costly main knob and move in nearly every block; a frame
    // must still cost little. The readings are driven by signals that move them (silence in
    // Studio mode, a swelling tone in Zero Latency) and, whatever the networks make of those,
    // by sweeps written over them after every block.
    using Input = RealTimeAudio::Input;
    const struct
    {
        const char* what;
        bool basic;
        int mode;
        float strength;
        Input input;
        bool sweep;
        bool turbo = false; // its accent pulses, and every knob is drawn in it
        bool chainOpen = true;
    } cases[] = {
        { "Basic view, Studio, silence, Strength 1", true, 0, 1.0f, Input::silence, false },
        { "Basic view, Zero Latency, swelling 2.1 kHz tone, Strength 0.76", true, 1, 0.76f, Input::swellingTone, false },
        { "Basic view, readings swept every block", true, 0, 1.0f, Input::silence, true },
        { "Advanced view with the chain open, readings swept every block", false, 0, 1.0f, Input::silence, true },
        { "Basic view, TURBO, Studio, silence, Strength 1", true, 0, 1.0f, Input::silence, false, true },
        { "Advanced view, TURBO, Zero Latency, swelling tone", false, 1, 0.76f, Input::swellingTone, false, true, false },
    };
    for (const auto& c : cases)
    {
        p.uiBasicView.store (c.basic);
        p.uiVocalChainOpen.store (! c.basic && c.chainOpen);
        p.parameters.set (Param::latencyMode, (float) c.mode);
        p.parameters.set (Param::strength, c.strength);
        p.parameters.set (Param::turboMode, c.turbo ? 1.0f : 0.0f);
        audio.feed.input = c.input;
        audio.feed.sweepReadings = c.sweep;
        const auto measured = messageThreadShare (3000);
        std::cout << "editor message thread, " << c.what << ": " << measured.share * 100.0 << " % of a core (readings changed in "
                  << measured.readingChanges << " of 300 looks)\n";
        if (c.sweep)
        {
            EXPECT_GT (measured.readingChanges, 200) << c.what; // the fixture really moves them
        }
        if (measuresCpu)
        {
            // A pulse frame costs more (about 10 % of a core here, twice that when the knobs were
            // drawn whole); the bound leaves room for a loaded machine.
            EXPECT_LT (measured.share, c.turbo ? 0.16 : 0.12) << c.what;
        }
    }
    p.parameters.set (Param::turboMode, 0.0f);
    audio.feed.sweepReadings = false;
    audio.feed.input = Input::noise;
    p.parameters.set (Param::latencyMode, 0.0f);
    p.uiBasicView.store (false);
    p.uiVocalChainOpen.store (false);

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

namespace
{
juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    return editor_test::mouseEventAt (c, at, at, mods);
}

// Pixels of `image` inside `area` within `tolerance` of `colour`.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += editor_test::near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return n;
}

void savePicture (const juce::Image& image, const char* name)
{
    if (const char* dir = std::getenv ("LUMENFOLD_TEST_TMP"))
    {
        const auto file = juce::File (dir).getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
} // namespace

TEST (EditorWindow, PagesAndMenusOpenedAndClosedHundredTimesWithAudioRunning)
{
    if (! windowsAvailable())
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    RunningAudio audio;
    auto& p = *audio.harness.processor;
    auto editor = openInWindow (p);
    for (int i = 0; i < 100; ++i)
    {
        switch (i % 4)
        {
            case 0:
                editor->rta.onOpenRequest();
                editor_test::pumpMessages (12);
                if (i % 8 == 0)
                    editor->getRtaOverlay()->closeButton.triggerClick();
                else
                    editor->getRtaOverlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
            case 1:
                editor->resultsButton.triggerClick();
                editor_test::pumpMessages (12);
                if (auto* page = editor->getVenueAnalyzer())
                {
                    if (i % 3 == 0)
                        page->backButton.triggerClick();
                    else if (i % 3 == 1)
                        page->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                    else
                        page->mouseDown (clickAt (*page, { 3.0f, 3.0f }, {}));
                }
                break;
            case 2:
            {
                // The analyser's menu, left open while the editor goes away.
                editor->rta.setBounds (10, 70, 400, 100);
                editor->rta.setVisible (true);
                editor->rta.mouseDown (clickAt (editor->rta, { 50.0f, 50.0f }, juce::ModifierKeys::rightButtonModifier));
                editor_test::pumpMessages (12);
                closeEditor (p, editor);
                editor_test::pumpMessages (5);
                editor = openInWindow (p);
                break;
            }
            default:
                // Pages open while the editor closes.
                editor->rta.onOpenRequest();
                editor->resultsButton.triggerClick();
                editor_test::pumpMessages (8);
                closeEditor (p, editor);
                editor_test::pumpMessages (5);
                editor = openInWindow (p);
                break;
        }
        editor_test::pumpMessages (3);
    }
    closeEditor (p, editor);
    editor_test::pumpMessages (5);
}

TEST (EditorWindow, PicturesOfTheAnalyserOverlayAndTheVenuePage)
{
    if (! windowsAvailable())
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    RunningAudio audio;
    auto& p = *audio.harness.processor;
    p.uiBasicView.store (false);
    auto editor = openInWindow (p);
    editor->rta.onOpenRequest();
    runMessageLoop (1500); // the traces settle on the running audio

    auto overlayPicture = editor->createComponentSnapshot (editor->getLocalBounds());
    savePicture (overlayPicture, "overlay.png");
    const juce::Rectangle<int> plot (54, 44, editor->getWidth() - 68, editor->getHeight() - 80);
    EXPECT_GT (pixelsNear (overlayPicture, plot, palette::accentTeal, 40), 200); // the output trace
    EXPECT_TRUE (editor_test::near (overlayPicture.getPixelAt (plot.getRight() - 3, plot.getY() + 40), palette::backgroundPanel, 12));

    editor->getRtaOverlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    editor->resultsButton.triggerClick();
    runMessageLoop (200);
    ASSERT_NE (editor->getVenueAnalyzer(), nullptr);
    // The page at both heights of the editor, and scrolled to its end in the shorter one.
    for (const char* name : { "venue-775.png", "venue-480.png", "venue-480-end.png" })
    {
        auto* page = editor->getVenueAnalyzer();
        if (juce::String (name) == "venue-480.png")
            editor->setBasicView (true);
        if (juce::String (name) == "venue-480-end.png")
        {
            page->keyPressed (juce::KeyPress (juce::KeyPress::endKey));
            runMessageLoop (100);
        }
        ASSERT_EQ (page->getHeight(), editor->getHeight());
        auto venuePicture = editor->createComponentSnapshot (editor->getLocalBounds());
        savePicture (venuePicture, name);
        const auto panel = editor->getLocalArea (&page->sheet, page->panel).getIntersection (editor->getLocalBounds());
        const auto lastSection = editor->getLocalArea (&page->sheet, page->recommendationSection);
        // Dimmed editor outside the panel and the panel's deep background inside; at the top the
        // cyan gain line in the chart, at the end the recommendation's white text.
        EXPECT_LT (venuePicture.getPixelAt (4, 4).getBrightness(), 0.1f) << name;
        EXPECT_TRUE (editor_test::near (venuePicture.getPixelAt (panel.getX() + 8, panel.getCentreY()), palette::backgroundDeep, 6)) << name;
        const bool atEnd = juce::String (name).endsWith ("end.png");
        const auto shown = atEnd ? lastSection
                                 : editor->getLocalArea (&page->chart, page->chart.getLocalBounds()).getIntersection (editor->getLocalBounds());
        EXPECT_TRUE (editor->getLocalBounds().contains (shown)) << name;
        EXPECT_GT (pixelsNear (venuePicture, shown, atEnd ? palette::textPrimary : palette::accentTeal, 30), 100) << name;
    }
    closeEditor (p, editor);
}

// Preset names typed with characters beyond the basic plane (an emoji, rare CJK) are listed
// in the presets menu whole, one character as one character, after a round trip through the
// presets file.
TEST (EditorWindow, PresetNamesOfAnyCharacterAreListedWholeInTheMenu)
{
    if (! windowsAvailable())
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    ZirizororuAudioProcessor p;
    p.uiBasicView.store (false);
    auto editor = openInWindow (p);
    const juce::String names[] = {
        juce::String (juce::CharPointer_UTF8 ("Lead \xf0\x9f\x8e\xa4")),
        juce::String (juce::CharPointer_UTF8 ("\xf0\xa0\x80\x8b\xf0\xa0\xae\xb7 Stage")),
        juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe8\x88\x9e\xe5\x8f\xb0 \xf0\x9f\x8e\xa4 Mix")),
    };
    for (const auto& name : names)
    {
        editor->showSavePresetDialog();
        editor->getSavePresetDialog()->getTextEditor ("name")->setText (name);
        editor->getSavePresetDialog()->exitModalState (1);
        editor_test::pumpMessages (20);
        ASSERT_EQ (editor->getPresetFailureMessage(), nullptr) << name;
    }

    editor->presetsBox.showPopup();
    runMessageLoop (300);
    juce::Component* menu = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "menu" && c->isShowing())
            menu = c;
    ASSERT_NE (menu, nullptr);

    std::vector<std::string> items;
    for (auto* item : menu->getChildren())
        if (auto* handler = item->getAccessibilityHandler())
            items.push_back (handler->getTitle().toStdString());
    for (const auto& name : names)
        EXPECT_NE (std::find (items.begin(), items.end(), name.toStdString()), items.end()) << name;
    savePicture (menu->createComponentSnapshot (menu->getLocalBounds()), "preset-menu.png");

    juce::PopupMenu::dismissAllActiveMenus();
    runMessageLoop (50);
    for (const auto& name : names)
        EXPECT_EQ (p.deleteUserPreset (name), ZirizororuAudioProcessor::PresetDeletion::deleted) << name;
    closeEditor (p, editor);
}
