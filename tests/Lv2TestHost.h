// The tests' LV2 host: one stereo instance of the built bundle on the shared lilv host, with
// patch:Set and patch:Get messages, the plug-in's reports, its state, what the bundle describes,
// and control input written by hand for hostile messages.
#pragma once

#include "tools/lv2host/Lv2Host.h"

#include <juce_core/juce_core.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the headers' own iteration macros
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv2test
{
const std::string pluginUri = ORVEQ_LV2_URI;
constexpr int maxBlock = 512;

// lilv's world on the built bundle's folder, made before the instance that uses it.
struct World
{
    World (double rate, bool onlyMap) : world (rate, maxBlock, ORVEQ_LV2_DIR, onlyMap) {}
    lv2host::Host world;
};

class Lv2Host : private World, public lv2host::Instance
{
public:
    // With `onlyMap` the instance gets the URID map and no other feature.
    explicit Lv2Host (double rate, bool onlyMap = false)
        : World (rate, onlyMap), Instance (world, pluginUri.c_str(), "ORV EQ")
    {
        lv2_atom_forge_init (&forge, &world.mapFeature);
    }

    // The constructor throws where the bundle cannot be loaded.
    bool ok() const { return true; }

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
            plugin, instance, &world.mapFeature, nullptr, nullptr, nullptr, nullptr,
            [] (const char*, void*, uint32_t*, uint32_t*) -> const void* { return nullptr; }, nullptr, 0,
            world.features);
    }

    LilvState* stateFromString (const std::string& text)
    {
        return lilv_state_new_from_string (world.world, &world.mapFeature, text.c_str());
    }

    void restoreState (const LilvState* state)
    {
        lilv_state_restore (state, instance, nullptr, nullptr, 0, world.features);
    }

    bool loadPreset (const juce::String& label) { return Instance::loadPreset (label.toStdString()); }

    // The parameter's port, or null.
    const LilvPort* port (const juce::String& id)
    {
        LilvNode* symbol = lilv_new_string (world.world, id.toRawUTF8());
        const LilvPort* found = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);
        return found;
    }

    // The scale points of a parameter's port as the bundle describes them: label and value, in order.
    std::vector<std::pair<juce::String, float>> scalePoints (const juce::String& id)
    {
        std::vector<std::pair<juce::String, float>> points;
        LilvScalePoints* nodes = lilv_port_get_scale_points (plugin, port (id));
        LILV_FOREACH (scale_points, i, nodes)
        {
            const LilvScalePoint* point = lilv_scale_points_get (nodes, i);
            points.emplace_back (lilv_node_as_string (lilv_scale_point_get_label (point)),
                                 lilv_node_as_float (lilv_scale_point_get_value (point)));
        }
        lilv_scale_points_free (nodes);
        std::sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
        return points;
    }

    // What the bundle says of a parameter's port.
    struct Described
    {
        bool controlInput = false;
        uint32_t index = 0;
        juce::String label;
        float minimum = NAN, maximum = NAN, byDefault = NAN;
        std::string unit;                    // the units: URI, or ""
        std::vector<std::string> properties; // lv2:portProperty URIs, in order
    };

    Described describe (const juce::String& id)
    {
        Described d;
        const LilvPort* p = port (id);
        if (p == nullptr)
            return d;
        const auto is = [&] (const char* cls)
        {
            LilvNode* node = lilv_new_uri (world.world, cls);
            const bool result = lilv_port_is_a (plugin, p, node);
            lilv_node_free (node);
            return result;
        };
        d.controlInput = is (LV2_CORE__ControlPort) && is (LV2_CORE__InputPort);
        d.index = lilv_port_get_index (plugin, p);
        LilvNode* portName = lilv_port_get_name (plugin, p);
        d.label = juce::String::fromUTF8 (lilv_node_as_string (portName));
        lilv_node_free (portName);
        LilvNode *byDefault = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, p, &byDefault, &minimum, &maximum);
        for (auto [node, value] : {std::pair{byDefault, &d.byDefault}, {minimum, &d.minimum}, {maximum, &d.maximum}})
        {
            if (node != nullptr)
                *value = lilv_node_as_float (node);
            lilv_node_free (node);
        }
        LilvNode* unitKey = lilv_new_uri (world.world, "http://lv2plug.in/ns/extensions/units#unit");
        LilvNodes* units = lilv_port_get_value (plugin, p, unitKey);
        if (units != nullptr && lilv_nodes_size (units) > 0)
            d.unit = lilv_node_as_uri (lilv_nodes_get_first (units));
        lilv_nodes_free (units);
        lilv_node_free (unitKey);
        LilvNodes* properties = lilv_port_get_properties (plugin, p);
        LILV_FOREACH (nodes, i, properties)
        d.properties.emplace_back (lilv_node_as_uri (lilv_nodes_get (properties, i)));
        lilv_nodes_free (properties);
        return d;
    }

    // The parameters the plug-in lists as patch properties (hosts would show those a second time).
    size_t patchProperties()
    {
        size_t count = 0;
        for (const char* kind : {LV2_PATCH__writable, LV2_PATCH__readable})
        {
            LilvNode* predicate = lilv_new_uri (world.world, kind);
            LilvNodes* listed = lilv_plugin_get_value (plugin, predicate);
            count += listed != nullptr ? lilv_nodes_size (listed) : 0;
            lilv_nodes_free (listed);
            lilv_node_free (predicate);
        }
        return count;
    }

    std::string symbolOf (uint32_t index)
    {
        return lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, index)));
    }

    // Whether the bundle gives the plug-in this class.
    bool isA (const std::string& cls)
    {
        LilvNode* type = lilv_new_uri (world.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        LilvNode* wanted = lilv_new_uri (world.world, cls.c_str());
        const bool result = lilv_world_ask (world.world, lilv_plugin_get_uri (plugin), type, wanted);
        lilv_node_free (wanted);
        lilv_node_free (type);
        return result;
    }

    std::vector<std::string> requiredFeatures()
    {
        std::vector<std::string> uris;
        LilvNodes* nodes = lilv_plugin_get_required_features (plugin);
        LILV_FOREACH (nodes, i, nodes)
        uris.emplace_back (lilv_node_as_uri (lilv_nodes_get (nodes, i)));
        lilv_nodes_free (nodes);
        return uris;
    }

    // The rdfs:label of the group a port belongs to.
    std::string groupLabel (const juce::String& symbol)
    {
        LilvNode* groupKey = lilv_new_uri (world.world, "http://lv2plug.in/ns/ext/port-groups#group");
        LilvNode* labelKey = lilv_new_uri (world.world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNodes* groups = lilv_port_get_value (plugin, port (symbol), groupKey);
        std::string result;
        if (groups != nullptr && lilv_nodes_size (groups) > 0)
            if (LilvNode* label = lilv_world_get (world.world, lilv_nodes_get_first (groups), labelKey, nullptr))
            {
                result = lilv_node_as_string (label);
                lilv_node_free (label);
            }
        lilv_nodes_free (groups);
        lilv_node_free (labelKey);
        lilv_node_free (groupKey);
        return result;
    }

    // The value the host holds for a parameter's port, which the plug-in reads at the next block.
    void setPort (const juce::String& id, float value) { control (id.toStdString()) = value; }
    float portValue (const juce::String& id) { return control (id.toStdString()); }

    // Applies only the port values of the preset with this label, as hosts that know nothing
    // of plug-in state do; false when there is none.
    bool applyPresetPorts (const juce::String& label)
    {
        LilvState* state = presetState (label.toStdString());
        if (state == nullptr)
            return false;
        lilv_state_emit_port_values (
            state,
            [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
            {
                auto& to = *static_cast<Lv2Host*> (self);
                if (size == sizeof (float) && type == to.map (LV2_ATOM__Float))
                    to.setPort (symbol, *static_cast<const float*> (value));
            },
            this);
        lilv_state_free (state);
        return true;
    }

    // Runs a block in place with the queued messages.
    void run (float* left, float* right, int n)
    {
        raw.reset();
        process (left, right, n);
    }

    // A block of silence, for what it delivers and reports.
    void runSilence()
    {
        std::vector<float> left (maxBlock), right (maxBlock);
        run (left.data(), right.data(), maxBlock);
    }

    // The control input for the next process(), written by hand.
    static constexpr size_t inputSize = lv2host::atomWords * sizeof (uint64_t);
    uint8_t* input()
    {
        if (! raw)
            raw.emplace (inputSize);
        return raw->data();
    }

    // Runs a block in place: with the input written by hand if there is one, else the messages.
    void process (float* left, float* right, int n)
    {
        std::vector<float> outLeft ((size_t) n), outRight ((size_t) n);
        const float* ins[]{left, right};
        float* outs[]{outLeft.data(), outRight.data()};
        Instance::run (ins, outs, n);
        std::copy (outLeft.begin(), outLeft.end(), left);
        std::copy (outRight.begin(), outRight.end(), right);
        readReports();
    }

    // The output atom buffer as the last block left it.
    const uint8_t* output() { return reinterpret_cast<const uint8_t*> (atomBuffer ("out")); }

    // What is wrong with the last block's output sequence for a block of `frames`, or "": it must
    // lie inside the buffer, with every event inside it, in time order and inside the block.
    std::string outputFault (int frames)
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (output());
        if (sequence->atom.type != map (LV2_ATOM__Sequence))
            return "not a sequence";
        const uint64_t size = sequence->atom.size;
        if (size + sizeof (LV2_Atom) > inputSize || size < sizeof (LV2_Atom_Sequence_Body))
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
        return state->restore (lilv_instance_get_handle (instance), retrieve, handle, 0, world.features);
    }

    LV2_URID map (const char* uri) { return world.map (uri); }

private:
    void beforeRun() override
    {
        auto* in = atomBuffer ("in");
        if (raw)
        {
            std::memcpy (in, raw->data(), inputSize);
            return;
        }
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in), inputSize);
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (const auto& [property, value] : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map (property.c_str()));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        for (const auto& property : gets)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, map (LV2_PATCH__Get));
            if (! property.empty())
            {
                lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, map (property.c_str()));
            }
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        pending.clear();
        gets.clear();
        if (misaligned) // 32 bits off, as some hosts hand it
        {
            auto* bytes = reinterpret_cast<uint8_t*> (in);
            std::memmove (bytes + 4, bytes, sizeof (LV2_Atom) + reinterpret_cast<const LV2_Atom*> (in)->size);
            lilv_instance_connect_port (instance, portIndex ("in"), bytes + 4);
        }
    }

public:
    // The control input 32 bits off the 64-bit alignment LV2 asks for.
    bool misaligned = false;

private:
    void readReports()
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (output());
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
            const char* text = world.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            const std::string uri = text != nullptr ? text : "";
            if (uri.rfind (prefix, 0) == 0)
                reported[juce::String (uri.substr (prefix.size()))] =
                    reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequenceFrame{}, objectFrame{}; // members: the forge keeps their addresses while open
    std::vector<std::pair<std::string, float>> pending;
    std::vector<std::string> gets;
    std::optional<std::vector<uint8_t>> raw;
};
} // namespace lv2test
