#include "../EditorTestSupport.h"

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

// The small analyser in the editor's real window (run by the EditorWindowTests entry on a virtual
// X server; skipped elsewhere): hidden, as the editor's layout keeps it, it does no work per
// display frame; shown, it follows the processor's frames.
TEST (EditorWindow, HiddenSmallAnalyserDoesNoWorkPerFrame)
{
    if (std::getenv ("LUMENFOLD_WINDOW_TESTS") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs LUMENFOLD_WINDOW_TESTS and an X display";

    ProcessorHarness harness;
    harness.set (Param::latencyMode, 0.0f);
    harness.prepare (48000.0, 512);
    juce::Random random (5);
    harness.run (makeSignal (2, 24000, [&] (int, int) { return 0.2f * (random.nextFloat() - 0.5f); }), 512);

    auto& p = *harness.processor;
    std::unique_ptr<ZirizororuAudioProcessorEditor> editor (dynamic_cast<ZirizororuAudioProcessorEditor*> (p.createEditorIfNeeded()));
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    auto traced = [&] {
        const auto& traces = editor->rta.getTraces();
        return traces.referenceReady || traces.smoothedSpectrum[100] != 0.0f;
    };
    editor_test::pumpMessages (400); // some 40 display frames
    ASSERT_FALSE (editor->rta.isVisible());
    EXPECT_FALSE (traced()) << "the hidden analyser read and smoothed frames";

    editor->rta.setBounds (10, 70, 400, 100);
    editor->rta.setVisible (true);
    editor_test::pumpMessages (400);
    EXPECT_TRUE (traced()) << "the shown analyser never ran its frame";

    p.editorBeingDeleted (editor.get());
    editor.reset();
}
