#include "EditorFixture.h"
#include "MouseEvents.h"
#include "Snapshots.h"

#include "editor/Theme.h"

#include <functional>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using Rect = juce::Rectangle<int>;

struct Layout
{
    int w, h;
    Rect bypass, output, range, phase, analyzer, undo, redo, ab, prev, preset, next, panel, display;
    Rect scale, autoSwitch; // empty where the header has no room for them
};

class EditorLayout : public EditorFixture, public ::testing::WithParamInterface<Layout>
{
};

TEST_P (EditorLayout, PlacesEveryControl)
{
    const auto& l = GetParam();
    editor->setSize (l.w, l.h);
    EXPECT_EQ (editor->bypassButton.getBounds(), l.bypass);
    EXPECT_EQ (editor->outputKnob.getBounds(), l.output);
    EXPECT_EQ (editor->rangeBox.getBounds(), l.range);
    EXPECT_EQ (editor->phaseButton.getBounds(), l.phase);
    EXPECT_EQ (editor->analyzerButton.getBounds(), l.analyzer);
    EXPECT_EQ (editor->undoButton.getBounds(), l.undo);
    EXPECT_EQ (editor->redoButton.getBounds(), l.redo);
    EXPECT_EQ (editor->abButton.getBounds(), l.ab);
    EXPECT_EQ (editor->prevButton.getBounds(), l.prev);
    EXPECT_EQ (editor->presetButton.getBounds(), l.preset);
    EXPECT_EQ (editor->nextButton.getBounds(), l.next);
    EXPECT_EQ (editor->panel.getBounds(), l.panel);
    EXPECT_EQ (graph().getBounds(), l.display);
    for (const auto& [control, bounds] : {std::pair<juce::Component*, Rect>{&editor->scaleKnob, l.scale},
                                          std::pair<juce::Component*, Rect>{&editor->autoButton, l.autoSwitch}})
    {
        EXPECT_EQ (control->isVisible(), ! bounds.isEmpty());
        if (! bounds.isEmpty())
        {
            EXPECT_EQ (control->getBounds(), bounds);
        }
    }
    EXPECT_EQ (processor.uiW, l.w);
    EXPECT_EQ (processor.uiH, l.h);
}

INSTANTIATE_TEST_SUITE_P (Sizes, EditorLayout,
                          ::testing::Values (Layout{1120,
                                                    700,
                                                    {1017, 11, 87, 34},
                                                    {894, 4, 44, 48},
                                                    {617, 11, 75, 34},
                                                    {511, 11, 100, 34},
                                                    {418, 11, 87, 34},
                                                    {150, 11, 25, 34},
                                                    {177, 11, 25, 34},
                                                    {207, 11, 27, 34},
                                                    {239, 11, 26, 34},
                                                    {269, 11, 109, 34},
                                                    {382, 11, 26, 34},
                                                    {0, 562, 1120, 138},
                                                    {14, 66, 1092, 486},
                                                    {701, 4, 44, 48},
                                                    {793, 11, 92, 34}},
                                             Layout{860,
                                                    540,
                                                    {760, 11, 84, 34},
                                                    {640, 4, 44, 48},
                                                    {560, 11, 72, 34},
                                                    {458, 11, 96, 34},
                                                    {368, 11, 84, 34},
                                                    {136, 11, 24, 34},
                                                    {162, 11, 24, 34},
                                                    {190, 11, 26, 34},
                                                    {220, 11, 24, 34},
                                                    {248, 11, 100, 34},
                                                    {352, 11, 24, 34},
                                                    {0, 402, 860, 138},
                                                    {14, 66, 832, 326},
                                                    {},
                                                    {}}));

TEST_F (EditorFixture, OpensAtTheSavedSizeAndRange)
{
    editor.reset();
    processor.uiW = 1400;
    processor.uiH = 900;
    processor.range = 4;
    editor = std::make_unique<EQEditor> (processor);
    EXPECT_EQ (editor->getWidth(), 1400);
    EXPECT_EQ (editor->getHeight(), 900);
    EXPECT_EQ (editor->rangeBox.getText(), juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + "30 dB");
    editor->rangeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.range, 0);
}

TEST_F (EditorFixture, FeedFollowsTheWindowAndTheMode)
{
    EXPECT_TRUE (processor.analyzerOn);
    processor.analyzer = 0;
    editor->refresh();
    EXPECT_FALSE (processor.analyzerOn);
    processor.analyzer = 1;
    editor->refresh();
    EXPECT_TRUE (processor.analyzerOn);
    processor.solo = 2;
    editor.reset();
    EXPECT_FALSE (processor.analyzerOn);
    EXPECT_EQ (processor.solo, -1);
}

TEST_F (EditorFixture, RefreshDrainsTheFifosInChunks)
{
    std::vector<float> x (20000, 0.1f);
    processor.preFifo.push (x.data(), nullptr, 20000);
    processor.postFifo.push (x.data(), nullptr, 20000);
    processor.analyzer = 0; // emptied even with the analyzer off
    editor->refresh();
    EXPECT_EQ (processor.preFifo.getNumReady(), 0);
    EXPECT_EQ (processor.postFifo.getNumReady(), 0);
    const auto& ring = editor->postAnalyzer.ring;
    EXPECT_TRUE (std::all_of (ring.begin(), ring.end(), [] (float s) { return s == 0.1f; }));
}

TEST_F (EditorFixture, ComputesOnlyWhatTheModeShows)
{
    struct Case
    {
        int mode;
        bool pre, post;
    };
    for (const auto& c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, true}})
    {
        editor.reset();
        processor.analyzer = c.mode;
        editor = std::make_unique<EQEditor> (processor);
        playPinkNoise (12);
        EXPECT_EQ (! editor->preAnalyzer.spectrum.empty(), c.pre) << c.mode;
        EXPECT_EQ (! editor->postAnalyzer.spectrum.empty(), c.post) << c.mode;
        if (c.post)
        {
            EXPECT_EQ (editor->postAnalyzer.spectrum.size(), 545u); // a 1090 px plot
        }
    }
}

TEST_F (EditorFixture, SelectionDroppedWhenItsBandDisappears)
{
    const int band = add (orveq::Type::bell, 500.0);
    editor->selection.select (band);
    processor.solo = band;
    ASSERT_EQ (editor->selection.band(), band);

    // Removed behind the editor's back, as a host or automation would.
    processor.apvts.getParameter (parameterId (band, Field::used))->setValueNotifyingHost (0.0f);
    editor->refresh();
    EXPECT_EQ (editor->selection.band(), -1);
    EXPECT_EQ (processor.solo, -1);
}

TEST_F (EditorFixture, SelectRefusesUnusedBandsAndEndsAnotherSolo)
{
    const int a = add (orveq::Type::bell, 500.0);
    const int b = add (orveq::Type::bell, 5000.0);
    editor->selection.select (5);
    EXPECT_EQ (editor->selection.band(), -1);

    processor.solo = a;
    editor->selection.select (a);
    EXPECT_EQ (processor.solo, a);
    editor->selection.select (b);
    EXPECT_EQ (editor->selection.band(), b);
    EXPECT_EQ (processor.solo, -1);
}

TEST_F (EditorFixture, CaptionFollowsPresetAndBands)
{
    editor->refresh();
    EXPECT_EQ (editor->presetButton.getButtonText(), "FLAT");
    add (orveq::Type::bell, 500.0);
    EXPECT_EQ (editor->presetButton.getButtonText(), "CUSTOM");
    editor->applyPresetMenu (presetIndex ("Kick Weight") + 2);
    editor->refresh();
    EXPECT_EQ (editor->presetButton.getButtonText(), "DRUMS  /  Kick Weight");
    add (orveq::Type::bell, 700.0); // editing keeps the caption
    EXPECT_EQ (editor->presetButton.getButtonText(), "DRUMS  /  Kick Weight");
    editor->applyPresetMenu (1);
    editor->refresh();
    EXPECT_EQ (editor->presetButton.getButtonText(), "FLAT");
}

TEST_F (EditorFixture, PresetStepsWrapThroughFlat)
{
    struct Step
    {
        int from, direction, to;
    };
    const int last = orveq::numPresets - 1;
    for (const auto& s :
         {Step{-1, -1, last}, Step{-1, 1, 0}, Step{last, 1, -1}, Step{0, -1, -1}, Step{4, 1, 5}, Step{4, -1, 3}})
    {
        processor.loadPreset (s.from);
        const int band = add (orveq::Type::bell, 300.0);
        editor->selection.select (band);
        processor.solo = band;
        (s.direction < 0 ? editor->prevButton : editor->nextButton).triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (processor.preset, s.to) << s.from << " " << s.direction;
        EXPECT_EQ (editor->selection.band(), -1);
        EXPECT_EQ (processor.solo, -1);
    }
}

TEST_F (EditorFixture, AnalyzerMenuResults)
{
    struct Case
    {
        int result, analyzer, resolution, speed;
    };
    processor.analyzer = 2, processor.resolution = 2, processor.speed = 1;
    for (const auto& c : {Case{0, 2, 2, 1}, Case{1, 0, 2, 1}, Case{3, 2, 2, 1}, Case{13, 2, 3, 1}, Case{10, 2, 0, 1},
                          Case{22, 2, 0, 2}, Case{20, 2, 0, 0}})
    {
        editor->applyAnalyzerMenu (c.result);
        EXPECT_EQ (processor.analyzer, c.analyzer) << c.result;
        EXPECT_EQ (processor.resolution, c.resolution) << c.result;
        EXPECT_EQ (processor.speed, c.speed) << c.result;
    }
}

TEST_F (EditorFixture, DeleteRemovesTheSelectedBandEscapeDeselects)
{
    const juce::KeyPress del (juce::KeyPress::deleteKey), back (juce::KeyPress::backspaceKey),
        esc (juce::KeyPress::escapeKey), other ('a');
    EXPECT_FALSE (editor->keyPressed (del)); // nothing selected: left to the host
    EXPECT_FALSE (editor->keyPressed (back));
    EXPECT_TRUE (editor->keyPressed (esc));

    const int band = add (orveq::Type::bell, 500.0);
    editor->selection.select (band);
    EXPECT_FALSE (editor->keyPressed (other));
    processor.solo = band;
    EXPECT_TRUE (editor->keyPressed (esc));
    EXPECT_EQ (editor->selection.band(), -1);
    EXPECT_EQ (processor.solo, -1);
    EXPECT_TRUE (processor.settings()[(size_t) band].used);

    editor->selection.select (band);
    EXPECT_TRUE (editor->keyPressed (back));
    EXPECT_EQ (editor->selection.band(), -1);
    EXPECT_FALSE (processor.settings()[(size_t) band].used);
}

TEST_F (EditorFixture, OutputMeterHoldsAndFalls)
{
    processor.outPeak = 0.5f;
    editor->refresh();
    EXPECT_FLOAT_EQ (editor->outHold, 0.5f);
    processor.outPeak = 0.0f;
    editor->refresh();
    EXPECT_FLOAT_EQ (editor->outHold, 0.45f);
}

// An open editor with nothing moving stops its timer and leaves the watch to the display's vertical
// blanks, ten times a second; the next change of any kind brings back 60 ticks a second.
TEST_F (EditorFixture, QuietDisplaySlowsItsTicksUntilTheNextChange)
{
    processor.analyzer = 2;
    add (orveq::Type::bell, 1000.0, 6.0);
    const auto settle = [this]
    {
        for (int tick = 0; tick < 61; ++tick)
            editor->refresh();
    };
    settle();
    EXPECT_EQ (editor->tickInterval(), 100);

    const auto kicks = std::vector<std::pair<const char*, std::function<void()>>>{
        {"band", [this] { processor.setBand (0, Field::gain, -3.0f); }},
        {"solo", [this] { processor.setSolo (0); }},
        {"output", [this] { processor.params.output().setValueNotifyingHost (0.3f); }},
        {"meter", [this] { processor.outPeak = 0.5f; }},
        {"range", [this] { processor.range = 4; }},
    };
    for (const auto& [what, kick] : kicks)
    {
        kick();
        editor->refresh();
        EXPECT_EQ (editor->tickInterval(), 1000 / 60) << what;
        settle();
        settle();
        EXPECT_EQ (editor->tickInterval(), 100) << what;
    }

    // Music, then a host's silence: the traces fall to the floor and the display goes quiet.
    playPinkNoise (20);
    EXPECT_EQ (editor->tickInterval(), 1000 / 60);
    juce::AudioBuffer<float> silence (2, 800);
    silence.clear();
    juce::MidiBuffer midi;
    int ticks = 0;
    for (; ticks < 1000 && editor->tickInterval() != 100; ++ticks)
    {
        processor.processBlock (silence, midi);
        editor->refresh();
    }
    EXPECT_LT (ticks, 1000);
    EXPECT_FALSE (editor->postAnalyzer.hasSignal);
}

// A vertical blank ticks a quiet display once its watch is due, and so finds a change made outside it.
TEST_F (EditorFixture, VerticalBlankWatchesAQuietDisplay)
{
    add (orveq::Type::bell, 1000.0, 6.0);
    for (int tick = 0; tick < 61; ++tick)
        editor->refresh();
    ASSERT_EQ (editor->tickInterval(), 100);

    processor.setBand (0, Field::gain, -3.0f);
    juce::Thread::sleep (110);
    editor->watch();
    EXPECT_EQ (editor->tickInterval(), 1000 / 60);
    EXPECT_EQ (editor->bands[0].gain, -3.0);
}

// JUCE's tooltip window polls the pointer, so it comes only once the pointer moves: a window that
// opens under a resting pointer gets an enter and a move at the same place.
TEST_F (EditorFixture, TooltipsComeOnlyWithMovement)
{
    const juce::Point<float> at{300.0f, 200.0f};
    editor->mouseEnter (mouseEvent (*editor, at, at, {}));
    editor->mouseMove (mouseEvent (*editor, at, at, {}));
    EXPECT_FALSE (editor->tooltips.has_value());

    const auto next = at.translated (3.0f, 0.0f);
    editor->mouseMove (mouseEvent (*editor, next, next, {}));
    EXPECT_TRUE (editor->tooltips.has_value());
}

// With only the analyzer moving, a tick repaints where its traces moved, and painting that over the
// last picture gives the pixels of a fresh paint, at one and two device pixels per point, with a band
// selected and hovered (its readout over the traces) and a Side band (the dashed total). Where a clip
// starts inside a translucent shape the renderer blends its first pixel by another route, which can
// round a channel one step apart.
TEST_F (EditorFixture, AnalyzerTicksRepaintOnlyWhereTheTracesMoved)
{
    processor.analyzer = 2;
    processor.loadPreset (presetIndex ("Vocal Clarity"));
    add (orveq::Type::lowCut, 60.0);
    processor.setBand (1, Field::place, 2.0f);
    editor->refresh();
    editor->selection.select (2);
    graph().mouseMove (mouseEvent (graph(), node (2), node (2), {}, 0));

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    juce::AudioBuffer<float> buffer (2, 800);
    juce::MidiBuffer midi;
    const auto tick = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, noise (rng) * (i % 7 == 0 ? 1.0f : 0.2f));
        processor.processBlock (buffer, midi);
        return editor->refresh();
    };
    for (int t = 0; t < 20; ++t)
        tick();

    for (const float scale : {1.0f, 2.0f})
    {
        const auto paint = [&] (juce::Image& image, const juce::RectangleList<int>* area)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            if (area != nullptr)
                g.reduceClipRegion (*area);
            editor->paintEntireComponent (g, true);
        };
        const int w = juce::roundToInt ((float) editor->getWidth() * scale);
        const int h = juce::roundToInt ((float) editor->getHeight() * scale);
        juce::Image shown (juce::Image::ARGB, w, h, true);
        paint (shown, nullptr);
        for (int t = 0; t < 8; ++t)
        {
            const auto area = tick();
            ASSERT_FALSE (area.isEmpty());
            EXPECT_FALSE (area.containsRectangle (graph().getBounds())) << "the whole display repainted";
            paint (shown, &area);
            juce::Image fresh (juce::Image::ARGB, w, h, true);
            paint (fresh, nullptr);
            const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b (fresh, juce::Image::BitmapData::readOnly);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto p = a.getPixelColour (x, y).getARGB();
                    const auto q = b.getPixelColour (x, y).getARGB();
                    for (int shift = 0; shift < 32; shift += 8)
                        worst = std::max (worst, std::abs (int ((p >> shift) & 0xff) - int ((q >> shift) & 0xff)));
                }
            ASSERT_LE (worst, 1) << "scale " << scale << ", tick " << t;
        }
    }
}

// The meter bar in the header: empty at -60 dBFS, full at 0, hot above.
TEST_F (EditorFixture, OutputMeterBar)
{
    const auto k = editor->outputKnob.getBounds();
    const int y = k.getBottom() - 5;
    const int x = k.getRight() + 6;
    struct Case
    {
        float hold;
        int lit; // pixels of the 80 px bar that show the level
        juce::Colour colour;
    };
    for (const auto& c : {Case{0.001f, 0, {}}, Case{0.0316228f, 40, juce::Colour (0xff4fd1c5)},
                          Case{1.0f, 80, juce::Colour (0xff4fd1c5)}, Case{1.5f, 80, eqtheme::colour::hot}})
    {
        editor->outHold = c.hold;
        const auto image = snapshot();
        int lit = 0;
        for (int i = 0; i < 80; ++i)
            if (image.getPixelAt (x + i, y) != eqtheme::colour::line)
                ++lit;
        EXPECT_NEAR (lit, c.lit, 2) << c.hold;
        if (c.lit > 2)
        {
            EXPECT_EQ (image.getPixelAt (x + c.lit / 2, y), c.colour) << c.hold;
        }
    }
}

TEST_F (EditorFixture, SubCaptionShortensWhenNarrow)
{
    editor->setSize (1400, 700);
    EXPECT_GE (editor->undoButton.getX(), 200);
    editor->setSize (990, 700);
    EXPECT_LT (editor->undoButton.getX(), 200);
}

// Snapshots for a person to look at, each with a pixel fact that would catch a regression.
TEST_F (EditorFixture, SnapshotVocalClarityWithAnalyzers)
{
    editor->applyPresetMenu (presetIndex ("Vocal Clarity") + 2);
    playPinkNoise (40);
    editor->selection.select (3);
    ASSERT_TRUE (editor->postAnalyzer.hasSignal);
    ASSERT_TRUE (editor->preAnalyzer.hasSignal);
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-vocal-clarity.png"));

    for (int i = 0; i < orveq::numBands; ++i)
        if (editor->bands[(size_t) i].used && editor->bands[(size_t) i].on)
        {
            EXPECT_EQ (nodeBody (image, i), eqtheme::colour::band (i)) << i;
        }
    // The white selection ring, 11 px from the selected node's centre.
    const auto ring = image.getPixelAt (inEditor (node (3)).x + 11, inEditor (node (3)).y);
    EXPECT_GT (ring.getBrightness(), 0.85f);
    EXPECT_EQ (editor->presetButton.getButtonText(), "VOCALS  /  Vocal Clarity");
}

bool hasInk (const juce::Image& image, Rect area, juce::Colour over)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (std::abs (image.getPixelAt (x, y).getBrightness() - over.getBrightness()) > 0.15f)
                return true;
    return false;
}

TEST_F (EditorFixture, SnapshotEmptyShowsTheHints)
{
    processor.analyzer = 0;
    editor->refresh();
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-empty.png"));
    const auto plot = graph().plotArea().toNearestInt() + graph().getPosition();
    const Rect hint (plot.getCentreX() - 120, plot.getCentreY() - 66, 240, 24);
    EXPECT_TRUE (hasInk (image, hint, eqtheme::colour::glassBot));
    EXPECT_FALSE (
        hasInk (image, {plot.getX() + 44, plot.getY() + 10, plot.getWidth() - 88, 14}, eqtheme::colour::glassTop));
}

TEST_F (EditorFixture, SnapshotSideBandShowsDashedTotalAndLegend)
{
    processor.analyzer = 0;
    add (orveq::Type::bell, 300.0, 6.0, 1.0);
    const int side = add (orveq::Type::highShelf, 4000.0, -6.0, 0.7);
    processor.setBand (side, Field::place, 2.0f);
    editor->refresh();
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-side-band.png"));
    ASSERT_TRUE (graph().responseCurves().needsDashed);
    const auto plot = graph().plotArea().toNearestInt() + graph().getPosition();
    EXPECT_TRUE (hasInk (image, {plot.getRight() - 300, plot.getY() + 10, 250, 14}, eqtheme::colour::glassTop));
}

TEST_F (EditorFixture, SnapshotSoloedBand)
{
    processor.analyzer = 0;
    const int band = add (orveq::Type::bell, 1000.0, 9.0, 2.0);
    editor->selection.select (band);
    editor->panel.soloButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (processor.solo, band);
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-solo.png"));
    const auto p = inEditor (node (band));
    EXPECT_TRUE (hasInk (image, {p.x - 20, p.y + 15, 40, 12}, eqtheme::colour::glassTop));
}

// The display's glass and grid come from an image at whole pixel scales and are drawn directly at
// fractional ones; at every scale the 1 kHz line stands out from the glass beside it, and the
// corner outside the rounded glass shows the window's background.
TEST_F (EditorFixture, DisplayAtPixelScales)
{
    const auto bounds = graph().getBounds();
    const float x1k = static_cast<float> (bounds.getX()) + mapping().freqX (1000.0);
    const float middle = static_cast<float> (bounds.getY()) + 0.2f * static_cast<float> (bounds.getHeight());
    for (const float scale : {1.0f, 1.5f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        if (scale == 1.5f)
        {
            EXPECT_TRUE (snapshots::write (image, "editor-scale-1.5.png"));
        }
        const auto at = [&] (float x, float y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };
        EXPECT_NE (at (x1k, middle), at (x1k + 4.0f, middle));
        EXPECT_EQ (at (static_cast<float> (bounds.getX()) + 0.5f, static_cast<float> (bounds.getY()) + 0.5f),
                   eqtheme::colour::bg);
    }
}

// The phase selector names the mode and, in Linear, the latency; the quality box sits beside it
// while Linear is chosen where the header has room. The display draws what each mode realises:
// a narrow bell at 60 Hz, too narrow for the low quality's kernel, shows shallower there.
TEST_F (EditorFixture, SnapshotPhaseModes)
{
    const int narrow = processor.addBand (orveq::Type::bell, 60, 12, 8);
    ASSERT_GE (narrow, 0);
    processor.addBand (orveq::Type::bell, 15000, 9, 0.7);
    struct Case
    {
        orveq::Phase phase;
        orveq::Quality quality;
        int width;
        const char *name, *text;
        bool qualityShown;
    };
    const Case cases[]{
        {orveq::Phase::classic, orveq::Quality::medium, 1120, "editor-phase-classic.png", "CLASSIC", false},
        {orveq::Phase::matched, orveq::Quality::medium, 1120, "editor-phase-matched.png", "MATCHED", false},
        {orveq::Phase::linear, orveq::Quality::low, 1120, "editor-phase-linear.png", "LINEAR \xc2\xb7 43 ms", true},
        {orveq::Phase::linear, orveq::Quality::high, 860, "editor-phase-linear-min.png", "LINEAR \xc2\xb7 171 ms",
         false},
    };
    std::vector<double> at60;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        edit (processor.params.phase(), (float) static_cast<int> (c.phase));
        edit (processor.params.quality(), (float) static_cast<int> (c.quality));
        editor->setSize (c.width, 700);
        editor->refresh();
        EXPECT_EQ (editor->phaseButton.getButtonText(), juce::String (juce::CharPointer_UTF8 (c.text)));
        EXPECT_EQ (editor->qualityBox.isVisible(), c.qualityShown);
        EXPECT_TRUE (editor->phaseButton.getBounds().getX() > editor->analyzerButton.getRight());
        EXPECT_TRUE (editor->presetButton.getWidth() >= 100);
        EXPECT_TRUE (snapshots::write (snapshot(), c.name)); // painting brings the curves up to date
        const auto& curves = graph().responseCurves();
        ASSERT_FALSE (curves.freqs.empty());
        const auto near60 =
            std::min_element (curves.freqs.begin(), curves.freqs.end(),
                              [] (double a, double b) { return std::abs (a - 60) < std::abs (b - 60); });
        ASSERT_EQ (curves.response[(size_t) narrow].size(), curves.freqs.size());
        at60.push_back (curves.response[(size_t) narrow][(size_t) (near60 - curves.freqs.begin())]);
    }
    EXPECT_NEAR (at60[0], 12.0, 0.2);
    EXPECT_NEAR (at60[1], 12.0, 0.2);
    EXPECT_LT (at60[2], 10.0);          // the low quality's kernel is too short for it
    EXPECT_GT (at60[3], at60[2] + 1.0); // the high quality's reaches nearer
    EXPECT_GT (at60[3], 10.0);
}

// A .txt file dropped on the display is imported; one the format refuses changes nothing and
// leaves the reason, and other files are not taken.
TEST_F (EditorFixture, DroppingAnApoFileOnTheDisplayImportsIt)
{
    juce::TemporaryFile good (".txt"), bad (".txt");
    ASSERT_TRUE (good.getFile().replaceWithText ("Preamp: -2 dB\nFilter 1: ON PK Fc 300 Hz Gain 4 dB Q 1.5\n"));
    ASSERT_TRUE (bad.getFile().replaceWithText ("Filter 1: ON PK Fc 300 Hz\n"));
    EXPECT_FALSE (graph().isInterestedInFileDrag ({"/tmp/a.png"}));
    EXPECT_FALSE (graph().isInterestedInFileDrag ({good.getFile().getFullPathName(), bad.getFile().getFullPathName()}));
    ASSERT_TRUE (graph().isInterestedInFileDrag ({good.getFile().getFullPathName()}));

    graph().filesDropped ({good.getFile().getFullPathName()}, 100, 100);
    editor->refresh();
    EXPECT_TRUE (editor->importError.isEmpty());
    EXPECT_TRUE (editor->bands[0].used);
    EXPECT_NEAR (editor->bands[0].freq, 300, 0.01);
    EXPECT_EQ (editor->presetButton.getButtonText(), "CUSTOM");

    const auto before = processor.settings();
    graph().filesDropped ({bad.getFile().getFullPathName()}, 100, 100);
    EXPECT_EQ (editor->importError, "line 1: PK needs Fc, Gain and Q");
    EXPECT_EQ (processor.settings(), before);
}

// After an import the editor tells every value it had to change, or why nothing changed; the
// header shows the setting as edited, and one undo brings back what was there.
TEST_F (EditorFixture, AnImportTellsItsWarningsAndErrors)
{
    setRate (44100.0);
    editor->applyPresetMenu (presetIndex ("Vocal Clarity") + 2);
    editor->refresh();
    const auto preset = processor.settings();
    juce::TemporaryFile file (".txt"), refused (".txt");
    ASSERT_TRUE (file.getFile().replaceWithText ("Filter Settings file\n\nRoom EQ V5.31.3\nNotes:\n"
                                                 "Filter  1: ON  PK  Fc  12 Hz  Gain  +3.00 dB  Q  0.09\n"
                                                 "Filter  2: ON  HS  Fc  20000 Hz  Gain  -2.00 dB\n"
                                                 "Filter  3: ON  None\n"));
    editor->importApo (file.getFile());
    editor->refresh();
    EXPECT_TRUE (editor->importError.isEmpty());
    const juce::StringArray expected{
        "line 5: Fc 12 Hz is below 20 Hz; using 20 Hz", "line 5: Q 0.09 is below 0.1; using 0.1",
        "line 6: Fc 20000 Hz is above 0.45 of the sample rate of 44100 Hz; Classic plays it "
        "at 19845 Hz, Matched plays it as written"};
    EXPECT_EQ (editor->importWarnings, expected);
    EXPECT_EQ (editor->importMessage (file.getFile().getFileName()),
               file.getFile().getFileName() + " was imported with 3 changes:\n" + expected.joinIntoString ("\n"));
    EXPECT_EQ (editor->presetButton.getButtonText(), "CUSTOM");
    EXPECT_EQ (processor.preset.load(), -1);
    EXPECT_EQ (editor->bands[0].freq, 20);
    EXPECT_TRUE (editor->importNote.isVisible());
    EXPECT_EQ (editor->importNote.message(), editor->importMessage (file.getFile().getFileName()));
    EXPECT_TRUE (editor->graph.getBounds().contains (editor->importNote.getBounds()));
    EXPECT_TRUE (snapshots::write (snapshot(), "editor-import-warnings.png"));
    editor->importNote.ok.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (editor->importNote.isVisible());

    const auto imported = processor.settings();
    ASSERT_TRUE (refused.getFile().replaceWithText ("Preamp: -3 dB\nInclude: \x1b[2Jclear.txt\n"));
    editor->importApo (refused.getFile());
    EXPECT_EQ (editor->importError, "line 2: \"Include:\" reads another file, which an import does not follow");
    EXPECT_TRUE (editor->importWarnings.isEmpty());
    EXPECT_TRUE (editor->importMessage (refused.getFile().getFileName()).endsWith ("\nNothing was changed."));
    EXPECT_EQ (processor.settings(), imported);
    EXPECT_EQ (editor->importNote.message(), editor->importMessage (refused.getFile().getFileName()));
    EXPECT_TRUE (snapshots::write (snapshot(), "editor-import-refused.png"));

    EXPECT_TRUE (processor.history.undo());
    EXPECT_EQ (processor.settings(), preset);
}

TEST_F (EditorFixture, SnapshotSizes)
{
    editor->applyPresetMenu (presetIndex ("Vocal Clarity") + 2);
    for (const auto& [w, h, name] : {std::tuple{860, 540, "editor-min.png"}, std::tuple{2400, 1600, "editor-max.png"}})
    {
        editor->setSize (w, h);
        playPinkNoise (20);
        const auto image = snapshot();
        EXPECT_EQ (image.getWidth(), w);
        EXPECT_TRUE (snapshots::write (image, name));
        EXPECT_EQ (nodeBody (image, 1), eqtheme::colour::band (1));
    }
}
} // namespace

// The side-chain's trace, chosen in the analyzer menu, shows where the key has energy; a band
// keyed to a side-chain that falls silent says so in the panel.
TEST_F (EditorFixture, TheSideChainTraceAndTheMissingKeyNote)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    setRate (48000.0);
    processor.analyzer = 1;
    const int band = add (orveq::Type::bell, 1000.0, 0.0, 1.0);
    processor.setDynamics (band, {.on = true, .key = orveq::Key::sideChain, .thresh = -40.0});
    editor->selection.select (band);
    editor->panel.showDynamics (true);

    // noise in, a 1 kHz tone on the side-chain (or silence), one editor tick per block
    const auto play = [&] (int ticks, float keyLevel)
    {
        juce::Random random (5);
        juce::AudioBuffer<float> buffer (4, 800);
        juce::MidiBuffer midi;
        for (int t = 0; t < ticks; ++t)
        {
            for (int i = 0; i < 800; ++i)
            {
                const float noise = 0.05f * (random.nextFloat() - 0.5f);
                const float key = keyLevel * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f *
                                                       (float) (t * 800 + i) / 48000.0f);
                for (int c = 0; c < 4; ++c)
                    buffer.setSample (c, i, c < 2 ? noise : key);
            }
            processor.processBlock (buffer, midi);
            editor->refresh();
        }
    };
    play (12, 0.3f);
    EXPECT_TRUE (editor->keyAnalyzer.spectrum.empty()); // off by default
    EXPECT_FALSE (editor->panel.missesKey());

    editor->applyAnalyzerMenu (30);
    ASSERT_TRUE (processor.keyTraceOn.load());
    play (30, 0.3f);
    const auto& spectrum = editor->keyAnalyzer.spectrum;
    ASSERT_FALSE (spectrum.empty());
    const auto peak = std::max_element (spectrum.begin(), spectrum.end()) - spectrum.begin();
    const auto plot = graph().plotArea();
    const float x = plot.getX() + ((float) peak + 0.5f) * plot.getWidth() / (float) spectrum.size();
    EXPECT_NEAR (std::log2 (mapping().xFreq (x) / 1000.0), 0.0, 0.1);
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-side-chain.png"));

    play (40, 0.0f); // past half a second of silence
    EXPECT_TRUE (editor->panel.missesKey());
    EXPECT_TRUE (snapshots::write (editor->panel.createComponentSnapshot (editor->panel.getLocalBounds()),
                                   "band-panel-no-side-chain.png"));
    editor->applyAnalyzerMenu (30);
    EXPECT_FALSE (processor.keyTraceOn.load());
}
