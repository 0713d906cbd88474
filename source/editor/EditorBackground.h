#pragma once

#include <juce_graphics/juce_graphics.h>

// The static picture behind the editor's controls: panels, gradients, texture, separators,
// logos and captions for one view and theme. Drawn once per layout.
struct EditorBackgroundScene
{
    int width = 1420;
    int height = 480;
    bool basicView = true;
    bool chainOpen = false;
    bool lightMode = false;
    juce::Image headerLogo;
    juce::Image emblem;
};

juce::Image renderEditorBackground (const EditorBackgroundScene&);
