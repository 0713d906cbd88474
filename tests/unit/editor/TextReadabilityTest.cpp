#include "EditorTestSupport.h"

#include "editor/EditorAreas.h"
#include "editor/EditorBackground.h"
#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/widgets/GainReductionMeters.h"
#include "editor/widgets/HeroViz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Every text of the editor's frame, in both themes, against what is drawn under it: readable
// (a contrast of at least 3 : 1), not covered by another element and not cut.

namespace
{
using Editor = ZirizororuAudioProcessorEditor;

// Pictures are drawn four times enlarged, so that most pixels of a glyph's strokes are fully
// covered and show the text's colour as drawn.
constexpr float zoom = 4.0f;
constexpr double minimumContrast = 3.0;

// WCAG 2 relative luminance and contrast ratio.
double luminance (juce::Colour c)
{
    auto linear = [] (juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

int difference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

// The contrast of a text from two pictures of its place, drawn with and without it: each
// pixel the text changed against the pixel under it, taken at the 90th percentile so that
// the partly covered edges of the strokes do not count. 0 when nothing was drawn.
double shownContrast (const juce::Image& with, const juce::Image& without)
{
    std::vector<double> ratios;
    for (int y = 0; y < with.getHeight(); ++y)
        for (int x = 0; x < with.getWidth(); ++x)
            if (difference (with.getPixelAt (x, y), without.getPixelAt (x, y)) > 6)
                ratios.push_back (contrast (with.getPixelAt (x, y), without.getPixelAt (x, y)));
    if (ratios.size() < 8)
        return 0.0;
    const auto at = ratios.begin() + (long) (ratios.size() * 9 / 10);
    std::nth_element (ratios.begin(), at, ratios.end());
    return *at;
}

// The same for a text drawn on a plain ground, from one picture of its area: the ground is
// the area's median colour.
double shownContrast (const juce::Image& picture)
{
    if (picture.getBounds().isEmpty())
        return 0.0;
    std::vector<int> channels[3];
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            channels[0].push_back (c.getRed());
            channels[1].push_back (c.getGreen());
            channels[2].push_back (c.getBlue());
        }
    juce::uint8 median[3];
    for (int i = 0; i < 3; ++i)
    {
        std::nth_element (channels[i].begin(), channels[i].begin() + (long) channels[i].size() / 2, channels[i].end());
        median[i] = (juce::uint8) channels[i][channels[i].size() / 2];
    }
    juce::Image ground (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), false);
    ground.clear (ground.getBounds(), juce::Colour (median[0], median[1], median[2]));
    return shownContrast (picture, ground);
}

struct Scene
{
    bool light, basic, chainOpen, on, zeroLatency, bypass;

    juce::String name() const
    {
        return juce::String (light ? "light" : "dark") + (basic ? " Basic" : chainOpen ? " Advanced, chain open" : " Advanced, chain closed")
               + (on ? ", switches on" : ", switches off") + (zeroLatency ? ", Zero Latency" : ", Studio") + (bypass ? ", bypassed" : "");
    }
};

std::vector<Scene> everyScene()
{
    std::vector<Scene> scenes;
    for (bool light : { false, true })
        for (int view = 0; view < 3; ++view)
        {
            scenes.push_back ({ light, view == 0, view == 1, false, false, false });
            scenes.push_back ({ light, view == 0, view == 1, true, true, false });
            scenes.push_back ({ light, view == 0, view == 1, true, false, true });
        }
    return scenes;
}

std::unique_ptr<Editor> openEditor (ZirizororuAudioProcessor& p, const Scene& s)
{
    for (auto param : { Param::expanseOn, Param::resonanceOn, Param::cleanOn, Param::dnsOn, Param::bodyOn, Param::finisherOn,
                        Param::sslOn, Param::deessOn, Param::deessListen, Param::sslAutomakeup, Param::tavoOn, Param::turboMode,
                        Param::tonalLockOn, Param::lowTonalLockOn, Param::deriruOn, Param::srcModeOn, Param::autoGainOn })
        p.parameters.set (param, s.on ? 1.0f : 0.0f);
    p.parameters.set (Param::latencyMode, s.zeroLatency ? 1.0f : 0.0f);
    p.parameters.set (Param::bypass, s.bypass ? 1.0f : 0.0f);
    p.cleanEngineReady = true;
    p.uiBasicView.store (s.basic);
    p.uiVocalChainOpen.store (s.chainOpen);
    auto editor = std::make_unique<Editor> (p);
    if (s.light)
    {
        editor->lightButton.triggerClick();
        editor_test::pumpMessages (5);
    }
    editor->updateFrame();
    return editor;
}

EditorBackgroundScene backgroundOf (const Editor& e)
{
    EditorBackgroundScene scene;
    scene.width = e.getWidth();
    scene.height = e.getHeight();
    scene.basicView = e.isBasicView();
    scene.chainOpen = e.isChainOpen();
    scene.lightMode = e.isLightMode();
    return scene;
}

bool showing (const juce::Component& c, const juce::Component& editor)
{
    for (auto* p = &c; p != &editor; p = p->getParentComponent())
        if (p == nullptr || ! p->isVisible())
            return false;
    return true;
}

struct Measured
{
    juce::String what;
    double ratio;
};

// The texts of the controls: captions of buttons, texts of combo boxes and the value boxes of
// knobs and sliders, each drawn with and without its text.
void measureControls (Editor& e, std::vector<Measured>& out)
{
    auto measure = [&e, &out] (juce::Component& owner, juce::Rectangle<int> area, const juce::String& text, std::function<void (bool)> show) {
        const auto place = e.getLocalArea (&owner, area);
        const auto with = e.createComponentSnapshot (place, true, zoom);
        show (false);
        const auto without = e.createComponentSnapshot (place, true, zoom);
        show (true);
        out.push_back ({ "\"" + text + "\" at " + place.toString(), shownContrast (with, without) });
    };

    for (auto* child : e.getChildren())
    {
        // A control that is switched off (greyed) needs no contrast, as for WCAG.
        if (! showing (*child, e) || ! child->isEnabled())
            continue;
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            // The caption chooses the button's style ("TURBO"), so the picture without it is the
            // place under the button with only the button's background drawn over it.
            const auto text = button->getButtonText();
            if (text.isEmpty())
                continue;
            const auto with = e.createComponentSnapshot (button->getBounds(), true, zoom);
            button->setVisible (false);
            auto without = e.createComponentSnapshot (button->getBounds(), true, zoom);
            button->setVisible (true);
            {
                juce::Graphics g (without);
                g.addTransform (juce::AffineTransform::scale (zoom));
                button->getLookAndFeel().drawButtonBackground (g, *button, button->findColour (juce::TextButton::buttonColourId), false, false);
            }
            out.push_back ({ "\"" + text + "\" at " + button->getBounds().toString(), shownContrast (with, without) });
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            if (box->getSelectedId() == 0)
            {
                const auto text = box->getTextWhenNothingSelected();
                measure (*box, box->getLocalBounds(), text, [box, text] (bool on) { box->setTextWhenNothingSelected (on ? text : juce::String()); });
            }
            else if (auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (0)))
            {
                const auto text = label->getText();
                measure (*box, box->getLocalBounds(), text, [label, text] (bool on) { label->setText (on ? text : juce::String(), juce::dontSendNotification); });
            }
        }
        else if (auto* meter = dynamic_cast<GainReductionMeter*> (child))
        {
            // The value row holds nothing but the value, on the panel.
            if (! meter->valueArea().isEmpty())
                out.push_back ({ "meter value at " + meter->getBounds().toString(),
                                 shownContrast (e.createComponentSnapshot (e.getLocalArea (meter, meter->valueArea()), true, zoom)) });
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            for (auto* sliderChild : slider->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (sliderChild))
                {
                    const auto text = label->getText();
                    measure (*label, label->getLocalBounds(), text, [label, text] (bool on) { label->setText (on ? text : juce::String(), juce::dontSendNotification); });
                }
        }
    }
}

// The captions of the cached background, drawn over its surfaces.
void measureCaptions (const EditorBackgroundScene& scene, std::vector<Measured>& out)
{
    juce::Image surfaces (juce::Image::ARGB, (int) (scene.width * zoom), (int) (scene.height * zoom), true);
    {
        juce::Graphics g (surfaces);
        g.addTransform (juce::AffineTransform::scale (zoom));
        paintEditorSurfaces (g, scene);
    }
    for (const auto& caption : editorCaptions (scene))
    {
        const auto area = (caption.area.expanded (2) * zoom).getSmallestIntegerContainer().getIntersection (surfaces.getBounds());
        const auto under = surfaces.getClippedImage (area).createCopy();
        auto with = under.createCopy();
        juce::Graphics g (with);
        g.addTransform (juce::AffineTransform::scale (zoom).translated ((float) -area.getX(), (float) -area.getY()));
        caption.draw (g);
        out.push_back ({ "caption \"" + caption.text + "\"", shownContrast (with, under) });
    }
}

// The characters a label draws of its text (the toolkit fits a label's text into its area by
// narrowing it down to the label's smallest scale, then cuts it with an ellipsis).
juce::String drawnCharacters (juce::Label& label, const juce::String& text)
{
    auto& lf = label.getLookAndFeel();
    const auto font = lf.getLabelFont (label);
    const auto area = lf.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), label.getJustificationType(),
                          juce::jmax (1, (int) (area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
    juce::String drawn;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        drawn << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return drawn;
}

// The live texts the editor's `paint` draws over the background (its controls left out),
// each on the plain ground under it.
void measureLiveTexts (Editor& e, std::vector<Measured>& out)
{
    const auto a = EditorAreas::forView (e.getWidth(), e.isBasicView());
    const bool advanced = ! e.isBasicView(), closedChain = advanced && ! e.isChainOpen();
    const struct { const char* what; juce::Rectangle<int> place; bool drawn; } places[] = {
        { "engine caption", a.engineCaption, true }, { "activity count", a.activityText, advanced }, { "status line", a.statusLine, true },
        { "auto-gain readout", a.autoGainReadout, true }, { "closed chain title", a.closedChainTitle, closedChain },
        { "closed chain count", a.closedChainSubtitle, closedChain },
    };
    for (const auto& [what, place, drawn] : places)
    {
        if (! drawn)
            continue;
        juce::Image picture (juce::Image::ARGB, (int) (place.getWidth() * zoom), (int) (place.getHeight() * zoom), true);
        juce::Graphics g (picture);
        g.addTransform (juce::AffineTransform::translation ((float) -place.getX(), (float) -place.getY()).scaled (zoom));
        e.paint (g);
        const double ratio = shownContrast (picture);
        if (ratio > 0.0) // drawn in this scene
            out.push_back ({ what, ratio });
    }
}
} // namespace

TEST (EditorText, EveryTextReadsAgainstWhatLiesUnderItInBothThemes)
{
    for (const auto& scene : everyScene())
    {
        ZirizororuAudioProcessor p;
        auto editor = openEditor (p, scene);
        std::vector<Measured> texts;
        measureControls (*editor, texts);
        measureLiveTexts (*editor, texts);
        if (! scene.on && ! scene.bypass)
            measureCaptions (backgroundOf (*editor), texts);
        for (const auto& t : texts)
            EXPECT_GE (t.ratio, minimumContrast) << scene.name() << ": " << t.what;
    }
}

// Nothing is drawn over a caption or a live text, no text lies on another, and the texts of
// the combo boxes and value boxes are drawn whole: in both views and themes, in Zero Latency
// with the activity rings drawn in full and every module on.
TEST (EditorText, NoTextIsCoveredOverlappedOrCut)
{
    for (const auto& scene : everyScene())
    {
        if (! scene.zeroLatency)
            continue;
        SCOPED_TRACE (scene.name().toStdString());
        ZirizororuAudioProcessor p;
        p.coreActivity.store (1.0f);
        p.resonanceActivity.store (1.0f);
        for (auto* reading : { p.deEssGainReduction, p.finisherGainReduction, p.sslGainReduction })
            reading[0].store (-30.0f); // the widest value the meters write
        auto editor = openEditor (p, scene);
        // Without TURBO, whose ring has a faint glow (alpha 0.1) 8 px around it.
        p.parameters.set (Param::turboMode, 0.0f);
        editor->updateFrame();
        const auto a = EditorAreas::forView (editor->getWidth(), editor->isBasicView());

        std::vector<std::pair<juce::String, juce::Rectangle<int>>> controls;
        for (auto* child : editor->getChildren())
            if (showing (*child, *editor) && dynamic_cast<HeroViz*> (child) == nullptr && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
                controls.push_back ({ child->getName().isNotEmpty() ? child->getName() : child->getBounds().toString(), child->getBounds() });
        auto expectUncovered = [&controls] (const juce::String& what, juce::Rectangle<int> area) {
            for (const auto& [name, bounds] : controls)
                EXPECT_FALSE (bounds.intersects (area)) << what << " " << area.toString() << " lies under the control at " << bounds.toString();
        };

        // Captions: whole, apart from each other, and the editor's picture shows each one
        // exactly as the background draws it (nothing painted over it, the rings included).
        const auto background = backgroundOf (*editor);
        const auto captions = editorCaptions (background);
        const auto cache = renderEditorBackground (background);
        const auto picture = editor_test::snapshot (*editor);
        for (size_t i = 0; i < captions.size(); ++i)
        {
            const auto& c = captions[i];
            const auto what = "caption \"" + c.text + "\"";
            const auto ink = c.inkBounds().getSmallestIntegerContainer();
            EXPECT_TRUE (c.drawnWhole()) << what;
            for (size_t j = i + 1; j < captions.size(); ++j)
                EXPECT_FALSE (c.inkBounds().intersects (captions[j].inkBounds())) << what << " and \"" << captions[j].text << "\"";
            int changed = 0;
            for (int y = ink.getY(); y < ink.getBottom(); ++y)
                for (int x = ink.getX(); x < ink.getRight(); ++x)
                    changed += difference (picture.getPixelAt (x, y), cache.getPixelAt (x, y)) > 2 ? 1 : 0;
            EXPECT_EQ (changed, 0) << what << " has pixels drawn over it in " << ink.toString();
        }

        // The live texts of `paint` and the footer's emblem lie where no control does.
        expectUncovered ("status line", a.statusLine);
        expectUncovered ("auto-gain readout", a.autoGainReadout);
        expectUncovered ("engine caption", a.engineCaption);
        expectUncovered ("footer emblem", a.footerEmblem);
        if (! editor->isBasicView())
            expectUncovered ("activity indicator", a.activityIndicator);
        if (! editor->isBasicView() && ! editor->isChainOpen())
            expectUncovered ("closed chain card", a.closedChainCardArea);

        // Combo boxes, value boxes and meters draw all of their text.
        for (auto* child : editor->getChildren())
        {
            if (! showing (*child, *editor))
                continue;
            if (auto* meter = dynamic_cast<GainReductionMeter*> (child); meter != nullptr && ! meter->valueArea().isEmpty())
            {
                const auto value = meter->valueText();
                EXPECT_TRUE (value.drawnWhole()) << "\"" << value.text << "\" of the meter at " << meter->getBounds().toString();
                EXPECT_TRUE (meter->getLocalBounds().toFloat().contains (value.inkBounds())) << "meter at " << meter->getBounds().toString();
            }
            for (auto* grandChild : child->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (grandChild))
                {
                    auto text = label->getText();
                    if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                    {
                        // Every choice, at its natural width.
                        auto& lf = label->getLookAndFeel();
                        const auto area = lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());
                        for (int i = 0; i < box->getNumItems(); ++i)
                            EXPECT_LE (lf.getLabelFont (*label).getStringWidthFloat (box->getItemText (i)), (float) area.getWidth())
                                << "\"" << box->getItemText (i) << "\" in the combo at " << child->getBounds().toString();
                    }
                    else
                        EXPECT_EQ (drawnCharacters (*label, text).removeCharacters (" "), text.removeCharacters (" "))
                            << "value box at " << child->getBounds().toString();
                }
        }
    }
}
