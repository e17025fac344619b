#include "editor/GraphGestures.h"

#include "editor/EditorModel.h"
#include "editor/GraphView.h"
#include "plugin/Processor.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>

using orveq::Type;

GraphGestures::GraphGestures (EditorModel& shared, GraphView& display) : model (shared), view (display) {}

void GraphGestures::press (const juce::MouseEvent& e)
{
    downPos = e.position;
    const auto m = view.mapping();
    const int hit = m.bandAt (model.bands, model.selection.band(), e.position);
    if (e.mods.isPopupMenu())
    {
        if (hit >= 0)
        {
            model.selection.select (hit);
            showBandMenu (hit);
        }
        return;
    }
    if (hit >= 0)
    {
        model.selection.select (hit);
        const auto band = model.processor.settings()[(size_t) hit];
        if (e.mods.isAltDown())
        {
            model.processor.setBand (hit, Field::on, band.on ? 0.0f : 1.0f);
            return;
        }
        startFreq = band.freq;
        startGain = band.gain;
        begin (hit, false);
        return;
    }
    if (const int side = m.qHandleAt (model.bands, model.selection.band(), e.position); side != 0)
    {
        dragMode = side;
        startQ = model.processor.settings()[(size_t) model.selection.band()].q;
        begin (model.selection.band(), true);
        return;
    }
    if (e.getNumberOfClicks() == 1)
        model.selection.select (-1);
}

void GraphGestures::begin (int band, bool q)
{
    dragBand = band;
    const auto& params = model.processor.params;
    if (q)
        open[0] = Gesture (params.band (band, Field::q));
    else
    {
        dragMode = 0;
        open[0] = Gesture (params.band (band, Field::freq));
        open[1] = Gesture (params.band (band, Field::gain));
    }
}

void GraphGestures::end()
{
    for (auto& gesture : open)
        gesture.end();
    dragBand = -1;
    dragMode = 0;
}

void GraphGestures::drag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    const bool fine = e.mods.isShiftDown();
    if (dragMode == 0)
    {
        dragTo (dragBand, downPos, e.position, startFreq, startGain, fine);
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

void GraphGestures::dragTo (int band, juce::Point<float> from, juce::Point<float> to, double freq0, double gain0,
                            bool fine)
{
    auto delta = to - from;
    if (fine)
        delta *= 0.1f;
    const auto m = view.mapping();
    open[0].set (static_cast<float> (
        std::clamp (m.xFreq (m.freqX (freq0) + delta.x), GraphMapping::lowHz, GraphMapping::highHz)));
    if (hasGain (model.processor.settings()[(size_t) band].type))
        open[1].set (static_cast<float> (std::clamp (m.yGain (m.gainY (gain0) + delta.y), -24.0, 24.0)));
}

void GraphGestures::release()
{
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
    int b = view.mapping().bandAt (model.bands, model.selection.band(), e.position);
    if (b < 0)
        b = model.selection.band();
    if (b < 0)
        return false;
    changeQ (b, details.deltaY, e.mods.isShiftDown());
    model.selection.select (b);
    return true;
}

void GraphGestures::changeQ (int band, float amount, bool fine)
{
    const double q = model.processor.settings()[(size_t) band].q;
    const double next = std::clamp (q * std::exp (amount * (fine ? 0.3 : 3.0)), 0.1, 40.0);
    // the clicks of one wheel turn are one step
    model.processor.history.joinWithin (band);
    edit (model.processor.params.band (band, Field::q), static_cast<float> (next));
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
