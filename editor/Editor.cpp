#include "editor/Editor.h"

#include "EQAssets.h"
#include "dsp/Presets.h"
#include "editor/ValueTexts.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int headerHeight = 56;

// A hooked arrow, pointing back (undo) or, mirrored, forward (redo), in a 24 px square.
std::unique_ptr<juce::Drawable> arrowIcon (bool forward, juce::Colour colour)
{
    juce::Path arc, icon;
    arc.addCentredArc (12.0f, 13.0f, 6.0f, 5.0f, 0.0f, juce::MathConstants<float>::pi * 0.6f,
                       -juce::MathConstants<float>::pi * 0.5f, true);
    juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (icon, arc);
    icon.addTriangle (3.0f, 11.5f, 9.0f, 11.5f, 6.0f, 16.0f);
    if (forward)
        icon.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, 12.0f, 12.0f));
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (icon);
    drawable->setFill (colour);
    return drawable;
}
} // namespace

EQEditor::EQEditor (EQProcessor& p)
    : juce::AudioProcessorEditor (p), EditorModel (p), graph (*this), panel (*this), matchPanel (*this)
{
    // A band not in use selects nothing; a selection ends a solo on any other band.
    selection.selectable = [this] (int band) { return processor.settings()[(size_t) band].used; };
    selection.onSelect = [this] (int band)
    {
        processor.endSoloUnless (band);
        panel.bind();
        graph.repaint();
    };
    selection.onTouch = [this] { panel.bind(); };
    onImport = [this] (const juce::File& file) { importApo (file); };
    onPresetFile = [this] (const juce::File& file) { loadPresetFile (file); };
    onReference = [this] (const juce::File& file) { loadReference (file); };
    setLookAndFeel (&lookAndFeel);
    logo = juce::Drawable::createFromImageData (EQAssets::orvlogo_svg, EQAssets::orvlogo_svgSize);
    bands = processor.settings();
    dynamics = processor.dynamics();

    const std::pair<juce::TextButton*, const char*> buttons[]{
        {&prevButton, "Previous preset"},
        {&nextButton, "Next preset"},
        {&presetButton, "Presets"},
        {&analyzerButton, "Spectrum analyzer: what to show, resolution and speed"}};
    for (auto [button, tip] : buttons)
    {
        addAndMakeVisible (*button);
        button->setTooltip (tip);
    }
    prevButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
    presetButton.onClick = [this] { showPresets(); };
    analyzerButton.onClick = [this] { showAnalyzerMenu(); };
    bandsTab.setTooltip ("The bands");
    matchTab.setTooltip ("Match: fit the bands to a reference track or a target curve");
    for (auto* tab : {&bandsTab, &matchTab})
    {
        tab->setClickingTogglesState (true);
        tab->setRadioGroupId (1);
    }
    bandsTab.setToggleState (true, juce::dontSendNotification);
    bandsTab.onClick = [this] { showMatch (false); };
    matchTab.onClick = [this] { showMatch (true); };
    matchPanel.onLoadReference = [this] { chooseReference(); };
    processor.matching.onFitted = [safe = juce::Component::SafePointer<EQEditor> (this)] (const juce::String& message)
    {
        if (safe != nullptr)
            safe->tellMatch (message);
    };

    for (int i = 0; i < numRanges; ++i)
        rangeBox.addItem (juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) +
                              juce::String (static_cast<int> (ranges[i])) + " dB",
                          i + 1);
    rangeBox.setSelectedId (processor.range + 1, juce::dontSendNotification);
    rangeBox.onChange = [this]
    {
        processor.range = rangeBox.getSelectedId() - 1;
        graph.repaint();
    };
    rangeBox.setTooltip ("Display range of the EQ curve");
    addAndMakeVisible (rangeBox);

    const std::pair<juce::DrawableButton*, const char*> history[]{{&undoButton, "Undo (Ctrl+Z)"},
                                                                  {&redoButton, "Redo (Ctrl+Shift+Z or Ctrl+Y)"}};
    for (auto [button, tip] : history)
    {
        const bool redo = button == &redoButton;
        const auto normal = arrowIcon (redo, eqtheme::colour::dim), over = arrowIcon (redo, eqtheme::colour::ink),
                   off = arrowIcon (redo, eqtheme::colour::line);
        button->setImages (normal.get(), over.get(), over.get(), off.get());
        button->setTooltip (tip);
        addAndMakeVisible (*button);
    }
    undoButton.onClick = [this]
    {
        processor.history.undo();
        showHistory();
    };
    redoButton.onClick = [this]
    {
        processor.history.redo();
        showHistory();
    };
    showHistory();
    abButton.setTooltip ("Two settings to compare: which one is in use, switching, copying");
    abButton.onClick = [this] { showSettingsMenu(); };
    addAndMakeVisible (abButton);

    phaseButton.setTooltip ("Phase: Classic; Matched, the analog curves up to 20 kHz; or Linear, with latency");
    phaseButton.onClick = [this] { showPhaseMenu(); };
    addAndMakeVisible (phaseButton);
    for (int q = 0; q < 3; ++q)
        qualityBox.addItem (qualityName (static_cast<orveq::Quality> (q)).toUpperCase(), q + 1);
    qualityBox.setTooltip ("Linear quality: a longer kernel reaches lower frequencies, with more latency");
    addChildComponent (qualityBox);
    qualityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processor.apvts, "quality", qualityBox);

    outputKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    outputKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    outputKnob.setColour (juce::Slider::rotarySliderFillColourId, eqtheme::colour::accent);
    outputKnob.setDoubleClickReturnValue (true, 0.0);
    outputKnob.setTooltip ("Output gain. Double-click for 0 dB.");
    outputKnob.setMouseDragSensitivity (300);
    addAndMakeVisible (outputKnob);
    outputAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, "output", outputKnob);

    scaleKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    scaleKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    scaleKnob.setColour (juce::Slider::rotarySliderFillColourId, eqtheme::colour::accent);
    scaleKnob.setDoubleClickReturnValue (true, 100.0);
    scaleKnob.setTooltip (
        "Gain scale: every band's gain as heard, -100 % inverts, 0 % flattens. Double-click for 100 %.");
    scaleKnob.setMouseDragSensitivity (300);
    addAndMakeVisible (scaleKnob);
    scaleAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, "scale", scaleKnob);
    autoButton.setClickingTogglesState (true);
    autoButton.setTooltip ("Auto gain: keeps the loudness of pink noise through the EQ as it was");
    addAndMakeVisible (autoButton);
    autoAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts,
                                                                                             "autogain", autoButton);

    bypassButton.setColour (juce::ToggleButton::tickColourId, eqtheme::colour::accent);
    bypassButton.setTooltip ("Bypass the whole EQ");
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts,
                                                                                               "bypass", bypassButton);

    addAndMakeVisible (graph);
    addAndMakeVisible (panel);
    addChildComponent (matchPanel);
    addAndMakeVisible (bandsTab);
    addAndMakeVisible (matchTab);
    addChildComponent (importNote);
    addChildComponent (presetDialog);
    setWantsKeyboardFocus (true);

    // Setting the limits resizes (and so overwrites uiW and uiH) before the saved size is applied.
    const int savedW = processor.uiW;
    const int savedH = processor.uiH;
    setResizable (true, true);
    setResizeLimits (860, 540, 2400, 1600);
    setSize (savedW, savedH);

    scratch.assign (8192, 0.0f);
    processor.analyzerOn = processor.analyzer > 0;
    addMouseListener (this, true);
    refresh();
}

EQEditor::~EQEditor()
{
    processor.matching.onFitted = nullptr;
    processor.analyzerOn = false;
    processor.setSolo (-1);
    stopTimer();
    setLookAndFeel (nullptr);
}

void EQEditor::mouseEnter (const juce::MouseEvent& e)
{
    pointer = e.getScreenPosition();
}

void EQEditor::mouseMove (const juce::MouseEvent& e)
{
    if (e.getScreenPosition() == pointer)
        return;
    pointer = e.getScreenPosition();
    pointerMoved = juce::Time::getMillisecondCounter();
    if (! tooltips)
        tooltips.emplace (this, 600);
}

void EQEditor::timerCallback()
{
    refresh();
}

void EQEditor::watch()
{
    if (! isTimerRunning() && juce::Time::getMillisecondCounter() - lastTick >= watchInterval)
        refresh();
}

void EQEditor::drain (AnalyzerFifo& fifo, Analyzer& analyzer)
{
    while (const int n = fifo.read (scratch.data(), static_cast<int> (scratch.size())))
        analyzer.feed (scratch.data(), n);
}

juce::RectangleList<int> EQEditor::refresh()
{
    const int mode = processor.analyzer;
    processor.analyzerOn = mode > 0;

    const double rate = processor.preparedSampleRate();
    const int order = 11 + std::clamp (processor.resolution, 0, 3);
    for (auto* analyzer : {&preAnalyzer, &postAnalyzer, &keyAnalyzer})
        analyzer->configure (order, rate);
    drain (processor.preFifo, preAnalyzer);
    drain (processor.postFifo, postAnalyzer);
    drain (processor.keyFifo, keyAnalyzer);

    if (mode >= 1)
    {
        const int points = analyzerPoints (graph.plotArea().getWidth());
        const float release = analyzerRelease (processor.speed);
        postAnalyzer.update (points, release);
        if (mode == 2)
            preAnalyzer.update (points, release);
        if (processor.keyTraceOn.load())
            keyAnalyzer.update (points, release);
    }

    const auto snapshot = processor.settings();
    const auto dynamicsNow = processor.dynamics();
    Offsets offsetsNow{};
    for (size_t i = 0; i < offsetsNow.size(); ++i)
        offsetsNow[i] = std::round (processor.liveOffsets[i].load (std::memory_order_relaxed) * 100.0) / 100.0;
    const Realisation realisationNow{processor.params.rawPhase(), processor.params.rawQuality()};
    // the panel shows the settings only; the display shows the live offsets too
    const bool settingsChanged = snapshot != bands || dynamicsNow != dynamics;
    const double scaleNow = processor.params.rawScale();
    const bool changed =
        settingsChanged || offsetsNow != offsets || realisationNow != realisation || scaleNow != gainScale;
    gainScale = scaleNow;
    if (realisationNow != realisation ||
        phaseButton.getButtonText() != phaseText (realisationNow.phase, realisationNow.quality))
    {
        phaseButton.setButtonText (phaseText (realisationNow.phase, realisationNow.quality));
        realisation = realisationNow;
        resized(); // the quality box comes and goes with Linear
    }
    bands = snapshot;
    dynamics = dynamicsNow;
    offsets = offsetsNow;

    selection.prune();
    if (settingsChanged)
        panel.bind();
    panel.followKeySignal();
    if (matchShown)
    {
        processor.matching.drain(); // the times learned move at the display's pace
        matchPanel.follow();
    }

    const int p = processor.preset;
    if (const auto user = processor.userPreset(); user.isNotEmpty())
        presetButton.setButtonText ("USER  /  " + user);
    else if (p >= 0 && p < orveq::numPresets)
    {
        const auto& preset = orveq::presets()[(size_t) p];
        presetButton.setButtonText (juce::String (preset.category).toUpperCase() + "  /  " + preset.name);
    }
    else
        presetButton.setButtonText (
            std::any_of (bands.begin(), bands.end(), [] (const orveq::Band& b) { return b.used; }) ? "CUSTOM" : "FLAT");

    showHistory();
    outHold = std::max (0.9f * outHold, processor.outPeak.load());

    // Only what changed is repainted: an editor with nothing moving draws nothing, and the analyzer
    // alone moving repaints only where its traces moved.
    const GraphState state{processor.solo.load(),
                           mode,
                           processor.range,
                           rate,
                           matchShown ? processor.matching.revision() : 0u,
                           matchShown ? processor.matching.options : orveq::MatchOptions{}};
    auto area = graph.traceChange();
    if (changed || state != shownGraph)
        area = graph.getLocalBounds();
    const bool graphChanged = ! area.isEmpty();
    area.offsetAll (graph.getPosition());
    shownGraph = state;
    const auto now = readings();
    const bool headerChanged = now != shown;
    if (headerChanged)
    {
        area.add (readingsArea());
        area.add (scaleArea());
    }
    // the compensation where the switch has room for it, else its name
    const auto font = lookAndFeel.getTextButtonFont (autoButton, autoButton.getHeight());
    const bool fits = font.getStringWidthFloat (now.autoGain) + 12.0f <= (float) autoButton.getWidth();
    autoButton.setButtonText (fits ? now.autoGain : "AUTO");
    shown = now;
    for (const auto& r : area)
        repaint (r);

    if (tooltips && juce::Time::getMillisecondCounter() - pointerMoved > 10000)
        tooltips.reset();

    // A second without change stops the timer; the vertical blanks watch for the next change.
    lastTick = juce::Time::getMillisecondCounter();
    quietTicks = graphChanged || headerChanged ? 0 : quietTicks + 1;
    if (quietTicks < 60 && ! isTimerRunning())
        startTimerHz (60);
    else if (quietTicks >= 60)
        stopTimer();
    return area;
}

juce::Rectangle<int> EQEditor::readingsArea() const
{
    // It ends before the bypass button: the renderer would cut the button's edge where a clip ends.
    const auto k = outputKnob.getBounds();
    return {k.getRight() + 6, k.getY() + 16, std::min (90, bypassButton.getX() - k.getRight() - 6), k.getHeight() - 16};
}

EQEditor::Readings EQEditor::readings() const
{
    const float db = outHold > 0.0f ? std::max (20.0f * std::log10 (outHold), -60.0f) + 60.0f : 0.0f;
    const bool compensating = processor.params.rawAutoGain();
    return {gainText (outputKnob.getValue()), scaleText (scaleKnob.getValue()),
            compensating ? autoGainText (processor.autoGainDb.load (std::memory_order_relaxed)) : "AUTO",
            80.0f * std::clamp (db / 60.0f, 0.0f, 1.0f), outHold > 1.0f};
}

juce::Rectangle<int> EQEditor::scaleArea() const
{
    return scaleTextArea.isEmpty() ? juce::Rectangle<int>{} : scaleTextArea.withTrimmedTop (16).withHeight (16);
}

void EQEditor::resized()
{
    processor.uiW = getWidth();
    processor.uiH = getHeight();
    const int W = getWidth();
    const int H = getHeight();

    const int h = std::min (H, headerHeight);
    const int y = 11;
    const int c = std::max (h - 22, 0);
    const int iw = std::max (W - 32, 0);

    // The header's parts from the left (logo, undo, redo, preset steps around the preset name) and
    // from the right (bypass, output, range, quality, phase, analyzer), each with the width it
    // likes and the least it takes. A window too narrow for the liked widths gives every part the
    // same share between the two; the quality box goes first where even the least does not fit.
    // Where even the least widths do not fit, parts go by rank: the room AUTO needs to read its
    // compensation first, then the quality box (always outside Linear), the AUTO switch, the gain
    // scale's text, its knob.
    struct Part
    {
        juce::Component* component;
        int liked, least, rank = 0;
    };
    enum Rank
    {
        kept,
        autoText,
        quality,
        autoSwitch,
        scaleText,
        scale
    };
    const bool linear = realisation.phase == orveq::Phase::linear;
    const Part leftParts[]{{nullptr, 200, 120}, {&undoButton, 28, 24},     {nullptr, 2, 2}, {&redoButton, 28, 24},
                           {nullptr, 8, 4},     {&abButton, 32, 26},       {nullptr, 8, 4}, {&prevButton, 34, 24},
                           {nullptr, 6, 4},     {&presetButton, 150, 100}, {nullptr, 6, 4}, {&nextButton, 34, 24}};
    Part rightParts[]{{&bypassButton, 100, 84},
                      {nullptr, 12, 8},
                      {&outputKnob, 124, 112},
                      {nullptr, 14, 8},
                      {&autoButton, 56, 52, autoSwitch},
                      {nullptr, 56, 36, autoText}, // the switch's room for its reading, left of it
                      {nullptr, 8, 4, autoSwitch},
                      {nullptr, 56, 40, scaleText}, // the scale's caption and value
                      {&scaleKnob, 44, 44, scale},
                      {nullptr, 14, 8, scale},
                      {&rangeBox, 92, 72},
                      {nullptr, 6, 6},
                      {&qualityBox, 90, 80, quality},
                      {nullptr, 6, 6, quality},
                      {&phaseButton, 118, 96},
                      {nullptr, 6, 6},
                      {&analyzerButton, 104, 84},
                      {nullptr, 24, 10}};
    const auto total = [] (const auto& parts, double share)
    {
        double t = 0;
        for (const auto& part : parts)
            t += part.least + share * (part.liked - part.least);
        return t;
    };
    const auto sum = [&] (double share) { return total (leftParts, share) + total (rightParts, share); };
    const auto drop = [&rightParts] (int rank)
    {
        for (auto& part : rightParts)
            if (part.rank == rank)
                part.liked = part.least = 0;
    };
    if (! linear)
        drop (quality);
    for (int rank = autoText; rank <= scale; ++rank)
        if (sum (0.0) > iw)
            drop (rank);
    for (const auto& part : rightParts)
        if (part.component != nullptr)
            part.component->setVisible (part.liked > 0);
    // the share of each part's range that fits, and what is left over for the preset name
    const double share = std::clamp ((iw - sum (0.0)) / std::max (1.0, sum (1.0) - sum (0.0)), 0.0, 1.0);
    const auto width = [share] (const Part& part)
    { return (int) std::lround (part.least + share * (part.liked - part.least)); };
    const int spare = std::max (0, iw - (int) std::lround (sum (share)));

    int x = 16;
    for (const auto& part : leftParts)
    {
        int w = width (part);
        if (part.component == &presetButton)
            w = std::min (w + spare, 380);
        if (part.component != nullptr)
            part.component->setBounds (x, y, w, c);
        x += w;
    }
    x = 16 + iw;
    scaleTextArea = {};
    for (const auto& part : rightParts)
    {
        const int w = width (part);
        x -= w;
        if (part.component == &outputKnob || part.component == &scaleKnob)
            part.component->setBounds (x, 4, std::min (w, 44), c + 14);
        else if (part.component != nullptr)
            part.component->setBounds (x, y, w, c);
        else if (part.rank == scaleText && w > 0)
            scaleTextArea = {x + 6, 4, std::max (0, w - 6), c + 14};
        else if (part.rank == autoText)
            autoButton.setBounds (autoButton.getBounds().withLeft (x));
    }

    const int p = std::min (H - h, 138);
    panel.setBounds (0, H - p, W, p);
    matchPanel.setBounds (panel.getBounds());
    bandsTab.setBounds (16, H - p + 10, 54, 18);
    matchTab.setBounds (72, H - p + 10, 54, 18);
    graph.setBounds (14, h + 10, std::max (W - 28, 0), std::max (H - h - p - 20, 0));
    placeImportNote();
    placePresetDialog();
}

void EQEditor::paint (juce::Graphics& g)
{
    using namespace eqtheme;
    const int w = getWidth();
    g.fillAll (colour::bg);
    g.setColour (colour::header);
    g.fillRect (0, 0, w, std::min (getHeight(), headerHeight));
    g.setColour (colour::line);
    g.drawHorizontalLine (55, 0.0f, static_cast<float> (w));

    if (logo != nullptr)
        logo->drawWithin (g, {18.0f, 13.0f, 76.0f, 30.0f},
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);

    g.setColour (colour::ink);
    g.setFont (numbers (24.0f, true));
    g.drawText ("EQ", 102, 10, 60, 26, juce::Justification::centredLeft, true);

    const int captionEnd = undoButton.getX();
    g.setColour (colour::faint);
    g.setFont (caption (9.5f));
    g.drawText (captionEnd >= 200 ? "12 BANDS  /  FREE" : "FREE", 102, 34, captionEnd - 108, 12,
                juce::Justification::centredLeft, true);

    const auto k = outputKnob.getBounds();
    const int x = k.getRight() + 6;
    g.drawText ("OUTPUT", x, k.getY() + 3, 90, 12, juce::Justification::centredLeft, true);
    if (! scaleTextArea.isEmpty())
        g.drawText ("SCALE", scaleTextArea.getX(), scaleTextArea.getY() + 3, scaleTextArea.getWidth(), 12,
                    juce::Justification::centredLeft, true);
    const auto now = readings();
    g.setColour (colour::ink);
    g.setFont (numbers (13.0f, false));
    if (! scaleTextArea.isEmpty())
        g.drawText (now.scale, scaleArea(), juce::Justification::centredLeft, true);
    const auto area = readingsArea();

    g.drawText (now.output, area.getX(), area.getY(), 90, 16, juce::Justification::centredLeft, true);

    const juce::Rectangle<float> track (static_cast<float> (area.getX()), static_cast<float> (area.getBottom() - 6),
                                        80.0f, 3.0f);
    g.setColour (colour::line);
    g.fillRoundedRectangle (track, 1.5f);
    g.setColour (now.hot ? colour::hot : juce::Colour (0xff4fd1c5));
    g.fillRoundedRectangle (track.withWidth (now.meter), 1.5f);
}

bool EQEditor::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() && ! mods.isAltDown())
    {
        const int letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
        if (letter == 'A')
        {
            std::vector<int> used;
            const auto now = processor.settings();
            for (int b = 0; b < orveq::numBands; ++b)
                if (now[(size_t) b].used)
                    used.push_back (b);
            selection.choose (used);
            return true;
        }
        if (letter == 'C' || letter == 'V')
        {
            letter == 'C' ? copyBands() : pasteBands();
            return true;
        }
        if (letter == 'Z' || letter == 'Y')
        {
            const bool redo = letter == 'Y' || mods.isShiftDown();
            redo ? processor.history.redo() : processor.history.undo();
            showHistory();
            return true;
        }
    }
    const bool remove = code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey;
    if (remove && selection.count() > 0)
    {
        const History::Step step (processor.history);
        const auto chosen = selection.bands(); // a copy: the selection may follow the removals
        for (const int b : chosen)
            processor.removeBand (b);
    }
    if ((remove && selection.count() > 0) || code == juce::KeyPress::escapeKey)
    {
        selection.select (-1);
        return true;
    }
    return false;
}
