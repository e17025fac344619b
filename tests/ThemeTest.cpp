/*
 * Checks the theme mostly by drawing into off-screen images and reading single pixels back.
 * canvas() provides a filled image, a LookAndFeel method draws on it, and expectColour() or
 * relativeOpacity() compares the result with the palette. Other tests compare the embedded
 * resources, the fonts' names and the layout rectangles directly. The drawing methods are called
 * by hand, with states such as highlighted given as arguments, so no window or mouse is needed.
 * The last test builds a sheet of real widgets and saves it as an image.
 */
#include "EQAssets.h"
#include "JuceEnvironment.h"
#include "Snapshots.h"
#include "editor/Theme.h"

#include <gtest/gtest.h>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using namespace eqtheme;

// The opaque default ground lets translucent drawing blend to a colour that a test can work out;
// the logo test asks for a transparent one instead.
juce::Image canvas (int w, int h, juce::Colour fill = colour::bg)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (fill);
    return image;
}

// The tolerance, per channel, absorbs rounding in blending. Alpha is not compared.
void expectColour (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true);
}

// How far a state's pixel moved from the background, relative to a reference state's: the
// opacity the state draws with, read where the reference draws most strongly.
float relativeOpacity (const juce::Image& state, const juce::Image& reference, juce::Colour background)
{
    // Measured on the green channel: with a background of 40, a reference pixel of 240 and a state
    // pixel of 110, the result is 70 / 200 = 0.35. The reference must be greener than the
    // background somewhere, or there is nothing to divide by, and both images must be the same
    // size.
    int bestX = 0, bestY = 0, best = -1;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const int lift = reference.getPixelAt (x, y).getGreen() - background.getGreen();
            if (lift > best)
                best = lift, bestX = x, bestY = y;
        }
    const int lift = state.getPixelAt (bestX, bestY).getGreen() - background.getGreen();
    return static_cast<float> (lift) / static_cast<float> (best);
}

TEST (Palette, BandColoursWrapEveryTwelve)
{
    EXPECT_EQ (colour::band (0).getARGB(), 0xff4fd1c5u);
    EXPECT_EQ (colour::band (11).getARGB(), 0xffb8f05au);
    EXPECT_EQ (colour::band (12), colour::band (0));
    // 25 is two full turns of twelve plus one.
    EXPECT_EQ (colour::band (25), colour::band (1));
}

TEST (Resources, LookupByName)
{
    struct Entry
    {
        const char* name;
        const char* file;
        int size;
    };
    // The rows follow the order of the generated name list, because the loop below compares the
    // two by index.
    const Entry entries[]{{"orvlogo_svg", "orv-logo.svg", EQAssets::orvlogo_svgSize},
                          {"InterRegular_ttf", "Inter-Regular.ttf", EQAssets::InterRegular_ttfSize},
                          {"InterMedium_ttf", "Inter-Medium.ttf", EQAssets::InterMedium_ttfSize},
                          {"InterSemiBold_ttf", "Inter-SemiBold.ttf", EQAssets::InterSemiBold_ttfSize},
                          {"SpaceGroteskMedium_ttf", "SpaceGrotesk-Medium.ttf", EQAssets::SpaceGroteskMedium_ttfSize},
                          {"SpaceGroteskBold_ttf", "SpaceGrotesk-Bold.ttf", EQAssets::SpaceGroteskBold_ttfSize}};
    // Fatal on purpose: with another count the loop would read past the end of the list or leave
    // entries unchecked.
    ASSERT_EQ (EQAssets::namedResourceListSize, 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& e = entries[i];
        EXPECT_STREQ (EQAssets::namedResourceList[i], e.name);
        EXPECT_STREQ (EQAssets::originalFilenames[i], e.file);
        // Starts at a size no resource can have, so the value compared below must come from the
        // call.
        int size = -1;
        EXPECT_NE (EQAssets::getNamedResource (e.name, size), nullptr) << e.name;
        EXPECT_EQ (size, e.size);
        EXPECT_GT (size, 400) << e.name;
        EXPECT_STREQ (EQAssets::getNamedResourceOriginalFilename (e.name), e.file);
    }
}

TEST (Resources, UnknownNamesGiveNothing)
{
    // The lookup has to match the whole name: a null pointer, an empty name, a mere beginning and
    // a trailing blank all find nothing.
    for (const char* name : {static_cast<const char*> (nullptr), "", "orvlogo", "InterRegular_ttf "})
    {
        // Not 0, so that the check shows the call itself resets the size on failure.
        int size = 123;
        EXPECT_EQ (EQAssets::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
    // This lookup goes from resource name to file name, so a file name given to it finds nothing.
    EXPECT_EQ (EQAssets::getNamedResourceOriginalFilename ("Inter-Medium.ttf"), nullptr);
}

TEST (Resources, EveryFontLoadsWithItsFamilyAndStyle)
{
    struct Face
    {
        const char* resource;
        const char* family;
        const char* style;
    };
    for (const auto& f :
         {Face{"InterRegular_ttf", "Inter", "Regular"}, Face{"InterMedium_ttf", "Inter", "Medium"},
          Face{"InterSemiBold_ttf", "Inter", "SemiBold"}, Face{"SpaceGroteskMedium_ttf", "Space Grotesk", "Medium"},
          Face{"SpaceGroteskBold_ttf", "Space Grotesk", "Bold"}})
    {
        int size = 0;
        const char* data = EQAssets::getNamedResource (f.resource, size);
        // The face is made from the embedded bytes, so the test does not depend on fonts installed
        // on the machine.
        auto face = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
        ASSERT_NE (face, nullptr) << f.resource;
        EXPECT_EQ (face->getName(), f.family);
        EXPECT_EQ (face->getStyle(), f.style);
    }
}

TEST (Resources, LogoIsOneColourAtTwoToOne)
{
    auto logo = juce::Drawable::createFromImageData (EQAssets::orvlogo_svg, EQAssets::orvlogo_svgSize);
    ASSERT_NE (logo, nullptr);
    auto image = canvas (327, 160, juce::Colours::transparentBlack);
    {
        // The inner block ends the Graphics before any pixel is read.
        juce::Graphics g (image);
        logo->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    int solid = 0;
    // Only fully opaque pixels are compared: those on the edges are partly transparent from
    // smoothing, and their colour may be rounded.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); p.getAlpha() == 255)
            {
                ++solid;
                expectColour (p, juce::Colour (0xfff4f1ea), 0);
            }
    // More than a fifth of the area must be solid, that is over 10464 of 52320 pixels, so an empty
    // drawing cannot pass.
    EXPECT_GT (solid, image.getWidth() * image.getHeight() / 5);
}

TEST (FontRoles, TypefacesHeightsAndTracking)
{
    struct Role
    {
        juce::Font font;
        const char* family;
        const char* style;
    };
    for (const auto& r :
         {Role{text (14.0f, false), "Inter", "Regular"}, Role{text (14.0f, true), "Inter", "Medium"},
          Role{bold (14.0f), "Inter", "SemiBold"}, Role{numbers (14.0f, false), "Space Grotesk", "Medium"},
          Role{numbers (14.0f, true), "Space Grotesk", "Bold"}, Role{caption (14.0f), "Inter", "SemiBold"}})
    {
        EXPECT_EQ (r.font.getTypefaceName(), r.family);
        EXPECT_EQ (r.font.getTypefaceStyle(), r.style);
        EXPECT_FLOAT_EQ (r.font.getHeight(), 14.0f);
    }
    // The factor is a share of the font's height, so 0.12 at 10.5 adds 1.26 pixels after each
    // letter. Plain text gets none.
    EXPECT_FLOAT_EQ (caption (10.5f).getExtraKerningFactor(), 0.12f);
    EXPECT_FLOAT_EQ (text (10.5f).getExtraKerningFactor(), 0.0f);
}

TEST (FontRoles, LookAndFeelDefaultsToInter)
{
    LookAndFeel lf;
    // The font names no typeface, so the face returned is the look and feel's own default.
    const auto face = lf.getTypefaceForFont (juce::Font (13.0f));
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getName(), "Inter");
    EXPECT_EQ (face->getStyle(), "Regular");
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId), colour::bg);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), colour::raised.brighter (0.15f));
}

// A 100 x 100 knob: the arcs run at radius 44 around (50, 50).
class Knob : public ::testing::Test
{
protected:
    LookAndFeel lf;
    // Never shown; it supplies the range, the colours and the angles for the drawing call.
    juce::Slider slider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
    const juce::Colour fill{0xffff2040};

    juce::Image draw (double min, double max, double value, bool enabled = true)
    {
        slider.setColour (juce::Slider::rotarySliderFillColourId, fill);
        // The range goes first because a Slider limits each new value to the range it has at that
        // moment.
        slider.setRange (min, max);
        slider.setValue (value, juce::dontSendNotification);
        slider.setEnabled (enabled);
        auto image = canvas (100, 100);
        juce::Graphics g (image);
        // The slider keeps JUCE's default angles, which run from -144 to 144 degrees, clockwise
        // from the top.
        const auto rotary = slider.getRotaryParameters();
        lf.drawRotarySlider (g, 0, 0, 100, 100, static_cast<float> (slider.valueToProportionOfLength (value)),
                             rotary.startAngleRadians, rotary.endAngleRadians, slider);
        return image;
    }

    // The arc's pixel at an angle in degrees, clockwise from the top.
    static juce::Colour arcAt (const juce::Image& image, float degrees)
    {
        // Image y grows downwards, hence the minus before the cosine: 0 degrees reads pixel (50,
        // 6) and 90 degrees reads (94, 50).
        const float a = juce::degreesToRadians (degrees);
        return image.getPixelAt (static_cast<int> (50.0f + 44.0f * std::sin (a)),
                                 static_cast<int> (50.0f - 44.0f * std::cos (a)));
    }
};

TEST_F (Knob, BipolarAtZeroDrawsNoValueArc)
{
    // Zero lies in the middle of this range, at the top of the knob, so an arc that starts from
    // zero has no length here.
    const auto image = draw (-24.0, 24.0, 0.0);
    for (float degrees : {-60.0f, -20.0f, 0.0f, 20.0f, 60.0f})
        expectColour (arcAt (image, degrees), colour::line);
}

TEST_F (Knob, BipolarFillsClockwiseFromZero)
{
    // 12 lies at three quarters of the range, which is -144 + 0.75 * 288 = 72 degrees. The arc
    // thus covers 30 and 60 but not 100, and nothing left of the top.
    const auto image = draw (-24.0, 24.0, 12.0);
    expectColour (arcAt (image, 30.0f), fill);
    expectColour (arcAt (image, 60.0f), fill);
    expectColour (arcAt (image, -30.0f), colour::line);
    expectColour (arcAt (image, 100.0f), colour::line);
}

TEST_F (Knob, UnipolarFillsFromItsStart)
{
    // Half of the range ends at the top. As the range does not go below zero, the arc starts at
    // the far left end, so -130 is already filled.
    const auto image = draw (0.0, 1.0, 0.5);
    expectColour (arcAt (image, -130.0f), fill);
    expectColour (arcAt (image, -30.0f), fill);
    expectColour (arcAt (image, 30.0f), colour::line);
}

TEST_F (Knob, DisabledDrawsAtAQuarterOpacity)
{
    const auto image = draw (0.0, 1.0, 1.0, false);
    // The line colour with the fill laid over it twice, at a sixteenth and then at a quarter,
    // which makes about 30% fill in all: 1 - 0.9375 * 0.75.
    expectColour (arcAt (image, 0.0f), colour::line.interpolatedWith (fill, 0.0625f).interpolatedWith (fill, 0.25f));
}

TEST (SliderLayout, RotaryTextBoxTakesTheBottomTwentyPixels)
{
    LookAndFeel lf;
    juce::Slider slider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow};
    slider.setLookAndFeel (&lf);
    struct Case
    {
        int height;
        juce::Rectangle<int> box, knob;
    };
    // The box keeps its 20 pixels as long as they fit, so a height of 21 leaves the knob 1. Below
    // 20 the box takes the whole height, and the knob gets 0 rather than a negative height.
    for (const auto& c : {Case{100, {0, 80, 60, 20}, {0, 0, 60, 80}}, Case{21, {0, 1, 60, 20}, {0, 0, 60, 1}},
                          Case{20, {0, 0, 60, 20}, {0, 0, 60, 0}}, Case{12, {0, 0, 60, 12}, {0, 0, 60, 0}}})
    {
        slider.setSize (60, c.height);
        const auto layout = lf.getSliderLayout (slider);
        EXPECT_EQ (layout.textBoxBounds, c.box) << c.height;
        EXPECT_EQ (layout.sliderBounds, c.knob) << c.height;
    }
    slider.setLookAndFeel (nullptr);
}

TEST (Tooltip, BoundsFollowTheTextAndStayInside)
{
    LookAndFeel lf;
    const juce::String shortTip = "Bypass";
    const juce::String longTip = "Drag a node to move a band, drag its ring to change Q, double-click to add a band";
    const juce::Rectangle<int> screen (0, 0, 1000, 800);

    const auto small = lf.getTooltipBounds (shortTip, {100, 100}, screen);
    // The tip opens 12 pixels to the right of the point and 18 below it.
    EXPECT_EQ (small.getPosition(), juce::Point<int> (112, 118));
    EXPECT_EQ (small.getHeight(), 30);
    // The width depends on how the font measures the word, so it is held between two bounds
    // instead of one exact number.
    EXPECT_GT (small.getWidth(), 24 + 20);
    EXPECT_LT (small.getWidth(), 24 + 120);

    // The long text wraps, which makes the tip taller than the 30 pixels of a single line.
    EXPECT_EQ (lf.getTooltipBounds (longTip, {100, 100}, screen), juce::Rectangle<int> (112, 118, 360, 52));
    // Near the lower right corner the tip is moved back until it touches the edges: 640 + 360 =
    // 1000 and 748 + 52 = 800.
    EXPECT_EQ (lf.getTooltipBounds (longTip, {990, 790}, screen), juce::Rectangle<int> (640, 748, 360, 52));
    // The offset position (162, 68) lies above and left of this area, so the tip moves to the
    // area's own corner, which is not at (0, 0).
    EXPECT_EQ (lf.getTooltipBounds (longTip, {150, 50}, {200, 100, 400, 300}),
               juce::Rectangle<int> (200, 100, 360, 52));
    // An area smaller than the tip cuts it down to the area's size.
    EXPECT_EQ (lf.getTooltipBounds (longTip, {5, 5}, {10, 20, 100, 40}), juce::Rectangle<int> (10, 20, 100, 40));
}

class Buttons : public ::testing::Test
{
protected:
    LookAndFeel lf;
    juce::TextButton text{"LOAD"};
    juce::ToggleButton toggle{"SOLO"};
    const juce::Colour tick = colour::band (3);

    // highlighted and down go straight to the drawing methods. The background comes first, because
    // the text is drawn on top of it.
    juce::Image drawText (bool enabled, bool on, bool highlighted, bool down)
    {
        text.setSize (80, 28);
        text.setEnabled (enabled);
        text.setToggleState (on, juce::dontSendNotification);
        text.setLookAndFeel (&lf);
        auto image = canvas (80, 28);
        juce::Graphics g (image);
        // The colour argument is a default Colour, which is transparent, so the fill seen in the
        // image is chosen by the look and feel.
        lf.drawButtonBackground (g, text, {}, highlighted, down);
        lf.drawButtonText (g, text, highlighted, down);
        text.setLookAndFeel (nullptr);
        return image;
    }

    juce::Image drawToggle (bool ticked, bool highlighted)
    {
        toggle.setSize (80, 24);
        toggle.setColour (juce::ToggleButton::tickColourId, tick);
        toggle.setToggleState (ticked, juce::dontSendNotification);
        auto image = canvas (80, 24);
        juce::Graphics g (image);
        lf.drawToggleButton (g, toggle, highlighted, false);
        return image;
    }
};

TEST_F (Buttons, TextButtonFillFollowsItsState)
{
    struct Case
    {
        bool on, highlighted, down;
        juce::Colour fill;
    };
    // The changes add up: a pressed button under the mouse is brightened first and then darkened.
    // The pixel read lies near the left edge at half height, clear of the centred text.
    for (const auto& c :
         {Case{false, false, false, colour::raised}, Case{false, true, false, colour::raised.brighter (0.08f)},
          Case{false, true, true, colour::raised.brighter (0.08f).darker (0.1f)},
          Case{true, false, false, colour::accent}})
        expectColour (drawText (true, c.on, c.highlighted, c.down).getPixelAt (4, 14), c.fill);
}

TEST_F (Buttons, DisabledTextButtonTextAtThirtyFivePercent)
{
    // The text lies on the button's fill, so the shift is measured from that colour and not from
    // the canvas. Both buttons are off and differ only in being enabled.
    EXPECT_NEAR (
        relativeOpacity (drawText (false, false, false, false), drawText (true, false, false, false), colour::raised),
        0.35f, 0.03f);
}

TEST_F (Buttons, ToggleIsAPillWithAStatusDot)
{
    const auto ticked = drawToggle (true, false);
    // The first pixel lies in the dot, the second in the pill near its right end, beyond the text.
    expectColour (ticked.getPixelAt (13, 11), tick);
    expectColour (ticked.getPixelAt (76, 12), colour::bg.interpolatedWith (tick, 0.16f));

    const auto unticked = drawToggle (false, false);
    // Without a tick the dot is a 60% blend over the plain fill, and the tick colour appears in
    // neither place.
    expectColour (unticked.getPixelAt (13, 11), colour::raised.interpolatedWith (colour::faint, 0.6f));
    expectColour (unticked.getPixelAt (76, 12), colour::raised);
    expectColour (drawToggle (false, true).getPixelAt (76, 12), colour::raised.brighter (0.05f));
}

TEST (ComboBox, DisabledArrowAtThirtyPercent)
{
    LookAndFeel lf;
    juce::ComboBox box;
    box.setSize (120, 28);
    const auto draw = [&] (bool enabled)
    {
        box.setEnabled (enabled);
        auto image = canvas (120, 28);
        juce::Graphics g (image);
        // The button's rectangle is passed as zeros, so the arrow is placed without its help.
        lf.drawComboBox (g, 120, 28, false, 0, 0, 0, 0, box);
        return image;
    };
    const auto enabled = draw (true);
    // A point in the middle near the top edge, away from the arrow, to show that the box has its
    // plain fill.
    expectColour (enabled.getPixelAt (60, 3), colour::raised);
    EXPECT_NEAR (relativeOpacity (draw (false), enabled, colour::raised), 0.3f, 0.03f);
}

// Every widget in its states, the font roles and the band colours on one sheet, for a person to look at.
TEST (ThemeSheet, Renders)
{
    struct Sheet : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }
    };
    LookAndFeel lf;
    Sheet sheet;
    // Set on the parent, so the widgets added below take it over without being told one by one.
    sheet.setLookAndFeel (&lf);
    sheet.setSize (760, 520);
    // addAndMakeVisible() does not take ownership, so this array does. Being declared after the
    // sheet, it is destroyed first, and each widget leaves a parent that still exists.
    juce::OwnedArray<juce::Component> parts;
    const auto add = [&] (juce::Component* c, juce::Rectangle<int> area)
    {
        parts.add (c);
        sheet.addAndMakeVisible (c);
        c->setBounds (area);
        return c;
    };

    for (int i = 0; i < 4; ++i)
    {
        // The second button is switched on and the fourth is disabled; the other two show the
        // plain state.
        auto* b = static_cast<juce::TextButton*> (
            add (new juce::TextButton (i == 3 ? "DISABLED" : "BUTTON"), {20 + i * 110, 20, 100, 28}));
        b->setClickingTogglesState (true);
        b->setToggleState (i == 1, juce::dontSendNotification);
        b->setEnabled (i != 3);
    }
    for (int i = 0; i < 4; ++i)
    {
        auto* t = static_cast<juce::ToggleButton*> (add (new juce::ToggleButton ("SOLO"), {20 + i * 110, 60, 90, 24}));
        t->setColour (juce::ToggleButton::tickColourId, colour::band (i));
        t->setToggleState (i % 2 == 0, juce::dontSendNotification);
    }
    for (int i = 0; i < 2; ++i)
    {
        auto* c = static_cast<juce::ComboBox*> (add (new juce::ComboBox, {20 + i * 170, 100, 160, 28}));
        c->addItemList ({"Low Shelf", "Bell"}, 1);
        c->setSelectedId (2);
        c->setEnabled (i == 0);
    }
    const double values[]{0.0, 9.0, -6.0, 0.6, 1.0};
    for (int i = 0; i < 5; ++i)
    {
        auto* s = static_cast<juce::Slider*> (
            add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
                 {20 + i * 100, 150, 90, 110}));
        // The first three knobs run from -24 to 24 and show zero, a positive and a negative value.
        // The last two run from 0 to 1, the final one disabled at its maximum.
        s->setRange (i < 3 ? -24.0 : 0.0, i < 3 ? 24.0 : 1.0);
        s->setValue (values[i]);
        s->setColour (juce::Slider::rotarySliderFillColourId, colour::band (i + 4));
        s->setEnabled (i != 4);
    }
    auto* editor = static_cast<juce::TextEditor*> (add (new juce::TextEditor, {380, 100, 160, 28}));
    editor->setText ("2.5k");

    // Paints the sheet with all its children into an image without opening a window; the samples
    // below are then drawn over that image.
    auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    {
        juce::Graphics g (image);
        struct Sample
        {
            juce::Font font;
            const char* label;
        };
        int y = 290;
        for (const auto& s : {Sample{text (14.0f, false), "text 14: Inter Regular 2.50 kHz"},
                              Sample{text (14.0f, true), "text 14 medium: Inter Medium"},
                              Sample{bold (14.0f), "bold 14: Inter SemiBold"},
                              Sample{numbers (16.0f, false), "numbers 16: Space Grotesk Medium +3.00 dB"},
                              Sample{numbers (16.0f, true), "numbers 16 heavy: Space Grotesk Bold 1.2k"},
                              Sample{caption (11.0f), "CAPTION 11: INTER SEMIBOLD TRACKED"}})
        {
            g.setFont (s.font);
            g.setColour (colour::ink);
            g.drawText (s.label, 20, y, 500, 24, juce::Justification::centredLeft);
            y += 28;
        }
        for (int i = 0; i < 12; ++i)
        {
            g.setColour (colour::band (i));
            g.fillRoundedRectangle (
                juce::Rectangle<float> (20.0f + static_cast<float> (i) * 40.0f, 470.0f, 32.0f, 32.0f), 6.0f);
        }
        // Each piece paints into its own area: a popup menu fills all it may.
        const auto at = [&] (juce::Rectangle<int> area, auto paint)
        {
            // Undoes the clip and the origin when the piece is done; without it each piece would
            // start from the place of the one before.
            juce::Graphics::ScopedSaveState state (g);
            // Clips before moving the origin, since area is given in sheet coordinates. The other
            // way round, a piece at (560, 20) would be clipped to (1120, 40), off the sheet.
            g.reduceClipRegion (area);
            g.setOrigin (area.getPosition());
            paint (area.getWidth(), area.getHeight());
        };
        at ({560, 20, 120, 30}, [&] (int w, int h) { lf.drawTooltip (g, "A tooltip", w, h); });
        at ({560, 150, 180, 52}, [&] (int w, int h)
            { lf.drawTooltip (g, "Double-click the display to add a band; drag it to move it.", w, h); });
        at ({560, 300, 140, 90}, [&] (int w, int h) { lf.drawPopupMenuBackground (g, w, h); });
        // Lies in the lower right corner of the popup background above, at 560 + 140 - 16 = 684
        // and 300 + 90 - 16 = 374, so it must be drawn after it.
        at ({684, 374, 16, 16}, [&] (int w, int h) { lf.drawCornerResizer (g, w, h, false, false); });
    }
    sheet.setLookAndFeel (nullptr);

    // The centre of the first swatch: 20 + 16 and 470 + 16. Its opaque fill must match exactly.
    expectColour (image.getPixelAt (36, 486), colour::band (0), 0);
    // Also fails when the folder cannot be made or the old image cannot be replaced, so a stale
    // sheet does not go unnoticed.
    EXPECT_TRUE (snapshots::write (image, "theme-sheet.png"));
}
} // namespace
