// A small LV2 host on lilv (no JUCE): lilv's world, one URID map, the features ORV EQ asks for,
// instances with every port connected, and presets through lilv's state API. The peer benchmark,
// the arm64 comparison and the tests' host (tests/Lv2TestHost.h) build on it. Failures throw
// std::runtime_error.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv2host
{
inline constexpr const char* orvEqUri = "https://orvanta.audio/plugins/orveq";
// Counted in 8-byte words, so 8192 of them make 65536 bytes and every atom buffer starts on the
// 8-byte boundary atoms need.
inline constexpr size_t atomWords = 8192; // 64 KiB per atom port, past the largest minimum size declared

// The noreturn mark lets atomBuffer, which returns a value, end in a call to this without a return
// statement.
[[noreturn]] inline void fail (const std::string& message)
{
    throw std::runtime_error (message);
}

// lilv's world (plug-ins from `path`, else from LV2_PATH), one URID map and the features every
// instance gets: the URID maps, the block length's bounds and the sample rate as options, or with
// `onlyMap` just the URID map, as the simplest hosts give.
class Host
{
public:
    Host (double sampleRate, int maxBlock, const char* path = nullptr, bool onlyMap = false)
        : rate ((float) sampleRate), maxLength (maxBlock)
    {
        world = lilv_world_new();
        if (path != nullptr)
        {
            LilvNode* node = lilv_new_string (world, path);
            lilv_world_set_option (world, LILV_OPTION_LV2_PATH, node);
            lilv_node_free (node);
        }
        lilv_world_load_all (world);
        sequenceType = map (LV2_ATOM__Sequence);
        chunkType = map (LV2_ATOM__Chunk);
        auto option = [this] (const char* key, const char* type, uint32_t size, const void* value)
        { return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, map (key), size, map (type), value}; };
        options[0] = option (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, sizeof (int32_t), &maxLength);
        options[1] = option (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, sizeof (int32_t), &minLength);
        options[2] = option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, sizeof (float), &rate);
        options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        const LV2_Feature list[] = {{LV2_URID__map, &mapFeature},
                                    {LV2_URID__unmap, &unmapFeature},
                                    {LV2_OPTIONS__options, options},
                                    {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
        for (size_t i = 0; i < (onlyMap ? 1 : std::size (list)); ++i)
        {
            featureList[i] = list[i];
            features[i] = &featureList[i];
        }
    }

    Host (const Host&) = delete; // the features point into the object
    Host& operator= (const Host&) = delete;
    // Instances keep a reference to the Host and a plug-in pointer owned by this world, so they
    // must be destroyed first. Declaring the Host before them does that.
    ~Host() { lilv_world_free (world); }

    LV2_URID map (const char* uri)
    {
        if (const auto it = ids.find (uri); it != ids.end())
            return it->second;
        uris.emplace_back (uri);
        // The id is the count after the append: the first URI gets 1, the second 2. A URI seen
        // before returns its old id from the lookup above, so ids never change.
        return ids[uri] = (LV2_URID) uris.size();
    }

    double sampleRate() const { return rate; }
    // The inverse of map: id 1 is uris[0]. Zero and ids not yet given out return null.
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LilvWorld* world;
    LV2_URID sequenceType, chunkType;
    // Public because loadPreset hands it to lilv, so a preset's state is read with the same ids
    // the plug-in was given.
    LV2_URID_Map mapFeature{this,
                            [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Host*> (h)->map (uri); }};
    LV2_Feature* features[5]{};

private:
    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // stable addresses for unmap
    LV2_URID_Unmap unmapFeature{this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                { return static_cast<Host*> (h)->unmap (id); }};
    float rate;
    int32_t maxLength, minLength = 1;
    LV2_Options_Option options[4]{};
    LV2_Feature featureList[4]{};
};

// One stereo instance with every port connected: control ports at their defaults, atom inputs as
// empty sequences, atom outputs with room for what the plug-in writes.
class Instance
{
public:
    Instance (Host& h, const char* uri, const char* label) : name (label), host (h)
    {
        LilvNode* node = lilv_new_uri (host.world, uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host.world), node);
        lilv_node_free (node);
        if (plugin == nullptr)
            fail (std::string ("no LV2 plug-in ") + uri + " on LV2_PATH");
        instance = lilv_plugin_instantiate (plugin, host.sampleRate(), host.features);
        if (instance == nullptr)
            fail (std::string ("cannot instantiate ") + uri);

        const uint32_t ports = lilv_plugin_get_num_ports (plugin);
        controls.resize (ports);
        std::vector<float> defaults (ports);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        auto is = [&] (uint32_t i, const char* cls)
        {
            LilvNode* n = lilv_new_uri (host.world, cls);
            const bool result = lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), n);
            lilv_node_free (n);
            return result;
        };
        auto hasProperty = [&] (uint32_t i, const char* property)
        {
            LilvNode* n = lilv_new_uri (host.world, property);
            const bool result = lilv_port_has_property (plugin, lilv_plugin_get_port_by_index (plugin, i), n);
            lilv_node_free (n);
            return result;
        };
        for (uint32_t i = 0; i < ports; ++i)
        {
            const bool input = is (i, LV2_CORE__InputPort);
            if (is (i, LV2_CORE__AudioPort) && input && hasProperty (i, LV2_CORE_PREFIX "isSideChain"))
                sideChainIns.push_back (i); // optional: left unconnected until asked for
            else if (is (i, LV2_CORE__AudioPort))
                (input ? audioIns : audioOuts).push_back (i);
            else if (is (i, LV2_CORE__ControlPort))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (is (i, LV2_ATOM__AtomPort))
            {
                atoms.push_back ({i, input, std::vector<uint64_t> (atomWords)});
                lilv_instance_connect_port (instance, i, atoms.back().data.data());
            }
            else
                fail (std::string (label) + " has a port of a kind this host does not know");
        }
        if (audioIns.size() != 2 || audioOuts.size() != 2)
            fail (std::string (label) + " is not stereo");
        lilv_instance_activate (instance);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    virtual ~Instance()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    // The frame count must lie between the 1 and maxBlock announced in the Host's options; it is
    // not checked here. RenderPreset.cpp passes 512 for 187 blocks, then 256.
    void run (const float* const* in, float* const* out, int frames)
    {
        // Done for every block, because the plug-in replaces an output's header with what it wrote
        // and the next run needs the full capacity there again. For an output that is 65536 - 8 =
        // 65528 bytes after the header; an input's size of 8 covers just the sequence body,
        // meaning no events.
        for (auto& atom : atoms)
        {
            auto* header = reinterpret_cast<LV2_Atom*> (atom.data.data());
            const auto capacity = (uint32_t) (atom.data.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            *header = atom.input ? LV2_Atom{sizeof (LV2_Atom_Sequence_Body), host.sequenceType}
                                 : LV2_Atom{capacity, host.chunkType};
            if (atom.input)
                reinterpret_cast<LV2_Atom_Sequence*> (header)->body = {0, 0};
        }
        // After the reset, which would wipe out messages written earlier, and before the plug-in
        // runs and reads them.
        beforeRun();
        for (int c = 0; c < 2; ++c)
        {
            // Connected anew for each block, so the caller may pass different buffers every time.
            // The cast is needed because the connect call takes a non-const pointer for inputs
            // too.
            lilv_instance_connect_port (instance, audioIns[(size_t) c], const_cast<float*> (in[c]));
            lilv_instance_connect_port (instance, audioOuts[(size_t) c], out[c]);
        }
        lilv_instance_run (instance, (uint32_t) frames);
    }

    // Connects the side-chain's ports to `key` (a channel each), or to null as a host may for
    // ports it leaves unconnected.
    void connectSideChain (const float* const* key)
    {
        for (size_t c = 0; c < sideChainIns.size(); ++c)
            lilv_instance_connect_port (instance, sideChainIns[c],
                                        key != nullptr ? const_cast<float*> (key[c]) : nullptr);
    }
    size_t sideChainChannels() const { return sideChainIns.size(); }

    // What the plug-in's latency port read after the last run, in samples; -1 without one.
    float latency() const
    {
        return lilv_plugin_has_latency (plugin) ? controls[lilv_plugin_get_latency_port_index (plugin)] : -1.0f;
    }

    // Restores the plug-in's preset with this rdfs:label through lilv's state API, as a host
    // does; false when there is none.
    bool loadPreset (const std::string& label)
    {
        LilvState* state = presetState (label);
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, host.features);
        lilv_state_free (state);
        return true;
    }

    const char* const name;

protected:
    // Called in run once the atom ports are reset, for messages to the plug-in.
    virtual void beforeRun() {}

    // The plug-in's preset with this rdfs:label, or null; the caller frees it.
    LilvState* presetState (const std::string& label)
    {
        LilvNode* presetClass = lilv_new_uri (host.world, LV2_PRESETS__Preset);
        LilvNode* labelKey = lilv_new_uri (host.world, LILV_NS_RDFS "label");
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        LilvState* state = nullptr;
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (host.world, preset);
            LilvNode* presetLabel = lilv_world_get (host.world, preset, labelKey, nullptr);
            if (state == nullptr && presetLabel != nullptr && label == lilv_node_as_string (presetLabel))
                state = lilv_state_new_from_world (host.world, &host.mapFeature, preset);
            lilv_node_free (presetLabel);
        }
        lilv_nodes_free (presets);
        lilv_node_free (labelKey);
        lilv_node_free (presetClass);
        return state;
    }

    uint32_t portIndex (const std::string& symbol) const
    {
        LilvNode* node = lilv_new_string (host.world, symbol.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);
        if (port == nullptr)
            fail (std::string (name) + " has no port " + symbol);
        return lilv_port_get_index (plugin, port);
    }

    // The reference is to the float the port is connected to, so a new value counts from the next
    // run. The symbol should name a control port: controls has a slot for every port index, but
    // the other slots are connected to nothing.
    float& control (const std::string& symbol) { return controls[portIndex (symbol)]; }

public:
    // The buffer begins with the LV2_Atom header. Read an output between one run and the next,
    // which resets the header; write input messages from beforeRun.
    uint64_t* atomBuffer (const std::string& symbol)
    {
        const uint32_t index = portIndex (symbol);
        for (auto& atom : atoms)
            if (atom.index == index)
                return atom.data.data();
        fail (std::string (name) + " has no atom port " + symbol);
    }

protected:
    Host& host;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

private:
    struct AtomPort
    {
        uint32_t index;
        bool input;
        std::vector<uint64_t> data;
    };

    std::vector<float> controls;
    std::vector<AtomPort> atoms;
    std::vector<uint32_t> audioIns, audioOuts, sideChainIns;
};
} // namespace lv2host
