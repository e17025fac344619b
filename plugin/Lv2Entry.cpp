// The LV2 entry points, around JUCE's. JUCE's wrapper knows parameters only as patch properties;
// here every parameter is also a control input (plugin/Lv2Ports.h), whose changes reach JUCE's
// wrapper as patch:Set messages at the start of the block. JUCE's wrapper reports only the values
// the plug-in changed itself and ignores patch:Get: here the plug-in reports all its values after
// instantiation, a state restore and a program change, and answers patch:Get, for sessions made
// when the parameters were properties. JUCE's wrapper also trusts what the host sends: it is
// handed only the well-formed part of the control input, and a saved state only once it is known
// to decode. It needs a bounded block length and its options, which simple hosts lack: it gets
// them from here, and longer blocks are run in parts. The side-chain's ports and the atom ports
// are optional: one the host leaves unconnected, or connects to null, reads silence or nothing.
// The build renames JUCE's own entry point to juceLv2Descriptor; the UI's is in Lv2Ui.cpp.
#undef lv2_descriptor

#include "plugin/Lv2Input.h"
#include "plugin/Lv2Ui.h"
#include "plugin/Lv2Ports.h"
#include "plugin/Processor.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the headers' own iteration macros
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
void cleanupHoldingMessageThread (const LV2_Descriptor& descriptor, LV2_Handle instance);

namespace
{
const LV2_Descriptor& wrapped()
{
    return *juceLv2Descriptor (0);
}

// The URIDs the wrapper reads beyond those of the input checks.
struct Uris
{
    explicit Uris (const LV2_URID_Map& m)
        : get (m.map (m.handle, LV2_PATCH__Get)), property (m.map (m.handle, LV2_PATCH__property)),
          string (m.map (m.handle, LV2_ATOM__String)), program (m.map (m.handle, JucePlugin_LV2URI ":Program")),
          stateString (m.map (m.handle, JucePlugin_LV2URI ":StateString"))
    {
    }
    // The last two are the keys of JUCE's wrapper's saved state.
    LV2_URID get, property, string, program, stateString;
};

// Room for the well-formed part of the control input: the ports' changes, and far more than the
// messages for every parameter, which is the minimum size the bundle asks hosts for.
constexpr uint32_t portMessageSize = 80; // event header, object, two keys, a URID and a float
constexpr uint32_t inputCapacity = 65536 + 256 * portMessageSize;

// The longest block JUCE's wrapper is prepared for when the host announces none.
constexpr int32_t unannouncedBlock = 4096;

struct Instance
{
    Instance (LV2_Handle juceInstance, EQProcessor& p, const LV2_URID_Map& map)
        : inner (juceInstance), processor (p), uris (map), types (map), inPort (lv2ports::own (p, lv2ports::controlIn)),
          outPort (lv2ports::own (p, lv2ports::controlOut)), enabledPort (lv2ports::own (p, lv2ports::enabled)),
          firstParameterPort (lv2ports::firstParameter (p)), firstKeyPort ((uint32_t) p.getMainBusNumInputChannels()),
          endKeyPort ((uint32_t) p.getTotalNumInputChannels()), longestRun ((uint32_t) std::max (p.getBlockSize(), 1)),
          silence (longestRun), audio (lv2ports::audioCount (p))
    {
        lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));
        lv2_atom_forge_init (&inputForge, const_cast<LV2_URID_Map*> (&map));
        wrapped().connect_port (inner, inPort, &input());
        wrapped().connect_port (inner, enabledPort, &enabledForJuce);
        connectParts (0, false);
        for (auto* param : p.getParameters())
        {
            const auto uri = juce::String (JucePlugin_LV2URI) + ":" +
                             static_cast<juce::RangedAudioParameter*> (param)->getParameterID();
            ids.push_back (map.map (map.handle, uri.toRawUTF8()));
        }
        bypassId = ids[(size_t) p.getBypassParameter()->getParameterIndex()];
        requested.resize (ids.size());
        ports.resize (ids.size());
        lastRead.resize (ids.size(), NAN);
    }

    // Writes a patch:Set for each port whose value changed since the last block into the input
    // JUCE's wrapper reads, as the sequence's first events; the host's own events follow. After a
    // state restore the restored values stand: what the ports hold then counts as read.
    void readPorts (uint32_t frames)
    {
        const bool adopt = restored.load (std::memory_order_relaxed) && restored.exchange (false);
        input().atom = {sizeof (LV2_Atom_Sequence_Body), types.sequence};
        input().body = {0, 0}; // frame times
        // Compared bit for bit, as the block's one comparison of all of them does.
        const auto changed = [adopt] (const float* port, float& last)
        {
            if (port == nullptr || std::bit_cast<uint32_t> (*port) == std::bit_cast<uint32_t> (last) ||
                ! std::isfinite (*port))
                return false;
            last = *port;
            return ! adopt;
        };
        const bool enabledMoved = changed (hostEnabled, lastEnabled);
        if (enabledMoved || adopt || anyPortChanged())
        {
            lv2_atom_forge_set_buffer (&inputForge, reinterpret_cast<uint8_t*> (wellFormed.data()), inputCapacity);
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&inputForge, &sequence, 0);
            if (enabledMoved)
                writeSet (bypassId, *hostEnabled > 0.5f ? 0.0f : 1.0f);
            for (size_t i = 0; i < ports.size(); ++i)
                if (changed (ports[i], lastRead[i]))
                    writeSet (ids[i], *ports[i]);
            lv2_atom_forge_pop (&inputForge, &sequence);
        }
        droppedEvents += lv2input::copyWellFormed (alignedInput(), input(), inputCapacity, frames, types);
    }

    // Atom buffers should be aligned to 64 bits; jalv 1.6 hands its input on 32. Such an input is
    // read from an aligned copy (as much of it as the copy holds).
    const LV2_Atom_Sequence* alignedInput()
    {
        if (hostIn == nullptr || reinterpret_cast<uintptr_t> (hostIn) % alignof (LV2_Atom_Event) == 0)
            return hostIn;
        const size_t bytes = std::min (sizeof (LV2_Atom) + hostIn->atom.size, realigned.size() * sizeof (uint64_t));
        std::memcpy (realigned.data(), hostIn, bytes);
        auto* copy = reinterpret_cast<LV2_Atom_Sequence*> (realigned.data());
        copy->atom.size = (uint32_t) (bytes - sizeof (LV2_Atom));
        return copy;
    }

    // Most hosts keep the ports' values side by side in port order: then one comparison tells
    // whether any changed. Otherwise each is compared.
    bool anyPortChanged()
    {
        if (portsMoved)
        {
            portsMoved = false;
            sideBySide = ports[0];
            for (size_t i = 0; i < ports.size(); ++i)
                if (ports[i] == nullptr || ports[i] != ports[0] + i)
                    sideBySide = nullptr;
        }
        return sideBySide == nullptr ||
               std::memcmp (sideBySide, lastRead.data(), lastRead.size() * sizeof (float)) != 0;
    }

    void writeSet (LV2_URID id, float value)
    {
        lv2_atom_forge_frame_time (&inputForge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&inputForge, &object, 0, types.set);
        lv2_atom_forge_key (&inputForge, uris.property);
        lv2_atom_forge_urid (&inputForge, id);
        lv2_atom_forge_key (&inputForge, types.value);
        lv2_atom_forge_float (&inputForge, value);
        lv2_atom_forge_pop (&inputForge, &object);
    }

    // Marks the parameters that patch:Get messages in the input ask for; true when one asks for
    // all. Sets what JUCE's wrapper reads from the "enabled" port, from which it sets the bypass
    // after the block's messages: the bypass those messages leave.
    bool readRequests()
    {
        const auto& in = input();
        if (anyRequested)
            std::fill (requested.begin(), requested.end(), char (0));
        anyRequested = false;
        bool all = false;
        bool bypassed = processor.params.rawBypass() > 0.5f;
        for (auto* event = lv2_atom_sequence_begin (&in.body);
             ! lv2_atom_sequence_is_end (&in.body, in.atom.size, event); event = lv2_atom_sequence_next (event))
        {
            if (event->body.type != types.object && event->body.type != types.blank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype == types.set)
            {
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (object, uris.property, &property, types.value, &value, 0);
                if (property != nullptr && property->type == types.urid &&
                    reinterpret_cast<const LV2_Atom_URID*> (property)->body == bypassId && value != nullptr)
                    bypassed = lv2input::number (*value, types).value_or (bypassed ? 1.0f : 0.0f) > 0.5f;
                continue;
            }
            if (object->body.otype != uris.get)
                continue;
            const LV2_Atom* property = nullptr;
            lv2_atom_object_get (object, uris.property, &property, 0);
            if (property == nullptr || property->type != types.urid)
            {
                all = true;
                continue;
            }
            const auto wanted = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
            for (size_t i = 0; i < ids.size(); ++i)
                requested[i] |= ids[i] == wanted;
            anyRequested = true;
        }
        enabledForJuce = bypassed ? 0.0f : 1.0f;
        return all;
    }

    // Appends a patch:Set for each chosen parameter to what JUCE's wrapper wrote; stops before
    // a message that would not fit.
    void report (bool all, uint32_t capacity)
    {
        if ((! all && ! anyRequested) || out == nullptr || out->atom.type != types.sequence)
            return;
        const uint32_t used = (uint32_t) sizeof (LV2_Atom) + out->atom.size;
        if (used >= capacity)
            return;
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (out) + used, capacity - used);
        LV2_Atom_Forge_Frame sequence{nullptr, (LV2_Atom_Forge_Ref) out};
        lv2_atom_forge_push (&forge, &sequence, (LV2_Atom_Forge_Ref) out);

        constexpr uint32_t messageSize = 72; // event header, object, two keys, a URID and a float
        const auto& params = processor.getParameters();
        for (size_t i = 0; i < ids.size(); ++i)
        {
            if (! all && ! requested[i])
                continue;
            if (forge.size - forge.offset < messageSize)
                break;
            const auto* param = static_cast<const juce::RangedAudioParameter*> (params[(int) i]);
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, types.set);
            lv2_atom_forge_key (&forge, uris.property);
            lv2_atom_forge_urid (&forge, ids[i]);
            lv2_atom_forge_key (&forge, types.value);
            lv2_atom_forge_float (&forge, param->convertFrom0to1 (param->getValue()));
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
    }

    // Hands JUCE's wrapper the host's buffers from `offset` on, and its output sequence if it
    // has one and `hostOutput`; a spare one (emptied) otherwise.
    void connectParts (uint32_t offset, bool hostOutput)
    {
        for (uint32_t port = 0; port < audio.size(); ++port)
            connectAudio (port, offset);
        connectOutput (hostOutput);
    }

    // An unconnected side-chain port reads silence.
    void connectAudio (uint32_t port, uint32_t offset)
    {
        const bool key = port >= firstKeyPort && port < endKeyPort;
        wrapped().connect_port (inner, port,
                                audio[port] != nullptr ? audio[port] + offset
                                : key                  ? silence.data()
                                                       : nullptr);
    }

    void connectOutput (bool hostOutput)
    {
        wrapped().connect_port (inner, outPort, hostOutput && out != nullptr ? out : &spare());
    }

    // Runs JUCE's wrapper over the block, in parts no longer than it is prepared for: the
    // messages go with the first part, the host's output sequence (if any) with the last.
    void runParts (uint32_t samples)
    {
        spare().atom.size = (uint32_t) (spareOutput.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        if (samples <= longestRun)
        {
            wrapped().run (inner, samples);
            return;
        }
        for (uint32_t done = 0; done < samples; done += longestRun)
        {
            const uint32_t n = std::min (samples - done, longestRun);
            connectParts (done, done + n == samples);
            wrapped().run (inner, n);
            input().atom.size = sizeof (LV2_Atom_Sequence_Body); // the messages are taken
            spare().atom.size = (uint32_t) (spareOutput.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        }
        connectParts (0, true);
    }

    LV2_Atom_Sequence& input() { return *reinterpret_cast<LV2_Atom_Sequence*> (wellFormed.data()); }
    LV2_Atom_Sequence& spare() { return *reinterpret_cast<LV2_Atom_Sequence*> (spareOutput.data()); }

    LV2_Handle inner;
    EQProcessor& processor;
    Uris uris;
    lv2input::Types types;
    uint32_t inPort, outPort, enabledPort, firstParameterPort;
    // The side-chain's audio ports, and what JUCE's wrapper reads from those left unconnected:
    // as long as the longest part of a block it runs.
    uint32_t firstKeyPort, endKeyPort, longestRun;
    std::vector<float> silence;
    std::vector<float*> audio; // as the host connected them
    // The parameters' ports, and what was last read from each (NaN before the first block).
    std::vector<const float*> ports;
    std::vector<float> lastRead;
    const float* sideBySide = nullptr;
    bool portsMoved = true;
    std::atomic<bool> restored{false};
    const float* hostEnabled = nullptr;
    float lastEnabled = NAN;
    float enabledForJuce = 1.0f;
    LV2_URID bypassId = 0;
    LV2_Atom_Forge inputForge{};
    std::vector<uint64_t> realigned = std::vector<uint64_t> (inputCapacity / sizeof (uint64_t));
    // What JUCE's wrapper writes where the host takes none of it.
    std::vector<uint64_t> spareOutput = std::vector<uint64_t> (inputCapacity / sizeof (uint64_t));
    const LV2_Atom_Sequence* hostIn = nullptr;
    // What JUCE's wrapper reads in place of the host's input; 64-bit words for the atoms' alignment.
    std::vector<uint64_t> wellFormed = std::vector<uint64_t> (inputCapacity / sizeof (uint64_t));
    uint64_t droppedEvents = 0; // for the debug log
    LV2_Atom_Sequence* out = nullptr;
    LV2_Atom_Forge forge{};
    std::vector<LV2_URID> ids;
    std::vector<char> requested;
    bool anyRequested = false;
    unsigned announced = 0;
    bool announcedOnce = false;
};

Instance& self (LV2_Handle h)
{
    return *static_cast<Instance*> (h);
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundle,
                        const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (lv2FeatureData (features, LV2_URID__map));
    if (map == nullptr)
        return nullptr;
    // JUCE's wrapper insists on a bounded block length and the longest block as an option.
    int32_t longest = unannouncedBlock;
    const auto maxBlockLength = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    const auto* hostOptions = static_cast<const LV2_Options_Option*> (lv2FeatureData (features, LV2_OPTIONS__options));
    for (auto* o = hostOptions; o != nullptr && o->key != 0; ++o)
        if (o->key == maxBlockLength && o->type == intType && o->size == sizeof (int32_t) && o->value != nullptr)
            longest = std::clamp (*static_cast<const int32_t*> (o->value), int32_t{1}, 8 * unannouncedBlock);
    const LV2_Options_Option options[]{
        {LV2_OPTIONS_INSTANCE, 0, maxBlockLength, sizeof (int32_t), intType, &longest},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    LV2_Feature juceFeatures[]{
        {LV2_URID__map, const_cast<LV2_URID_Map*> (map)},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
        {LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options)},
    };
    const LV2_Feature* const juceList[]{&juceFeatures[0], &juceFeatures[1], &juceFeatures[2], nullptr};
    LV2_Handle inner = wrapped().instantiate (descriptor, rate, bundle, juceList);
    auto* processor = EQProcessor::newestOnThisThread();
    if (inner == nullptr || processor == nullptr)
    {
        if (inner != nullptr)
            cleanupHoldingMessageThread (wrapped(), inner);
        return nullptr;
    }
    return new Instance (inner, *processor, *map);
}

void connect (LV2_Handle h, uint32_t port, void* data)
{
    auto& s = self (h);
    if (port == s.inPort)
        s.hostIn = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == s.outPort)
    {
        s.out = static_cast<LV2_Atom_Sequence*> (data);
        s.connectOutput (true);
    }
    else if (port == s.enabledPort)
        s.hostEnabled = static_cast<const float*> (data);
    else if (port < s.audio.size())
    {
        s.audio[port] = static_cast<float*> (data);
        s.connectAudio (port, 0);
    }
    else if (port >= s.firstParameterPort && port - s.firstParameterPort < s.ports.size())
    {
        s.ports[port - s.firstParameterPort] = static_cast<const float*> (data);
        s.portsMoved = true;
    }
    else
        wrapped().connect_port (s.inner, port, data);
}

void run (LV2_Handle h, uint32_t samples)
{
    auto& s = self (h);
    s.readPorts (std::min (samples, s.longestRun));
    const bool getAll = s.readRequests();
    // The host sets the output's size to its capacity before each run.
    const uint32_t capacity = s.out != nullptr ? (uint32_t) sizeof (LV2_Atom) + s.out->atom.size : 0;
    s.runParts (samples);

    const unsigned replaced = s.processor.valuesReplaced.load();
    const bool announce = ! s.announcedOnce || replaced != s.announced;
    s.announced = replaced;
    s.announcedOnce = true;
    s.report (announce || getAll, capacity);
}

void cleanup (LV2_Handle h)
{
    if (self (h).droppedEvents > 0)
    {
        DBG ("ORV EQ: left out " << (juce::int64) self (h).droppedEvents << " malformed LV2 input events");
    }
    cleanupHoldingMessageThread (wrapped(), self (h).inner);
    delete &self (h);
}

const LV2_State_Interface* juceState()
{
    return static_cast<const LV2_State_Interface*> (wrapped().extension_data (LV2_STATE__interface));
}

const LV2_State_Interface stateInterface{
    [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
        const LV2_Feature* const* features)
    { return juceState()->save (self (h).inner, store, state, flags, features); },
    [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags,
        const LV2_Feature* const* features)
    {
        // JUCE's wrapper takes a program number first, else decodes the state string, trusting its
        // byte count; a string that would not decode leaves the plug-in as it was.
        const auto& uris = self (h).uris;
        size_t size = 0;
        uint32_t type = 0, valueFlags = 0;
        const void* program = retrieve (state, uris.program, &size, &type, &valueFlags);
        if (program == nullptr || type != self (h).types.intType || size != sizeof (int32_t))
        {
            const void* text = retrieve (state, uris.stateString, &size, &type, &valueFlags);
            if (text == nullptr)
                return LV2_STATE_ERR_NO_PROPERTY;
            if (type != uris.string)
                return LV2_STATE_ERR_BAD_TYPE;
            if (! lv2input::isStateString (text, size))
                return LV2_STATE_ERR_UNKNOWN;
        }
        const auto status = juceState()->restore (self (h).inner, retrieve, state, flags, features);
        self (h).restored = status == LV2_STATE_SUCCESS;
        return status;
    },
};

// What JUCE's build helper asks the library for to write the bundle's description.
constexpr const char* recallUri = "https://lv2-extensions.juce.com/turtle_recall";
struct Recall
{
    int (*doRecall) (const char* library);
};
const Recall recall{[] (const char* library)
                    {
                        const juce::String path = juce::CharPointer_UTF8 (library);
                        const auto file = juce::File::isAbsolutePath (path)
                                              ? juce::File (path)
                                              : juce::File::getCurrentWorkingDirectory().getChildFile (path);
                        return lv2ports::writeBundle (file) ? 0 : 1;
                    }};

const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return juceState() != nullptr ? &stateInterface : nullptr;
    if (std::strcmp (uri, recallUri) == 0)
        return &recall;
    return wrapped().extension_data (uri);
}

} // namespace

const void* lv2FeatureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

Lv2InstanceView lv2InstanceView (void* instance)
{
    const auto& plugin = self (instance);
    return {plugin.inner, &plugin.processor, plugin.firstParameterPort};
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor{
        wrapped().URI, instantiate,
        connect,       [] (LV2_Handle h) { wrapped().activate (self (h).inner); },
        run,           [] (LV2_Handle h) { wrapped().deactivate (self (h).inner); },
        cleanup,       extensionData,
    };
    return &descriptor;
}
