// The editor's edits as the LV2 UI's port writes: every parameter value the plug-in took from
// anything but the host's ports (a drag, an undo, a preset, an A/B switch, a restored state)
// is written to the parameter's port, and a change gesture is a touch of it, so that the host
// shows and records it like its own edits. Polled on the UI thread: the host's own port changes,
// which the audio thread applies, come back as values the host already holds and are not written.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

class Lv2PortWriter : private juce::AudioProcessorListener
{
public:
    using Write = std::function<void (uint32_t port, float value)>;
    using Touch = std::function<void (uint32_t port, bool grabbed)>;

    // The parameters' ports start at `firstPort`; `touch` may be empty.
    Lv2PortWriter (juce::AudioProcessor&, uint32_t firstPort, Write, Touch);
    ~Lv2PortWriter() override;

    // A port's value as the host holds it (its port event).
    void hostValue (uint32_t port, float value);
    // Writes the values that changed since the last call and that the host does not hold.
    void idle();

private:
    juce::RangedAudioParameter& parameter (size_t i) const;
    bool holds (size_t i, float plain, float held) const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    juce::AudioProcessor& processor;
    const uint32_t first;
    Write write;
    Touch touch;
    std::vector<float> seen, held; // NaN: not yet
};
