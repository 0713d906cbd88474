/*
 * Decodes the four embedded pictures into an EditorImages, leaving any absent or undecodable one
 * as an invalid juce::Image.
 */
#include "editor/style/EditorImages.h"

#include "processor/resources/EmbeddedResources.h"

namespace
{
juce::Image decode (int entry)
{
    const auto& blob = embeddedResources()[entry];
    return blob.isPresent() ? juce::ImageFileFormat::loadFrom (blob.data, blob.size) : juce::Image();
}
} // namespace

EditorImages EditorImages::decodeEmbedded()
{
    // Brace order follows the struct's member order: knobLogo, cleanKnobLogo, emblem, headerLogo.
    return { decode (ResourceEntry::knobLogo), decode (ResourceEntry::cleanKnobLogo),
             decode (ResourceEntry::backgroundEmblem), decode (ResourceEntry::headerLogo) };
}
