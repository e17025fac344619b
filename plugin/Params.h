#pragma once

#include "dsp/Band.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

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

// A parameter that never holds a value that is not a number. Hosts can send NaN, which JUCE's
// ranges pass through, or, for a choice, turn into its first item; either way the parameter keeps
// the value it had. Normalised values outside 0 to 1 are limited to it (the float and choice
// parameters do that themselves). `Value` is the type the base class hands to `valueChanged`.
// Set from any thread, the audio thread included: the last value is kept in an atomic.
template <typename Base, typename Value>
class Finite final : public Base, private juce::AudioProcessorParameter::Listener
{
public:
    template <typename... Args> explicit Finite (Args&&... args) : Base (std::forward<Args> (args)...)
    {
        Base::addListener (this);
    }
    ~Finite() override { Base::removeListener (this); }

private:
    // The base's getValue and setValue, private there but public in the interface.
    juce::AudioProcessorParameter& normalised() { return *this; }

    // A stored value that is not a number never reaches the listeners.
    void valueChanged (Value) override
    {
        const float now = normalised().getValue();
        const float sound = std::isfinite (now) ? std::clamp (now, 0.0f, 1.0f) : kept.load();
        if (sound != now)
            normalised().setValue (sound); // calls this again with the sound value
    }

    // Every host path announces the value it sets, as it came.
    void parameterValueChanged (int, float announced) override
    {
        if (std::isfinite (announced))
            kept.store (normalised().getValue());
        else
            normalised().setValueNotifyingHost (kept.load());
    }
    void parameterGestureChanged (int, bool) override {}

    std::atomic<float> kept{normalised().getValue()};
};
using FloatParameter = Finite<juce::AudioParameterFloat, float>;
using BoolParameter = Finite<juce::AudioParameterBool, bool>;
using ChoiceParameter = Finite<juce::AudioParameterChoice, int>;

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
// value changes, so that the audio thread reads the values again only after one. The audio thread
// reads the raw values and the count; any thread may change a value.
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
