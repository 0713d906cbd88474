#pragma once

#include "editor/style/ShownText.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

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

// The picture in two layers: the surfaces (panels, gradients, texture, separators, cards and
// the two images) and the captions drawn over them.
void paintEditorSurfaces (juce::Graphics&, const EditorBackgroundScene&);
std::vector<ShownText> editorCaptions (const EditorBackgroundScene&);

// Both layers in an image of the scene's size.
juce::Image renderEditorBackground (const EditorBackgroundScene&);
