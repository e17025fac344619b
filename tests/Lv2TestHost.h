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
    explicit World (double rate) : world (rate, maxBlock, ORVEQ_LV2_DIR) {}
    lv2host::Host world;
};

class Lv2Host : private World, public lv2host::Instance
{
public:
    explicit Lv2Host (double rate) : World (rate), Instance (world, pluginUri.c_str(), "ORV EQ")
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

    void restoreState (const LilvState* state)
    {
        lilv_state_restore (state, instance, nullptr, nullptr, 0, world.features);
    }

    bool loadPreset (const juce::String& label) { return Instance::loadPreset (label.toStdString()); }

    // The scale points of a parameter as the bundle describes them: label and value, in order.
    std::vector<std::pair<juce::String, float>> scalePoints (const juce::String& id)
    {
        lilv_plugin_get_num_ports (plugin); // loads the plug-in's data
        LilvNode* subject = lilv_new_uri (world.world, (pluginUri + ":" + id.toStdString()).c_str());
        LilvNode* scalePoint = lilv_new_uri (world.world, "http://lv2plug.in/ns/lv2core#scalePoint");
        LilvNode* label = lilv_new_uri (world.world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNode* value = lilv_new_uri (world.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        std::vector<std::pair<juce::String, float>> points;
        LilvNodes* nodes = lilv_world_find_nodes (world.world, subject, scalePoint, nullptr);
        LILV_FOREACH (nodes, i, nodes)
        {
            const LilvNode* point = lilv_nodes_get (nodes, i);
            LilvNode* l = lilv_world_get (world.world, point, label, nullptr);
            LilvNode* v = lilv_world_get (world.world, point, value, nullptr);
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
        LilvNode* subject = lilv_new_uri (world.world, (pluginUri + ":" + id.toStdString()).c_str());
        const auto get = [&] (const char* predicate) -> LilvNode*
        {
            LilvNode* p = lilv_new_uri (world.world, predicate);
            LilvNode* value = lilv_world_get (world.world, subject, p, nullptr);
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
        LilvNode* writable = lilv_new_uri (world.world, LV2_PATCH__writable);
        d.writable = lilv_world_ask (world.world, lilv_plugin_get_uri (plugin), writable, subject);
        lilv_node_free (writable);
        lilv_node_free (subject);
        return d;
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
    }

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
