#include "editor/GraphGestures.h"

#include "editor/EditorModel.h"
#include "editor/GraphView.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>

using orveq::Type;

GraphGestures::GraphGestures (EditorModel& shared, GraphView& display) : model (shared), view (display) {}

void GraphGestures::press (const juce::MouseEvent& e)
{
    downPos = lassoTo = e.position;
    moved = false;
    toggleOnClick = aloneOnClick = -1;
    auto& selection = model.selection;
    const auto m = view.mapping();
    const int hit = m.bandAt (model.bands, selection.band(), e.position);
    if (e.mods.isPopupMenu())
    {
        if (hit >= 0)
        {
            selection.select (hit);
            showBandMenu (hit);
        }
        return;
    }
    if (hit >= 0)
    {
        if (e.mods.isAltDown())
        {
            selection.select (hit);
            model.processor.setBand (hit, Field::on, model.processor.settings()[(size_t) hit].on ? 0.0f : 1.0f);
            return;
        }
        if (! selection.contains (hit))
            e.mods.isShiftDown() ? selection.toggle (hit) : selection.select (hit);
        else if (e.mods.isShiftDown())
            toggleOnClick = hit;
        else if (selection.count() > 1)
            aloneOnClick = hit;
        begin (hit, false);
        return;
    }
    if (const int side = m.qHandleAt (model.bands, selection.band(), e.position); side != 0)
    {
        dragMode = side;
        startQ = model.processor.settings()[(size_t) selection.band()].q;
        begin (selection.band(), true);
        return;
    }
    if (e.getNumberOfClicks() == 1)
    {
        // a rectangle from here; a Shift-drag adds to the selection, anything else starts afresh
        lassoing = true;
        lassoBase = e.mods.isShiftDown() ? selection.bands() : std::vector<int>{};
        if (! e.mods.isShiftDown())
            selection.select (-1);
    }
}

void GraphGestures::begin (int band, bool q)
{
    dragBand = band;
    open.clear();
    const auto& params = model.processor.params;
    if (q)
    {
        group = {band};
        open.emplace_back (params.band (band, Field::q));
        return;
    }
    dragMode = 0;
    group = {band};
    for (const int b : model.selection.bands())
        if (b != band)
            group.push_back (b);
    const auto bands = model.processor.settings();
    for (const int b : group)
    {
        startFreq[(size_t) b] = bands[(size_t) b].freq;
        startGain[(size_t) b] = bands[(size_t) b].gain;
        open.emplace_back (params.band (b, Field::freq));
        open.emplace_back (params.band (b, Field::gain));
    }
}

void GraphGestures::end()
{
    for (auto& gesture : open)
        gesture.end();
    open.clear();
    group.clear();
    dragBand = -1;
    dragMode = 0;
}

juce::Rectangle<float> GraphGestures::lasso() const
{
    return lassoing ? juce::Rectangle<float> (downPos, lassoTo) : juce::Rectangle<float>();
}

void GraphGestures::selectInside()
{
    const auto m = view.mapping();
    const auto area = lasso();
    auto chosen = lassoBase;
    for (int b = 0; b < orveq::numBands; ++b)
        if (model.bands[(size_t) b].used && area.contains (m.nodePos (model.bands[(size_t) b])))
            chosen.push_back (b);
    if (chosen != model.selection.bands())
        model.selection.choose (chosen);
}

void GraphGestures::drag (const juce::MouseEvent& e)
{
    moved = moved || e.position != downPos;
    if (lassoing)
    {
        lassoTo = e.position;
        selectInside();
        return;
    }
    if (dragBand < 0)
        return;
    const bool fine = e.mods.isShiftDown();
    if (dragMode == 0)
    {
        dragTo (downPos, e.position, fine);
        return;
    }
    const double f0 = model.processor.settings()[(size_t) dragBand].freq;
    double bw = 2.0 * std::abs (std::log2 (view.mapping().xFreq (e.position.x) / f0));
    if (fine)
    {
        const double bw0 = bandwidth (startQ);
        bw = bw0 + (bw - bw0) * 0.1;
    }
    open[0].set (static_cast<float> (std::clamp (qForBandwidth (std::max (bw, 0.02)), 0.1, 40.0)));
}

void GraphGestures::dragTo (juce::Point<float> from, juce::Point<float> to, bool fine)
{
    if (dragBand < 0 || dragMode != 0)
        return;
    auto delta = to - from;
    if (fine)
        delta *= 0.1f;
    const auto m = view.mapping();
    // the dragged node follows the pointer; the others keep their distance to it in octaves and dB
    const double f0 = startFreq[(size_t) dragBand], g0 = startGain[(size_t) dragBand];
    const double f = m.xFreq (m.freqX (f0) + delta.x), g = m.yGain (m.gainY (g0) + delta.y);
    const auto bands = model.processor.settings();
    for (size_t k = 0; k < group.size(); ++k)
    {
        const auto b = (size_t) group[k];
        const double freq = k == 0 ? f : startFreq[b] * (f / f0);
        const double gain = k == 0 ? g : startGain[b] + (g - g0);
        open[2 * k].set (static_cast<float> (std::clamp (freq, GraphMapping::lowHz, GraphMapping::highHz)));
        if (hasGain (bands[b].type))
            open[2 * k + 1].set (static_cast<float> (std::clamp (gain, -24.0, 24.0)));
    }
}

void GraphGestures::release()
{
    if (! moved && toggleOnClick >= 0)
        model.selection.toggle (toggleOnClick);
    else if (! moved && aloneOnClick >= 0)
        model.selection.select (aloneOnClick);
    toggleOnClick = aloneOnClick = -1;
    lassoing = false;
    lassoBase.clear();
    end();
}

void GraphGestures::doubleClick (const juce::MouseEvent& e)
{
    end();
    if (const int hit = view.mapping().bandAt (model.bands, model.selection.band(), e.position); hit >= 0)
    {
        model.processor.removeBand (hit);
        model.selection.select (-1);
    }
    else
        createBandAt (e.position);
}

int GraphGestures::createBandAt (juce::Point<float> p)
{
    const auto m = view.mapping();
    const double f = m.xFreq (p.x);
    const Type type = f < 40.0 ? Type::lowCut : f > 14000.0 ? Type::highCut : Type::bell;
    const double gain = std::clamp (m.yGain (p.y), -24.0, 24.0);
    const int index = model.processor.addBand (type, f, gain, type == Type::bell ? 1.0 : 0.707);
    if (index >= 0)
    {
        model.bands = model.processor.settings();
        model.selection.select (index);
    }
    return index;
}

bool GraphGestures::wheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    auto& selection = model.selection;
    const int hit = view.mapping().bandAt (model.bands, selection.band(), e.position);
    if (hit < 0 && selection.count() == 0)
        return false;
    if (hit >= 0 && ! selection.contains (hit))
        selection.select (hit);
    changeQ (selection.bands(), details.deltaY, e.mods.isShiftDown());
    return true;
}

void GraphGestures::changeQ (const std::vector<int>& bands, float amount, bool fine)
{
    const double factor = std::exp (amount * (fine ? 0.3 : 3.0));
    const auto settings = model.processor.settings();
    // the clicks of one wheel turn over the same bands are one step
    int key = 0;
    for (const int b : bands)
        key |= 1 << b;
    model.processor.history.joinWithin (key);
    std::vector<Gesture> changes;
    for (const int b : bands)
        changes.emplace_back (model.processor.params.band (b, Field::q));
    for (size_t k = 0; k < bands.size(); ++k)
        changes[k].set (static_cast<float> (std::clamp (settings[(size_t) bands[k]].q * factor, 0.1, 40.0)));
}

void GraphGestures::showBandMenu (int band)
{
    const auto b = model.processor.settings()[(size_t) band];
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
    const auto dynamics = model.processor.dynamics()[(size_t) band];
    menu.addItem (4, "Dynamic", hasGain (b.type), dynamics.on);
    menu.addItem (5, "Key: Side-chain", hasGain (b.type), dynamics.key == orveq::Key::sideChain);
    menu.addItem (2, "Solo (listen to this band)", true, model.processor.solo.load() == band);
    menu.addItem (3, "Remove band", true, false);

    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe = juce::Component::SafePointer<GraphView> (&view), band] (int result)
                        {
                            if (safe != nullptr)
                                safe->gestures.applyBandMenu (band, result);
                        });
}

void GraphGestures::applyBandMenu (int band, int r)
{
    if (r == 0)
        return;
    auto& processor = model.processor;
    if (r >= 300)
        processor.setBand (band, Field::place, static_cast<float> (r - 300));
    else if (r >= 200)
        processor.setBand (band, Field::slope, static_cast<float> (r - 200));
    else if (r >= 100)
        processor.setBand (band, Field::type, static_cast<float> (r - 100));
    else if (r == 1)
        processor.setBand (band, Field::on, processor.settings()[(size_t) band].on ? 0.0f : 1.0f);
    else if (r == 2)
        processor.toggleSolo (band);
    else if (r == 4)
        processor.setBand (band, Field::dyn, processor.dynamics()[(size_t) band].on ? 0.0f : 1.0f);
    else if (r == 5)
        processor.setBand (band, Field::key,
                           processor.dynamics()[(size_t) band].key == orveq::Key::sideChain ? 0.0f : 1.0f);
    else if (r == 3)
    {
        processor.removeBand (band);
        model.selection.select (-1);
    }
    model.selection.touch();
}
