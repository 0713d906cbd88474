// lumenfold-imagegen <output folder>: writes the editor's four pictures as PNG files
// (knob_logo.png, clean_knob_logo.png, emblem.png, header_logo.png). Deterministic: every run
// writes the same bytes.
#include "EditorArtwork.h"

#include <iostream>

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted; any other count prints usage and exits
    // with 2, kept apart from the 1 used for file errors.
    if (argc != 2)
    {
        std::cerr << "usage: lumenfold-imagegen <output folder>\n";
        return 2;
    }

    // A relative argument is resolved against the working directory, while an absolute one is used
    // as given.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1]))));
    if (! folder.createDirectory())
    {
        std::cerr << "lumenfold-imagegen: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    int count = 0;
    // pictures fills count with the table's length, four entries here.
    const auto* list = editor_artwork::pictures (count);
    for (int i = 0; i < count; ++i)
    {
        const auto image = list[i].draw (list[i].size);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        const auto target = folder.getChildFile (list[i].fileName);
        // The first encode or write failure stops the run with 1, so pictures already written stay
        // on disk.
        if (! format.writeImageToStream (image, png) || ! target.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::cerr << "lumenfold-imagegen: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
