// The saved state: the parameters, the preset, the editor settings and the A/B setting not in
// use, written as the framework's binary XML; older versions upgraded so that they sound as
// they did.
#include "Processor.h"
#include "StateText.h"
#include "UserPresets.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace
{
// The first saved-state version always had these six bands in use.
constexpr orveq::Type firstVersionShapes[]{orveq::Type::lowCut, orveq::Type::lowShelf,  orveq::Type::bell,
                                           orveq::Type::bell,   orveq::Type::highShelf, orveq::Type::highCut};

// Sets a band parameter's value in a saved state's tree: in every PARAM with its ID, since the
// restore takes them all in turn, or in a new one when there is none.
void setInTree (juce::ValueTree& tree, const juce::RangedAudioParameter& param, int value)
{
    const auto paramId = param.getParameterID();
    bool found = false;
    for (auto child : tree)
        if (child.getProperty ("id") == paramId)
        {
            child.setProperty ("value", value, nullptr);
            found = true;
        }
    if (! found)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", paramId, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
}

void upgradeFirstVersion (juce::ValueTree& tree, const Params& params)
{
    for (int band = 0; band < 6; ++band)
    {
        const std::pair<Field, int> values[]{{Field::used, 1},
                                             {Field::type, static_cast<int> (firstVersionShapes[band])},
                                             {Field::slope, 1},
                                             {Field::place, 0}};
        for (const auto& [field, value] : values)
            setInTree (tree, params.band (band, field), value);
    }
}

// States saved before bands could be dynamic sound as they did: every band static.
void keepBandsStatic (juce::ValueTree& tree, const Params& params)
{
    for (int band = 0; band < orveq::numBands; ++band)
        setInTree (tree, params.band (band, Field::dyn), 0);
}

// States saved before the phase modes sound as they did: classic designs.
void keepClassicPhase (juce::ValueTree& tree, const Params& params)
{
    setInTree (tree, params.phase(), static_cast<int> (orveq::Phase::classic));
    setInTree (tree, params.quality(), static_cast<int> (orveq::Quality::medium));
}

// States saved before the side-chain sound as they did: every band keyed to the input.
void keepKeysOnInput (juce::ValueTree& tree, const Params& params)
{
    for (int band = 0; band < orveq::numBands; ++band)
        setInTree (tree, params.band (band, Field::key), static_cast<int> (orveq::Key::input));
}

// States saved before the gain scale and auto gain sound as they did: the gains as set, no
// compensation, whatever the parameters held before the restore.
void keepGainsAsSet (juce::ValueTree& tree, const Params& params)
{
    setInTree (tree, params.scale(), 100);
    setInTree (tree, params.autoGain(), 0);
}

} // namespace

void EQProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    // each value as the parameter holds it, where the tree holds it as its normalised value maps back
    for (auto child : state)
        if (auto* param = apvts.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", statetext::text (plainValue (*param)), nullptr);
    state.setProperty ("preset", preset.load(), nullptr);
    // a user preset by its name, which older versions pass over
    if (const auto user = userPreset(); user.isNotEmpty())
        state.setProperty ("userPreset", user, nullptr);
    state.setProperty ("version", 7, nullptr);
    state.setProperty ("uiW", uiW, nullptr);
    state.setProperty ("uiH", uiH, nullptr);
    state.setProperty ("analyzer", analyzer, nullptr);
    state.setProperty ("resolution", resolution, nullptr);
    state.setProperty ("speed", speed, nullptr);
    state.setProperty ("range", range, nullptr);
    state.setProperty ("keyTrace", keyTraceOn.load() ? 1 : 0, nullptr);
    // the setting not in use, as the tree keeps the one in use
    juce::ValueTree other ("OTHER");
    other.setProperty ("inUse", inUseIsB ? "B" : "A", nullptr);
    const auto& all = getParameters();
    for (int i = 0; i < all.size() && i < (int) otherSetting.size(); ++i)
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (all[i]); param != &params.bypass())
        {
            juce::ValueTree value ("PARAM");
            value.setProperty ("id", param->getParameterID(), nullptr);
            value.setProperty ("value", statetext::text (otherSetting[(size_t) i]), nullptr);
            other.appendChild (value, nullptr);
        }
    state.appendChild (other, nullptr);
    state.appendChild (matching.state(), nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, dest);
}

void EQProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = statetext::readXml (data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != "ORVEQ")
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    // An integer attribute limited to its range, or `absent`.
    const auto integer = [&tree] (const char* key, int absent, int lo, int hi)
    {
        return tree.hasProperty (key)
                   ? (int) std::clamp (statetext::number (tree.getProperty (key)), (double) lo, (double) hi)
                   : absent;
    };

    const int version = integer ("version", 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (version <= 1)
        upgradeFirstVersion (tree, params);
    if (version <= 2)
        keepBandsStatic (tree, params);
    if (version <= 3)
        keepClassicPhase (tree, params);
    if (version <= 5)
        keepKeysOnInput (tree, params);
    if (version <= 6)
        keepGainsAsSet (tree, params);

    preset = integer ("preset", -1, -1, orveq::numPresets - 1);
    const auto user = tree.getProperty ("userPreset").toString();
    nameUserPreset (preset == -1 && userpresets::nameError (user).empty() ? user : juce::String());

    const std::tuple<const char*, int*, int, int> settingsToRestore[]{
        {"uiW", &uiW, 860, 2400},          {"uiH", &uiH, 540, 1600}, {"analyzer", &analyzer, 0, 2},
        {"resolution", &resolution, 0, 3}, {"speed", &speed, 0, 2},  {"range", &range, 0, 4},
    };
    for (const auto& [key, member, lo, hi] : settingsToRestore)
        *member = integer (key, *member, lo, hi);
    keyTraceOn = integer ("keyTrace", 0, 0, 1) == 1;
    for (const char* key :
         {"version", "uiW", "uiH", "analyzer", "resolution", "speed", "range", "keyTrace", "userPreset"})
        tree.removeProperty (key, nullptr);

    setSolo (-1);

    // The setting not in use, limited like the rest; a state without one has B equal to A. Only
    // the first OTHER counts, and only its PARAMs of parameters (the last of repeated ones).
    inUseIsB = false;
    otherSetting.clear();
    const auto& all = getParameters();
    if (auto other = tree.getChildWithName ("OTHER"); other.isValid())
    {
        inUseIsB = other.getProperty ("inUse").toString() == "B";
        if (other.getNumChildren() > 0)
        {
            for (auto* param : all)
                otherSetting.push_back (plainDefault (*static_cast<juce::RangedAudioParameter*> (param)));
            for (auto child : other)
                for (int i = 0; i < all.size(); ++i)
                    if (auto* param = static_cast<juce::RangedAudioParameter*> (all[i]);
                        param->getParameterID() == child.getProperty ("id").toString())
                        otherSetting[(size_t) i] = legalValue (*param, statetext::number (child.getProperty ("value")));
        }
    }
    while (tree.getChildWithName ("OTHER").isValid())
        tree.removeChild (tree.getChildWithName ("OTHER"), nullptr);

    // the learned spectra, the curve and the options: a state without them, or with them damaged, leaves none
    matching.restore (tree.getChildWithName ("MATCH"));
    while (tree.getChildWithName ("MATCH").isValid())
        tree.removeChild (tree.getChildWithName ("MATCH"), nullptr);

    // One PARAM per parameter goes on: the last of repeated ones, those of no parameter left
    // out, a missing one added with its default. Every value is limited to its range and written
    // back before replaceState, so that the parameters never pass through a value that is not a
    // number, out of range or, for a PARAM without a value, the default that replaceState would
    // fill in.
    std::vector<juce::ValueTree> last ((size_t) all.size());
    for (int c = tree.getNumChildren(); --c >= 0;)
        if (auto child = tree.getChild (c); child.hasType ("PARAM"))
        {
            auto* param = apvts.getParameter (child.getProperty ("id").toString());
            if (param != nullptr && ! last[(size_t) param->getParameterIndex()].isValid())
                last[(size_t) param->getParameterIndex()] = child;
            else
                tree.removeChild (c, nullptr);
        }
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    for (int i = 0; i < all.size(); ++i)
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (all[i]);
        auto& child = last[(size_t) i];
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", param->getParameterID(), nullptr);
            child.setProperty ("value", statetext::text (plainDefault (*param)), nullptr);
            tree.appendChild (child, nullptr);
        }
        const auto value = legalValue (*param, statetext::number (child.getProperty ("value")));
        child.setProperty ("value", value, nullptr);
        values.emplace_back (param, value);
    }

    apvts.replaceState (tree);

    for (const auto& [param, value] : values)
        setPlainNotifyingHost (*param, value);
    ++valuesReplaced;
}
