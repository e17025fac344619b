#pragma once

#include "dsp/Band.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// A band's parameters: the eight every band has, in the host's order, then its dynamics, which
// the host lists after "bypass".
enum class Field
{
    freq,
    gain,
    q,
    on,
    used,
    type,
    slope,
    place,
    dyn,
    thresh,
    range,
    attack,
    release
};
inline constexpr int numFields = 13;

// What follows "b" and the band index in a parameter ID: "freq", "gain" …
const char* suffix (Field);

// A band parameter's ID: "b" + the band index from 0 + the field's suffix, such as "b3gain".
juce::String parameterId (int band, Field);

// One host change gesture on one parameter, open from construction to end() or destruction.
// Every write from the editor side goes through one.
class Gesture
{
public:
    Gesture() = default;
    explicit Gesture (juce::RangedAudioParameter&);
    Gesture (Gesture&&) noexcept;
    Gesture& operator= (Gesture&&) noexcept;
    ~Gesture();

    // Writes a value in the parameter's own unit (Hz, dB, Q, 0/1, a choice index).
    void set (float value);
    void end();
    bool isOpen() const { return param != nullptr; }

private:
    juce::RangedAudioParameter* param = nullptr;
};

// A discrete edit: one gesture carrying one value.
void edit (juce::RangedAudioParameter&, float value);

// Every parameter of the plug-in, looked up once by ID when the processor is built: a host may
// load a program from its audio thread, where building ID strings would allocate. Counts the
// value changes, so that the audio thread reads the values again only after one.
class Params : private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int count = orveq::numBands * numFields + 2; // the bands, output, bypass

    explicit Params (juce::AudioProcessorValueTreeState&);
    ~Params() override;

    juce::RangedAudioParameter& band (int index, Field field) const { return *bands[(size_t) index][(size_t) field]; }
    juce::RangedAudioParameter& output() const { return *outputParam; }
    juce::RangedAudioParameter& bypass() const { return *bypassParam; }

    // The values as the host sets them, for the audio thread.
    float raw (int index, Field field) const { return rawBands[(size_t) index][(size_t) field]->load(); }
    float rawOutput() const { return rawOutputValue->load(); }
    float rawBypass() const { return rawBypassValue->load(); }

    // Grows with every value change; a value read after seeing a count is at least that recent.
    unsigned changes() const { return changeCount.load (std::memory_order_acquire); }

private:
    // The tree calls this after taking a new value, and not for a value announced again unchanged
    // (JUCE's LV2 wrapper sets the bypass every block).
    void parameterChanged (const juce::String&, float) override;

    juce::AudioProcessorValueTreeState& tree;
    std::array<std::array<juce::RangedAudioParameter*, numFields>, orveq::numBands> bands{};
    std::array<std::array<std::atomic<float>*, numFields>, orveq::numBands> rawBands{};
    juce::RangedAudioParameter* outputParam = nullptr;
    juce::RangedAudioParameter* bypassParam = nullptr;
    std::atomic<float>* rawOutputValue = nullptr;
    std::atomic<float>* rawBypassValue = nullptr;
    std::atomic<unsigned> changeCount{0};
};
