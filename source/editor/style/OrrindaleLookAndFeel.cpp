/*
 * Draws the editor's text buttons, combo boxes, combo-box labels and rotary knobs in a dark or a
 * light theme, coloured by a shared accent. What varies between redraws is read from members
 * rather than from arguments: lightMode, bypassed, accentColour, images and the knobLayers cache.
 * Per-component variants come from property flags set on each component, not from subclasses.
 * Knobs are split into accent-independent layers, kept as pictures by knobLayers, and accent
 * strokes drawn between them. drawsInAccent tells whether a component's drawing uses the accent.
 */
#include "editor/style/OrrindaleLookAndFeel.h"

#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "editor/style/RoundStroke.h"

using namespace palette;

namespace
{
// Shorthands used throughout the drawing code below.
const juce::Colour black = juce::Colours::black;
const juce::Colour white = juce::Colours::white;
const juce::Colour transparentWhite = juce::Colours::transparentWhite;
const juce::Colour transparentBlack = juce::Colours::transparentBlack;

constexpr float pi = juce::MathConstants<float>::pi;

// Only the key's presence counts; its value is never read.
bool hasProperty (const juce::Component& c, const char* key)
{
    return c.getProperties().contains (juce::Identifier (key));
}

bool isCore (const juce::Button& b) { return hasProperty (b, "isCoreButton"); }
bool isModuleToggle (const juce::Button& b) { return hasProperty (b, "isModuleToggle"); }
// A button is a danger button either by flag or by its text being exactly "BYPASS", so changing
// that text changes its look.
bool isDanger (const juce::Button& b) { return hasProperty (b, "dangerButton") || b.getButtonText() == "BYPASS"; }
// A button placed on a surface that stays dark in the light theme too (the enlarged analyser):
// its text keeps the dark theme's colours.
bool onDarkSurface (const juce::Button& b) { return hasProperty (b, "onDarkSurface"); }

// A per-button "coreAccent" property overrides the look and feel's accent for that button only.
juce::Colour buttonAccent (const juce::Button& b, juce::Colour fallback)
{
    const auto* accent = b.getProperties().getVarPointer (juce::Identifier ("coreAccent"));
    // Reading the var as int64 and then narrowing to uint32 keeps all 32 colour bits, even when
    // the stored integer is negative (alpha 0xFF).
    return accent != nullptr ? juce::Colour ((juce::uint32) (juce::int64) *accent) : fallback;
}

juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    // Clockwise from 12 o'clock with y pointing down: angle 0 gives (cx, cy - radius), and pi / 2
    // gives (cx + radius, cy).
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float width, juce::Colour c)
{
    juce::Path arc;
    // Same angle convention as onCircle, so arcs and ticks line up.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour (c);
    g.strokePath (arc, roundStroke (width));
}

void strokeLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float width, juce::Colour c)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    g.setColour (c);
    g.strokePath (p, roundStroke (width));
}

// Whether any part of the clip region lies within `radius` of (cx, cy), tested on horizontal
// strips that together cover the disc (so a clip that only grazes the strips' corners counts).
bool clipTouchesDisc (juce::Graphics& g, float cx, float cy, float radius)
{
    constexpr int strips = 16;
    // Each strip is as wide as the disc's chord at the strip edge nearest the centre, so the
    // strips together contain the disc. Example: radius 40 gives strips 5 high; the top strip
    // (nearest 35) is 2 × sqrt(1600 − 1225) ≈ 38.7 wide.
    const float height = 2.0f * radius / (float) strips;
    for (int i = 0; i < strips; ++i)
    {
        const float top = cy - radius + (float) i * height, bottom = top + height;
        // The strip that straddles the centre row gets the full diameter.
        const float nearest = (top <= cy && cy <= bottom) ? 0.0f : juce::jmin (std::abs (top - cy), std::abs (bottom - cy));
        // nearest stays below radius, so jmax only guards against rounding.
        const float half = std::sqrt (juce::jmax (radius * radius - nearest * nearest, 0.0f));
        // Rounding outward means a clip that touches a strip's sub-pixel edge still counts.
        if (g.clipRegionIntersects (juce::Rectangle<float> (cx - half, top, 2.0f * half, height).getSmallestIntegerContainer()))
            return true;
    }
    return false;
}

// Where a knob drawn in the area (x, y, width, height) at position s (0..1) puts its parts: the
// pointer's angle theta (clockwise from 12 o'clock; the dial spans from 10:30 to 7:30), the
// centre, the radius R of the track and value arc and the radius J of the body.
struct KnobGeometry
{
    // start is 10:30, end is 7:30, and the sweep between them is 3π/2 (270°).
    static constexpr float start = -pi / 4, end = 5 * pi / 4;
    float theta, cx, cy, R, J;

    // Example: s = 0.5 gives theta = π/2 (3 o'clock). A 80 × 100 area gives R = 40 − 8 = 32 and J
    // = 27.
    KnobGeometry (int x, int y, int width, int height, float s)
        : theta (start + s * 3 * pi / 2), cx ((float) x + (float) width / 2), cy ((float) y + (float) height / 2),
          R ((float) juce::jmin (width, height) / 2 - 8), J (R - 5)
    {
    }

    // Below s ≈ 0.0042 (0.02 / (3π/2)) the value arc is left out.
    bool drawsValueArc() const noexcept { return theta - start > 0.02f; } // longer than 0.02 rad
    // The pointer runs between R − 4 and R − 14, inside the track.
    juce::Point<float> pointerOuter() const noexcept { return onCircle (cx, cy, R - 4, theta); }
    juce::Point<float> pointerInner() const noexcept { return onCircle (cx, cy, R - 14, theta); }
};

// The parts of a knob that do not depend on the accent (drawn into the pictures of
// `KnobLayerCache`). Ticks around the dial and the track under the value arc:
void drawKnobTicksAndTrack (juce::Graphics& g, float cx, float cy, float R, int N, bool light)
{
    const float start = KnobGeometry::start, end = KnobGeometry::end;
    for (int i = 0; i < N; ++i)
    {
        // i / (N − 1) puts the first tick at start and the last at end; N is 11 or 21 here.
        const float phi = start + (float) i / (float) (N - 1) * 3 * pi / 2;
        // With 11 ticks every tick is major. With 21, the even ticks are major and fall on the
        // same 11 angles as the 11-tick dial.
        const bool major = N == 11 || i % 2 == 0;
        // Majors reach from R + 4 to R + 9; minors are shorter, from R + 6.5 to R + 8.5.
        const auto a = onCircle (cx, cy, major ? R + 4 : R + 6.5f, phi), b = onCircle (cx, cy, major ? R + 9 : R + 8.5f, phi);
        if (major)
            strokeLine (g, a, b, 1.0f, (light ? inkDark : textMuted).withAlpha (light ? 0.9f : 0.72f));
        else
            strokeLine (g, a, b, 0.7f, (light ? inkDark : textDim).withAlpha (light ? 0.52f : 0.45f));
    }
    // The wide dark stroke under a narrower one leaves a dark edge around the track along the full
    // sweep.
    strokeArc (g, cx, cy, R, start, end, 4.0f, light ? inkDark.withAlpha (0.26f) : black.withAlpha (0.42f));
    strokeArc (g, cx, cy, R, start, end, 2.2f, light ? inkDark.withAlpha (0.54f) : backgroundControl.withAlpha (0.88f));
}

// The body of radius J over the value arc: shadows, face, gloss, the main knob's rings, rims.
void drawKnobBody (juce::Graphics& g, float cx, float cy, float J, bool light, bool mainLogo)
{
    // These shadows reach from cx − J − 7 to cx + J + 7 and from cy − J − 2 to cy + J + 15. The
    // body layer's bounds in drawRotarySlider are taken from exactly these extents.
    g.setColour (black.withAlpha (light ? 0.12f : 0.34f));
    g.fillEllipse (cx - J - 7, cy - J - 1, 2 * J + 14, 2 * J + 16);
    g.setColour (black.withAlpha (light ? 0.1f : 0.26f));
    g.fillEllipse (cx - J - 3, cy - J + 2, 2 * J + 6, 2 * J + 7);
    g.setColour (black.withAlpha (light ? 0.14f : 0.36f));
    g.fillEllipse (cx - J - 2, cy - J - 2, 2 * J + 4, 2 * J + 4);

    // A radial fill centred 0.4 J above the centre and reaching cy + J, so the face darkens toward
    // its lower edge. The stop at 0.52 sets the middle tone.
    juce::ColourGradient face (light ? paperWhite.darker (0.08f) : knobFace, cx, cy - 0.4f * J,
                               light ? silverGrey.darker (0.26f) : backgroundDeep, cx, cy + J, true);
    face.addColour (0.52, light ? paperWhite.darker (0.34f) : inkDark);
    g.setGradientFill (face);
    g.fillEllipse (cx - J, cy - J, 2 * J, 2 * J);

    // Alpha 34 of 255: a faint gloss spreading 0.6 J from a point above the centre.
    g.setGradientFill (juce::ColourGradient (white.withAlpha ((juce::uint8) 34), cx, cy - 0.6f * J, transparentWhite, cx, cy, true));
    g.fillEllipse (cx - J, cy - J, 2 * J, 2 * J);

    if (mainLogo)
        for (int i = 0; i < 18; ++i)
        {
            // 18 faint rings from 0.18 J out to 0.826 J. Their alpha cycles through 0.010, 0.012
            // and 0.014.
            const float rho = (0.18f + 0.038f * (float) i) * J;
            g.setColour (white.withAlpha (0.01f + 0.002f * (float) (i % 3)));
            g.drawEllipse (cx - rho, cy - rho, 2 * rho, 2 * rho, 0.55f);
        }

    // A light inner highlight, then the outer rim, then a dark ring 3 px inside it.
    g.setColour (white.withAlpha (0.1f));
    g.drawEllipse (cx - J + 1, cy - J + 1, 2 * J - 2, 2 * J - 2, 1.0f);
    g.setColour ((light ? inkDark : borderLight).withAlpha (0.78f));
    g.drawEllipse (cx - J, cy - J, 2 * J, 2 * J, 1.1f);
    g.setColour ((light ? paperWhite : backgroundDeep).withAlpha (0.92f));
    g.drawEllipse (cx - J + 3, cy - J + 3, 2 * J - 6, 2 * J - 6, 0.8f);
}

// The logo turned with the knob (angle theta), its gloss and its dark rim.
void drawKnobLogo (juce::Graphics& g, const juce::Image& logo, float cx, float cy, float J, float theta)
{
    // With no valid logo, only the gloss and the dark rim below are drawn.
    if (logo.isValid())
    {
        // Restores the clip after this block, so the round clip limits the logo only.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addEllipse (cx - 0.76f * J, cy - 0.76f * J, 1.52f * J, 1.52f * J);
        g.reduceClipRegion (clip);
        // Centres the image on the origin and scales its longer side to 1.5 J, just inside the
        // 1.52 J clip. It then turns by theta + π/4, so at s = 0 (theta = −π/4) the logo stands
        // upright, and moves it to the knob's centre.
        const auto T = juce::AffineTransform::translation (-(float) logo.getWidth() / 2, -(float) logo.getHeight() / 2)
                           .scaled (1.5f * J / (float) juce::jmax (logo.getWidth(), logo.getHeight()))
                           .rotated (theta + pi / 4)
                           .translated (cx, cy);
        // A faint copy offset by (2, 3) serves as a shadow under the logo itself.
        g.setOpacity (0.22f);
        g.drawImageTransformed (logo, T.translated (2.0f, 3.0f));
        g.setOpacity (0.92f);
        g.drawImageTransformed (logo, T);
    }
    g.setOpacity (1.0f);

    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.055f), cx - 0.35f * J, cy - 0.72f * J, transparentWhite,
                                             cx + 0.18f * J, cy + 0.18f * J, true));
    g.fillEllipse (cx - 0.6f * J, cy - 0.68f * J, 1.02f * J, 0.56f * J);
    g.setColour (black.withAlpha (0.28f));
    // This rim, at 0.77 J plus half its width, is the outermost part of the layer;
    // drawRotarySlider sizes the logo picture to disc(0.77 J + 1).
    g.drawEllipse (cx - 0.77f * J, cy - 0.77f * J, 1.54f * J, 1.54f * J, 1.2f);
}

void drawTurboBackground (juce::Graphics& g, float x0, float y0, float w, float h)
{
    // An amber halo, a four-stop gradient running teal, green, amber, red from left to right, a
    // top sheen, a white inner outline and an amber outer ring.
    const float right = x0 + w, cx = x0 + w / 2, cy = y0 + h / 2;
    g.setColour (accentAmber.withAlpha (0.1f));
    g.fillRoundedRectangle (x0 - 2, y0 - 2, juce::jmax (w + 4, 0.0f), juce::jmax (h + 4, 0.0f), 5.0f);

    juce::ColourGradient body (accentTeal.withAlpha (0.88f), x0, cy, accentRed.withAlpha (0.9f), right, cy, false);
    body.addColour (0.34, accentGreen.withAlpha (0.92f));
    body.addColour (0.68, accentAmber.withAlpha (0.95f));
    g.setGradientFill (body);
    g.fillRoundedRectangle (x0, y0, w, h, 4.0f);

    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.22f), cx, y0, transparentWhite, cx, y0 + h, false));
    // The sheen is at most 48% of the height. Example: h = 24 gives min(22, 11.52) = 11.52.
    g.fillRoundedRectangle (x0 + 1, y0 + 1, juce::jmax (w - 2, 0.0f), juce::jmin (juce::jmax (h - 2, 0.0f), 0.48f * h), 3.0f);

    g.setColour (white.withAlpha (0.68f));
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, juce::jmax (w - 1, 0.0f), juce::jmax (h - 1, 0.0f), 4.0f, 1.0f);
    g.setColour (accentAmber.withAlpha (0.38f));
    g.drawRoundedRectangle (x0 - 1.2f, y0 - 1.2f, juce::jmax (w + 2.4f, 0.0f), juce::jmax (h + 2.4f, 0.0f), 5.0f, 1.2f);
}
} // namespace

// The pictures are decoded once here and kept for the life of the look and feel. The colour ids
// set below give stock JUCE drawing of labels, sliders' text boxes, combo boxes and text editors
// the dark theme's colours.
OrrindaleLookAndFeel::OrrindaleLookAndFeel()
    : accentColour (accentTeal), images (EditorImages::decodeEmbedded())
{
    setColour (juce::ResizableWindow::backgroundColourId, backgroundDeep);
    setColour (juce::Label::textColourId, textPrimary);
    setColour (juce::Slider::textBoxTextColourId, textPrimary);
    setColour (juce::Slider::textBoxBackgroundColourId, transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, transparentBlack);
    setColour (juce::TextButton::buttonColourId, backgroundRaised);
    setColour (juce::TextButton::textColourOffId, textSecondary);
    setColour (juce::TextButton::textColourOnId, accentTeal);
    setColour (juce::ComboBox::backgroundColourId, backgroundControl);
    setColour (juce::ComboBox::textColourId, textPrimary);
    setColour (juce::ComboBox::outlineColourId, borderStrong);
    setColour (juce::ComboBox::arrowColourId, textDim);
    setColour (juce::TextEditor::backgroundColourId, backgroundControl);
    setColour (juce::TextEditor::textColourId, textPrimary);
    setColour (juce::TextEditor::outlineColourId, borderStrong);
    setColour (juce::TextEditor::focusedOutlineColourId, accentTealDeep);
}

// The colour argument is ignored. Colours are decided in order of precedence: the theme's
// defaults, then module-toggle, on or core colours, then danger while on, then the disabled grey
// over all of these, and finally the hover and press adjustments. Example: a disabled danger
// button that is on draws grey.
void OrrindaleLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    const bool core = isCore (button);
    const bool light = lightMode;
    auto accent = buttonAccent (button, accentColour);

    auto fill = (light ? paperWhite.darker (0.05f) : backgroundRaised).withAlpha (0.92f);
    auto outline = light ? inkDark.withAlpha (0.66f) : borderStrong.withAlpha (0.86f);

    if (isModuleToggle (button))
    {
        // Module toggles are green when on and red when off, whatever the accent.
        accent = on ? accentGreen : accentRed;
        fill = on ? accentGreen.withAlpha (0.14f) : accentRedDeep.withAlpha (0.24f);
        outline = on ? accentGreen.withAlpha (0.7f) : accentRed.withAlpha (0.68f);
    }
    else if (on)
    {
        fill = accent.withAlpha (0.12f);
        outline = accent.withAlpha (0.62f);
    }
    else if (core)
    {
        fill = (light ? paperWhite.darker (0.08f) : backgroundRaised).withAlpha (0.78f);
        outline = light ? inkDark.withAlpha (0.54f) : accent.withAlpha (0.3f);
    }

    // Applied after the module-toggle branch, so a danger button that is on is red even if it is
    // also a module toggle.
    if (isDanger (button) && on)
    {
        accent = accentRed;
        fill = accentRedDeep.withAlpha (0.42f);
        outline = accentRed.withAlpha (0.88f);
    }

    if (! button.isEnabled())
    {
        // A disabled control is greyed, on or off.
        accent = textDim;
        fill = (light ? paperWhite.darker (0.05f) : backgroundRaised).withAlpha (0.92f);
        outline = (light ? inkDark : textDim).withAlpha (0.45f);
    }

    if (highlighted)
    {
        // A disabled button that is on gets its outline from textDim, since accent was replaced
        // just above.
        outline = on     ? accent.withAlpha (0.78f)
                  : core ? (light ? inkDark : accent).withAlpha (light ? 0.72f : 0.48f)
                  : light ? inkDark.withAlpha (0.72f)
                          : borderLight;
        fill = fill.brighter (0.04f);
    }
    // Pressing darkens after hovering brightens, so a pressed, hovered fill is the brightened
    // colour darkened by 0.18.
    if (down)
        fill = fill.darker (0.18f);

    // The half-pixel offset puts 1 px outlines on pixel centres; w and h clamp at 0 for buttons
    // under 1 px.
    const float x0 = 0.5f, y0 = 0.5f;
    const float w = (float) juce::jmax (button.getWidth() - 1, 0);
    const float h = (float) juce::jmax (button.getHeight() - 1, 0);
    const float right = x0 + w, cx = x0 + w / 2, cy = y0 + h / 2;

    // The gradient replaces the whole normal background: its shadow, sheen, core marks and
    // outline.
    if (button.getButtonText() == "TURBO" && on && ! bypassed)
    {
        drawTurboBackground (g, x0, y0, w, h);
        return;
    }

    // Core buttons use a 7 px corner radius, all others 4 px.
    const float r = core ? 7.0f : 4.0f;
    // A drop shadow, 1 px larger on every side except the top and shifted down by 1.
    g.setColour (black.withAlpha (light ? 0.1f : 0.28f));
    g.fillRoundedRectangle (x0 - 1, y0 + 1, juce::jmax (w + 2, 0.0f), juce::jmax (h + 2, 0.0f), r);

    g.setGradientFill (juce::ColourGradient (fill.brighter (0.16f), cx, y0, fill.darker (0.28f), cx, y0 + h, false));
    g.fillRoundedRectangle (x0, y0, w, h, r);

    // A top sheen covering at most 42% of the height, brighter when the button is on.
    g.setColour (white.withAlpha (on ? 0.16f : 0.09f));
    g.fillRoundedRectangle (x0 + 1, y0 + 1, juce::jmax (w - 2, 0.0f), juce::jmin (juce::jmax (h - 2, 0.0f), 0.42f * h),
                            juce::jmax (r - 2, 3.0f));

    // A dark line at the bottom and a light line at the top, each inset 4 px from both sides.
    g.setColour (black.withAlpha (light ? 0.28f : 0.32f));
    g.drawHorizontalLine ((int) (y0 + h) - 1, x0 + 4, right - 4);
    g.setColour (light ? inkDark.withAlpha (0.16f) : white.withAlpha (0.12f));
    g.drawHorizontalLine ((int) y0 + 1, x0 + 4, right - 4);

    if (core)
    {
        g.setColour (accent.withAlpha (on ? 0.9f : 0.42f));
        g.fillRoundedRectangle (x0, y0 + 6, 3, juce::jmax (h - 12, 0.0f), 2.0f);
        g.setColour (accent.withAlpha (on ? 0.24f : 0.08f));
        g.fillEllipse (right - 18, cy - 7, 14, 14);
        g.setColour (accent.withAlpha (on ? 0.92f : 0.3f));
        g.fillEllipse (right - 14, cy - 3, 6, 6);
    }

    g.setColour (outline);
    g.drawRoundedRectangle (x0, y0, w, h, r, 1.0f);

    if (on)
    {
        // A faint accent ring 1 px outside the outline marks the on state.
        g.setColour (accent.withAlpha (0.1f));
        g.drawRoundedRectangle (x0 - 1, y0 - 1, juce::jmax (w + 2, 0.0f), juce::jmax (h + 2, 0.0f), r + 1, 1.2f);
    }
}

juce::Font OrrindaleLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The default sans, 10 px high with kerning 0.1. drawButtonText sets its own font and does not
    // use this one.
    return juce::Font().withHeight (10.0f).withExtraKerningFactor (0.1f);
}

void OrrindaleLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    const bool core = isCore (button);
    const auto accent = buttonAccent (button, accentColour);

    // Text colours follow the same precedence as the background. A later rule overrides an earlier
    // one, and the disabled colour is decided last.
    auto colour = on ? accent.brighter (0.1f) : (lightMode ? inkDark : textMuted);
    if (isModuleToggle (button))
        colour = on ? accentGreen.brighter (0.12f) : accentRed.brighter (0.1f);
    if (isDanger (button) && on)
        colour = accentRed.brighter (0.18f);
    // In the light theme any colour other than inkDark goes through textOnLight, except on buttons
    // flagged onDarkSurface.
    if (lightMode && colour != inkDark && ! onDarkSurface (button))
        colour = textOnLight (colour);
    // The TURBO gradient is bright in both themes: dark ink reads on it (white at about 2.5 : 1).
    if (button.getButtonText() == "TURBO" && on && ! bypassed)
        colour = inkDark;
    if (! button.isEnabled())
        colour = lightMode && ! onDarkSurface (button) ? inkDark.withAlpha (0.5f) : textDim;

    g.setColour (colour);
    g.setFont (core ? juce::Font().withHeight (9.2f).withExtraKerningFactor (0.08f)
                    : juce::Font().withHeight (10.0f).withExtraKerningFactor (0.1f));

    auto area = button.getLocalBounds();
    // Core text starts at x = 8, past the left strip, and ends 14 px before the right edge, clear
    // of the dot.
    if (core)
        area = { 8, 0, juce::jmax (button.getWidth() - 22, 0), button.getHeight() };
    // false: text too wide is cut off without an ellipsis.
    g.drawText (button.getButtonText(), area, juce::Justification::centred, false);
}

// The arrow-button position arguments are unused. The arrow is a 6 px wide chevron drawn between
// 13 and 7 px from the right edge, centred vertically.
void OrrindaleLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const float W = (float) width, H = (float) height;
    const bool light = lightMode;
    const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (W - 1, 0.0f), juce::jmax (H - 1, 0.0f));

    g.setGradientFill (juce::ColourGradient (light ? paperWhite.darker (0.05f) : backgroundRaised.brighter (0.05f), 0, 0,
                                             (light ? silverGrey : backgroundDeep).withAlpha (0.95f), 0, H, false));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (light ? inkDark.withAlpha (0.72f) : borderLight.withAlpha (0.38f));
    g.drawRoundedRectangle (body, 4.0f, 1.0f);

    juce::Path arrow;
    arrow.startNewSubPath (W - 13, H / 2 - 1.5f);
    arrow.lineTo (W - 10, H / 2 + 1.5f);
    arrow.lineTo (W - 7, H / 2 - 1.5f);
    g.setColour (light ? inkDark : textSecondary);
    g.strokePath (arrow, roundStroke (1.2f));
}

void OrrindaleLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A combo box's text lies on the box's body, which the light theme draws pale whatever text
    // colour the box was given for the dark one.
    if (! lightMode || label.isBeingEdited() || dynamic_cast<juce::ComboBox*> (label.getParentComponent()) == nullptr)
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }
    const auto font = getLabelFont (label);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // A disabled combo label is drawn at half alpha.
    g.setColour (inkDark.withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    // The number of lines is as many as fit at the font's height, at least 1. Example: a 20 px
    // area with a 10 px font allows 2 lines.
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
}

juce::Font OrrindaleLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return monoFont (11.0f);
}

juce::Font OrrindaleLookAndFeel::getLabelFont (juce::Label& label)
{
    // Labels taller than 16 px get the UI font at 13 px; shorter ones get the mono font at 10 px.
    return label.getHeight() > 16 ? uiFont (13.0f) : monoFont (10.0f);
}

juce::Label* OrrindaleLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    // A 1 px border on each side; the label may squeeze its text horizontally down to
    // minimumTextBoxScale.
    label->setBorderSize ({ 1, 1, 1, 1 });
    label->setMinimumHorizontalScale (minimumTextBoxScale);
    return label;
}

// s is the slider's position from 0 to 1; the rotary start and end angles passed in are ignored in
// favour of KnobGeometry's fixed dial. Drawing order, bottom to top: ticks and track picture,
// value arc, body picture, glow, pointer, logo picture, then an accent ring.
void OrrindaleLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float s, float, float,
                                             juce::Slider& slider)
{
    const bool light = lightMode;
    const float start = KnobGeometry::start;
    const KnobGeometry k (x, y, width, height, s);
    const float theta = k.theta, cx = k.cx, cy = k.cy, R = k.R, J = k.J;
    // Bypassed and disabled knobs are drawn in textDim instead of the accent.
    const auto A = bypassed || ! slider.isEnabled() ? textDim : accentColour; // a disabled knob is greyed

    // Nothing below reaches further than R + 11 from the centre (the ticks' tips and the lower
    // edge of the body's shadow): a repaint of the area around the knob skips the drawing.
    if (! clipTouchesDisc (g, cx, cy, R + 12))
        return;

    // What does not depend on the accent comes from pictures kept by `knobLayers`; the parts in
    // the accent are drawn between them in the order they overlap.
    const bool mainLogo = hasProperty (slider, "mainLogo"), cleanLogo = hasProperty (slider, "cleanLogo");
    // The tick count depends on the slider component's own width, not the width argument: over 90
    // px gives 21 ticks, otherwise 11.
    const int N = slider.getWidth() > 90 ? 21 : 11;
    // Only the logo layer passes a real angle, so the other two pictures are reused at every knob
    // position.
    const auto key = [&] (KnobLayerCache::Layer layer, float angle) {
        return KnobLayerCache::Key { layer, width, height, N, light, mainLogo, cleanLogo, angle };
    };

    const auto disc = [cx, cy] (float radius) { return juce::Rectangle<float> (cx - radius, cy - radius, 2 * radius, 2 * radius); };
    // disc(R + 10) holds the tick tips at R + 9 plus half their stroke width.
    knobLayers.draw (g, key (KnobLayerCache::Layer::ticksAndTrack, 0.0f), x, y, disc (R + 10),
                     [&] (juce::Graphics& layer) { drawKnobTicksAndTrack (layer, cx, cy, R, N, light); });

    // Four strokes at radius R from start to theta, from a wide faint glow to a thin white core.
    // The body picture drawn next covers the inner part of the arc.
    if (! bypassed && k.drawsValueArc())
    {
        strokeArc (g, cx, cy, R, start, theta, 14.0f, A.withAlpha (0.08f));
        strokeArc (g, cx, cy, R, start, theta, 7.0f, A.withAlpha (0.24f));
        strokeArc (g, cx, cy, R, start, theta, 3.0f, A.withAlpha (0.82f));
        strokeArc (g, cx, cy, R, start, theta, 0.9f, white.withAlpha (0.42f));
    }

    // These bounds match the shadow extents in drawKnobBody.
    knobLayers.draw (g, key (KnobLayerCache::Layer::body, 0.0f), x, y, { cx - J - 7, cy - J - 2, 2 * J + 14, 2 * J + 17 },
                     [&] (juce::Graphics& layer) { drawKnobBody (layer, cx, cy, J, light, mainLogo); });

    // The rest (glow, pointer, logo) lies within R of the centre.
    if (! clipTouchesDisc (g, cx, cy, R + 1))
        return;

    // Only knobs flagged mainLogo get the inner glow, the logo and its accent ring.
    if (mainLogo)
    {
        // Within the body's rims (which lie outside 0.78 J), so it may follow them.
        juce::ColourGradient glow (A.withAlpha (0.12f), cx - 0.18f * J, cy - 0.24f * J, transparentBlack, cx, cy + 0.86f * J, true);
        glow.addColour (0.52, A.withAlpha (0.055f));
        g.setGradientFill (glow);
        g.fillEllipse (cx - 0.78f * J, cy - 0.78f * J, 1.56f * J, 1.56f * J);
    }

    // Pointer.
    const auto outer = k.pointerOuter(), inner = k.pointerInner();
    // A wide faint stroke under a narrow solid one, with a white dot at the outer end.
    strokeLine (g, outer, inner, 5.0f, A.withAlpha (0.18f));
    strokeLine (g, outer, inner, 1.8f, A);
    g.setColour (white.withAlpha (0.7f));
    g.fillEllipse (outer.x - 1.6f, outer.y - 1.6f, 3.2f, 3.2f);

    if (! mainLogo)
        return;

    const auto& logo = cleanLogo ? images.cleanKnobLogo : images.knobLogo;
    // theta is in the key, so each new position draws one new logo picture. KnobLayerCache removes
    // that knob's picture for the previous angle when it adds the new one.
    knobLayers.draw (g, key (KnobLayerCache::Layer::logo, theta), x, y, disc (0.77f * J + 1),
                     [&] (juce::Graphics& layer) { drawKnobLogo (layer, logo, cx, cy, J, theta); });
    // The accent ring at 0.75 J lies just inside the picture's dark rim at 0.77 J.
    g.setColour (A.withAlpha (0.4f));
    g.drawEllipse (cx - 0.75f * J, cy - 0.75f * J, 1.5f * J, 1.5f * J, 0.9f);
}

bool OrrindaleLookAndFeel::drawsInAccent (const juce::Component& c)
{
    // Every rotary slider counts. A text button counts only while it is on and has no coreAccent,
    // module-toggle or danger mark.
    if (auto* slider = dynamic_cast<const juce::Slider*> (&c))
        return slider->isRotary();
    if (auto* button = dynamic_cast<const juce::TextButton*> (&c))
        return button->getToggleState() && ! button->getProperties().contains ("coreAccent") && ! isModuleToggle (*button)
               && ! isDanger (*button);
    return false;
}
