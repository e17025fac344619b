#pragma once

#include "dsp/Band.h"
#include "dsp/LinearPath.h"
#include "dsp/Phase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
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

    // A stored value that is not a number never reaches the listeners. (ExactFloat, which keeps
    // its own value, refuses one before storing it, and its base class never calls this.)
    void valueChanged (Value) override
    {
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

// A float parameter that holds its value in its own unit exactly as it was last set. The
// framework's float parameter keeps only what a normalised value maps to, so a value set in its
// own unit comes back moved by the skewed range's rounding (about 1e-6 relative); a saved state
// written from it would move a little on every restore. A normalised value that is not finite,
// or is the one the parameter holds, changes nothing. The base class's own copy of the value is
// never set or read.
class ExactFloat : public juce::AudioParameterFloat
{
public:
    using AudioParameterFloat::AudioParameterFloat;

    float plain() const { return held.load(); }
    float plainDefault() const { return initial; }
    // Holds `legal`, a legal value of the range, and tells the host and listeners.
    void setPlainNotifyingHost (float legal);

private:
    float getValue() const override { return convertTo0to1 (held.load()); }
    void setValue (float normalised) override;

    const float initial = get();
    std::atomic<float> held{initial};
};
using FloatParameter = Finite<ExactFloat, float>;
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

// What a saved state holds of a parameter: its value in its own unit, exactly as held (the
// choice index, 0 or 1 for a switch), and its default so.
float plainValue (const juce::RangedAudioParameter&);
float plainDefault (const juce::RangedAudioParameter&);
// A value in a parameter's unit made one it can hold: limited to its range, snapped to its steps.
float legalValue (const juce::RangedAudioParameter&, double value);
// Sets a legal value so that plainValue gives it back, and tells the host.
void setPlainNotifyingHost (juce::RangedAudioParameter&, float value);

// Every parameter of the plug-in, looked up once by ID when the processor is built: a host may
// load a program from its audio thread, where building ID strings would allocate. Counts the
// value changes, so that the audio thread reads the values again only after one. The audio thread
// reads the raw values and the count; any thread may change a value.
class Params : private juce::AudioProcessorValueTreeState::Listener
{
public:
    // the bands, output, bypass, phase, linear quality, gain scale, auto gain
    static constexpr int count = orveq::numBands * numFields + 6;

    explicit Params (juce::AudioProcessorValueTreeState&);
    ~Params() override;

    juce::RangedAudioParameter& band (int index, Field field) const { return *bands[(size_t) index][(size_t) field]; }
    juce::RangedAudioParameter& output() const { return *outputParam; }
    juce::RangedAudioParameter& bypass() const { return *bypassParam; }
    juce::RangedAudioParameter& phase() const { return *phaseParam; }
    juce::RangedAudioParameter& quality() const { return *qualityParam; }
    juce::RangedAudioParameter& scale() const { return *scaleParam; }
    juce::RangedAudioParameter& autoGain() const { return *autoGainParam; }

    // The values as the host sets them, for the audio thread.
    float raw (int index, Field field) const { return rawBands[(size_t) index][(size_t) field]->load(); }
    float rawOutput() const { return rawOutputValue->load(); }
    float rawBypass() const { return rawBypassValue->load(); }
    orveq::Phase rawPhase() const { return static_cast<orveq::Phase> (std::clamp ((int) rawPhaseValue->load(), 0, 2)); }
    orveq::Quality rawQuality() const
    {
        return static_cast<orveq::Quality> (std::clamp ((int) rawQualityValue->load(), 0, 2));
    }

    // The gain scale as a factor of every band's gain (1 at 100 %), and whether auto gain is on.
    double rawScale() const { return rawScaleValue->load() / 100.0; }
    bool rawAutoGain() const { return rawAutoGainValue->load() > 0.5f; }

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
    juce::RangedAudioParameter* scaleParam = nullptr;
    juce::RangedAudioParameter* autoGainParam = nullptr;
    std::atomic<float>* rawScaleValue = nullptr;
    std::atomic<float>* rawAutoGainValue = nullptr;
    std::atomic<unsigned> changeCount{0};
};
