#include "editor/GraphView.h"

#include "dsp/Design.h"
#include "editor/Editor.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace
{
constexpr double lowHz = 20.0;
constexpr double highHz = 20000.0;
constexpr double lnSpan = 6.907755374908447; // ln 1000 in single precision
constexpr float dbMargin = 18.0f;
constexpr float nodeHitRadius = 13.0f;
constexpr float selectedSlack = 3.0f;
constexpr double magnitudeFloor = 1e-9;
constexpr double octavesPerQ = 2.8853900817779268; // 2 / ln 2

using orveq::Type;

// Magnitude in dB of a band's sections at one frequency.
double responseDb (const orveq::Sections& sections, double hz, double fs)
{
    double m = 1.0;
    for (int k = 0; k < sections.count; ++k)
        m *= std::abs (sections.coeffs[(size_t) k].response (hz, fs));
    return 20.0 * std::log10 (std::max (m, magnitudeFloor));
}

// The parameters a drag writes: "q" for a Q handle, "freq" and "gain" for a node.
std::span<const char* const> dragSuffixes (bool q)
{
    static constexpr const char* qOnly[]{"q"};
    static constexpr const char* node[]{"freq", "gain"};
    return q ? std::span<const char* const> (qOnly) : std::span<const char* const> (node);
}

double bandwidth (double q)
{
    return octavesPerQ * std::asinh (1.0 / (2.0 * q));
}
} // namespace

GraphView::GraphView (EQEditor& owner) : editor (owner)
{
    setWantsKeyboardFocus (false);
}

void GraphView::resized()
{
    const auto b = getLocalBounds().toFloat();
    plot = {b.getX() + 1.0f, b.getY() + 1.0f, std::max (0.0f, b.getWidth() - 2.0f),
            std::max (0.0f, b.getHeight() - 2.0f)};
}

double GraphView::sampleRate() const
{
    const double fs = editor.processor.getSampleRate();
    return fs > 0.0 ? fs : 48000.0;
}

float GraphView::freqX (double hz) const
{
    const double t = hz < lowHz ? 0.0 : std::log (std::min (hz, highHz) / lowHz) / lnSpan;
    return static_cast<float> (plot.getX() + plot.getWidth() * t);
}

double GraphView::xFreq (float x) const
{
    const float t = (x - plot.getX()) / plot.getWidth();
    if (t < 0.0f)
        return lowHz;
    return lowHz * std::pow (1000.0, static_cast<double> (std::min (t, 1.0f)));
}

double GraphView::rangeDb() const
{
    return ranges[std::clamp (editor.processor.range, 0, 4)];
}

float GraphView::gainY (double db) const
{
    const double c = plot.getY() + plot.getHeight() / 2.0;
    const double s = plot.getHeight() / 2.0 - dbMargin;
    return static_cast<float> (c - s * (db / rangeDb()));
}

double GraphView::yGain (float y) const
{
    const double c = plot.getY() + plot.getHeight() / 2.0;
    const double s = plot.getHeight() / 2.0 - dbMargin;
    return (c - y) / s * rangeDb();
}

juce::Point<float> GraphView::nodePos (int band) const
{
    const auto& b = editor.bands[(size_t) band];
    double v = 0.0;
    if (hasGain (b.type))
        v = b.gain;
    else if (isCut (b.type))
    {
        const double fs = sampleRate();
        const double r = rangeDb();
        v = std::clamp (responseDb (orveq::design (b, fs), b.freq, fs), -r, r);
    }
    return {freqX (b.freq), gainY (v)};
}

float GraphView::qHandleX (int band, int side) const
{
    const auto& b = editor.bands[(size_t) band];
    return freqX (b.freq * std::exp2 (side * bandwidth (b.q) / 2.0));
}

int GraphView::qHandleAt (juce::Point<float> p) const
{
    const int s = editor.selected;
    if (s < 0 || ! editor.bands[(size_t) s].used || ! hasQHandles (editor.bands[(size_t) s].type))
        return 0;
    const float y = nodePos (s).y;
    for (const int side : {-1, 1})
        if (std::abs (p.x - qHandleX (s, side)) < 6.0f && std::abs (p.y - y) < 8.0f)
            return side;
    return 0;
}

int GraphView::bandAt (juce::Point<float> p) const
{
    int best = -1;
    float bestDist = nodeHitRadius;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        if (! editor.bands[(size_t) i].used)
            continue;
        const float d = p.getDistanceFrom (nodePos (i));
        if (d < bestDist || (i == editor.selected && d < bestDist + selectedSlack))
        {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

juce::RangedAudioParameter* GraphView::parameter (int band, const char* suffix) const
{
    return editor.processor.apvts.getParameter (EQProcessor::id (band, suffix));
}

void GraphView::write (int band, const char* suffix, double value)
{
    if (auto* p = parameter (band, suffix))
        p->setValueNotifyingHost (p->convertTo0to1 (static_cast<float> (value)));
}

// Mouse gestures ---------------------------------------------------------------------------

void GraphView::mouseMove (const juce::MouseEvent& e)
{
    mousePos = e.position;
    mouseOver = true;
    const int hit = bandAt (e.position);
    setMouseCursor (hit >= 0                      ? juce::MouseCursor::DraggingHandCursor
                    : qHandleAt (e.position) != 0 ? juce::MouseCursor::LeftRightResizeCursor
                                                  : juce::MouseCursor::CrosshairCursor);
    hoverBand = hit;
    repaint();
}

void GraphView::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    hoverBand = -1;
    repaint();
}

void GraphView::mouseDown (const juce::MouseEvent& e)
{
    downPos = e.position;
    const int hit = bandAt (e.position);
    if (e.mods.isPopupMenu())
    {
        if (hit >= 0)
        {
            editor.select (hit);
            showBandMenu (hit);
        }
        return;
    }
    if (hit >= 0)
    {
        editor.select (hit);
        const auto band = editor.processor.settings()[(size_t) hit];
        if (e.mods.isAltDown())
        {
            editor.processor.setBand (hit, "on", band.on ? 0.0f : 1.0f);
            return;
        }
        startFreq = band.freq;
        startGain = band.gain;
        begin (hit, false);
        return;
    }
    if (const int side = qHandleAt (e.position); side != 0)
    {
        dragMode = side;
        startQ = editor.processor.settings()[(size_t) editor.selected].q;
        begin (editor.selected, true);
        return;
    }
    if (e.getNumberOfClicks() == 1)
        editor.select (-1);
}

// A drag cut short by closing the editor still ends its gestures.
GraphView::~GraphView()
{
    end();
}

void GraphView::begin (int band, bool q)
{
    dragBand = band;
    if (! q)
        dragMode = 0;
    for (const char* suffix : dragSuffixes (q))
        if (auto* p = parameter (band, suffix))
            p->beginChangeGesture();
}

void GraphView::end()
{
    if (dragBand < 0)
        return;
    for (const char* suffix : dragSuffixes (dragMode != 0))
        if (auto* p = parameter (dragBand, suffix))
            p->endChangeGesture();
    dragBand = -1;
    dragMode = 0;
}

void GraphView::mouseDrag (const juce::MouseEvent& e)
{
    mousePos = e.position;
    if (dragBand < 0)
        return;
    const bool fine = e.mods.isShiftDown();
    if (dragMode != 0)
    {
        const double f0 = editor.processor.settings()[(size_t) dragBand].freq;
        double bw = 2.0 * std::abs (std::log2 (xFreq (e.position.x) / f0));
        if (fine)
        {
            const double bw0 = bandwidth (startQ);
            bw = bw0 + (bw - bw0) * 0.1;
        }
        const double q = 1.0 / (2.0 * std::sinh (std::max (bw, 0.02) * 0.34657359027997264));
        write (dragBand, "q", std::clamp (q, 0.1, 40.0));
    }
    else
        dragTo (dragBand, downPos, e.position, startFreq, startGain, fine);
    repaint();
}

void GraphView::dragTo (int band, juce::Point<float> from, juce::Point<float> to, double freq0, double gain0, bool fine)
{
    auto delta = to - from;
    if (fine)
        delta *= 0.1f;
    write (band, "freq", std::clamp (xFreq (freqX (freq0) + delta.x), lowHz, highHz));
    if (hasGain (editor.processor.settings()[(size_t) band].type))
        write (band, "gain", std::clamp (yGain (gainY (gain0) + delta.y), -24.0, 24.0));
}

void GraphView::mouseUp (const juce::MouseEvent&)
{
    end();
    repaint();
}

void GraphView::mouseDoubleClick (const juce::MouseEvent& e)
{
    end();
    if (const int hit = bandAt (e.position); hit >= 0)
    {
        editor.processor.removeBand (hit);
        editor.select (-1);
    }
    else
        createBandAt (e.position);
    repaint();
}

int GraphView::createBandAt (juce::Point<float> p)
{
    const double f = xFreq (p.x);
    const Type type = f < 40.0 ? Type::lowCut : f > 14000.0 ? Type::highCut : Type::bell;
    const double gain = std::clamp (yGain (p.y), -24.0, 24.0);
    const int index = editor.processor.addBand (type, f, gain, type == Type::bell ? 1.0 : 0.707);
    if (index >= 0)
    {
        editor.bands = editor.processor.settings();
        editor.select (index);
    }
    return index;
}

void GraphView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int b = bandAt (e.position);
    if (b < 0)
        b = editor.selected;
    if (b < 0)
        return;
    changeQ (b, wheel.deltaY, e.mods.isShiftDown());
    editor.select (b);
    repaint();
}

void GraphView::changeQ (int band, float amount, bool fine)
{
    auto* p = parameter (band, "q");
    if (p == nullptr)
        return;
    const double q = editor.processor.settings()[(size_t) band].q;
    p->beginChangeGesture();
    const double next = std::clamp (q * std::exp (amount * (fine ? 0.3 : 3.0)), 0.1, 40.0);
    p->setValueNotifyingHost (p->convertTo0to1 (static_cast<float> (next)));
    p->endChangeGesture();
}

void GraphView::showBandMenu (int band)
{
    const auto b = editor.processor.settings()[(size_t) band];
    juce::PopupMenu shape, slope, stereo, menu;
    for (int t = 0; t < orveq::numTypes; ++t)
        shape.addItem (100 + t, orveq::typeName (static_cast<Type> (t)), true, static_cast<int> (b.type) == t);
    for (int k = 0; k < (int) orveq::slopes.size(); ++k)
        slope.addItem (200 + k, juce::String (orveq::slopes[(size_t) k]) + " dB/oct", true,
                       b.slope == orveq::slopes[(size_t) k]);
    for (int p = 0; p < orveq::numPlaces; ++p)
        stereo.addItem (300 + p, orveq::placeName (static_cast<orveq::Place> (p)), true,
                        static_cast<int> (b.place) == p);

    menu.addSectionHeader ("Band " + juce::String (band + 1));
    menu.addSubMenu ("Shape", shape);
    menu.addSubMenu ("Slope", slope, isCut (b.type));
    menu.addSubMenu ("Stereo", stereo);
    menu.addSeparator();
    menu.addItem (1, "On", true, b.on);
    menu.addItem (2, "Solo (listen to this band)", true, editor.processor.solo.load() == band);
    menu.addItem (3, "Remove band", true, false);

    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe = juce::Component::SafePointer<GraphView> (this), band] (int result)
                        {
                            if (safe != nullptr)
                                safe->applyBandMenu (band, result);
                        });
}

void GraphView::applyBandMenu (int band, int r)
{
    if (r == 0)
        return;
    auto& processor = editor.processor;
    if (r >= 300)
        processor.setBand (band, "place", static_cast<float> (r - 300));
    else if (r >= 200)
        processor.setBand (band, "slope", static_cast<float> (r - 200));
    else if (r >= 100)
        processor.setBand (band, "type", static_cast<float> (r - 100));
    else if (r == 1)
        processor.setBand (band, "on", processor.settings()[(size_t) band].on ? 0.0f : 1.0f);
    else if (r == 2)
        processor.toggleSolo (band);
    else if (r == 3)
    {
        processor.removeBand (band);
        editor.select (-1);
    }
    editor.panel.bind();
}

// Curves -----------------------------------------------------------------------------------

void GraphView::updateCurves()
{
    const double fs = sampleRate();
    auto& c = curves;
    if (c.valid && c.area == plot && c.span == rangeDb() && c.sampleRate == fs && c.bands == editor.bands)
        return;

    c.bands = editor.bands;
    c.area = plot;
    c.span = rangeDb();
    c.sampleRate = fs;
    c.valid = true;
    c.needsDashed = false;
    ++c.rebuilds;

    const int n = static_cast<int> (plot.getWidth());
    const int points = (n >= 2 ? n : 1) + 1;
    std::vector<double> freqs ((size_t) points), solidSum ((size_t) points, 0.0), dashedSum ((size_t) points, 0.0);
    for (int i = 0; i < points; ++i)
        freqs[(size_t) i] = std::min (0.499 * fs, xFreq (plot.getX() + static_cast<float> (i)));

    const float y0 = gainY (0.0);
    const float top = plot.getY() - 4.0f;
    const float bottom = plot.getBottom() + 4.0f;
    const auto clampY = [&] (double v) { return std::clamp (gainY (v), top, bottom); };
    const auto x = [&] (int i) { return plot.getX() + static_cast<float> (i); };

    for (int b = 0; b < orveq::numBands; ++b)
    {
        auto& fill = c.fills[(size_t) b];
        auto& line = c.lines[(size_t) b];
        fill.clear();
        line.clear();
        const auto& band = c.bands[(size_t) b];
        if (! band.used)
            continue;
        using orveq::Place;
        const bool toSolid = band.place == Place::stereo || band.place == Place::mid || band.place == Place::left;
        const bool toDashed = ! toSolid || band.place == Place::stereo;
        if (band.place == Place::side || band.place == Place::right)
            c.needsDashed = true;

        const auto sections = orveq::design (band, fs);
        fill.startNewSubPath (plot.getX(), y0);
        for (int i = 0; i < points; ++i)
        {
            const double v = responseDb (sections, freqs[(size_t) i], fs);
            if (band.on)
            {
                solidSum[(size_t) i] += toSolid ? v : 0.0;
                dashedSum[(size_t) i] += toDashed ? v : 0.0;
            }
            const float y = clampY (v);
            fill.lineTo (x (i), y);
            if (i == 0)
                line.startNewSubPath (x (i), y);
            else
                line.lineTo (x (i), y);
        }
        fill.lineTo (x (points - 1), y0);
        fill.closeSubPath();
    }

    for (auto [path, sums] : {std::pair{&c.solid, &solidSum}, std::pair{&c.dashed, &dashedSum}})
    {
        path->clear();
        path->startNewSubPath (x (0), clampY ((*sums)[0]));
        for (int i = 1; i < points; ++i)
            path->lineTo (x (i), clampY ((*sums)[(size_t) i]));
    }
}

// Painting ---------------------------------------------------------------------------------

namespace
{
juce::Path trace (const std::vector<float>& spectrum, juce::Rectangle<float> plot, bool closed)
{
    juce::Path path;
    const auto n = static_cast<int> (spectrum.size());
    if (n < 2)
        return path;
    const float bottom = plot.getBottom();
    const auto point = [&] (int k)
    {
        const float v = spectrum[(size_t) k];
        const float x = plot.getX() + (static_cast<float> (k) + 0.5f) * plot.getWidth() / static_cast<float> (n);
        const float y =
            v < -108.0f ? bottom : bottom - (plot.getHeight() - 10.0f) * (std::min (v, -12.0f) + 108.0f) / 90.0f;
        return juce::Point<float> (x, y);
    };
    if (closed)
    {
        path.startNewSubPath (plot.getX(), bottom);
        path.lineTo (point (0));
    }
    else
        path.startNewSubPath (point (0));
    for (int k = 1; k < n; ++k)
        path.lineTo (point (k));
    if (closed)
    {
        path.lineTo (plot.getRight(), bottom);
        path.closeSubPath();
    }
    return path;
}

juce::String freqLabel (double hz)
{
    return hz < 1000.0 ? juce::String (static_cast<int> (hz)) : juce::String (static_cast<int> (hz / 1000.0)) + "k";
}
} // namespace

void GraphView::paintGrid (juce::Graphics& g)
{
    g.setFont (eqtheme::numbers (11.0f, false));
    const int labelY = static_cast<int> (plot.getBottom()) - 17;
    const auto line = [&] (double hz, float alpha, bool label)
    {
        const int x = static_cast<int> (freqX (hz));
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawVerticalLine (x, plot.getY(), plot.getBottom());
        if (label)
        {
            g.setColour (eqtheme::colour::faint);
            g.drawText (freqLabel (hz), x + 3, labelY, 40, 14, juce::Justification::centredLeft, true);
        }
    };
    for (const double decade : {10.0, 100.0, 1000.0, 10000.0})
    {
        if (decade >= lowHz && decade <= highHz)
            line (decade, 0.085f, true);
        for (int m = 2; m <= 9; ++m)
            if (const double f = m * decade; f >= lowHz && f <= highHz)
                line (f, 0.035f, m == 2 || m == 5);
    }

    static constexpr double steps[]{1.0, 2.0, 3.0, 6.0, 10.0};
    const double r = rangeDb();
    const double step = steps[std::clamp (editor.processor.range, 0, 4)];
    const int labelX = static_cast<int> (plot.getRight()) - 34;
    for (double db = -r; db <= r + 1e-6; db += step)
    {
        const bool zero = std::abs (db) < 1e-6;
        const int y = static_cast<int> (gainY (db));
        g.setColour (juce::Colours::white.withAlpha (zero ? 0.16f : 0.045f));
        g.drawHorizontalLine (y, plot.getX(), plot.getRight());
        const int whole = static_cast<int> (db);
        g.setColour (zero ? eqtheme::colour::dim : eqtheme::colour::faint);
        g.drawText ((db > 0.0 ? "+" : "") + juce::String (whole), labelX, y - 7, 30, 14,
                    juce::Justification::centredRight, true);
    }
}

void GraphView::paintAnalyzer (juce::Graphics& g)
{
    const int mode = editor.processor.analyzer;
    if (mode == 0)
        return;
    if (mode == 2 && editor.preAnalyzer.hasSignal)
    {
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.strokePath (trace (editor.preAnalyzer.spectrum, plot, false), juce::PathStrokeType (1.0f));
    }
    if (editor.postAnalyzer.hasSignal)
    {
        const auto c = eqtheme::colour::analyzer;
        g.setGradientFill (
            juce::ColourGradient::vertical (c.withAlpha (0.3f), plot.getY(), c.withAlpha (0.04f), plot.getBottom()));
        g.fillPath (trace (editor.postAnalyzer.spectrum, plot, true));
        g.setColour (c.withAlpha (0.55f));
        g.strokePath (trace (editor.postAnalyzer.spectrum, plot, false), juce::PathStrokeType (1.1f));
    }
}

// The background gradient: only the rounded ends go through the gradient filler; the rows between
// are solid fills, several times cheaper per pixel.
void GraphView::paintGlass (juce::Graphics& g)
{
    const auto gradient = juce::ColourGradient::vertical (eqtheme::colour::glassTop, plot.getY(),
                                                          eqtheme::colour::glassBot, plot.getBottom());
    constexpr float corner = 10.0f;
    const float middleTop = std::ceil (plot.getY() + corner);
    const float middleBottom = std::max (middleTop, std::floor (plot.getBottom() - corner));
    for (const auto strip : {plot.withBottom (middleTop), plot.withTop (middleBottom)})
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (strip.getSmallestIntegerContainer());
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (plot, corner);
    }
    for (float y = middleTop; y < middleBottom; ++y)
    {
        g.setColour (gradient.getColourAtPosition ((y + 0.5f - plot.getY()) / plot.getHeight()));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
    }
}

void GraphView::paint (juce::Graphics& g)
{
    using namespace eqtheme;
    paintGlass (g);

    g.saveState();
    juce::Path clip;
    clip.addRoundedRectangle (plot, 10.0f);
    g.reduceClipRegion (clip);

    paintGrid (g);
    paintAnalyzer (g);
    updateCurves();

    const auto& bands = editor.bands;
    const auto highlighted = [&] (int i) { return i == editor.selected || i == hoverBand || i == dragBand; };
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto& b = bands[(size_t) i];
        if (! b.used || ! (highlighted (i) || b.on))
            continue;
        const auto c = colour::band (i);
        g.setColour (c.withAlpha (highlighted (i) ? 0.17f : 0.06f));
        g.fillPath (curves.fills[(size_t) i]);
        if (highlighted (i))
        {
            g.setColour (c.withAlpha (0.7f));
            g.strokePath (curves.lines[(size_t) i], juce::PathStrokeType (1.2f));
        }
    }

    if (curves.needsDashed)
    {
        juce::Path dashes;
        const float pattern[]{6.0f, 4.0f};
        juce::PathStrokeType (1.6f).createDashedStroke (dashes, curves.dashed, pattern, 2);
        g.setColour (colour::curve.withAlpha (0.55f));
        g.fillPath (dashes);
    }
    const juce::PathStrokeType glow (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (colour::curve.withAlpha (0.1f));
    g.strokePath (curves.solid, glow);
    g.setColour (colour::curve);
    g.strokePath (curves.solid,
                  juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (curves.needsDashed)
    {
        g.setFont (caption (10.0f));
        g.setColour (colour::faint);
        g.drawText ("SOLID: STEREO / MID / LEFT    DASHED: SIDE / RIGHT",
                    juce::Rectangle<float> (plot.getX() + 44.0f, plot.getY() + 10.0f,
                                            std::max (0.0f, plot.getWidth() - 88.0f),
                                            std::min (14.0f, std::max (0.0f, plot.getHeight() - 20.0f))),
                    juce::Justification::centredRight, true);
    }

    if (const int s = editor.selected; s >= 0 && bands[(size_t) s].used && hasQHandles (bands[(size_t) s].type))
    {
        const auto p = nodePos (s);
        const float xl = qHandleX (s, -1);
        const float xr = qHandleX (s, 1);
        const auto c = colour::band (s);
        g.setColour (c.withAlpha (0.5f));
        g.drawLine (xl, p.y, xr, p.y, 1.0f);
        g.setColour (c);
        for (const float hx : {xl, xr})
            g.fillRoundedRectangle (hx - 2.0f, p.y - 6.0f, 4.0f, 12.0f, 2.0f);
    }

    const int soloed = editor.processor.solo.load();
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto& b = bands[(size_t) i];
        if (! b.used)
            continue;
        const auto p = nodePos (i);
        const auto c = colour::band (i);
        const float r = i == editor.selected ? 9.0f : 7.5f;
        const auto circle = [&] (float diameter) { return juce::Rectangle<float> (diameter, diameter).withCentre (p); };
        if (highlighted (i))
        {
            g.setColour (c.withAlpha (0.22f));
            g.fillEllipse (circle (3.4f * r));
        }
        if (b.on)
        {
            g.setColour (c);
            g.fillEllipse (circle (2.0f * r));
        }
        else
        {
            g.setColour (colour::glassBot);
            g.fillEllipse (circle (2.0f * r));
            g.setColour (c.withAlpha (0.7f));
            g.drawEllipse (circle (2.0f * r), 1.5f);
        }
        if (i == editor.selected)
        {
            g.setColour (juce::Colours::white);
            g.drawEllipse (circle (2.0f * r + 4.0f), 1.5f);
        }
        g.setColour (b.on ? juce::Colour (0xff0d1014) : c);
        g.setFont (numbers (11.0f, true));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (p.x - r, p.y - r - 0.5f, 2.0f * r, 2.0f * r),
                    juce::Justification::centred, true);
        if (i == soloed)
        {
            g.setFont (caption (9.5f));
            g.setColour (c);
            g.drawText ("SOLO", juce::Rectangle<float> (p.x - 30.0f, p.y + r + 6.0f, 60.0f, 12.0f),
                        juce::Justification::centred, true);
        }
    }

    if (std::none_of (bands.begin(), bands.end(), [] (const orveq::Band& b) { return b.used; }))
    {
        const float left = plot.getX() + (plot.getWidth() - 500.0f) / 2.0f;
        g.setColour (colour::dim);
        g.setFont (text (15.0f, true));
        g.drawText (
            "Double-click anywhere to add a band",
            juce::Rectangle<float> (left, plot.getY() + (plot.getHeight() - 24.0f) / 2.0f - 54.0f, 500.0f, 24.0f),
            juce::Justification::centred, true);
        g.setColour (colour::faint);
        g.setFont (text (13.0f, false));
        g.drawText (
            "Or choose a preset above",
            juce::Rectangle<float> (left, plot.getY() + (plot.getHeight() - 20.0f) / 2.0f - 28.0f, 500.0f, 20.0f),
            juce::Justification::centred, true);
    }

    paintReadout (g, bands);
    g.restoreState();

    g.setColour (colour::line);
    g.drawRoundedRectangle (plot, 10.0f, 1.0f);
}

juce::StringArray GraphView::readoutLines (const orveq::Band& band) const
{
    juce::StringArray lines{freqText (band.freq) + "   " + noteText (band.freq)};
    if (hasGain (band.type))
        lines.add (gainText (band.gain));
    if (isCut (band.type))
        lines.add (juce::String (band.slope) + " dB/oct" +
                   (band.slope >= 12 ? "   Q " + juce::String (band.q, 2) : juce::String()));
    else
        lines.add ("Q " + juce::String (band.q, 2));
    if (band.place != orveq::Place::stereo)
        lines.add (orveq::placeName (band.place));
    return lines;
}

juce::String GraphView::cursorText (juce::Point<float> p) const
{
    const double f = xFreq (p.x);
    return freqText (f) + "   " + noteText (f) + "   " + gainText (yGain (p.y));
}

void GraphView::paintReadout (juce::Graphics& g, const orveq::Bands& bands)
{
    using namespace eqtheme;
    // A band removed under a resting pointer (double-click, Delete, the host) shows no box.
    if (const int b = dragBand >= 0 ? dragBand : hoverBand; b >= 0 && bands[(size_t) b].used)
    {
        const auto lines = readoutLines (bands[(size_t) b]);
        const auto p = nodePos (b);
        const float h = 18.0f * static_cast<float> (lines.size()) + 10.0f;
        juce::Rectangle<float> box (p.x + 16.0f, p.y - h - 10.0f, 150.0f, h);
        if (p.x + 16.0f + 150.0f > plot.getRight() - 4.0f)
            box.setX (p.x - 16.0f - 150.0f);
        if (p.y - h - 10.0f < plot.getY() + 4.0f)
            box.setY (p.y + 14.0f);

        g.setColour (colour::panel.withAlpha (0.92f));
        g.fillRoundedRectangle (box, 7.0f);
        g.setColour (colour::band (b).withAlpha (0.8f));
        g.drawRoundedRectangle (box, 7.0f, 1.0f);
        g.setFont (numbers (13.5f, false));
        for (int k = 0; k < lines.size(); ++k)
        {
            g.setColour (k == 0 ? colour::ink : colour::dim);
            g.drawText (lines[k],
                        juce::Rectangle<float> (box.getX() + 10.0f, box.getY() + 5.0f + 18.0f * static_cast<float> (k),
                                                130.0f, 18.0f),
                        juce::Justification::centredLeft, true);
        }
    }
    else if (mouseOver && mousePos.x >= plot.getX() && mousePos.x < plot.getRight() && mousePos.y >= plot.getY() &&
             mousePos.y < plot.getBottom())
    {
        g.setColour (colour::dim);
        g.setFont (numbers (12.5f, false));
        g.drawText (cursorText (mousePos),
                    juce::Rectangle<float> (plot.getX() + 12.0f, plot.getY() + 8.0f,
                                            std::max (0.0f, plot.getWidth() - 24.0f),
                                            std::min (16.0f, std::max (0.0f, plot.getHeight() - 16.0f))),
                    juce::Justification::centredLeft, true);
    }
}
