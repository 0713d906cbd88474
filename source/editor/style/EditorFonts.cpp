/*
 * Builds the editor's fonts from embedded typeface data, falling back to JUCE's default font when
 * an entry is absent. Each public function keeps its typeface in a function-local static, created
 * on first call, and varies only the height and the extra kerning.
 */
#include "editor/style/EditorFonts.h"

#include "processor/resources/EmbeddedResources.h"

namespace
{
juce::Typeface::Ptr typefaceOf (int entry)
{
    // An absent entry yields a null Ptr, which fontOn turns into the default font.
    const auto& blob = embeddedResources()[entry];
    if (! blob.isPresent())
        return {};
    return juce::Typeface::createSystemTypefaceFor (blob.data, blob.size);
}

// The typeface's font; the default sans when the typeface is missing.
juce::Font fontOn (const juce::Typeface::Ptr& typeface, float height, float kerning)
{
    const auto base = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    return base.withHeight (height).withExtraKerningFactor (kerning);
}
} // namespace

juce::Font monoFont (float height)
{
    // monoFont and monoFontWide each hold their own static, so the mono typeface is created once
    // per function.
    static const juce::Typeface::Ptr typeface = typefaceOf (ResourceEntry::monoTypeface);
    return fontOn (typeface, height, 0.04f);
}

juce::Font monoFontWide (float height)
{
    static const juce::Typeface::Ptr typeface = typefaceOf (ResourceEntry::monoTypeface);
    return fontOn (typeface, height, 0.2f);
}

juce::Font uiFont (float height)
{
    static const juce::Typeface::Ptr typeface = typefaceOf (ResourceEntry::uiTypeface);
    return fontOn (typeface, height, 0.02f);
}
