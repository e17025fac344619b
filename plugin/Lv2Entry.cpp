// The LV2 entry points, around JUCE's. JUCE's wrapper reports only the values the plug-in changed
// itself and ignores patch:Get, so hosts would read every parameter as 0. Here the plug-in reports
// all its values after instantiation, a state restore and a program change, and answers patch:Get.
// JUCE's wrapper also trusts what the host sends: it is handed only the well-formed part of the
// control input, and a saved state only once it is known to decode. The side-chain's ports are
// optional: one the host leaves unconnected, or connects to null, reads silence.
// The build renames JUCE's own entry points to juceLv2Descriptor and juceLv2uiDescriptor.
#undef lv2_descriptor
#undef lv2ui_descriptor

#include "plugin/Lv2Input.h"
#include "plugin/Processor.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the headers' own iteration macros
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2uiDescriptor (uint32_t index);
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

// Room for the well-formed part of the control input: far more than the messages for every
// parameter, which is the minimum size the bundle asks hosts for.
constexpr uint32_t inputCapacity = 65536;

struct Instance
{
    Instance (LV2_Handle juceInstance, EQProcessor& p, const LV2_URID_Map& map)
        : inner (juceInstance), processor (p), uris (map), types (map),
          inPort ((uint32_t) (p.getTotalNumInputChannels() + p.getTotalNumOutputChannels())), outPort (inPort + 1),
          firstKeyPort ((uint32_t) p.getMainBusNumInputChannels()),
          endKeyPort ((uint32_t) p.getTotalNumInputChannels()), silence ((size_t) std::max (p.getBlockSize(), 1))
    {
        lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));
        for (uint32_t port = firstKeyPort; port < endKeyPort; ++port)
            wrapped().connect_port (inner, port, silence.data());
        for (auto* param : p.getParameters())
        {
            const auto uri = juce::String (JucePlugin_LV2URI) + ":" +
                             static_cast<juce::RangedAudioParameter*> (param)->getParameterID();
            ids.push_back (map.map (map.handle, uri.toRawUTF8()));
        }
        requested.resize (ids.size());
    }

    // Marks the parameters that patch:Get messages in the input ask for; true when one asks for all.
    bool readRequests()
    {
        const auto* in = hostIn != nullptr ? &input() : nullptr;
        if (anyRequested)
            std::fill (requested.begin(), requested.end(), char (0));
        anyRequested = false;
        bool all = false;
        if (in == nullptr || in->atom.type != types.sequence)
            return false;
        for (auto* event = lv2_atom_sequence_begin (&in->body);
             ! lv2_atom_sequence_is_end (&in->body, in->atom.size, event); event = lv2_atom_sequence_next (event))
        {
            if (event->body.type != types.object && event->body.type != types.blank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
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

    LV2_Atom_Sequence& input() { return *reinterpret_cast<LV2_Atom_Sequence*> (wellFormed.data()); }

    LV2_Handle inner;
    EQProcessor& processor;
    Uris uris;
    lv2input::Types types;
    uint32_t inPort, outPort;
    // The side-chain's audio ports, and what JUCE's wrapper reads from those left unconnected:
    // as long as the longest block the host announced.
    uint32_t firstKeyPort, endKeyPort;
    std::vector<float> silence;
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

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundle,
                        const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    LV2_Handle inner = wrapped().instantiate (descriptor, rate, bundle, features);
    auto* processor = EQProcessor::newestOnThisThread();
    if (inner == nullptr || map == nullptr || processor == nullptr)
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
    {
        s.hostIn = static_cast<const LV2_Atom_Sequence*> (data);
        wrapped().connect_port (s.inner, port, data != nullptr ? &s.input() : nullptr);
        return;
    }
    if (port == s.outPort)
        s.out = static_cast<LV2_Atom_Sequence*> (data);
    if (port >= s.firstKeyPort && port < s.endKeyPort && data == nullptr)
        data = s.silence.data();
    wrapped().connect_port (s.inner, port, data);
}

void run (LV2_Handle h, uint32_t samples)
{
    auto& s = self (h);
    s.droppedEvents += lv2input::copyWellFormed (s.hostIn, s.input(), inputCapacity, samples, s.types);
    const bool getAll = s.readRequests();
    // The host sets the output's size to its capacity before each run.
    const uint32_t capacity = s.out != nullptr ? (uint32_t) sizeof (LV2_Atom) + s.out->atom.size : 0;
    wrapped().run (s.inner, samples);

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
        return juceState()->restore (self (h).inner, retrieve, state, flags, features);
    },
};

const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return juceState() != nullptr ? &stateInterface : nullptr;
    return wrapped().extension_data (uri);
}

// JUCE's editor reaches its processor through instance access, which must name JUCE's instance.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor* descriptor, const char* uri, const char* bundle,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> copies;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        copies.push_back (**f);
    for (auto& f : copies)
        if (std::strcmp (f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr)
            f.data = self (f.data).inner;
    std::vector<const LV2_Feature*> list;
    for (auto& f : copies)
        list.push_back (&f);
    list.push_back (nullptr);
    return juceLv2uiDescriptor (0)->instantiate (descriptor, uri, bundle, write, controller, widget, list.data());
}
} // namespace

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

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* ui = juceLv2uiDescriptor (index);
    if (ui == nullptr)
        return nullptr;
    static LV2UI_Descriptor descriptor = [ui]
    {
        auto d = *ui;
        d.instantiate = instantiateUi;
        return d;
    }();
    return &descriptor;
}
