#include "editor/EditorAreas.h"
#include "editor/ZirizororuAudioProcessorEditor.h"

#include <iostream>

// Prints the editor's table of places for scripts that probe pictures of the editor, one line
// per view and row: "<basic|advanced> <name> <x> <y> <w> <h>".
int main()
{
    for (bool basic : { true, false })
        EditorAreas::forView (ZirizororuAudioProcessorEditor::editorWidth, basic).forEach ([basic] (const char* name, juce::Rectangle<int> r) {
            std::cout << (basic ? "basic " : "advanced ") << name << ' ' << r.getX() << ' ' << r.getY() << ' ' << r.getWidth() << ' '
                      << r.getHeight() << '\n';
        });
    return 0;
}
