// A small LV2 host on lilv for the tests: one instance of the built bundle, stereo audio, the
// control atom ports, patch:Set and patch:Get messages, the plug-in's reports and its state.
#pragma once

#include <juce_core/juce_core.h>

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
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lv2test
{
const std::string pluginUri = ORVEQ_LV2_URI;
constexpr int maxBlock = 512;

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
        process (left, right, n);
    }

    // Runs a block with whatever the input atom buffer holds.
    void process (float* left, float* right, int n)
    {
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

    // The output atom buffer as the last block left it.
    const uint8_t* output() const { return reinterpret_cast<const uint8_t*> (outAtoms); }

    // The input atom buffer, for writing a sequence by hand.
    uint8_t* input() { return reinterpret_cast<uint8_t*> (inAtoms); }
    static constexpr size_t inputSize = 65536;

    // What is wrong with the last block's output sequence for a block of `frames`, or "": it must
    // lie inside the buffer, with every event inside it, in time order and inside the block.
    std::string outputFault (int frames)
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outAtoms);
        if (sequence->atom.type != map (LV2_ATOM__Sequence))
            return "not a sequence";
        const uint64_t size = sequence->atom.size;
        if (size + sizeof (LV2_Atom) > sizeof (outAtoms) || size < sizeof (LV2_Atom_Sequence_Body))
            return "size " + std::to_string (size);
        const auto* base = reinterpret_cast<const uint8_t*> (&sequence->body);
        int64_t last = 0;
        for (uint64_t offset = sizeof (LV2_Atom_Sequence_Body); offset < size;)
        {
            if (offset + sizeof (LV2_Atom_Event) > size)
                return "an event header past the end";
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (base + offset);
            const uint64_t end = offset + sizeof (LV2_Atom_Event) + event->body.size;
            if (end > size)
                return "an event past the end";
            if (event->time.frames < last || event->time.frames >= frames)
                return "an event at frame " + std::to_string (event->time.frames);
            last = event->time.frames;
            offset = (end + 7) & ~uint64_t{7};
        }
        return {};
    }

    // Restores a state from `retrieve` through the plug-in's state interface, as lilv does.
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        return state->restore (lilv_instance_get_handle (instance), retrieve, handle, 0, features);
    }

    LV2_URID map (const char* uri)
    {
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        names.emplace_back (uri);
        return ids[uri] = (LV2_URID) names.size();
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
    alignas (8) char inAtoms[inputSize]{};
    alignas (8) char outAtoms[65536]{};
    float latency = 0, freeWheeling = 0, enabled = 1;
};
} // namespace lv2test
