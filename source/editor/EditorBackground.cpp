/*
 * Paints the editor's fixed backdrop for one EditorBackgroundScene in two layers.
 * paintEditorSurfaces fills the gradients, a sparse dot texture, separator rules, cards, chain
 * panels and the two images. editorCaptions returns the text labels as ShownText values instead of
 * drawing them. Both layers take their colours from themeFor and their rectangles from
 * EditorAreas::forView, using the scene's width and basic-view flag, so text and panels line up.
 * renderEditorBackground draws the surfaces first and then the captions over them into a new
 * transparent ARGB image.
 */
#include "editor/EditorBackground.h"

#include "editor/EditorAreas.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"

using namespace palette;

namespace
{
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

// Colour set for one theme. bg is the base fill and panel2 the lighter tone at the top of most
// gradients; panel is used only for the light chain rows. text, muted and dim are three caption
// levels, and border is the separator rule.
struct Theme
{
    juce::Colour bg, panel, panel2, text, muted, dim, border;
};

// Light mode uses paper and ink tones, with muted, dim and border all taken from inkDark at
// falling alpha (0.96, 0.92, 0.62). Dark mode uses the palette's deep, panel and text colours
// directly, with only the border made slightly transparent.
Theme themeFor (bool light)
{
    if (light)
        return { paperWhite, juce::Colour (0xfff2f5f5), juce::Colour (0xffe1e7e7), inkDark, inkDark.withAlpha (0.96f),
                 inkDark.withAlpha (0.92f), inkDark.withAlpha (0.62f) };
    return { backgroundDeep, backgroundPanel, juce::Colour (0xff242728), textPrimary, textMuted, textDim, borderSubtle.withAlpha (0.82f) };
}

// Holds everything one paint pass needs: the target, the scene, its theme, the size and the layout
// computed for it. draw() paints back to front, so each later fill covers what came before it.
struct Painter
{
    juce::Graphics& g;
    const EditorBackgroundScene& scene;
    Theme t;
    int W, H;
    EditorAreas a;

    void verticalFill (juce::Rectangle<int> area, juce::Colour top, juce::Colour bottom)
    {
        // Both gradient points sit at x = 0, so the colour changes only with y, from top at the
        // area's top edge to bottom at its bottom edge.
        g.setGradientFill (juce::ColourGradient (top, 0.0f, (float) area.getY(), bottom, 0.0f, (float) area.getBottom(), false));
        g.fillRect (area);
    }

    void hLine (float y, float x0, float x1, juce::Colour c)
    {
        g.setColour (c);
        // The half-pixel offset puts the 1 px line on pixel centres, so it covers a single row
        // instead of blending across two.
        g.drawLine (x0, y + 0.5f, x1, y + 0.5f, 1.0f);
    }

    void vLine (float x, float y0, float y1, juce::Colour c)
    {
        g.setColour (c);
        g.drawLine (x + 0.5f, y0, x + 0.5f, y1, 1.0f);
    }

    // Two stacked full-width rules: the theme border at y and a faint highlight one pixel below
    // it, which gives a bevel look.
    void separator (int y)
    {
        hLine ((float) y, 0, (float) W, t.border);
        hLine ((float) y + 1, 0, (float) W, scene.lightMode ? inkDark.withAlpha (0.12f) : white.withAlpha (0.035f));
    }

    // Frames a panel with a tinted strip along its top, a dark outer outline and a faint inner
    // outline inset by one pixel. jmax keeps the inner rectangle's size from going negative on
    // panels under 2 px.
    void sectionFrame (juce::Rectangle<int> area, juce::Colour c, float alpha)
    {
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        // The strip is at most 2 px tall, and jmin keeps it inside panels shorter than that.
        const int edge = juce::jmin (h, 2);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (alpha), (float) x + w / 2.0f, (float) (y + edge), juce::Colours::transparentBlack,
                                                 (float) x + w / 2.0f, (float) (y + h), false));
        g.fillRect (x, y, w, edge);
        g.setColour (scene.lightMode ? inkDark.withAlpha (0.62f) : black.withAlpha (0.24f));
        g.drawRect (x, y, w, h, 1);
        g.setColour (scene.lightMode ? inkDark.withAlpha (0.14f) : white.withAlpha (0.035f));
        g.drawRect (x + 1, y + 1, juce::jmax (w - 2, 0), juce::jmax (h - 2, 0), 1);
    }

    // The rules between the chain's four columns, 10 px inside the row's top and bottom.
    void columnSeparators (juce::Rectangle<int> row, float alpha, float lightAlpha)
    {
        const float y0 = (float) row.getY() + 10, y1 = (float) row.getBottom() - 10;
        // The rules sit at quarter widths; for W = 1420 they fall at x = 355, 710 and 1065. Each
        // has a faint companion one pixel to the right.
        for (int x : { W / 4, W / 2, 3 * W / 4 })
        {
            vLine ((float) x, y0, y1, scene.lightMode ? inkDark.withAlpha (lightAlpha) : borderSubtle.withAlpha (alpha));
            vLine ((float) x + 1, y0, y1, scene.lightMode ? inkDark.withAlpha (0.1f) : white.withAlpha (0.025f));
        }
    }

    void draw()
    {
        const bool light = scene.lightMode;
        const bool basic = scene.basicView;

        // Fills the solid base first, then a full-height gradient over it.
        g.fillAll (t.bg);
        verticalFill ({ 0, 0, W, H }, t.panel2, t.bg);

        // A fixed speckle of 260 single pixels, stepped by 73 and 137 modulo the size, so every
        // paint gives the same pattern without a random source. Alpha takes nine steps from 0.01;
        // for example, k = 1 gives 17 % 9 = 8, so 0.01 + 8 × 0.000667 ≈ 0.0153.
        for (int k = 0; k < 260; ++k)
        {
            g.setColour ((light ? inkDark : white).withAlpha (0.01f + (float) ((17 * k) % 9) * 0.00066666666f));
            g.fillRect ((73 * k) % W, (137 * k) % H, 1, 1);
        }

        // The rules under the header and the main panel are drawn in every view; the rules at the
        // lower chain row and the footer only in the advanced view.
        separator (a.header.getBottom());
        separator (a.mainPanel.getBottom());
        if (! basic)
        {
            separator (a.chainLowerRow.getY());
            separator (a.footer.getY());
        }

        verticalFill (a.header, t.panel2, t.bg);
        hLine ((float) a.header.getY() + 1, 0, (float) W, light ? inkDark.withAlpha (0.12f) : white.withAlpha (0.045f));

        g.setOpacity (1.0f); // images take the opacity of the current colour
        // Images that failed to load are skipped, and their area stays as background.
        if (scene.headerLogo.isValid())
            g.drawImage (scene.headerLogo, a.headerLogo.toFloat(), juce::RectanglePlacement::centred);


        verticalFill (a.mainPanel, t.panel2, t.bg);

        // Hero card and the two inner cards.
        const auto hero = a.heroCard.toFloat();
        // A radial teal glow centred on the hero card fades to transparent at its right edge and
        // is drawn only inside the corners of radius 8.
        g.setGradientFill (juce::ColourGradient (coreTeal.withAlpha (0.085f), hero.getCentreX(), hero.getCentreY(), juce::Colours::transparentBlack,
                                                 hero.getRight(), hero.getCentreY(), true));
        g.fillRoundedRectangle (hero, 8);
        g.setColour (light ? inkDark.withAlpha (0.48f) : black.withAlpha (0.2f));
        g.drawRoundedRectangle (hero, 8, 1);

        // The two inner cards share one translucent fill, and each gets an outline in its own
        // accent colour.
        const auto tavoCard = a.tavoCard.toFloat(), lumenfoldCard = a.lumenfoldCard.toFloat();
        g.setColour (light ? paperWhite.withAlpha (0.34f) : backgroundDeep.withAlpha (0.32f));
        g.fillRoundedRectangle (tavoCard, 8);
        g.fillRoundedRectangle (lumenfoldCard, 8);
        g.setColour (coreTeal.withAlpha (0.26f));
        g.drawRoundedRectangle (tavoCard, 8, 1);
        g.setColour (accentGreen.withAlpha (0.28f));
        g.drawRoundedRectangle (lumenfoldCard, 8, 1);


        // Three chain states. In the advanced view with the chain open, two framed rows are split
        // into four columns. In the advanced view with the chain closed, one framed panel gets a
        // top highlight and a bottom shadow inset 24 px from each side. The basic view draws no
        // chain surface.
        if (! basic && scene.chainOpen)
        {
            verticalFill (a.chainUpperRow, light ? t.panel : backgroundPanel.brighter (0.04f), light ? t.bg : backgroundDeep.brighter (0.02f));
            sectionFrame (a.chainUpperRow, accentTealDeep, 0.038f);
            columnSeparators (a.chainUpperRow, 0.76f, 0.54f);

            verticalFill (a.chainLowerRow, light ? t.panel : backgroundPanel.brighter (0.03f), light ? t.bg : backgroundDeep);
            sectionFrame (a.chainLowerRow, accentTealDeep, 0.04f);
            columnSeparators (a.chainLowerRow, 0.62f, 0.48f);
        }
        else if (! basic)
        {
            const auto panel = a.closedChainPanel;
            verticalFill (panel, light ? t.panel : backgroundPanel.brighter (0.015f), light ? t.bg : backgroundDeep);
            sectionFrame (panel, accentTealDeep, 0.032f);
            const float x0 = (float) panel.getX() + 24, x1 = (float) panel.getRight() - 24;
            hLine ((float) panel.getY() + 1, x0, x1, light ? inkDark.withAlpha (0.12f) : white.withAlpha (0.03f));
            hLine ((float) panel.getBottom() - 1, x0, x1, light ? inkDark.withAlpha (0.62f) : black.withAlpha (0.46f));
        }


        if (scene.emblem.isValid())
        {
            // The emblem is drawn at 34% opacity, and opacity is set back to 1 afterwards so later
            // drawing in the same context isn't faded.
            g.setOpacity (0.34f);
            g.drawImage (scene.emblem, a.footerEmblem.toFloat(), juce::RectanglePlacement::centred);
            g.setOpacity (1.0f);
        }
    }
};
} // namespace

void paintEditorSurfaces (juce::Graphics& g, const EditorBackgroundScene& scene)
{
    // The layout depends only on width and basic view; height is used just for the fills and the
    // texture.
    Painter { g, scene, themeFor (scene.lightMode), scene.width, scene.height, EditorAreas::forView (scene.width, scene.basicView) }.draw();
}

// Collects the captions as values so they can be drawn over the surfaces separately, in the same
// theme. The lambdas fix three styles: section titles (size 10, left, text), knob captions (size
// 9, centred, muted) and the "GR" meter labels (size 8, centred, dim).
std::vector<ShownText> editorCaptions (const EditorBackgroundScene& scene)
{
    const auto t = themeFor (scene.lightMode);
    const auto a = EditorAreas::forView (scene.width, scene.basicView);
    const bool light = scene.lightMode, basic = scene.basicView;
    const auto left = juce::Justification::centredLeft, centred = juce::Justification::centred;

    std::vector<ShownText> captions;
    auto add = [&captions] (const juce::String& text, juce::Font font, juce::Colour colour, juce::Rectangle<int> area, juce::Justification j) {
        captions.push_back ({ text, area.toFloat(), font, colour, j });
    };
    auto title = [&] (const char* text, juce::Rectangle<int> area) { add (text, monoFontWide (10), t.text, area, left); };
    auto caption = [&] (const char* text, juce::Rectangle<int> area) { add (text, monoFontWide (9), t.muted, area, centred); };
    auto meterCaption = [&] (juce::Rectangle<int> area) { add ("GR", monoFontWide (8), t.dim, area, centred); };

    add ("ORRINDALE", monoFontWide (11), t.text.withAlpha (0.9f), a.makerName, left);
    // The literal goes through CharPointer_UTF8, so its non-ASCII bytes are read as UTF-8 rather
    // than as separate characters.
    add (juce::String (juce::CharPointer_UTF8 ("THE NEURAL CHAIN  \xc2\xb7  ")), monoFontWide (8.5f), t.muted.withAlpha (0.88f), a.tagline, left);
    // The edition tag uses an accent colour passed through themedText together with the light
    // flag.
    add ("PRO", monoFontWide (8.5f), themedText (accentTealAlt.withAlpha (0.82f), light), a.taglineEdition, left);
    add (juce::String (juce::CharPointer_UTF8 ("TAVO LUMENFOLD  \xc2\xb7  STUDIO 21ms / ZERO LATENCY")), monoFontWide (9.5f), t.muted.withAlpha (0.88f),
         a.productLine, left);

    add ("TAVO CONTROL", monoFontWide (9), light ? inkDark : coreTeal.withAlpha (0.78f), a.tavoCardCaption, centred);
    add ("LUMENFOLD", monoFontWide (9), light ? inkDark : accentGreen.withAlpha (0.82f), a.lumenfoldCardCaption, centred);
    add ("TAVO", monoFontWide (10), light ? inkDark : coreTeal.withAlpha (0.82f), a.mainKnobCaption, centred);
    add ("LUMENFOLD", monoFontWide (10), light ? inkDark : accentGreen.withAlpha (0.86f), a.lumenfoldKnobCaption, centred);

    // Chain captions follow the same condition as the open-chain surfaces in draw, so titles only
    // appear over the framed rows.
    if (! basic && scene.chainOpen)
    {
        title ("EXPANSE", a.expanseTitle);
        title ("RESONANCE", a.resonanceTitle);
        title ("CLEAN (EQ)", a.cleanTitle);
        title ("D.N.S.", a.dnsTitle);
        caption ("THRESH", a.expanseThresholdCaption);
        caption ("DEPTH", a.expanseDepthCaption);
        caption ("SPEED", a.expanseTimeCaption);
        caption ("SENS", a.resonanceSensCaption);
        caption ("DEPTH", a.resonanceDepthCaption);
        caption ("FOCUS", a.cleanFocusCaption);
        caption ("CLARITY", a.cleanClarityCaption);
        caption ("BIAS", a.dnsBiasCaption);
        caption ("ATTEN", a.dnsAttenuationCaption);

        title ("BODY", a.bodyTitle);
        caption ("FREQ", a.bodyFreqCaption);
        caption ("AMOUNT", a.bodyAmountCaption);
        caption ("SLOPE", a.bodyModeCaption);
        title ("DEESS", a.deEssTitle);
        meterCaption (a.deEssMeterCaption);
        caption ("FREQ", a.deEssFrequencyCaption);
        caption ("THRESH", a.deEssThresholdCaption);
        caption ("RANGE", a.deEssRangeCaption);
        caption ("SHARP", a.deEssSharpnessCaption);
        title ("VOCAL FINISHER", a.finisherTitle);
        meterCaption (a.finisherMeterCaption);
        caption ("DRIVE", a.finisherDriveCaption);
        caption ("OPTO", a.finisherOptoCaption);
        caption ("AIR", a.finisherAirCaption);
        title ("GLUE", a.glueTitle);
        meterCaption (a.glueMeterCaption);
        caption ("THRESH", a.glueThresholdCaption);
        caption ("RATIO", a.glueRatioCaption);
        caption ("MAKEUP", a.glueMakeupCaption);
    }

    // The output trim caption shows whenever the view is advanced, whether the chain is open or
    // closed.
    if (! basic)
        add ("OUTPUT TRIM", monoFontWide (8), t.muted.withAlpha (0.88f), a.outputTrimCaption, centred);
    return captions;
}

juce::Image renderEditorBackground (const EditorBackgroundScene& scene)
{
    // jmax keeps the image at least 1×1 for a zero or negative size, and the final true clears it
    // to transparent before the surfaces are painted.
    juce::Image image (juce::Image::ARGB, juce::jmax (scene.width, 1), juce::jmax (scene.height, 1), true);
    juce::Graphics g (image);
    paintEditorSurfaces (g, scene);
    for (const auto& caption : editorCaptions (scene))
        caption.draw (g);
    return image;
}
