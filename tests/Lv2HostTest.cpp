// The LV2 bundle through lilv, the reference LV2 host library, and through Debian's lilv tools.
#include "JuceEnvironment.h"
#include "plugin/Processor.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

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

        mapFeature = { this, [] (LV2_URID_Map_Handle h, const char* u) { return static_cast<Lv2Host*> (h)->map (u); } };
        unmapFeature = { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Lv2Host*> (h)->unmap (id); } };
        const LV2_URID intType = map (LV2_ATOM__Int), floatType = map (LV2_ATOM__Float);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        featureList[0] = { LV2_URID__map, &mapFeature };
        featureList[1] = { LV2_URID__unmap, &unmapFeature };
        featureList[2] = { LV2_OPTIONS__options, options };
        featureList[3] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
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
            const bool matches = labels != nullptr && lilv_nodes_size (labels) > 0 && label == lilv_node_as_string (lilv_nodes_get_first (labels));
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
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();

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
    }

private:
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
    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};
    int32_t blockLength = maxBlock, minBlockLength = 1;
    float sampleRate;
    LV2_Options_Option options[4] {};
    LV2_Feature featureList[4] {};
    const LV2_Feature* features[5] {};
    LV2_Atom_Forge forge {};
    std::vector<std::pair<std::string, float>> pending;
    alignas (8) char inAtoms[65536] {};
    alignas (8) char outAtoms[65536] {};
    float latency = 0, freeWheeling = 0, enabled = 1;
};

juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    const auto command = "env LV2_PATH=" + juce::String (ORVEQ_LV2_DIR).quoted ('\'') + " " + args.joinIntoString (" ");
    if (! process.start (juce::StringArray { "sh", "-c", command }))
        return {};
    return process.readAllProcessOutput();
}
} // namespace

TEST (Lv2Bundle, LilvToolsListItWithItsPresets)
{
    const auto list = runTool ({ "lv2ls" });
    EXPECT_TRUE (juce::StringArray::fromLines (list).contains (pluginUri)) << list;

    const auto info = runTool ({ "lv2info", pluginUri });
    EXPECT_TRUE (info.contains ("Name:              ORV EQ")) << info;
    const auto presetSection = info.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("Port 0:", false, false);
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
    local.setBand (8, "used", 1);
    local.setBand (8, "type", 5);
    local.setBand (8, "freq", 2500);
    local.setBand (8, "q", 6);
    local.setBand (2, "place", 2);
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
            worst = std::max ({ worst, std::abs (left[(size_t) i] - buffer.getSample (0, i)), std::abs (right[(size_t) i] - buffer.getSample (1, i)) });
    }
    EXPECT_GT (change, 0.01f); // the settings did something
    EXPECT_LT (worst, 1e-6f);
}
