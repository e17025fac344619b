#pragma once

#include "dsp/Band.h"
#include "dsp/LinearPath.h"
#include "dsp/Phase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <utility>

// A band's parameters: the eight every band has, in the host's order, then its dynamics, which
// the host lists after "bypass", then its key, listed after "quality".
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
    release,
    key
};
inline constexpr int numFields = 14;

// What follows "b" and the band index in a parameter ID: "freq", "gain" …
const char* suffix (Field);

// A band parameter's ID: "b" + the band index from 0 + the field's suffix, such as "b3gain".
juce::String parameterId (int band, Field);

// A parameter that never holds a value that is not a number. Hosts can send NaN, which JUCE's
// ranges pass through, or, for a choice, turn into its first item; either way the parameter keeps
// the value it had. Normalised values outside 0 to 1 are limited to it (the float and choice
// parameters do that themselves). `Value` is the type the base class hands to `valueChanged`.
// Set from any thread, the audio thread included: the last value is kept in an atomic.
template <typename Base, typename Value> class Finite final : public Base
{
public:
    template <typename... Args> explicit Finite (Args&&... args) : Base (std::forward<Args> (args)...)
    {
        Base::addListener (&announcements);
    }
    ~Finite() override { Base::removeListener (&announcements); }

private:
    // The base's getValue and setValue, private there but public in the interface.
    juce::AudioProcessorParameter& normalised() { return *this; }

    // A stored value that is not a number never reaches the listeners. A float parameter hands
    // over its value, already in its range: reading the normalised value back would cost a
    // skewed conversion on every change.
    void valueChanged (Value now) override
    {
        if constexpr (std::is_floating_point_v<Value>)
            if (std::isfinite (now))
                return;
        const float stored = normalised().getValue();
        const float sound = std::isfinite (stored) ? std::clamp (stored, 0.0f, 1.0f) : kept.load();
        if (sound != stored)
            normalised().setValue (sound); // calls this again with the sound value
    }

    // Every host path announces the value it sets, as it came. A member, not a second base class:
    // JUCE's wrappers cast the parameters at run time on every change, and with one base the cast
    // is short.
    struct Announcements final : juce::AudioProcessorParameter::Listener
    {
        explicit Announcements (Finite& p) : parameter (p) {}
        void parameterValueChanged (int, float announced) override
        {
            if (std::isfinite (announced))
                parameter.kept.store (std::clamp (announced, 0.0f, 1.0f));
            else
                parameter.normalised().setValueNotifyingHost (parameter.kept.load());
        }
        void parameterGestureChanged (int, bool) override {}
        Finite& parameter;
    };

    std::atomic<float> kept{normalised().getValue()};
    Announcements announcements{*this};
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
    // the bands, output, bypass, phase, linear quality
    static constexpr int count = orveq::numBands * numFields + 4;

    explicit Params (juce::AudioProcessorValueTreeState&);
    ~Params() override;

    juce::RangedAudioParameter& band (int index, Field field) const { return *bands[(size_t) index][(size_t) field]; }
    juce::RangedAudioParameter& output() const { return *outputParam; }
    juce::RangedAudioParameter& bypass() const { return *bypassParam; }
    juce::RangedAudioParameter& phase() const { return *phaseParam; }
    juce::RangedAudioParameter& quality() const { return *qualityParam; }

    // The values as the host sets them, for the audio thread.
    float raw (int index, Field field) const { return rawBands[(size_t) index][(size_t) field]->load(); }
    float rawOutput() const { return rawOutputValue->load(); }
    float rawBypass() const { return rawBypassValue->load(); }
    orveq::Phase rawPhase() const { return static_cast<orveq::Phase> (std::clamp ((int) rawPhaseValue->load(), 0, 2)); }
    orveq::Quality rawQuality() const
    {
        return static_cast<orveq::Quality> (std::clamp ((int) rawQualityValue->load(), 0, 2));
    }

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
    juce::RangedAudioParameter* phaseParam = nullptr;
    juce::RangedAudioParameter* qualityParam = nullptr;
    std::atomic<float>* rawPhaseValue = nullptr;
    std::atomic<float>* rawQualityValue = nullptr;
    std::atomic<unsigned> changeCount{0};
};
