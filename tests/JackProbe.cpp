// The Standalone as a JACK client, seen from another client.
//   jack-probe settings FILE  writes the Standalone's settings: JACK in and out, the input not
//                             muted, and a state with a +12 dB bell at 1 kHz
//   jack-probe measure        plays a 1 kHz tone into "ORV EQ", measures what comes back and
//                             exits 0 when it is 12 dB louder (and the Standalone has no
//                             side-chain inputs)
#include "plugin/Processor.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <thread>

namespace
{
constexpr double toneHz = 1000.0;
constexpr float toneLevel = 0.1f;
constexpr double bellDb = 12.0;

int writeSettings (const char* path)
{
    juce::ScopedJuceInitialiser_GUI juce;
    EQProcessor processor;
    const auto set = [&] (Field field, float value)
    {
        auto& p = processor.params.band (0, field);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    };
    set (Field::type, (float) static_cast<int> (orveq::Type::bell));
    set (Field::freq, (float) toneHz);
    set (Field::gain, (float) bellDb);
    set (Field::q, 1.0f);
    set (Field::used, 1.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::XmlElement properties ("PROPERTIES");
    const auto value = [&] (const char* name)
    {
        auto* v = properties.createNewChildElement ("VALUE");
        v->setAttribute ("name", name);
        return v;
    };
    auto* setup = value ("audioSetup")->createNewChildElement ("DEVICESETUP");
    setup->setAttribute ("deviceType", "JACK");
    setup->setAttribute ("audioOutputDeviceName", "system");
    setup->setAttribute ("audioInputDeviceName", "system");
    value ("shouldMuteInput")->setAttribute ("val", "0");
    value ("filterState")->setAttribute ("val", state.toBase64Encoding());
    return properties.writeTo (juce::File (path)) ? 0 : 1;
}

// The tone out, what comes back in; squares summed once the chain has settled.
struct Probe
{
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    double phase = 0.0, step = 0.0;
    long frames = 0, settle = 0, measure = 0;
    double sumIn = 0.0, sumBack = 0.0;
    std::atomic<bool> done{false};
};

int process (jack_nframes_t n, void* arg)
{
    auto& p = *static_cast<Probe*> (arg);
    auto* out = static_cast<float*> (jack_port_get_buffer (p.out, n));
    const auto* back = static_cast<const float*> (jack_port_get_buffer (p.in, n));
    for (jack_nframes_t k = 0; k < n; ++k)
    {
        out[k] = toneLevel * (float) std::sin (p.phase);
        p.phase = std::fmod (p.phase + p.step, 2.0 * std::numbers::pi);
        if (p.frames >= p.settle && p.frames < p.settle + p.measure)
        {
            p.sumIn += (double) out[k] * out[k];
            p.sumBack += (double) back[k] * back[k];
        }
        ++p.frames;
    }
    if (p.frames >= p.settle + p.measure)
        p.done = true;
    return 0;
}

int measure()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open ("orveq-probe", JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "jack-probe: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }
    Probe probe;
    const double rate = jack_get_sample_rate (client);
    probe.step = 2.0 * std::numbers::pi * toneHz / rate;
    probe.settle = (long) rate / 2;
    probe.measure = (long) rate;
    probe.out = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe.in = jack_port_register (client, "back", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, &probe);

    // The Standalone registers its ports once its window is up.
    bool found = false;
    for (int i = 0; i < 200 && ! found; ++i)
    {
        found = jack_port_by_name (client, "ORV EQ:in_1") != nullptr && jack_port_by_name (client, "ORV EQ:out_1");
        if (! found)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    int result = 1;
    if (! found)
        std::fprintf (stderr, "jack-probe: no ORV EQ client appeared\n");
    else if (jack_port_by_name (client, "ORV EQ:in_3") != nullptr)
        std::fprintf (stderr, "jack-probe: the Standalone offers more inputs than its main bus\n");
    else if (jack_activate (client) != 0 || jack_connect (client, "orveq-probe:tone", "ORV EQ:in_1") != 0 ||
             jack_connect (client, "orveq-probe:tone", "ORV EQ:in_2") != 0 ||
             jack_connect (client, "ORV EQ:out_1", "orveq-probe:back") != 0)
        std::fprintf (stderr, "jack-probe: could not connect to ORV EQ\n");
    else
    {
        for (int i = 0; i < 300 && ! probe.done; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (! probe.done)
            std::fprintf (stderr, "jack-probe: the server ran no cycles\n");
        else
        {
            const double gainDb = 10.0 * std::log10 (probe.sumBack / probe.sumIn);
            std::printf ("jack-probe: a 1 kHz tone through ORV EQ on JACK comes back %+.2f dB\n", gainDb);
            result = std::abs (gainDb - bellDb) < 0.5 ? 0 : 1;
        }
    }
    jack_client_close (client);
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "settings") == 0)
        return writeSettings (argv[2]);
    if (argc == 2 && std::strcmp (argv[1], "measure") == 0)
        return measure();
    std::fprintf (stderr, "usage: jack-probe settings FILE | jack-probe measure\n");
    return 2;
}
