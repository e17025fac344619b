#include "editor/MatchPanel.h"

#include "editor/EditorModel.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"
#include "plugin/Processor.h"

namespace
{
constexpr int rowH = 24;
// each side's caption line (with the time learned) and its buttons under it, below the editor's tabs
constexpr int referenceY = 52, currentY = 104;
constexpr int optionsX = 290;

juce::String secondsText (double seconds)
{
    return seconds > 0.0 ? juce::String (seconds, 1) + " s" : juce::String ("nothing learned");
}
} // namespace

MatchPanel::MatchPanel (EditorModel& shared) : model (shared)
{
    const std::pair<juce::Component*, const char*> controls[]{
        {&learnReference, "Learn the reference from the side-chain while the host plays it"},
        {&loadButton, "Learn the reference from an audio file (WAV, FLAC, AIFF), or load a target curve"},
        {&clearReference, "Clear the reference and the target curve"},
        {&learnCurrent, "Learn the current track from the plug-in's input while it plays"},
        {&clearCurrent, "Clear the current track's spectrum"},
        {&bandsBox, "How many bands the match may use"},
        {&replaceButton, "Let the match replace the bands in use, rather than use only the free ones"},
        {&smoothingBox, "How much the difference is smoothed before the fit"},
        {&amountKnob, "How much of the difference the bands follow. Double-click for 100 %."},
        {&maxGainKnob, "The largest gain a band may take. Double-click for 12 dB."},
        {&matchButton, "Fit the bands to the match curve, as one undoable step"}};
    for (auto [control, tip] : controls)
    {
        if (auto* tooltip = dynamic_cast<juce::SettableTooltipClient*> (control))
            tooltip->setTooltip (tip);
        addAndMakeVisible (*control);
    }

    learnReference.onClick = [this]
    { model.processor.matching.setLearning (Matching::Side::reference, learnReference.getToggleState()); };
    learnCurrent.onClick = [this]
    { model.processor.matching.setLearning (Matching::Side::current, learnCurrent.getToggleState()); };
    clearReference.onClick = [this] { model.processor.matching.clear (Matching::Side::reference); };
    clearCurrent.onClick = [this] { model.processor.matching.clear (Matching::Side::current); };
    loadButton.onClick = [this]
    {
        if (onLoadReference)
            onLoadReference();
    };

    bandsBox.addItem ("Every free band", 1);
    for (int n = 1; n <= orveq::numBands; ++n)
        bandsBox.addItem (juce::String (n) + (n == 1 ? " band" : " bands"), n + 1);
    bandsBox.onChange = [this] { model.processor.matching.options.bands = bandsBox.getSelectedId() - 1; };
    replaceButton.onClick = [this] { model.processor.matching.options.replace = replaceButton.getToggleState(); };

    const char* smoothingNames[]{"1/12 oct", "1/6 oct", "1/3 oct", "1/2 oct", "1 oct"};
    for (int i = 0; i < (int) std::size (smoothings); ++i)
        smoothingBox.addItem (smoothingNames[i], i + 1);
    smoothingBox.onChange = [this]
    {
        if (const int i = smoothingBox.getSelectedId() - 1; i >= 0)
            model.processor.matching.options.smoothing = smoothings[i];
    };

    for (auto* knob : {&amountKnob, &maxGainKnob})
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 20);
        knob->setMouseDragSensitivity (300);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }
    amountKnob.setRange (0.0, 200.0, 1.0);
    amountKnob.setDoubleClickReturnValue (true, 100.0);
    amountKnob.textFromValueFunction = [] (double pct) { return juce::String (juce::roundToInt (pct)) + " %"; };
    amountKnob.valueFromTextFunction = [] (const juce::String& t)
    { return t.retainCharacters ("0123456789.").getDoubleValue(); };
    amountKnob.onValueChange = [this] { model.processor.matching.options.amount = amountKnob.getValue(); };
    maxGainKnob.setRange (1.0, 24.0, 0.5);
    maxGainKnob.setDoubleClickReturnValue (true, 12.0);
    maxGainKnob.textFromValueFunction = [] (double db)
    {
        return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (db, db == std::round (db) ? 0 : 1) +
               " dB";
    };
    maxGainKnob.valueFromTextFunction = amountKnob.valueFromTextFunction;
    maxGainKnob.onValueChange = [this] { model.processor.matching.options.maxGain = maxGainKnob.getValue(); };

    matchButton.setColour (juce::TextButton::buttonColourId, eqtheme::colour::accent);
    matchButton.onClick = [this]
    {
        model.processor.matching.match();
        follow();
    };
    follow();
}

MatchPanel::Shown MatchPanel::texts() const
{
    const auto& matching = model.processor.matching;
    const auto& session = matching.session;
    const auto& o = matching.options;
    return {session.hasCurve() ? juce::String (juce::CharPointer_UTF8 ("Curve \xc2\xb7 ")) + matching.curveName()
                               : secondsText (session.seconds (Matching::Side::reference)),
            secondsText (session.seconds (Matching::Side::current)),
            freqText (o.low) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")) + freqText (o.high)};
}

void MatchPanel::follow()
{
    auto& matching = model.processor.matching;
    const auto& o = matching.options;
    learnReference.setToggleState (matching.learning (Matching::Side::reference), juce::dontSendNotification);
    learnCurrent.setToggleState (matching.learning (Matching::Side::current), juce::dontSendNotification);
    bandsBox.setSelectedId (o.bands + 1, juce::dontSendNotification);
    replaceButton.setToggleState (o.replace, juce::dontSendNotification);
    for (int i = 0; i < (int) std::size (smoothings); ++i)
        if (std::abs (smoothings[i] - o.smoothing) < 1e-9)
            smoothingBox.setSelectedId (i + 1, juce::dontSendNotification);
    amountKnob.setValue (o.amount, juce::dontSendNotification);
    maxGainKnob.setValue (o.maxGain, juce::dontSendNotification);
    const bool fitting = matching.fitting();
    matchButton.setEnabled (! fitting);
    matchButton.setButtonText (fitting ? juce::String (juce::CharPointer_UTF8 ("Matching\xe2\x80\xa6")) : "Match");
    if (const auto now = texts(); now != shown)
    {
        shown = now;
        repaint();
    }
}

void MatchPanel::resized()
{
    const int W = getWidth();
    // the two sides at the left, the options beside them, Match at the right
    learnReference.setBounds (20, referenceY, 70, rowH);
    loadButton.setBounds (96, referenceY, 134, rowH);
    clearReference.setBounds (236, referenceY, rowH + 4, rowH);
    learnCurrent.setBounds (20, currentY, 70, rowH);
    clearCurrent.setBounds (236, currentY, rowH + 4, rowH);

    bandsBox.setBounds (optionsX, 32, 136, rowH + 2);
    smoothingBox.setBounds (optionsX + 146, 32, 92, rowH + 2);
    replaceButton.setBounds (optionsX - 4, 92, 210, rowH + 2);
    const int k = optionsX + 256;
    amountKnob.setBounds (k, 30, 72, 96);
    maxGainKnob.setBounds (k + 80, 30, 72, 96);
    matchButton.setBounds (W - 20 - 110, 32, 110, 40);
}

void MatchPanel::paint (juce::Graphics& g)
{
    using namespace eqtheme;
    const auto left = juce::Justification::centredLeft;
    const int W = getWidth();
    const int H = getHeight();
    g.fillAll (colour::panel);
    g.setColour (colour::line);
    g.drawHorizontalLine (0, 0.0f, (float) W);

    // a side's caption, and what it has learned after it
    const auto side = [&] (const char* name, juce::Colour c, const juce::String& learned, int y)
    {
        g.setFont (caption (10.5f));
        g.setColour (c);
        g.drawText (name, 20, y - 18, 90, 14, left, true);
        g.setFont (numbers (12.0f, false));
        g.setColour (colour::dim);
        g.drawText (learned, 110, y - 18, optionsX - 126, 14, left, true);
    };
    side ("REFERENCE", colour::reference, shown.reference, referenceY);
    side ("CURRENT", colour::current, shown.current, currentY);

    g.setFont (caption (10.5f));
    g.setColour (colour::faint);
    g.drawText ("BANDS", bandsBox.getX(), 14, 100, 14, left, true);
    g.drawText ("SMOOTHING", smoothingBox.getX(), 14, 100, 14, left, true);
    g.drawText ("OPTIONS", bandsBox.getX(), 74, 100, 14, left, true);
    for (auto [knob, name] : {std::pair{&amountKnob, "AMOUNT"}, std::pair{&maxGainKnob, "MAX GAIN"}})
        g.drawText (name, knob->getX(), 14, knob->getWidth(), 14, juce::Justification::centred, true);
    g.drawText ("RANGE", matchButton.getX(), 84, matchButton.getWidth(), 14, juce::Justification::centred, true);
    g.setFont (numbers (12.5f, false));
    g.setColour (colour::dim);
    g.drawText (shown.range, matchButton.getX() - 20, 100, matchButton.getWidth() + 20, 18,
                juce::Justification::centred, true);

    g.setColour (colour::line);
    g.drawVerticalLine (optionsX - 16, 14.0f, (float) (H - 14));
}
