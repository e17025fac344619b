#include "JuceEnvironment.h"
#include "MouseEvents.h"
#include "Snapshots.h"
#include "editor/Editor.h"
#include "editor/Theme.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using orveq::Type;
using namespace eqtheme;

// Every host notification of the processor, in order: 'b' gesture begin, 'v' value, 'e' gesture end.
struct HostLog : juce::AudioProcessorListener
{
    struct Event
    {
        int index;
        char kind;
    };
    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ({index, 'v'});
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({index, 'b'});
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({index, 'e'});
    }

    // The parameter of each gesture in turn. Every value must arrive inside a gesture on its own
    // parameter, every gesture must carry a value, and gestures neither nest nor stay open.
    std::vector<int> gestures() const
    {
        std::vector<int> result;
        int open = -1;
        int values = 0;
        for (const auto& [index, kind] : events)
        {
            if (kind == 'b')
            {
                EXPECT_EQ (open, -1) << "gesture on " << index << " opened inside another";
                open = index;
                values = 0;
                result.push_back (index);
                continue;
            }
            EXPECT_EQ (index, open) << (kind == 'v' ? "value" : "end") << " of " << index << " outside its gesture";
            if (kind == 'v')
                ++values;
            else
            {
                EXPECT_GT (values, 0) << "gesture on " << index << " without a value";
                open = -1;
            }
        }
        EXPECT_EQ (open, -1) << "gesture left open";
        return result;
    }
};

// Drags a knob upwards in two steps, one press to one release.
void drag (juce::Slider& knob, float up)
{
    const auto from = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseEvent (knob, from, from));
    for (const float part : {0.5f, 1.0f})
        knob.mouseDrag (mouseEvent (knob, from.translated (0.0f, -up * part), from));
    knob.mouseUp (mouseEvent (knob, from.translated (0.0f, -up), from));
}

juce::Label& valueBox (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::logic_error ("knob without a value box");
}

// What the user types into a knob's value box, committed.
void type (juce::Slider& knob, const juce::String& text)
{
    valueBox (knob).setText (text, juce::sendNotificationSync);
}

void expectColour (juce::Colour actual, juce::Colour expected, const std::string& where)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << where << ": " << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << where << ": " << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << where << ": " << actual.toDisplayString (true);
}

class Panel : public ::testing::Test
{
protected:
    EQProcessor processor;
    EQEditor editor{processor};
    BandPanel& panel = editor.panel;
    HostLog log;

    void SetUp() override { processor.addListener (&log); }
    void TearDown() override { processor.removeListener (&log); }

    // Adds bands the way the display does, then lets the editor tick once.
    void add (std::initializer_list<Type> types)
    {
        for (auto type : types)
            processor.addBand (type, 1000.0, 0.0, 1.0);
        editor.refresh();
    }

    juce::RangedAudioParameter& param (int band, const char* suffix)
    {
        return *processor.apvts.getParameter ("b" + juce::String (band) + suffix);
    }

    float value (int band, const char* suffix)
    {
        auto& p = param (band, suffix);
        return p.convertFrom0to1 (p.getValue());
    }

    juce::Image snapshot() { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); }
};

TEST_F (Panel, AttachmentsMoveWithTheSelection)
{
    add ({Type::bell, Type::bell, Type::bell, Type::lowShelf});
    processor.setBand (3, Field::freq, 5000.0f);
    editor.refresh();

    editor.selection.select (0);
    editor.selection.select (3);
    EXPECT_EQ (panel.boundBand, 3);
    EXPECT_NEAR (panel.freqKnob.getValue(), 5000.0, 0.01);
    EXPECT_EQ (panel.shapeBox.getSelectedId(), static_cast<int> (Type::lowShelf) + 1);
    for (auto* knob : {&panel.freqKnob, &panel.gainKnob, &panel.qKnob})
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId), colour::band (3));
    for (auto* button : {&panel.onButton, &panel.soloButton})
        EXPECT_EQ (button->findColour (juce::ToggleButton::tickColourId), colour::band (3));

    drag (panel.freqKnob, 30.0f);
    EXPECT_GT (value (3, "freq"), 5000.0f);
    EXPECT_FLOAT_EQ (value (0, "freq"), 1000.0f);

    // Another band changing rebinds the panel but keeps the attachments (a rebuilt set would not
    // land at the same addresses in the same order).
    const auto attachments = [this]
    {
        return std::vector<const void*>{panel.freqAttachment.get(), panel.gainAttachment.get(), panel.qAttachment.get(),
                                        panel.typeAttachment.get()};
    };
    const auto before = attachments();
    processor.setBand (1, Field::gain, 6.0f);
    editor.refresh();
    EXPECT_EQ (attachments(), before);

    editor.selection.select (-1);
    EXPECT_EQ (panel.boundBand, -1);
    EXPECT_EQ (panel.freqAttachment, nullptr);
    const float freq = value (3, "freq");
    panel.freqKnob.setValue (100.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value (3, "freq"), freq);
}

TEST_F (Panel, ControlsShowOnlyWithASelection)
{
    add ({Type::bell});
    // each tab shows its own controls in the knobs' place
    const std::vector<juce::Component*> eqOnly{&panel.freqKnob, &panel.gainKnob, &panel.qKnob};
    const std::vector<juce::Component*> dynamicsOnly{&panel.dynButton, &panel.keyBox,     &panel.threshKnob,
                                                     &panel.rangeKnob, &panel.attackKnob, &panel.releaseKnob};
    for (const bool dynamics : {false, true})
    {
        panel.showDynamics (dynamics);
        const auto& hidden = dynamics ? eqOnly : dynamicsOnly;
        for (const int band : {-1, 0, -1})
        {
            editor.selection.select (band);
            for (auto* child : panel.getChildren())
                EXPECT_EQ (child->isVisible(),
                           child == &panel.addButton ||
                               (band >= 0 && std::find (hidden.begin(), hidden.end(), child) == hidden.end()))
                    << "dynamics " << dynamics << ", band " << band << ", child "
                    << panel.getIndexOfChildComponent (child);
        }
    }
}

TEST_F (Panel, ShapeEnablesGainAndSlope)
{
    struct Case
    {
        Type type;
        bool gain, slope;
    };
    const Case cases[]{{Type::bell, true, false},      {Type::lowShelf, true, false}, {Type::highShelf, true, false},
                       {Type::lowCut, false, true},    {Type::highCut, false, true},  {Type::notch, false, false},
                       {Type::bandPass, false, false}, {Type::tiltShelf, true, false}};
    add ({Type::bell});
    editor.selection.select (0);
    for (const auto& c : cases)
    {
        // Chosen in the panel's own box; the enabled states follow at the next tick.
        panel.shapeBox.setSelectedId (static_cast<int> (c.type) + 1, juce::sendNotificationSync);
        EXPECT_EQ (value (0, "type"), static_cast<float> (c.type));
        editor.refresh();
        EXPECT_EQ (panel.gainKnob.isEnabled(), c.gain) << orveq::typeName (c.type);
        EXPECT_EQ (panel.slopeBox.isEnabled(), c.slope) << orveq::typeName (c.type);
    }
}

TEST_F (Panel, BoxesListTheChoicesInParameterOrder)
{
    const std::pair<juce::ComboBox*, juce::StringArray> boxes[]{
        {&panel.shapeBox,
         {"Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt Shelf"}},
        {&panel.slopeBox, {"6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"}},
        {&panel.placeBox, {"Stereo", "Mid", "Side", "Left", "Right"}}};
    for (const auto& [box, items] : boxes)
    {
        ASSERT_EQ (box->getNumItems(), items.size());
        for (int i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (box->getItemText (i), items[i]);
            EXPECT_EQ (box->getItemId (i), i + 1);
        }
    }

    add ({Type::lowCut});
    editor.selection.select (0);
    EXPECT_EQ (panel.slopeBox.getText(), "24 dB/oct");
    panel.slopeBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (processor.settings()[0].slope, 48);
    panel.placeBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (processor.settings()[0].place, orveq::Place::right);
}

TEST_F (Panel, ValueBoxesReadAndShowValues)
{
    struct Case
    {
        juce::Slider BandPanel::*knob;
        const char* suffix;
        const char* typed;
        float value;
        const char* shown;
    };
    const Case cases[]{
        {&BandPanel::freqKnob, "freq", "2.5k", 2500.0f, "2.50 kHz"},
        {&BandPanel::freqKnob, "freq", "2.5 kHz", 2500.0f, "2.50 kHz"},
        {&BandPanel::freqKnob, "freq", "250", 250.0f, "250 Hz"},
        {&BandPanel::freqKnob, "freq", "-100", 100.0f, "100 Hz"},
        {&BandPanel::freqKnob, "freq", "12.5K", 12500.0f, "12.5 kHz"},
        {&BandPanel::freqKnob, "freq", "99999", 20000.0f, "20.0 kHz"},
        {&BandPanel::freqKnob, "freq", "low", 20.0f, "20.0 Hz"},
        {&BandPanel::gainKnob, "gain", "-3", -3.0f, "-3.00 dB"},
        {&BandPanel::gainKnob, "gain", "+4.5 dB", 4.5f, "+4.50 dB"},
        {&BandPanel::gainKnob, "gain", "-40", -24.0f, "-24.00 dB"},
        {&BandPanel::gainKnob, "gain", "flat", 0.0f, "0.00 dB"},
        {&BandPanel::qKnob, "q", "-2", 2.0f, "2.00"},
        {&BandPanel::qKnob, "q", "0.5", 0.5f, "0.50"},
        {&BandPanel::qKnob, "q", "wide", 0.1f, "0.10"},
    };
    add ({Type::bell, Type::bell});
    editor.selection.select (1);
    for (const auto& c : cases)
    {
        auto& knob = panel.*c.knob;
        type (knob, c.typed);
        EXPECT_NEAR (value (1, c.suffix), c.value, 1e-4f * std::abs (c.value) + 1e-4f) << c.typed;
        EXPECT_EQ (valueBox (knob).getText(), c.shown) << c.typed;
    }
    EXPECT_FLOAT_EQ (value (0, "freq"), 1000.0f);
}

TEST_F (Panel, BindingShowsThePanelsTextsAndDefaults)
{
    // The attachments bring the parameters' own texts and defaults; binding replaces them.
    add ({Type::bell, Type::bell, Type::bell});
    processor.setBand (2, Field::freq, 2500.0f);
    processor.setBand (2, Field::gain, 6.0f);
    processor.setBand (2, Field::q, 2.0f);
    editor.refresh();
    editor.selection.select (2);

    struct Case
    {
        juce::Slider* knob;
        const char* shown;
        double reset;
    };
    for (const auto& c : {Case{&panel.freqKnob, "2.50 kHz", 1000.0}, Case{&panel.gainKnob, "+6.00 dB", 0.0},
                          Case{&panel.qKnob, "2.00", 1.0}})
    {
        EXPECT_EQ (valueBox (*c.knob).getText(), c.shown);
        EXPECT_EQ (c.knob->getDoubleClickReturnValue(), c.reset) << c.shown;
    }

    // Alt-click returns a knob to its value as a double click does.
    const auto centre = panel.gainKnob.getLocalBounds().getCentre().toFloat();
    panel.gainKnob.mouseDown (mouseEvent (panel.gainKnob, centre, centre,
                                          juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_FLOAT_EQ (value (2, "gain"), 0.0f);
    panel.qKnob.mouseDoubleClick (mouseEvent (panel.qKnob, centre, centre, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (value (2, "q"), 1.0f);
}

TEST_F (Panel, ChipsTileTheirAreaAndSelectUsedBandsOnly)
{
    struct Chip
    {
        int i, x, y;
    };
    for (const auto& c : {Chip{0, 20, 40}, Chip{5, 180, 40}, Chip{6, 20, 72}, Chip{11, 180, 72}})
        EXPECT_EQ (BandPanel::chipBounds (c.i), juce::Rectangle<int> (c.x, c.y, 26, 26)) << c.i;

    add ({Type::bell, Type::bell, Type::bell, Type::bell, Type::bell, Type::bell, Type::bell});
    processor.removeBand (1);
    processor.removeBand (5);
    editor.refresh(); // bands 0, 2, 3, 4 and 6 in use

    struct Click
    {
        float x, y;
        int selected; // afterwards
    };
    const Click clicks[]{
        {48.9f, 68.9f, 0},                      // chip 0's area reaches its lower right corner
        {81.0f, 53.0f, 2},  {49.0f, 53.0f, 2},  // chip 1, not in use
        {17.0f, 69.0f, 6},                      // chip 6's area starts at its upper left corner
        {33.0f, 68.9f, 0},  {200.0f, 53.0f, 0}, // chip 5, not in use
        {16.9f, 80.0f, 0},                      // outside every chip
        {33.0f, 101.0f, 0}, {120.0f, 20.0f, 0},
    };
    editor.selection.select (-1);
    for (const auto& c : clicks)
    {
        panel.mouseDown (mouseEvent (panel, {c.x, c.y}, {c.x, c.y}));
        EXPECT_EQ (editor.selection.band(), c.selected) << c.x << ", " << c.y;
    }

    // Selecting another band clears a solo, as the editor's selection does.
    processor.solo = 6;
    panel.mouseDown (mouseEvent (panel, {33.0f, 53.0f}, {33.0f, 53.0f}));
    EXPECT_EQ (editor.selection.band(), 0);
    EXPECT_EQ (processor.solo.load(), -1);
}

TEST_F (Panel, AddSelectsANewBellAtOneKilohertz)
{
    add ({Type::lowCut});
    editor.selection.select (0);
    processor.solo = 0;

    press (panel.addButton);
    EXPECT_EQ (editor.selection.band(), 1);
    EXPECT_EQ (panel.boundBand, 1);
    EXPECT_TRUE (editor.bands[1].used); // before the next tick
    EXPECT_EQ (processor.solo.load(), -1);
    const auto band = processor.settings()[1];
    EXPECT_EQ (band.type, Type::bell);
    EXPECT_NEAR (band.freq, 1000.0, 1e-3);
    EXPECT_DOUBLE_EQ (band.gain, 0.0);
    EXPECT_NEAR (band.q, 1.0, 1e-6);

    for (int i = 2; i < orveq::numBands; ++i)
        press (panel.addButton);
    EXPECT_EQ (editor.selection.band(), 11);

    editor.selection.select (4);
    log.events.clear();
    press (panel.addButton);
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (editor.selection.band(), 4);
}

TEST_F (Panel, RemoveDropsTheSelectedBandAndAnySolo)
{
    add ({Type::bell, Type::bell, Type::bell});
    editor.selection.select (2);
    processor.solo = 1;

    press (panel.removeButton);
    EXPECT_FALSE (processor.settings()[2].used);
    EXPECT_TRUE (processor.settings()[1].used);
    EXPECT_EQ (editor.selection.band(), -1);
    EXPECT_EQ (panel.boundBand, -1);
    EXPECT_EQ (processor.solo.load(), -1);
    EXPECT_FALSE (panel.removeButton.isVisible());

    // Hidden with nothing selected; its handler still does nothing then.
    log.events.clear();
    panel.removeButton.onClick();
    EXPECT_TRUE (log.events.empty());
}

TEST_F (Panel, SoloFollowsTheButtonAndTheSelection)
{
    add ({Type::bell, Type::bell});
    editor.selection.select (1);
    press (panel.soloButton);
    EXPECT_EQ (processor.solo.load(), 1);
    press (panel.soloButton);
    EXPECT_EQ (processor.solo.load(), -1);

    // Set from elsewhere (the display's menu), the button shows it at the next bind.
    processor.solo = 1;
    panel.bind();
    EXPECT_TRUE (panel.soloButton.getToggleState());

    editor.selection.select (0);
    EXPECT_EQ (processor.solo.load(), -1);
    EXPECT_FALSE (panel.soloButton.getToggleState());
}

TEST_F (Panel, EachEditIsOneHostGesture)
{
    add ({Type::bell});
    editor.selection.select (0);
    const auto index = [this] (int band, const char* suffix) { return param (band, suffix).getParameterIndex(); };
    const auto doubleClick = [] (juce::Slider& knob)
    {
        const auto at = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDoubleClick (mouseEvent (knob, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    };

    struct Edit
    {
        const char* name;
        std::function<void()> apply;
        std::vector<int> gestures;
    };
    const Edit edits[]{
        {"type a frequency", [&] { type (panel.freqKnob, "2k"); }, {index (0, "freq")}},
        {"drag the Q knob", [&] { drag (panel.qKnob, 40.0f); }, {index (0, "q")}},
        {"type a gain", [&] { type (panel.gainKnob, "5"); }, {index (0, "gain")}},
        {"double-click the gain knob", [&] { doubleClick (panel.gainKnob); }, {index (0, "gain")}},
        {"choose a placement",
         [&] { panel.placeBox.setSelectedId (2, juce::sendNotificationSync); },
         {index (0, "place")}},
        {"switch the band off", [&] { press (panel.onButton); }, {index (0, "on")}},
        {"solo", [&] { press (panel.soloButton); }, {}},
        {"switch dynamics on",
         [&]
         {
             panel.showDynamics (true);
             press (panel.dynButton);
         },
         {index (0, "dyn")}},
        {"type a threshold", [&] { type (panel.threshKnob, "-30"); }, {index (0, "thresh")}},
        {"drag the range knob", [&] { drag (panel.rangeKnob, -40.0f); }, {index (0, "range")}},
        {"type an attack", [&] { type (panel.attackKnob, "2.5"); }, {index (0, "attack")}},
        {"double-click the attack knob", [&] { doubleClick (panel.attackKnob); }, {index (0, "attack")}},
        {"type a release",
         [&]
         {
             type (panel.releaseKnob, "500 ms");
             panel.showDynamics (false);
         },
         {index (0, "release")}},
        {"add a band",
         [&] { press (panel.addButton); },
         {index (1, "type"), index (1, "freq"), index (1, "gain"), index (1, "q"), index (1, "slope"),
          index (1, "place"), index (1, "on"), index (1, "dyn"), index (1, "thresh"), index (1, "range"),
          index (1, "attack"), index (1, "release"), index (1, "key"), index (1, "used")}},
        {"remove it", [&] { press (panel.removeButton); }, {index (1, "used")}},
    };
    for (const auto& edit : edits)
    {
        log.events.clear();
        edit.apply();
        EXPECT_EQ (log.gestures(), edit.gestures) << edit.name;
    }
    EXPECT_FALSE (processor.settings()[0].on);
    const auto d = processor.dynamics()[0];
    EXPECT_TRUE (d.on);
    EXPECT_NEAR (d.thresh, -30.0, 1e-4);
    EXPECT_LT (d.range, -6.0);
    EXPECT_NEAR (d.attack, 10.0, 1e-4);
    EXPECT_NEAR (d.release, 500.0, 1e-3);
    EXPECT_EQ (processor.settings()[0].place, orveq::Place::mid);
    EXPECT_FLOAT_EQ (value (0, "gain"), 0.0f);
}

TEST_F (Panel, LayoutAtDefaultAndSmallSizes)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        R shape, place, freq, q, on, remove;
    };
    const Case cases[]{
        // the default window
        {1120, 138, R (304, 30, 132, 26), R (304, 90, 132, 26), R (454, 28, 100, 98), R (654, 28, 100, 98),
         R (772, 30, 120, 26), R (772, 90, 120, 26)},
        // the narrowest window: the button column shrinks
        {860, 138, R (304, 30, 132, 26), R (304, 90, 132, 26), R (454, 28, 100, 98), R (654, 28, 100, 98),
         R (772, 30, 72, 26), R (772, 90, 72, 26)},
        // too small for anything but the chips: nothing goes negative
        {300, 50, R (304, 30, 0, 6), R (304, 40, 0, 0), R (284, 28, 0, 10), R (284, 28, 0, 10), R (284, 30, 0, 6),
         R (284, 40, 0, 0)},
    };
    for (const auto& c : cases)
    {
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.shapeBox.getBounds(), c.shape) << c.w;
        EXPECT_EQ (panel.placeBox.getBounds(), c.place) << c.w;
        EXPECT_EQ (panel.freqKnob.getBounds(), c.freq) << c.w;
        EXPECT_EQ (panel.qKnob.getBounds(), c.q) << c.w;
        EXPECT_EQ (panel.onButton.getBounds(), c.on) << c.w;
        EXPECT_EQ (panel.removeButton.getBounds(), c.remove) << c.w;
        EXPECT_EQ (panel.addButton.getBounds(), R (216, 40, 30, 58)) << c.w;
    }
}

TEST_F (Panel, SnapshotWithNothingSelected)
{
    add ({Type::bell, Type::lowCut, Type::highShelf});
    processor.setBand (1, Field::on, 0.0f);
    editor.refresh();
    editor.setSize (1120, 700);
    ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 562, 1120, 138));

    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "band-panel-empty.png"));

    // Read above each chip's number.
    const auto chipPixel = [&] (int i)
    {
        const auto chip = BandPanel::chipBounds (i);
        return image.getPixelAt (chip.getX() + 13, chip.getY() + 4);
    };
    expectColour (chipPixel (0), colour::band (0), "chip 1, on");
    expectColour (chipPixel (1), colour::panel.overlaidWith (colour::band (1).withAlpha (0.25f)), "chip 2, off");
    expectColour (chipPixel (2), colour::band (2), "chip 3, on");
    expectColour (chipPixel (7), colour::panel, "chip 8, not in use");
    expectColour (image.getPixelAt (33, 37), colour::panel, "no ring without a selection");
    expectColour (image.getPixelAt (246, 60), colour::line, "divider");
}

TEST_F (Panel, SnapshotsWithABandSelected)
{
    add ({Type::bell, Type::bell, Type::lowShelf});
    editor.selection.select (2);
    // The hint column needs 1166 pixels with the default column widths: its divider lies at the
    // right edge of REMOVE plus 18.
    struct Case
    {
        int width;
        bool hints;
        const char* file;
    };
    for (const auto& c :
         {Case{1600, true, "band-panel-selected-1600.png"}, Case{1166, true, "band-panel-selected-1166.png"},
          Case{1165, false, "band-panel-selected-1165.png"}})
    {
        editor.setSize (c.width, 700);
        const auto image = snapshot();
        EXPECT_TRUE (snapshots::write (image, c.file));

        const auto chip = BandPanel::chipBounds (2);
        expectColour (image.getPixelAt (chip.getX() + 13, chip.getY() - 3), juce::Colours::white, "ring");
        expectColour (image.getPixelAt (chip.getX() + 13, chip.getY() + 4), colour::band (2), "chip 3");
        const int divider = panel.removeButton.getRight() + 18;
        expectColour (image.getPixelAt (divider, 110), c.hints ? colour::line : colour::panel, c.file);
    }
}

} // namespace

// A drag cut short, by the removal of its band or by the editor closing, still ends its gestures.
TEST_F (Panel, DragsCutShortEndTheirGestures)
{
    // Begun and ended gestures per parameter; none may end unopened or stay open.
    const auto expectBalanced = [this] (const char* what)
    {
        std::map<int, int> open;
        for (const auto& [index, kind] : log.events)
            if (kind != 'v')
            {
                EXPECT_GE (open[index] += kind == 'b' ? 1 : -1, 0)
                    << what << ": gesture on " << index << " ended unopened";
            }
        for (const auto& [index, count] : open)
            EXPECT_EQ (count, 0) << what << ": gesture on " << index << " left open";
        EXPECT_FALSE (open.empty()) << what << ": no gesture at all";
    };
    const auto startDrag = [] (juce::Slider& knob)
    {
        const auto from = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDown (mouseEvent (knob, from, from));
        knob.mouseDrag (mouseEvent (knob, from.translated (0.0f, -20.0f), from));
        return from.translated (0.0f, -20.0f);
    };

    add ({Type::bell});
    editor.selection.select (0);
    log.events.clear();
    const auto at = startDrag (panel.gainKnob);
    processor.removeBand (0); // as automation or another view would
    editor.refresh();
    panel.gainKnob.mouseUp (mouseEvent (panel.gainKnob, at, at));
    expectBalanced ("band removed under a dragged knob");

    add ({Type::bell});
    const std::pair<const char*, std::function<void (EQEditor&)>> drags[]{
        {"editor closed during a knob drag", [&] (EQEditor& e) { startDrag (e.panel.freqKnob); }},
        {"editor closed during a node drag",
         [] (EQEditor& e)
         {
             auto& g = e.graph;
             const auto node = g.mapping().nodePos (e.bands[0]);
             g.mouseDown (mouseEvent (g, node, node));
             g.mouseDrag (mouseEvent (g, node.translated (30.0f, -10.0f), node));
         }},
    };
    for (const auto& [what, drag] : drags)
    {
        auto other = std::make_unique<EQEditor> (processor);
        other->selection.select (0);
        log.events.clear();
        drag (*other);
        other.reset();
        expectBalanced (what);
    }
}
