// The LV2 bundle through lilv, the reference LV2 host library, and through Debian's lilv tools.
#include "JuceEnvironment.h"
#include "plugin/Processor.h"

#include <lilv/lilv.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the headers' own iteration macros
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

const std::string pluginUri = ORVEQ_LV2_URI;
constexpr int maxBlock = 512;

// A small LV2 host: one instance, stereo audio, the control atom ports, patch:Set messages and
// presets through lilv's state API.
class Lv2Host
{
public:
    explicit Lv2Host (double rate) : sampleRate ((float) rate)
    {
        world = lilv_world_new();
        LilvNode* path = lilv_new_string (world, ORVEQ_LV2_DIR);
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);

        LilvNode* uri = lilv_new_uri (world, pluginUri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        mapFeature = {this, [] (LV2_URID_Map_Handle h, const char* u) { return static_cast<Lv2Host*> (h)->map (u); }};
        unmapFeature = {this,
                        [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Lv2Host*> (h)->unmap (id); }};
        const LV2_URID intType = map (LV2_ATOM__Int), floatType = map (LV2_ATOM__Float);
        options[0] = {LV2_OPTIONS_INSTANCE, 0,       map (LV2_BUF_SIZE__maxBlockLength),
                      sizeof (int32_t),     intType, &blockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,       map (LV2_BUF_SIZE__minBlockLength),
                      sizeof (int32_t),     intType, &minBlockLength};
        options[2] = {LV2_OPTIONS_INSTANCE, 0,         map (LV2_PARAMETERS__sampleRate),
                      sizeof (float),       floatType, &sampleRate};
        options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        featureList[0] = {LV2_URID__map, &mapFeature};
        featureList[1] = {LV2_URID__unmap, &unmapFeature};
        featureList[2] = {LV2_OPTIONS__options, options};
        featureList[3] = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        for (int i = 0; i < 4; ++i)
            features[i] = &featureList[i];
        features[4] = nullptr;

        instance = lilv_plugin_instantiate (plugin, rate, features);
        if (instance == nullptr)
            return;
        lv2_atom_forge_init (&forge, &mapFeature);

        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
        lilv_instance_activate (instance);
    }

    ~Lv2Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool ok() const { return instance != nullptr; }

    // Queues a patch:Set of one parameter, in its own unit, for the next block.
    void set (const juce::String& id, float value) { pending.emplace_back (pluginUri + ":" + id.toStdString(), value); }

    // Queues a patch:Get of one parameter, or of all with an empty ID, for the next block.
    void get (const juce::String& id)
    {
        gets.push_back (id.isEmpty() ? std::string() : pluginUri + ":" + id.toStdString());
    }

    // What the plug-in reported with patch:Set since the last clear, by parameter ID.
    std::map<juce::String, float> reported;

    LilvState* saveState()
    {
        return lilv_state_new_from_instance (
            plugin, instance, &mapFeature, nullptr, nullptr, nullptr, nullptr,
            [] (const char*, void*, uint32_t*, uint32_t*) -> const void* { return nullptr; }, nullptr, 0, features);
    }

    void restoreState (const LilvState* state) { lilv_state_restore (state, instance, nullptr, nullptr, 0, features); }

    // The scale points of a parameter as the bundle describes them: label and value, in order.
    std::vector<std::pair<juce::String, float>> scalePoints (const juce::String& id)
    {
        lilv_plugin_get_num_ports (plugin); // loads the plug-in's data
        LilvNode* subject = lilv_new_uri (world, (pluginUri + ":" + id.toStdString()).c_str());
        LilvNode* scalePoint = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#scalePoint");
        LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNode* value = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        std::vector<std::pair<juce::String, float>> points;
        LilvNodes* nodes = lilv_world_find_nodes (world, subject, scalePoint, nullptr);
        LILV_FOREACH (nodes, i, nodes)
        {
            const LilvNode* point = lilv_nodes_get (nodes, i);
            LilvNode* l = lilv_world_get (world, point, label, nullptr);
            LilvNode* v = lilv_world_get (world, point, value, nullptr);
            if (l != nullptr && v != nullptr)
                points.emplace_back (lilv_node_as_string (l), lilv_node_as_float (v));
            lilv_node_free (l);
            lilv_node_free (v);
        }
        lilv_nodes_free (nodes);
        for (auto* node : {subject, scalePoint, label, value})
            lilv_node_free (node);
        std::sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
        return points;
    }

    // What the bundle says of a parameter.
    struct Described
    {
        juce::String label;
        float minimum = NAN, maximum = NAN, byDefault = NAN;
        bool writable = false; // listed as patch:writable of the plug-in
    };

    Described describe (const juce::String& id)
    {
        lilv_plugin_get_num_ports (plugin); // loads the plug-in's data
        LilvNode* subject = lilv_new_uri (world, (pluginUri + ":" + id.toStdString()).c_str());
        const auto get = [&] (const char* predicate) -> LilvNode*
        {
            LilvNode* p = lilv_new_uri (world, predicate);
            LilvNode* value = lilv_world_get (world, subject, p, nullptr);
            lilv_node_free (p);
            return value;
        };
        const auto number = [&] (const char* predicate)
        {
            LilvNode* value = get (predicate);
            const float result = value != nullptr && lilv_node_is_float (value) ? lilv_node_as_float (value)
                                 : value != nullptr && lilv_node_is_int (value) ? (float) lilv_node_as_int (value)
                                                                                : NAN;
            lilv_node_free (value);
            return result;
        };
        Described d;
        if (LilvNode* label = get ("http://www.w3.org/2000/01/rdf-schema#label"))
        {
            d.label = juce::String::fromUTF8 (lilv_node_as_string (label));
            lilv_node_free (label);
        }
        d.minimum = number (LV2_CORE__minimum);
        d.maximum = number (LV2_CORE__maximum);
        d.byDefault = number (LV2_CORE__default);
        LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
        d.writable = lilv_world_ask (world, lilv_plugin_get_uri (plugin), writable, subject);
        lilv_node_free (writable);
        lilv_node_free (subject);
        return d;
    }

    // Applies the preset labelled `label` through lilv's state API; false if there is none.
    bool loadPreset (const juce::String& label)
    {
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNode* rdfsLabel = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        bool found = false;
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, preset);
            LilvNodes* labels = lilv_world_find_nodes (world, preset, rdfsLabel, nullptr);
            const bool matches = labels != nullptr && lilv_nodes_size (labels) > 0 &&
                                 label == lilv_node_as_string (lilv_nodes_get_first (labels));
            lilv_nodes_free (labels);
            if (! matches)
                continue;
            if (LilvState* state = lilv_state_new_from_world (world, &mapFeature, preset))
            {
                lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
                lilv_state_free (state);
                found = true;
            }
            break;
        }
        lilv_nodes_free (presets);
        lilv_node_free (rdfsLabel);
        lilv_node_free (presetClass);
        return found;
    }

    void run (float* left, float* right, int n)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inAtoms), sizeof (inAtoms));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [property, value] : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map (property.c_str()));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        for (const auto& property : gets)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Get));
            if (! property.empty())
            {
                lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, map (property.c_str()));
            }
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
        gets.clear();

        auto* out = reinterpret_cast<LV2_Atom*> (outAtoms);
        out->size = sizeof (outAtoms) - sizeof (LV2_Atom);
        out->type = map (LV2_ATOM__Chunk);

        std::vector<float> outLeft ((size_t) n), outRight ((size_t) n);
        connect ("in", inAtoms);
        connect ("out", outAtoms);
        connect ("audio_in_1", left);
        connect ("audio_in_2", right);
        connect ("audio_out_1", outLeft.data());
        connect ("audio_out_2", outRight.data());
        lilv_instance_run (instance, (uint32_t) n);
        std::copy (outLeft.begin(), outLeft.end(), left);
        std::copy (outRight.begin(), outRight.end(), right);
        readReports();
    }

    // A block of silence, for what it delivers and reports.
    void runSilence()
    {
        std::vector<float> left (maxBlock), right (maxBlock);
        run (left.data(), right.data(), maxBlock);
    }

private:
    void readReports()
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outAtoms);
        if (sequence->atom.type != map (LV2_ATOM__Sequence))
            return;
        const std::string prefix = pluginUri + ":";
        for (auto* event = lv2_atom_sequence_begin (&sequence->body);
             ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            if (event->body.type != map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || property->type != map (LV2_ATOM__URID) ||
                value->type != map (LV2_ATOM__Float))
                continue;
            const char* name = unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            const std::string uri = name != nullptr ? name : "";
            if (uri.rfind (prefix, 0) == 0)
                reported[juce::String (uri.substr (prefix.size()))] =
                    reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    LV2_URID map (const char* uri)
    {
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        names.emplace_back (uri);
        return ids[uri] = (LV2_URID) names.size();
    }

    const char* unmap (LV2_URID id) const { return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr; }

    void connect (const char* symbol, void* data)
    {
        LilvNode* node = lilv_new_string (world, symbol);
        if (const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, node))
            lilv_instance_connect_port (instance, lilv_port_get_index (plugin, port), data);
        lilv_node_free (node);
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};
    int32_t blockLength = maxBlock, minBlockLength = 1;
    float sampleRate;
    LV2_Options_Option options[4]{};
    LV2_Feature featureList[4]{};
    const LV2_Feature* features[5]{};
    LV2_Atom_Forge forge{};
    std::vector<std::pair<std::string, float>> pending;
    std::vector<std::string> gets;
    alignas (8) char inAtoms[65536]{};
    alignas (8) char outAtoms[65536]{};
    float latency = 0, freeWheeling = 0, enabled = 1;
};

juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    const auto command = "env LV2_PATH=" + juce::String (ORVEQ_LV2_DIR).quoted ('\'') + " " + args.joinIntoString (" ");
    if (! process.start (juce::StringArray{"sh", "-c", command}))
        return {};
    return process.readAllProcessOutput();
}
} // namespace

TEST (Lv2Bundle, LilvToolsListItWithItsPresets)
{
    const auto list = runTool ({"lv2ls"});
    EXPECT_TRUE (juce::StringArray::fromLines (list).contains (pluginUri)) << list;

    const auto info = runTool ({"lv2info", pluginUri});
    EXPECT_TRUE (info.contains ("Name:              ORV EQ")) << info;
    const auto presetSection =
        info.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("Port 0:", false, false);
    juce::StringArray listed;
    for (const auto& line : juce::StringArray::fromLines (presetSection))
        if (line.trim().isNotEmpty())
            listed.add (line.trim());
    EXPECT_EQ (listed.size(), 37);
    EQProcessor p;
    for (int i = 0; i < 37; ++i)
        EXPECT_TRUE (listed.contains (p.getProgramName (i))) << p.getProgramName (i);
}

TEST (Lv2Bundle, ALilvHostMatchesTheInProcessProcessor)
{
    Lv2Host host (44100);
    ASSERT_TRUE (host.ok());
    ASSERT_TRUE (host.loadPreset ("Underwater"));
    EXPECT_FALSE (host.loadPreset ("No Such Preset"));
    host.set ("b8used", 1);
    host.set ("b8type", 5);
    host.set ("b8freq", 2500);
    host.set ("b8q", 6);
    host.set ("b2place", 2);
    host.set ("output", -2.5f);

    EQProcessor local;
    local.prepareToPlay (44100, maxBlock);
    local.setCurrentProgram (33);
    local.setBand (8, Field::used, 1);
    local.setBand (8, Field::type, 5);
    local.setBand (8, Field::freq, 2500);
    local.setBand (8, Field::q, 6);
    local.setBand (2, Field::place, 2);
    auto* output = local.apvts.getParameter ("output");
    output->setValueNotifyingHost (output->convertTo0to1 (-2.5f));

    juce::Random random (9);
    std::vector<float> left (maxBlock), right (maxBlock);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    float worst = 0, change = 0;
    for (int block = 0; block < 120; ++block)
    {
        for (int i = 0; i < maxBlock; ++i)
        {
            left[(size_t) i] = random.nextFloat() - 0.5f;
            right[(size_t) i] = 0.3f * std::sin (0.05f * (float) (block * maxBlock + i));
            buffer.setSample (0, i, left[(size_t) i]);
            buffer.setSample (1, i, right[(size_t) i]);
        }
        host.run (left.data(), right.data(), maxBlock);
        const float before = buffer.getSample (0, 100);
        local.processBlock (buffer, midi);
        change = std::max (change, std::abs (buffer.getSample (0, 100) - before));
        for (int i = 0; i < maxBlock; ++i)
            worst = std::max ({worst, std::abs (left[(size_t) i] - buffer.getSample (0, i)),
                               std::abs (right[(size_t) i] - buffer.getSample (1, i))});
    }
    EXPECT_GT (change, 0.01f); // the settings did something
    EXPECT_LT (worst, 1e-6f);
}

namespace
{
// The parameters of `truth` that `reported` lacks or holds at another value, by ID.
std::string misreported (const std::map<juce::String, float>& reported, EQProcessor& truth)
{
    juce::StringArray wrong;
    for (auto* p : truth.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (p);
        const float value = param->convertFrom0to1 (param->getValue());
        const auto it = reported.find (param->getParameterID());
        if (it == reported.end() || std::abs (it->second - value) > 1e-4f * std::max (1.0f, std::abs (value)))
            wrong.add (param->getParameterID() +
                       (it == reported.end() ? " missing" : " = " + juce::String (it->second)));
    }
    return wrong.joinIntoString (", ").toStdString();
}
} // namespace

TEST (Lv2Reports, EveryValueAfterInstantiationRestoresAndPresets)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    EQProcessor truth;
    host.runSilence();
    EXPECT_EQ (misreported (host.reported, truth), "") << "after instantiation";
    ASSERT_EQ (host.reported.size(), (size_t) Params::count);

    for (const juce::String label : {"Vocal Clarity", "Underwater", "Flat"})
    {
        // a dynamic band, which the preset makes static again
        host.set ("b2dyn", 1);
        host.set ("b2range", 9);
        host.runSilence();
        host.reported.clear();
        ASSERT_TRUE (host.loadPreset (label));
        host.runSilence();
        for (int i = 0; i < truth.getNumPrograms(); ++i)
            if (truth.getProgramName (i) == label)
                truth.setCurrentProgram (i);
        EXPECT_EQ (misreported (host.reported, truth), "") << "after the preset " << label;
    }

    // a state restore brings back values that the host changed since
    host.set ("b4used", 1);
    host.set ("b4gain", 7.5f);
    host.set ("b4dyn", 1);
    host.set ("b4thresh", -41);
    host.set ("output", -3);
    host.runSilence();
    LilvState* saved = host.saveState();
    ASSERT_NE (saved, nullptr);
    host.set ("b4gain", -2);
    host.set ("b4thresh", -3);
    host.set ("b4dyn", 0);
    host.set ("b9used", 1);
    host.runSilence();
    host.reported.clear();
    host.restoreState (saved);
    lilv_state_free (saved);
    host.runSilence();
    truth.setBand (4, Field::used, 1);
    truth.setBand (4, Field::gain, 7.5f);
    truth.setDynamics (4, {.on = true, .thresh = -41});
    auto* output = truth.apvts.getParameter ("output");
    output->setValueNotifyingHost (output->convertTo0to1 (-3.0f));
    EXPECT_EQ (misreported (host.reported, truth), "") << "after a state restore";

    // a quiet block reports nothing new but "bypass", which JUCE's wrapper sets from the
    // "enabled" port and reports on every run
    host.reported.clear();
    host.runSilence();
    host.reported.erase ("bypass");
    EXPECT_TRUE (host.reported.empty()) << host.reported.begin()->first;
}

TEST (Lv2Reports, PatchGetIsAnswered)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    host.set ("b3freq", 2500);
    host.runSilence();
    host.runSilence();

    host.reported.clear();
    host.get ("b3freq");
    host.runSilence();
    host.reported.erase ("bypass");
    ASSERT_EQ (host.reported.size(), 1u);
    EXPECT_FLOAT_EQ (host.reported["b3freq"], 2500.0f);

    host.reported.clear();
    host.get ("");
    host.runSilence();
    EQProcessor truth;
    truth.setBand (3, Field::freq, 2500);
    EXPECT_EQ (misreported (host.reported, truth), "");
}

TEST (Lv2Bundle, EveryParameterIsDescribedWithItsNameRangeAndDefault)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    EQProcessor local;
    ASSERT_EQ (local.getParameters().size(), Params::count);
    for (auto* p : local.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (p);
        SCOPED_TRACE (param->getParameterID().toStdString());
        const auto d = host.describe (param->getParameterID());
        const auto& range = param->getNormalisableRange();
        const float byDefault = param->convertFrom0to1 (param->getDefaultValue());
        EXPECT_TRUE (d.writable);
        EXPECT_EQ (d.label, param->getName (100));
        EXPECT_NEAR (d.minimum, range.start, 1e-5f * std::abs (range.start));
        EXPECT_NEAR (d.maximum, range.end, 1e-5f * std::abs (range.end));
        EXPECT_NEAR (d.byDefault, byDefault, 1e-5f * std::max (1.0f, std::abs (byDefault)));
    }
}

TEST (Lv2Bundle, ScalePointsCarryThePlainIndexOfTheirLabel)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    EQProcessor local;
    int checked = 0;
    for (auto* p : local.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (p);
        if (! param->isDiscrete())
            continue;
        const auto points = host.scalePoints (param->getParameterID());
        ASSERT_EQ ((int) points.size(), param->getNumSteps()) << param->getParameterID();
        for (int i = 0; i < (int) points.size(); ++i)
        {
            EXPECT_FLOAT_EQ (points[(size_t) i].second, (float) i) << param->getParameterID();
            EXPECT_EQ (points[(size_t) i].first, param->getText (param->convertTo0to1 ((float) i), 100))
                << param->getParameterID();
        }
        ++checked;
    }
    EXPECT_EQ (checked, 12 * 6 + 1); // on, used, type, slope, place and dyn per band; bypass

    // choosing each shape by its scale point gives that shape
    for (const auto& [label, value] : host.scalePoints ("b0type"))
    {
        Lv2Host chosen (48000);
        EQProcessor expected;
        expected.prepareToPlay (48000, maxBlock);
        const std::pair<Field, float> settings[]{
            {Field::used, 1}, {Field::freq, 1000}, {Field::gain, 12}, {Field::q, 2}};
        for (const auto& [field, v] : settings)
        {
            chosen.set (parameterId (0, field), v);
            expected.setBand (0, field, v);
        }
        chosen.set ("b0type", value);
        const auto types = static_cast<juce::AudioParameterChoice*> (expected.apvts.getParameter ("b0type"))->choices;
        ASSERT_TRUE (types.contains (label)) << label;
        expected.setBand (0, Field::type, (float) types.indexOf (label));

        juce::Random random (4);
        std::vector<float> left (maxBlock), right (maxBlock);
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        float worst = 0;
        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < maxBlock; ++i)
            {
                left[(size_t) i] = right[(size_t) i] = random.nextFloat() - 0.5f;
                buffer.setSample (0, i, left[(size_t) i]);
                buffer.setSample (1, i, right[(size_t) i]);
            }
            chosen.run (left.data(), right.data(), maxBlock);
            expected.processBlock (buffer, midi);
            for (int i = 0; i < maxBlock; ++i)
                worst = std::max (worst, std::abs (left[(size_t) i] - buffer.getSample (0, i)));
        }
        EXPECT_LT (worst, 1e-6f) << label;
    }
}

TEST (Lv2Bundle, ValuesOfTheFirstBlockAreHeardFromItsFirstSample)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    int phase = 0;
    // The gain in dB of a 1 kHz sine over [from, to) of one block.
    const auto gainDb = [&] (int from, int to)
    {
        std::vector<float> left (maxBlock), right (maxBlock);
        for (int i = 0; i < maxBlock; ++i, ++phase)
            left[(size_t) i] = right[(size_t) i] =
                0.1f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) phase / 48000.0f);
        host.run (left.data(), right.data(), maxBlock);
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += (double) left[(size_t) i] * left[(size_t) i];
        return 10.0 * std::log10 (sum / (to - from) / (0.1 * 0.1 / 2.0));
    };
    // a reloaded session's values arrive with the first block
    host.set ("b0used", 1);
    host.set ("b0type", 0);
    host.set ("b0freq", 1000);
    host.set ("b0gain", 12);
    EXPECT_NEAR (gainDb (96, 480), 12.0, 0.3);
    for (int block = 0; block < 50; ++block)
        gainDb (0, maxBlock);
    // later changes glide
    host.set ("b0gain", 0);
    EXPECT_GT (gainDb (0, 96), 10.0);
    for (int block = 0; block < 50; ++block)
        gainDb (0, maxBlock);
    EXPECT_NEAR (gainDb (0, maxBlock), 0.0, 0.1);
}
