#include "editor/EditorBackground.h"

#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"

using namespace palette;

namespace
{
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

struct Theme
{
    juce::Colour bg, panel, panel2, text, muted, dim, border;
};

Theme themeFor (bool light)
{
    if (light)
        return { paperWhite, juce::Colour (0xfff2f5f5), juce::Colour (0xffe1e7e7), inkDark, inkDark.withAlpha (0.96f),
                 inkDark.withAlpha (0.92f), inkDark.withAlpha (0.62f) };
    return { backgroundDeep, backgroundPanel, juce::Colour (0xff242728), textPrimary, textMuted, textDim, borderSubtle.withAlpha (0.82f) };
}

struct Painter
{
    juce::Graphics& g;
    const EditorBackgroundScene& scene;
    Theme t;
    int W, H;

    void text (const juce::String& s, juce::Font font, juce::Colour colour, int x, int y, int w, int h, juce::Justification j)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (s, x, y, w, h, j, true);
    }

    void verticalFill (int x, int y, int w, int h, juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill (juce::ColourGradient (top, 0.0f, (float) y, bottom, 0.0f, (float) (y + h), false));
        g.fillRect (x, y, w, h);
    }

    void hLine (float y, float x0, float x1, juce::Colour c)
    {
        g.setColour (c);
        g.drawLine (x0, y + 0.5f, x1, y + 0.5f, 1.0f);
    }

    void vLine (float x, float y0, float y1, juce::Colour c)
    {
        g.setColour (c);
        g.drawLine (x + 0.5f, y0, x + 0.5f, y1, 1.0f);
    }

    void separator (int y)
    {
        hLine ((float) y, 0, (float) W, t.border);
        hLine ((float) y + 1, 0, (float) W, scene.lightMode ? inkDark.withAlpha (0.12f) : white.withAlpha (0.035f));
    }

    void sectionFrame (int x, int y, int w, int h, juce::Colour c, float a)
    {
        const int edge = juce::jmin (h, 2);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (a), (float) x + w / 2.0f, (float) (y + edge), juce::Colours::transparentBlack,
                                                 (float) x + w / 2.0f, (float) (y + h), false));
        g.fillRect (x, y, w, edge);
        g.setColour (scene.lightMode ? inkDark.withAlpha (0.62f) : black.withAlpha (0.24f));
        g.drawRect (x, y, w, h, 1);
        g.setColour (scene.lightMode ? inkDark.withAlpha (0.14f) : white.withAlpha (0.035f));
        g.drawRect (x + 1, y + 1, juce::jmax (w - 2, 0), juce::jmax (h - 2, 0), 1);
    }

    void columnSeparators (int y0, int y1, float alpha, float lightAlpha)
    {
        for (int x : { W / 4, W / 2, 3 * W / 4 })
        {
            vLine ((float) x, (float) y0, (float) y1, scene.lightMode ? inkDark.withAlpha (lightAlpha) : borderSubtle.withAlpha (alpha));
            vLine ((float) x + 1, (float) y0, (float) y1, scene.lightMode ? inkDark.withAlpha (0.1f) : white.withAlpha (0.025f));
        }
    }

    void captionBlock (int a, int splitY, const char* title, std::initializer_list<const char*> labels, bool gr)
    {
        const int c = W / 4;
        text (title, monoFontWide (10), t.text, a * c + 20, splitY + 12, 150, 14, juce::Justification::centredLeft);
        if (gr)
            text ("GR", monoFontWide (8), t.dim, a * c + 18, splitY + 16, 12, 12, juce::Justification::centred);
        const bool four = labels.size() == 4;
        int x = four ? a * c + 32 : a * c + (gr ? 52 : 70);
        for (auto* label : labels)
        {
            text (label, monoFontWide (9), t.muted, x, splitY + 110, 64, 12, juce::Justification::centred);
            x += four ? 72 : 80;
        }
    }

    void draw()
    {
        const bool light = scene.lightMode;
        const bool basic = scene.basicView;
        const int splitY = basic ? 440 : 585, bottomY = basic ? 440 : 735;

        g.fillAll (t.bg);
        verticalFill (0, 0, W, H, t.panel2, t.bg);

        for (int k = 0; k < 260; ++k)
        {
            g.setColour ((light ? inkDark : white).withAlpha (0.01f + (float) ((17 * k) % 9) * 0.00066666666f));
            g.fillRect ((73 * k) % W, (137 * k) % H, 1, 1);
        }

        separator (60);
        separator (440);
        if (! basic)
        {
            separator (585);
            separator (735);
        }

        verticalFill (0, 0, W, 60, t.panel2, t.bg);
        hLine (1, 0, (float) W, light ? inkDark.withAlpha (0.12f) : white.withAlpha (0.045f));

        g.setOpacity (1.0f); // images take the opacity of the current colour
        if (scene.headerLogo.isValid())
            g.drawImage (scene.headerLogo, juce::Rectangle<float> (14, 2, 58, 58), juce::RectanglePlacement::centred);

        text ("ORRINDALE", monoFontWide (11), t.text.withAlpha (0.9f), 86, 16, 125, 14, juce::Justification::centredLeft);
        text (juce::String (juce::CharPointer_UTF8 ("THE NEURAL CHAIN  \xc2\xb7  ")), monoFontWide (8.5f), t.muted.withAlpha (0.88f), 86, 36, 250, 14,
              juce::Justification::centredLeft);
        text ("PRO", monoFontWide (8.5f), accentTealAlt.withAlpha (0.82f), 218, 36, 52, 14, juce::Justification::centredLeft);

        verticalFill (0, 60, W, 380, t.panel2, t.bg);
        text (juce::String (juce::CharPointer_UTF8 ("TAVO LUMENFOLD  \xc2\xb7  STUDIO 21ms / ZERO LATENCY")), monoFontWide (9.5f),
              t.dim.withAlpha (0.72f), 32, 74, 520, 12, juce::Justification::centredLeft);

        // Hero card and the two inner cards.
        g.setGradientFill (juce::ColourGradient (coreTeal.withAlpha (0.085f), (float) W / 2, 257, juce::Colours::transparentBlack, (float) W - 80, 257, true));
        g.fillRoundedRectangle (80, 94, (float) W - 160, 326, 8);
        g.setColour (light ? inkDark.withAlpha (0.48f) : black.withAlpha (0.2f));
        g.drawRoundedRectangle (80, 94, (float) W - 160, 326, 8, 1);

        const juce::Rectangle<float> tavoCard ((float) W / 2 - 572, 122, 166, 254), lumenfoldCard ((float) W / 2 + 366, 199, 184, 94);
        g.setColour (light ? paperWhite.withAlpha (0.34f) : backgroundDeep.withAlpha (0.32f));
        g.fillRoundedRectangle (tavoCard, 8);
        g.fillRoundedRectangle (lumenfoldCard, 8);
        g.setColour (coreTeal.withAlpha (0.26f));
        g.drawRoundedRectangle (tavoCard, 8, 1);
        g.setColour (accentGreen.withAlpha (0.28f));
        g.drawRoundedRectangle (lumenfoldCard, 8, 1);

        text ("TAVO CONTROL", monoFontWide (9), light ? inkDark : coreTeal.withAlpha (0.78f), W / 2 - 572, 134, 166, 14, juce::Justification::centred);
        text ("LUMENFOLD", monoFontWide (9), light ? inkDark : accentGreen.withAlpha (0.82f), W / 2 + 366, 211, 184, 14, juce::Justification::centred);
        text ("TAVO", monoFontWide (10), light ? inkDark : coreTeal.withAlpha (0.82f), W / 2 - 280, 100, 120, 14, juce::Justification::centred);
        text ("LUMENFOLD", monoFontWide (10), light ? inkDark : accentGreen.withAlpha (0.86f), W / 2 + 145, 100, 150, 14, juce::Justification::centred);

        if (! basic && scene.chainOpen)
        {
            verticalFill (0, 440, W, 145, light ? t.panel : backgroundPanel.brighter (0.04f), light ? t.bg : backgroundDeep.brighter (0.02f));
            sectionFrame (0, 440, W, 145, accentTealDeep, 0.038f);
            columnSeparators (450, 575, 0.76f, 0.54f);
            const int q = W / 4;
            const std::pair<const char*, int> titles[] = { { "EXPANSE", 18 }, { "RESONANCE", q + 18 }, { "CLEAN (EQ)", 2 * q + 18 }, { "D.N.S.", 3 * q + 18 } };
            for (const auto& [title, x] : titles)
                text (title, monoFontWide (10), t.text, x, 452, 200, 14, juce::Justification::centredLeft);
            const std::pair<const char*, int> knobCaptions[] = {
                { "THRESH", 20 }, { "DEPTH", 150 }, { "SPEED", 270 }, { "SENS", q + 78 }, { "DEPTH", q + 208 },
                { "FOCUS", W / 2 + 105 }, { "CLARITY", W / 2 + 225 }, { "BIAS", 3 * W / 4 + 76 }, { "ATTEN", 3 * W / 4 + 200 },
            };
            for (const auto& [caption, x] : knobCaptions)
                text (caption, monoFontWide (9), t.muted, x, 568, 64, 12, juce::Justification::centred);

            verticalFill (0, 585, W, 150, light ? t.panel : backgroundPanel.brighter (0.03f), light ? t.bg : backgroundDeep);
            sectionFrame (0, 585, W, 150, accentTealDeep, 0.04f);
            columnSeparators (595, 725, 0.62f, 0.48f);

            text ("BODY", monoFontWide (10), t.text, 20, 597, 150, 14, juce::Justification::centredLeft);
            const std::pair<const char*, int> bodyCaptions[] = { { "FREQ", 70 }, { "AMOUNT", 150 }, { "SLOPE", 230 } };
            for (const auto& [caption, x] : bodyCaptions)
                text (caption, monoFontWide (9), t.muted, x, 695, 64, 12, juce::Justification::centred);
            captionBlock (1, splitY, "DEESS", { "FREQ", "THRESH", "RANGE", "SHARP" }, true);
            captionBlock (2, splitY, "VOCAL FINISHER", { "DRIVE", "OPTO", "AIR" }, true);
            captionBlock (3, splitY, "GLUE", { "THRESH", "RATIO", "MAKEUP" }, true);
        }
        else if (! basic)
        {
            verticalFill (0, 440, W, 295, light ? t.panel : backgroundPanel.brighter (0.015f), light ? t.bg : backgroundDeep);
            sectionFrame (0, 440, W, 295, accentTealDeep, 0.032f);
            hLine (441, 24, (float) W - 24, light ? inkDark.withAlpha (0.12f) : white.withAlpha (0.03f));
            hLine (734, 24, (float) W - 24, light ? inkDark.withAlpha (0.62f) : black.withAlpha (0.46f));
        }

        if (! basic)
            text ("OUTPUT TRIM", monoFontWide (8), t.dim.withAlpha (0.72f), W - 578, bottomY + 3, 98, 10, juce::Justification::centred);

        if (scene.emblem.isValid())
        {
            g.setOpacity (0.34f);
            g.drawImage (scene.emblem, juce::Rectangle<float> ((float) W - 72, (float) bottomY + 4, 32, 32), juce::RectanglePlacement::centred);
            g.setOpacity (1.0f);
        }
    }
};
} // namespace

juce::Image renderEditorBackground (const EditorBackgroundScene& scene)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (scene.width, 1), juce::jmax (scene.height, 1), true);
    juce::Graphics g (image);
    Painter { g, scene, themeFor (scene.lightMode), scene.width, scene.height }.draw();
    return image;
}
