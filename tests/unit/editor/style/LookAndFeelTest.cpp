/*
 * Checks the editor's style resources and drawing. The two embedded typefaces must have their
 * expected byte sizes, names, heights and kerning, and must draw glyphs; the embedded pictures
 * must decode as squares with alpha. The look and feel's default colours and label fonts are
 * compared with the palette. Knobs and buttons are drawn into snapshots and probed pixel by pixel:
 * the value arc against value and bypass, the logo properties, the pictures kept between knobs
 * against fresh drawings, and button fills chosen by properties and captions.
 */
#include "../EditorTestSupport.h"

#include "editor/style/EditorFonts.h"
#include "editor/style/OrrindaleLookAndFeel.h"
#include "editor/style/Palette.h"
#include "processor/resources/EmbeddedResources.h"

#include <gtest/gtest.h>

using namespace palette;
using editor_test::near;
using editor_test::snapshot;

TEST (EditorFonts, BothEmbeddedTypefacesLoadAndRenderText)
{
    // A changed or truncated font resource fails here, before any font is built from it.
    EXPECT_EQ (embeddedResources()[ResourceEntry::uiTypeface].size, 126048u);
    EXPECT_EQ (embeddedResources()[ResourceEntry::monoTypeface].size, 202496u);

    // Each font is made at 12 px. Both mono entries report the same family and differ here only in
    // their extra kerning factor.
    const struct { juce::Font font; const char* family; float kerning; } fonts[] = {
        { monoFont (12.0f), "JetBrains Mono", 0.04f },
        { monoFontWide (12.0f), "JetBrains Mono", 0.2f },
        { uiFont (12.0f), "Geist", 0.02f },
    };
    for (const auto& f : fonts)
    {
        EXPECT_EQ (f.font.getTypefaceName(), f.family);
        EXPECT_FLOAT_EQ (f.font.getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (f.font.getExtraKerningFactor(), f.kerning);
        // A width above 20 px for a sample string shows that the face has real glyph metrics.
        EXPECT_GT (f.font.getStringWidthFloat ("LAT 21.3 ms"), 20.0f);

        juce::Image image (juce::Image::RGB, 120, 20, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (f.font);
        g.drawText ("TAVO 0.76 %", 0, 0, 120, 20, juce::Justification::centredLeft, false);
        // Over 30 pixels of the white text must differ from black beyond a tolerance of 40, which
        // proves that glyphs were actually drawn.
        EXPECT_GT (editor_test::pixelsDifferentFrom (image, juce::Colours::black, 40), 30) << f.family;
    }

    // The monospaced face keeps its advance: equal widths for different glyphs.
    EXPECT_FLOAT_EQ (juce::Font (monoFont (12.0f)).withExtraKerningFactor (0.0f).getStringWidthFloat ("iiii"),
                     juce::Font (monoFont (12.0f)).withExtraKerningFactor (0.0f).getStringWidthFloat ("WWWW"));
}

TEST (EditorImages, EveryEmbeddedPictureDecodes)
{
    const auto images = EditorImages::decodeEmbedded();
    const struct { const juce::Image& image; int size; } expected[] = {
        { images.knobLogo, 512 }, { images.cleanKnobLogo, 512 }, { images.emblem, 128 }, { images.headerLogo, 256 },
    };
    for (const auto& e : expected)
    {
        // ASSERT stops this case before the sizes of an invalid image are read.
        ASSERT_TRUE (e.image.isValid());
        EXPECT_EQ (e.image.getWidth(), e.size);
        EXPECT_EQ (e.image.getHeight(), e.size);
        EXPECT_TRUE (e.image.hasAlphaChannel());
    }
}

TEST (OrrindaleLookAndFeel, DefaultColoursAndFonts)
{
    OrrindaleLookAndFeel lf;
    EXPECT_EQ (lf.accentColour, accentTeal);
    EXPECT_FALSE (lf.bypassed);
    EXPECT_FALSE (lf.lightMode);

    const struct { int id; juce::Colour colour; } colours[] = {
        { juce::ResizableWindow::backgroundColourId, backgroundDeep }, { juce::Label::textColourId, textPrimary },
        { juce::Slider::textBoxTextColourId, textPrimary }, { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::TextButton::buttonColourId, backgroundRaised }, { juce::TextButton::textColourOffId, textSecondary },
        { juce::TextButton::textColourOnId, accentTeal }, { juce::ComboBox::backgroundColourId, backgroundControl },
        { juce::ComboBox::outlineColourId, borderStrong }, { juce::ComboBox::arrowColourId, textDim },
        { juce::TextEditor::focusedOutlineColourId, accentTealDeep },
    };
    // The id is printed in hex so that a failure names the colour id.
    for (const auto& c : colours)
        EXPECT_EQ (lf.findColour (c.id), c.colour) << std::hex << c.id;

    // Labels up to 16 px use the monospaced face at 10, taller ones the interface face at 13.
    juce::Label label;
    label.setSize (40, 16);
    EXPECT_EQ (lf.getLabelFont (label).getTypefaceName(), "JetBrains Mono");
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), 10.0f);
    // 17 px is the first height past the 16 px limit, so the boundary is tested on both sides.
    label.setSize (40, 17);
    EXPECT_EQ (lf.getLabelFont (label).getTypefaceName(), "Geist");
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), 13.0f);
}

namespace
{
// A rotary knob without a text box, drawn by its own look and feel on a size × size square. The
// destructor clears the slider's look and feel before the members are destroyed.
struct KnobFixture
{
    OrrindaleLookAndFeel lf;
    juce::Slider knob { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };

    explicit KnobFixture (int size = 120)
    {
        knob.setLookAndFeel (&lf);
        knob.setRange (0.0, 1.0);
        knob.setSize (size, size);
    }
    ~KnobFixture() { knob.setLookAndFeel (nullptr); }

    // The pixel on the dial's radius at `angle` (clockwise from 12 o'clock).
    juce::Colour onDial (const juce::Image& image, float angle) const
    {
        // c is the centre and R lies 8 px inside the edge. Angle 0 points up, so on a 120 px knob
        // π/2 gives (60 + 52, 60 - 0) = (112, 60).
        const float c = (float) knob.getWidth() / 2, R = c - 8;
        return image.getPixelAt ((int) std::round (c + R * std::sin (angle)), (int) std::round (c - R * std::cos (angle)));
    }
};
} // namespace

TEST (OrrindaleLookAndFeel, KnobValueArcFollowsValueAccentAndBypass)
{
    KnobFixture f;
    const float threeOClock = juce::MathConstants<float>::halfPi; // half of the dial (the gap is at 9)
    const float start = -juce::MathConstants<float>::pi / 4;
    // Values 0 and 0.004 must show no arc at three o'clock, while 0.5 and 1 must. A bypassed knob
    // at 1 must show none either.
    const struct { double value; bool bypassed; bool arcAtThree; } cases[] = {
        { 0.0, false, false }, { 0.004, false, false }, { 0.5, false, true }, { 1.0, false, true }, { 1.0, true, false },
    };
    for (const auto& c : cases)
    {
        f.knob.setValue (c.value, juce::dontSendNotification);
        f.lf.bypassed = c.bypassed;
        const auto image = snapshot (f.knob);
        // The probe sits 0.1 rad before three o'clock, so the value 0.5, whose arc ends at three,
        // still covers it.
        const auto probe = f.onDial (image, threeOClock - 0.1f);
        // A green level above 120 marks the accent arc.
        EXPECT_EQ (probe.getGreen() > 120, c.arcAtThree) << c.value << " " << probe.toDisplayString (true);
        // No arc at the very start of the dial either when the arc is shorter than 0.02 rad.
        if (c.value < 0.01)
        {
            // At 0.05 rad past the start, a green level under 80 means no arc was drawn there.
            EXPECT_LT (f.onDial (image, start + 0.05f).getGreen(), 80) << c.value;
        }
    }
}

TEST (OrrindaleLookAndFeel, KnobLogoOnlyWithMainLogo)
{
    KnobFixture plain, cleanOnly, withLogo;
    cleanOnly.knob.getProperties().set ("cleanLogo", true);
    withLogo.knob.getProperties().set ("mainLogo", true);

    // Only mainLogo changes the picture: cleanLogo alone must leave every pixel equal, while the
    // main logo changes over 1000 pixels.
    const auto a = snapshot (plain.knob), b = snapshot (cleanOnly.knob), c = snapshot (withLogo.knob);
    int differentAB = 0, differentAC = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            differentAB += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            differentAC += a.getPixelAt (x, y) != c.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_EQ (differentAB, 0);
    EXPECT_GT (differentAC, 1000);
}

// A knob's parts that do not change with the accent come from pictures the look and feel keeps.
// A look and feel that has drawn many other knobs must draw each knob exactly as a fresh one
// does (a picture kept for another size, theme, logo, position or display scale is never
// reused), and a pulsing accent draws no new picture.
TEST (OrrindaleLookAndFeel, KeptKnobPicturesMatchAFreshDrawingAndSurviveThePulse)
{
    struct Look
    {
        int width, height;
        bool light, mainLogo, cleanLogo, bypassed;
        double value;
        float scale;
        juce::uint32 accent;
    };
    // A new slider is built for every drawing, so only the look and feel carries state from one
    // drawing to the next. Theme, bypass and accent are set before painting, and the image is
    // painted at k.scale over the theme's background, as a display scale would.
    auto draw = [] (OrrindaleLookAndFeel& lf, const Look& k) {
        juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
        knob.setLookAndFeel (&lf);
        knob.setRange (0.0, 1.0);
        knob.setSize (k.width, k.height);
        if (k.mainLogo)
            knob.getProperties().set ("mainLogo", true);
        if (k.cleanLogo)
            knob.getProperties().set ("cleanLogo", true);
        knob.setValue (k.value, juce::dontSendNotification);
        lf.lightMode = k.light;
        lf.bypassed = k.bypassed;
        lf.accentColour = juce::Colour (k.accent);
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) k.width * k.scale), juce::roundToInt ((float) k.height * k.scale), true);
        {
            juce::Graphics g (image);
            g.fillAll (k.light ? paperWhite : backgroundDeep);
            g.addTransform (juce::AffineTransform::scale (k.scale));
            knob.paintEntireComponent (g, true);
        }
        // The slider is detached before it goes out of scope.
        knob.setLookAndFeel (nullptr);
        return image;
    };

    // Each entry differs from the one before in what its note names. A kept picture reused for a
    // neighbouring look would therefore show as differing pixels.
    const Look looks[] = {
        { 260, 260, false, true, false, false, 0.6, 1.0f, 0xff20d0c0 },  // the main knob
        { 260, 260, true, true, false, false, 0.6, 1.0f, 0xff20d0c0 },   // other theme
        { 260, 260, true, true, true, false, 0.6, 1.0f, 0xff20d0c0 },    // other logo
        { 260, 260, true, true, true, false, 0.25, 1.0f, 0xff20d0c0 },   // other position
        { 260, 260, true, false, false, false, 0.25, 1.0f, 0xff20d0c0 }, // no logo
        { 240, 260, true, false, false, false, 0.25, 1.0f, 0xff20d0c0 }, // other width
        { 240, 260, true, false, false, false, 0.25, 2.0f, 0xff20d0c0 }, // other display scale
        { 64, 64, false, false, false, false, 0.0, 1.0f, 0xffffb020 },   // chain knob, no value arc
        { 91, 91, false, false, false, false, 1.0, 1.0f, 0xffffb020 },   // 21 ticks
        { 90, 91, false, false, false, true, 1.0, 1.0f, 0xffffb020 },    // 11 ticks, bypassed
        { 260, 260, false, true, false, false, 0.6, 1.5f, 0xff20d0c0 },  // the first again, scaled
        { 260, 260, false, true, false, false, 0.6, 1.0f, 0xffffb020 },  // the first again, other accent
    };
    // One look and feel draws every look in turn and builds up kept pictures; each result is
    // compared with a look and feel that has drawn nothing before.
    OrrindaleLookAndFeel keeping;
    for (const auto& k : looks)
    {
        SCOPED_TRACE (juce::String (k.width) + "x" + juce::String (k.height) + (k.light ? " light" : " dark") + " value "
                      + juce::String (k.value) + " scale " + juce::String (k.scale));
        OrrindaleLookAndFeel fresh;
        // The two drawings must match in every pixel.
        EXPECT_EQ (editor_test::pixelsDiffering (draw (keeping, k), draw (fresh, k)), 0);
    }

    // The accent pulses: the knob is drawn again in each colour, from the pictures it has.
    const int drawn = keeping.getKnobLayers().layersDrawn();
    // Eleven accents step from the main knob's accent to accentAmber in tenths. The layer count
    // must not grow, so an accent change must not draw any new picture.
    for (int step = 0; step <= 10; ++step)
        draw (keeping, { 260, 260, false, true, false, false, 0.6, 1.0f,
                         juce::Colour (0xff20d0c0).interpolatedWith (accentAmber, (float) step / 10.0f).getARGB() });
    EXPECT_EQ (keeping.getKnobLayers().layersDrawn(), drawn);
}

TEST (OrrindaleLookAndFeel, ButtonVariantsByPropertiesAndCaptions)
{
    OrrindaleLookAndFeel lf;
    const struct
    {
        const char* caption;
        const char* property;
        bool on, bypassed;
        juce::Colour expectedBodyHue; // dominant colour near the left edge, halfway down
    } cases[] = {
        { "TURBO", nullptr, true, false, accentTeal },    // gradient starts teal
        { "TURBO", nullptr, true, true, backgroundRaised }, // bypassed: normal style, accent fill
        { "ON", "isModuleToggle", true, false, accentGreen },
        { "OFF", "isModuleToggle", false, false, accentRedDeep },
        { "BYPASS", nullptr, true, false, accentRedDeep },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button (c.caption);
        button.setLookAndFeel (&lf);
        button.setSize (138, 30);
        if (c.property != nullptr)
            button.getProperties().set (c.property, true);
        button.setToggleState (c.on, juce::dontSendNotification);
        lf.bypassed = c.bypassed;
        const auto image = snapshot (button);
        button.setLookAndFeel (nullptr);
        // Pixel (12, 15) lies near the left edge, halfway down the 30 px button, where the body
        // fill shows and the caption does not.
        const auto probe = image.getPixelAt (12, 15);
        // Only the bright teal fill is judged by nearness, within 40. The other fills are dark, so
        // they are judged by brightness and by their leading channel.
        const bool bright = c.expectedBodyHue == accentTeal;
        if (bright)
        {
            EXPECT_TRUE (near (probe, accentTeal, 40)) << c.caption << " " << probe.toDisplayString (true);
            continue;
        }
        // Dim fills: the probe is a dark tone leaning towards the expected hue.
        EXPECT_LT (probe.getBrightness(), 0.45f) << c.caption;
        if (c.expectedBodyHue == accentGreen)
        {
            // The ON module toggle must lean green.
            EXPECT_GT (probe.getGreen(), probe.getRed()) << c.caption;
        }
        if (c.expectedBodyHue == accentRedDeep)
        {
            // OFF and BYPASS must lean red, by more than 10 levels over green.
            EXPECT_GT (probe.getRed(), probe.getGreen() + 10) << c.caption;
        }
    }
}
