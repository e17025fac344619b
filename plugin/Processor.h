#pragma once

#include "AnalyzerFifo.h"
#include "History.h"
#include "Matching.h"
#include "Params.h"
#include "PresetFile.h"
#include "dsp/AutoGain.h"
#include "dsp/Engine.h"
#include "dsp/ModeFade.h"
#include "dsp/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Keeps an edit controller of JUCE's VST3 wrapper holding the values the processor holds; made by
// the VST3 format's own code (Vst3Controller.cpp) and owned by the processor.
struct Vst3ControllerGuard
{
    virtual ~Vst3ControllerGuard() = default;
};

// What the host talks to: identity, buses, the 174 parameters, the audio callback, band editing,
// programs and the saved state. processBlock runs on the audio thread and touches only the
// engine, the atomics below and the analyzer FIFOs' writer side; band editing is the message
// thread's. prepareToPlay and releaseResources may come from any host thread, never during a block.
class EQProcessor : public juce::AudioProcessor,
                    public juce::VST3ClientExtensions,
                    private juce::AudioProcessorValueTreeState::Listener,
                    private juce::AsyncUpdater
{
    // A guard for each listener that is a VST3 edit controller. First, so that it outlives the
    // members that listen to the processor.
    std::vector<std::pair<juce::AudioProcessorListener*, std::unique_ptr<Vst3ControllerGuard>>> controllerGuards;

public:
    static constexpr int numPrograms = orveq::numPresets + 1; // "Flat" and the factory presets

    EQProcessor();
    ~EQProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void setIComponentHandler (Steinberg::FUnknown* handler) override;
    // JUCE's VST3 wrapper adds its edit controller as a listener.
    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;
    // The number JUCE's VST3 wrapper gives a parameter: the hash of its ID, kept positive.
    static std::uint32_t vst3Id (const juce::AudioProcessorParameter& param);
    // Makes the guard of a listener that is an edit controller, or none; set only in the VST3 format.
    static std::unique_ptr<Vst3ControllerGuard> (*guardVst3Controller) (EQProcessor&, juce::AudioProcessorListener&);

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // The twelve bands as the parameters stand; safe on the audio thread.
    orveq::Bands settings() const;
    // The bands' dynamics as the parameters stand; safe on the audio thread.
    orveq::DynamicsSet dynamics() const;

    // Band editing on the message thread; every write is one host change gesture.
    void setBand (int index, Field field, float value);
    int addBand (orveq::Type type, double freq, double gain, double q);
    void removeBand (int index);
    void setDynamics (int index, const orveq::Dynamics& dynamics);
    // Presets without dynamics leave every band static.
    void applySettings (const orveq::Bands& bands, double outputDb, const orveq::DynamicsSet& dynamics = {});
    void loadPreset (int index);
    // Every band's stored gain, and a dynamic band's range, times -1, as one undoable step.
    void invertGains();
    // A user preset's values applied as one undoable step, like a factory preset, and its name
    // kept for the header and the saved state (empty for a preset file from elsewhere).
    void loadUserPreset (const presetfile::Values& values, const juce::String& name);
    // The user preset in use, or empty: set by a load, a save or a rename (which leave no factory
    // preset chosen); any other preset or an import ends it. Any thread.
    juce::String userPreset() const;
    void nameUserPreset (const juce::String& name);
    // A/B: two complete settings (every parameter but bypass), one in use. Switching swaps them
    // as one undoable step; either can be copied over the other. Message thread.
    bool settingBInUse() const { return inUseIsB; }
    void switchSettings();
    // Copies the setting in use over the other one, or the other one over the one in use.
    void copySettingInUseToOther();
    void copyOtherSettingToInUse();

    // Equalizer APO / AutoEQ parametric text: applied whole as one undoable step, or refused with
    // the reason and nothing changed; what it had to change (and, in Classic, the bands above what
    // the rate lets Classic place) goes to warnings. And the settings written as such text.
    std::string importApo (std::string_view text, std::vector<std::string>* warnings = nullptr);
    std::string exportApo() const;

    // One band at a time is heard alone, or none (-1). These keep that rule.
    void setSolo (int band);
    void toggleSolo (int band);
    // Ends the solo when it is on `band`, or when it is on any band but `band`.
    void endSoloOf (int band);
    void endSoloUnless (int band);

    juce::AudioProcessorValueTreeState apvts;
    Params params{apvts};
    History history{*this};
    std::atomic<int> preset{-1};
    std::atomic<float> inPeak{0.0f};
    std::atomic<float> outPeak{0.0f};
    AnalyzerFifo preFifo;
    AnalyzerFifo postFifo;
    // The side-chain, for the analyzer's third trace while the editor shows it (saved as an
    // editor setting).
    AnalyzerFifo keyFifo;
    std::atomic<bool> keyTraceOn{false};
    // Whether the side-chain has carried a signal in the last half second.
    std::atomic<bool> keySignal{false};
    std::atomic<int> solo{-1};
    std::atomic<bool> analyzerOn{false};
    // Auto gain's compensation in dB, for the bands as the audio thread last took them while it was on.
    std::atomic<float> autoGainDb{0.0f};
    // The dynamic gain offset in dB each band sounds with, as of the latest block.
    std::array<std::atomic<float>, orveq::numBands> liveOffsets{};
    // Learning spectra and fitting the bands to them; the audio thread only hands samples over.
    Matching matching{*this};

    // The delay the audio thread currently adds, in samples.
    int runningLatency() const { return runLatency.load(); }
    // The rate of the latest prepareToPlay (48 kHz before the first); safe on any thread.
    double preparedSampleRate() const { return preparedRate.load(); }

    // Counts program loads and state restores, after which the LV2 entry points report every value.
    std::atomic<unsigned> valuesReplaced{0};

    // The processor most recently constructed on the calling thread: how a format's entry point
    // finds the instance the wrapper created inside its own instantiation call.
    static EQProcessor* newestOnThisThread();

    // Editor settings, kept only to be saved with the state.
    int uiW = 1120;
    int uiH = 700;
    int analyzer = 2;
    int resolution = 2;
    int speed = 1;
    int range = 2;

private:
    // The bands, their dynamics and the output gain in dB as the engine hears them: every gain
    // and range times the gain scale, and the output with auto gain's compensation when it is on.
    // The audio thread's, and prepareToPlay's.
    struct Heard
    {
        orveq::Bands bands;
        orveq::DynamicsSet dynamics;
        double outputDb = 0.0;
    };
    Heard heard (bool stereo);

    static BusesProperties buses();
    // Loads a preset and tells the VST3 host the values it changed, as edits of the plug-in's own.
    void loadTellingVst3Host (int index);

    // The linear-phase path the "phase" and "quality" parameters ask for, or null.
    orveq::LinearPath* wantedPath() const;
    // The linear-phase path the "phase" and "quality" parameters ask for, started at the block
    // where the audio thread first sees them; with `atOnce` its kernels made before it plays.
    void followPhase (bool stereo, bool atOnce);
    // The latency the parameters ask for at the prepared rate, told to the host; the message
    // thread's, and prepareToPlay's.
    void reportLatency();
    void parameterChanged (const juce::String& id, float value) override;
    void handleAsyncUpdate() override { reportLatency(); }
    // The side-chain's channels in the block (none while its bus is off or absent), noting
    // whether it carries a signal and feeding its trace; up to two pointers into `key`.
    int sideChain (const juce::AudioBuffer<float>& buffer, const float** key, int numSamples);
    // The input, delayed as the output is, for the analyzer's input trace.
    void feedInputTrace (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

    // Every parameter's value in its own unit, exactly as it stands, and the writing of a set of
    // them as edits.
    std::vector<float> settingValues() const;
    void writeSetting (const std::vector<float>& values);
    friend class SettingsSwap;

    // The setting not in use, each value in its parameter's unit, by parameter index; empty while
    // it equals the one in use.
    std::vector<float> otherSetting;
    bool inUseIsB = false;

    // A flag, so that a host's program change on its audio thread ends a user preset without a lock.
    std::atomic<bool> userPresetInUse{false};
    juce::String userPresetName;
    mutable std::mutex userPresetLock;

    orveq::Engine engine;
    // Auto gain's grid at the prepared rate, and what its compensation was last worked out from.
    orveq::AutoGain autoGain;
    struct Compensated
    {
        orveq::Bands bands;
        orveq::Phase phase = orveq::Phase::classic;
        bool stereo = true;
        bool operator== (const Compensated&) const = default;
    };
    Compensated compensated;
    bool compensationValid = false;
    // A switch of realisation (classic, matched, a linear path) heard as a crossfade from the engine as it played.
    orveq::ModeFade fade;
    // A linear-phase path per quality for the prepared rate, made by prepareToPlay; the audio
    // thread runs one of them or none.
    std::array<std::unique_ptr<orveq::LinearPath>, 3> linearPaths;
    orveq::LinearPath* running = nullptr;
    std::atomic<int> runLatency{0};
    // Serialises the latency's reports from prepareToPlay's thread and the message thread.
    std::mutex reporting;
    // The input trace's delay line, long enough for the longest path at the prepared rate.
    std::array<std::vector<float>, 2> traceDelay;
    int traceAt = 0;
    int keySilence = 1 << 30; // samples since the side-chain last carried a signal
    // Values set before the first block after prepareToPlay are heard from its first sample.
    bool startPending = true;
    bool unplayed = true; // no sample processed since prepareToPlay
    std::atomic<double> preparedRate{48000.0};
    // What the engine was last given: the parameters' change count and the solo.
    unsigned heardChanges = 0;
    int heardSolo = -1;
    Steinberg::FUnknown* vst3Handler = nullptr;
    std::array<std::uint32_t, Params::count> vst3Ids{}; // the wrapper's parameter IDs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQProcessor)
};
