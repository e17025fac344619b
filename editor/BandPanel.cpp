#include "editor/BandPanel.h"

#include "dsp/Band.h"
#include "editor/EditorModel.h"
#include "plugin/Processor.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <utility>

namespace
{
using orveq::Type;

// Typed text without the characters outside `allowed`, read as a number; no digit reads as 0,
// which the knob's range then limits.
double typedNumber (const juce::String& text, const char* allowed)
{
    return text.retainCharacters (allowed).getDoubleValue();
}
} // namespace

BandPanel::BandPanel (EditorModel& shared) : model (shared)
{
    for (int t = 0; t < orveq::numTypes; ++t)
        shapeBox.addItem (orveq::typeName (static_cast<Type> (t)), t + 1);
    for (size_t s = 0; s < orveq::slopes.size(); ++s)
        slopeBox.addItem (juce::String (orveq::slopes[s]) + " dB/oct", static_cast<int> (s) + 1);
    for (int p = 0; p < orveq::numPlaces; ++p)
        placeBox.addItem (orveq::placeName (static_cast<orveq::Place> (p)), p + 1);
    keyBox.addItem ("INPUT", 1);
    keyBox.addItem ("SIDE-CHAIN", 2);
    keyBox.getProperties().set (eqtheme::compactBox, true);

    const std::pair<juce::ComboBox*, const char*> boxes[]{
        {&shapeBox, "Filter shape"},
        {&slopeBox, "Steepness of the cut filter"},
        {&placeBox, "Which part of the stereo image this band works on"},
        {&keyBox, "Key: what a dynamic band listens to, the input or the side-chain"}};
    for (auto [box, tip] : boxes)
    {
        box->setTooltip (tip);
        addAndMakeVisible (*box);
    }

    const std::pair<juce::Slider*, const char*> knobs[]{
        {&freqKnob, "Frequency. Drag, or double-click the value to type it. Shift drag: fine."},
        {&gainKnob, "Gain. Double-click the knob for 0 dB."},
        {&qKnob, "Q: higher is narrower. Also: mouse wheel over the node."},
        {&threshKnob, "Threshold: the level of the band's range above which it acts"},
        {&rangeKnob, "Range: how far the gain moves when loud. Negative cuts, positive lifts."},
        {&attackKnob, "Attack: how fast the band follows a rise in level"},
        {&releaseKnob, "Release: how fast the band lets go when the level falls"}};
    for (auto [knob, tip] : knobs)
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false,
                               knob == &freqKnob || knob == &gainKnob || knob == &qKnob ? 90 : 60, 20);
        knob->setVelocityBasedMode (false);
        knob->setMouseDragSensitivity (300);
        knob->setTooltip (tip);
        addAndMakeVisible (*knob);
    }
    formatKnobs();

    const std::pair<juce::Slider*, Field> knobFields[]{
        {&freqKnob, Field::freq},      {&gainKnob, Field::gain},   {&qKnob, Field::q},
        {&threshKnob, Field::thresh},  {&rangeKnob, Field::range}, {&attackKnob, Field::attack},
        {&releaseKnob, Field::release}};
    for (auto [knob, field] : knobFields)
    {
        knob->onDragStart = [this, field = field]
        {
            if (boundBand >= 0)
                openGesture = &model.processor.params.band (boundBand, field);
        };
        knob->onDragEnd = [this] { openGesture = nullptr; };
    }

    const std::pair<juce::Button*, const char*> buttons[]{
        {&onButton, "Switch the band on or off (Alt-click a node)"},
        {&soloButton, "Listen to only the frequencies this band works on"},
        {&removeButton, "Remove the band (or double-click its node)"},
        {&addButton, "Add a band at 1 kHz"},
        {&dynButton, "Dynamic: the band's gain follows the level of its own range"},
        {&eqTab, "Frequency, gain and Q"},
        {&dynamicsTab, "Dynamics: threshold, range, attack and release"}};
    for (auto [button, tip] : buttons)
    {
        addAndMakeVisible (*button);
        button->setTooltip (tip);
    }

    for (auto* tab : {&eqTab, &dynamicsTab})
    {
        tab->setClickingTogglesState (true);
        tab->setRadioGroupId (1);
    }
    eqTab.setToggleState (true, juce::dontSendNotification);
    eqTab.onClick = [this] { showDynamics (false); };
    dynamicsTab.onClick = [this] { showDynamics (true); };

    soloButton.onClick = [this]
    { model.processor.setSolo (soloButton.getToggleState() ? model.selection.band() : -1); };
    removeButton.onClick = [this]
    {
        if (model.selection.band() < 0)
            return;
        model.processor.removeBand (model.selection.band());
        // Deselecting also clears a solo on any band.
        model.selection.select (-1);
    };
    addButton.onClick = [this]
    {
        const int slot = model.processor.addBand (Type::bell, 1000.0, 0.0, 1.0);
        if (slot < 0)
            return;
        model.bands = model.processor.settings();
        model.selection.select (slot);
    };

    bind();
}

BandPanel::~BandPanel()
{
    endOpenGesture();
}

void BandPanel::endOpenGesture()
{
    if (auto* param = std::exchange (openGesture, nullptr))
        param->endChangeGesture();
}

juce::Rectangle<int> BandPanel::chipBounds (int i)
{
    return {20 + 32 * (i % 6), 40 + 32 * (i / 6), 26, 26};
}

void BandPanel::formatKnobs()
{
    freqKnob.textFromValueFunction = freqText;
    freqKnob.valueFromTextFunction = [] (const juce::String& text)
    {
        const double hz = typedNumber (text, "0123456789.");
        return text.containsIgnoreCase ("k") ? hz * 1000.0 : hz;
    };
    gainKnob.textFromValueFunction = gainText;
    gainKnob.valueFromTextFunction = [] (const juce::String& text) { return typedNumber (text, "0123456789.-"); };
    qKnob.textFromValueFunction = [] (double q) { return juce::String (q, 2); };
    qKnob.valueFromTextFunction = [] (const juce::String& text) { return typedNumber (text, "0123456789."); };
    for (auto* knob : {&threshKnob, &rangeKnob})
    {
        knob->textFromValueFunction = gainText;
        knob->valueFromTextFunction = gainKnob.valueFromTextFunction;
    }
    for (auto* knob : {&attackKnob, &releaseKnob})
    {
        knob->textFromValueFunction = timeText;
        knob->valueFromTextFunction = qKnob.valueFromTextFunction;
    }

    const orveq::Dynamics defaults;
    freqKnob.setDoubleClickReturnValue (true, 1000.0);
    gainKnob.setDoubleClickReturnValue (true, 0.0);
    qKnob.setDoubleClickReturnValue (true, 1.0);
    threshKnob.setDoubleClickReturnValue (true, defaults.thresh);
    rangeKnob.setDoubleClickReturnValue (true, defaults.range);
    attackKnob.setDoubleClickReturnValue (true, defaults.attack);
    releaseKnob.setDoubleClickReturnValue (true, defaults.release);
    for (auto* knob : {&freqKnob, &gainKnob, &qKnob, &threshKnob, &rangeKnob, &attackKnob, &releaseKnob})
        knob->updateText();
}

std::array<juce::Component*, 6> BandPanel::dynamicsControls()
{
    return {&dynButton, &keyBox, &threshKnob, &rangeKnob, &attackKnob, &releaseKnob};
}

bool BandPanel::missesKey() const
{
    const int b = model.selection.band();
    return b >= 0 && dynamicsShown && model.dynamics[(size_t) b].key == orveq::Key::sideChain &&
           ! model.processor.keySignal.load (std::memory_order_relaxed);
}

void BandPanel::followKeySignal()
{
    if (missesKey() != keyMissedWhenPainted)
        repaint();
}

void BandPanel::showDynamics (bool dynamics)
{
    dynamicsShown = dynamics;
    (dynamics ? dynamicsTab : eqTab).setToggleState (true, juce::dontSendNotification);
    bind();
}

void BandPanel::bind()
{
    const int b = model.selection.band();
    for (juce::Component* c : std::initializer_list<juce::Component*>{&shapeBox, &slopeBox, &placeBox, &onButton,
                                                                      &soloButton, &removeButton, &eqTab, &dynamicsTab})
        c->setVisible (b >= 0);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&freqKnob, &gainKnob, &qKnob})
        c->setVisible (b >= 0 && ! dynamicsShown);
    for (juce::Component* c : dynamicsControls())
        c->setVisible (b >= 0 && dynamicsShown);

    if (b != boundBand)
    {
        endOpenGesture();
        freqAttachment.reset();
        gainAttachment.reset();
        qAttachment.reset();
        typeAttachment.reset();
        slopeAttachment.reset();
        placeAttachment.reset();
        onAttachment.reset();
        dynAttachment.reset();
        keyAttachment.reset();
        threshAttachment.reset();
        rangeAttachment.reset();
        attackAttachment.reset();
        releaseAttachment.reset();
        boundBand = b;

        if (b >= 0)
        {
            const auto param = [this, b] (Field field) -> juce::RangedAudioParameter&
            { return model.processor.params.band (b, field); };
            freqAttachment = std::make_unique<juce::SliderParameterAttachment> (param (Field::freq), freqKnob);
            gainAttachment = std::make_unique<juce::SliderParameterAttachment> (param (Field::gain), gainKnob);
            qAttachment = std::make_unique<juce::SliderParameterAttachment> (param (Field::q), qKnob);
            typeAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (param (Field::type), shapeBox);
            slopeAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (param (Field::slope), slopeBox);
            placeAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (param (Field::place), placeBox);
            onAttachment = std::make_unique<juce::ButtonParameterAttachment> (param (Field::on), onButton);
            dynAttachment = std::make_unique<juce::ButtonParameterAttachment> (param (Field::dyn), dynButton);
            keyAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (param (Field::key), keyBox);
            threshAttachment = std::make_unique<juce::SliderParameterAttachment> (param (Field::thresh), threshKnob);
            rangeAttachment = std::make_unique<juce::SliderParameterAttachment> (param (Field::range), rangeKnob);
            attackAttachment = std::make_unique<juce::SliderParameterAttachment> (param (Field::attack), attackKnob);
            releaseAttachment = std::make_unique<juce::SliderParameterAttachment> (param (Field::release), releaseKnob);
            formatKnobs();

            const auto c = eqtheme::colour::band (b);
            for (auto* knob : {&freqKnob, &gainKnob, &qKnob, &threshKnob, &rangeKnob, &attackKnob, &releaseKnob})
                knob->setColour (juce::Slider::rotarySliderFillColourId, c);
            for (auto* button : {&onButton, &soloButton, &dynButton})
                button->setColour (juce::ToggleButton::tickColourId, c);
        }
    }

    if (b >= 0)
    {
        const Type t = model.processor.settings()[(size_t) b].type;
        gainKnob.setEnabled (orveq::hasGain (t));
        // shapes without a gain keep their dynamics, unheard
        for (juce::Component* c : dynamicsControls())
            c->setEnabled (orveq::hasGain (t));
        slopeBox.setEnabled (orveq::isCut (t));
        soloButton.setToggleState (model.processor.solo.load() == b, juce::dontSendNotification);
    }
    repaint();
}

void BandPanel::mouseDown (const juce::MouseEvent& e)
{
    // Each chip's hit area is grown by 3 pixels, so the areas tile without gaps.
    for (int i = 0; i < orveq::numBands; ++i)
        if (chipBounds (i).expanded (3).toFloat().contains (e.position))
        {
            if (model.bands[(size_t) i].used)
                e.mods.isShiftDown() ? model.selection.toggle (i) : model.selection.select (i);
            return;
        }
}

void BandPanel::resized()
{
    addButton.setBounds (216, 40, 30, 58);

    // Columns from the left; each takes what it asks for, or what is left.
    int left = 16;
    int rem = std::max (getWidth() - 32, 0);
    const auto take = [&] (int want)
    {
        const auto span = juce::Range<int>::withStartAndLength (left, std::min (want, rem));
        left = span.getEnd();
        rem -= span.getLength();
        return span;
    };

    const int l = std::max (getHeight() - 40, 0);
    const int r1 = std::min (l, 30);
    const int r2 = std::min (l - r1, 30);
    const int r3 = std::min (std::max (l - r1 - r2, 4), 30);
    const int rowY[]{30, 30 + r1, 30 + r1 + r2};
    const int rowH[]{r1, r2, r3};
    const auto inRow = [&] (juce::Component& c, int row, int x, int w)
    { c.setBounds (x, rowY[row], w, std::max (rowH[row] - 4, 0)); };

    take (230); // the chips, painted
    const auto selector = take (190);
    const int boxX = selector.getStart() + 58; // labels to the left
    const int boxW = std::max (selector.getLength(), 58) - 58;
    inRow (shapeBox, 0, boxX, boxW);
    inRow (slopeBox, 1, boxX, boxW);
    inRow (placeBox, 2, boxX, boxW);

    take (18);
    const int knobsLeft = left;
    for (auto* knob : {&freqKnob, &gainKnob, &qKnob})
    {
        const auto span = take (100);
        knob->setBounds (span.getStart(), 28, span.getLength(), l);
    }
    // the dynamics share the knobs' place: the switch over the key, then four narrower knobs
    const int switchW = std::min (84, left - knobsLeft);
    dynButton.setBounds (knobsLeft, 30, switchW, std::min (l / 3, 26));
    keyBox.setBounds (knobsLeft, dynButton.getBottom() + 2, switchW - 4, std::min (l / 3, 22));
    const int dynW = (left - knobsLeft - switchW) / 4;
    int x = knobsLeft + switchW;
    for (auto* knob : {&threshKnob, &rangeKnob, &attackKnob, &releaseKnob})
    {
        knob->setBounds (x, 28, dynW, l);
        x += dynW;
    }

    take (18);
    const auto column = take (120);
    inRow (onButton, 0, column.getStart(), column.getLength());
    inRow (soloButton, 1, column.getStart(), column.getLength());
    inRow (removeButton, 2, column.getStart(), column.getLength());

    // the tabs above the buttons, at the right of the band's title row
    const int right = column.getEnd();
    dynamicsTab.setBounds (right - 54, 6, 54, 18);
    eqTab.setBounds (right - 54 - 28, 6, 26, 18);
}

void BandPanel::paint (juce::Graphics& g)
{
    using namespace eqtheme;
    const auto left = juce::Justification::centredLeft;
    const int W = getWidth();
    const int H = getHeight();

    g.fillAll (colour::panel);
    g.setColour (colour::line);
    g.drawHorizontalLine (0, 0.0f, static_cast<float> (W));

    // the editor's BANDS and MATCH tabs sit where a caption would
    const int selected = model.selection.band();
    g.setFont (numbers (11.5f, true));
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto& band = model.bands[(size_t) i];
        const auto chip = chipBounds (i);
        const auto area = chip.toFloat();
        if (band.used)
        {
            g.setColour (colour::band (i).withAlpha (band.on ? 1.0f : 0.25f));
            g.fillEllipse (area);
            if (model.selection.contains (i))
            {
                g.setColour (juce::Colours::white);
                g.drawEllipse (area.getX() - 2.5f, area.getY() - 2.5f, 31.0f, 31.0f, 1.5f);
            }
            g.setColour (band.on ? juce::Colour (0xff0d1014) : colour::ink);
        }
        else
        {
            g.setColour (colour::line);
            g.drawEllipse (area.getX() + 0.5f, area.getY() + 0.5f, 25.0f, 25.0f, 1.0f);
            g.setColour (colour::faint.withAlpha (0.6f));
        }
        g.drawText (juce::String (i + 1), chip, juce::Justification::centred, false);
    }

    g.setColour (colour::line);
    g.drawVerticalLine (246, 14.0f, static_cast<float> (H - 14));

    if (selected < 0)
    {
        g.setColour (colour::dim);
        g.setFont (text (14.0f, true));
        g.drawText ("Select a band, or double-click the display to add one.", 260, 22, W - 280, 22, left, true);
        g.setColour (colour::faint);
        g.setFont (text (13.0f, false));
        g.drawFittedText (
            "Drag a node to move it  /  Shift-drag: fine  /  Mouse wheel: Q  /  Drag the side handles: "
            "width  /  Alt-click: on/off  /  Right-click: shape, slope, stereo, solo  /  Double-click a "
            "node: remove  /  Delete key: remove selected  /  Shift+click or drag on empty space: select several  /  "
            "Ctrl+A: select all  /  Ctrl+C, Ctrl+V: copy, paste bands",
            260, 50, W - 280, 48, juce::Justification::topLeft, 3);
        return;
    }

    const auto& band = model.bands[(size_t) selected];
    g.setColour (colour::band (selected));
    g.setFont (caption (10.5f));
    const auto title =
        "BAND " + juce::String (selected + 1) + "  /  " + juce::String (orveq::typeName (band.type)).toUpperCase();
    g.drawText (title, 260, 14, 300, 16, left, true);
    if (const int n = model.selection.count(); n > 1)
    {
        // the panel edits the first; the count says that the display's gestures move them all
        const int x = 260 + 16 + juce::roundToInt (caption (10.5f).getStringWidthFloat (title));
        g.setColour (colour::dim);
        g.setFont (text (12.5f, false));
        g.drawText (juce::String (n) + " bands selected", x, 13, 160, 18, left, true);
    }

    g.setColour (colour::faint);
    const int y = shapeBox.getY();
    const int h = shapeBox.getHeight();
    g.drawText ("SHAPE", 260, y, 56, h, left, true);
    g.drawText ("SLOPE", 260, y + 30, 56, h, left, true);
    g.drawText ("STEREO", 260, y + 60, 56, h, left, true);
    const std::pair<const juce::Slider*, const char*> knobs[]{
        {&freqKnob, "FREQ"},      {&gainKnob, "GAIN"},   {&qKnob, "Q"},
        {&threshKnob, "THRESH"},  {&rangeKnob, "RANGE"}, {&attackKnob, "ATTACK"},
        {&releaseKnob, "RELEASE"}};
    for (auto [knob, name] : knobs)
        if (knob->isVisible())
            g.drawText (name, knob->getX(), knob->getY() - 16, knob->getWidth(), 14, juce::Justification::centred,
                        true);
    keyMissedWhenPainted = missesKey();
    if (keyMissedWhenPainted)
    {
        g.setColour (colour::dim);
        g.setFont (caption (9.5f));
        g.drawFittedText ("No side-chain signal", keyBox.getX(), keyBox.getBottom() + 2, keyBox.getWidth(), 24,
                          juce::Justification::centredTop, 2);
    }

    const int R = removeButton.getRight();
    if (W - (R + 34) > 239)
    {
        const int x = R + 34;
        const int w = W - R - 54;
        g.setColour (colour::line);
        g.drawVerticalLine (R + 18, 14.0f, static_cast<float> (H - 14));
        g.setColour (colour::faint);
        g.setFont (caption (10.0f));
        g.drawText ("MOUSE", x, 14, w, 16, left, true);
        g.setColour (colour::dim);
        g.setFont (text (12.5f, false));
        const std::pair<int, const char*> hints[]{{36, "Shift-drag: fine adjustment"},
                                                  {57, "Wheel over a node: Q"},
                                                  {78, "Alt-click a node: on / off"},
                                                  {99, "Double-click a node: remove"}};
        for (auto [top, hint] : hints)
            g.drawText (hint, x, top, w, 18, left, true);
    }
}
