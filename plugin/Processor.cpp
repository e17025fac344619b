#include "Processor.h"
#include "ApoText.h"

#include "dsp/GainScale.h"

#include "editor/Editor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// A range skewed so that `centre` (1000 Hz, Q 1, 10 ms attack, 150 ms release) sits at the middle
// of the normalised range.
juce::NormalisableRange<float> skewedAround (float start, float end, float centre)
{
    return {start, end, 0.0f, std::log (0.5f) / std::log ((centre - start) / (end - start))};
}

// The longest delay of a linear-phase path at a rate.
int longestLatency (double sampleRate)
{
    return orveq::linearSizes (orveq::Quality::high, sampleRate).latency;
}
thread_local EQProcessor* newest = nullptr;
} // namespace

EQProcessor* EQProcessor::newestOnThisThread()
{
    return newest;
}

// The buses: the main one mono or stereo in and out alike, and, but in the Standalone, a
// side-chain input that stays off until the host turns it on.
juce::AudioProcessor::BusesProperties EQProcessor::buses()
{
    auto result = BusesProperties()
                      .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                      .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        result = result.withInput ("Side-chain", juce::AudioChannelSet::stereo(), false);
    return result;
}

EQProcessor::EQProcessor() : AudioProcessor (buses()), apvts (*this, nullptr, "ORVEQ", layout())
{
    newest = this;
    for (const auto* id : {"phase", "quality"})
        apvts.addParameterListener (id, this);
}

EQProcessor::~EQProcessor()
{
    for (const auto* id : {"phase", "quality"})
        apvts.removeParameterListener (id, this);
    cancelPendingUpdate();
    if (newest == this)
        newest = nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout EQProcessor::layout()
{
    juce::StringArray types, slopeNames, places;
    for (int t = 0; t < orveq::numTypes; ++t)
        types.add (orveq::typeName (static_cast<orveq::Type> (t)));
    for (int s : orveq::slopes)
        slopeNames.add (juce::String (s) + " dB/oct");
    for (int p = 0; p < orveq::numPlaces; ++p)
        places.add (orveq::placeName (static_cast<orveq::Place> (p)));

    const auto freqRange = skewedAround (20.0f, 20000.0f, 1000.0f);
    const auto qRange = skewedAround (0.1f, 40.0f, 1.0f);
    const juce::NormalisableRange<float> gainRange (-24.0f, 24.0f, 0.01f);

    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const juce::String prefix = "Band " + juce::String (i + 1) + " ";
        const int hint = i < 6 ? 1 : 2;
        const auto pid = [i] (Field field, int version) { return juce::ParameterID{parameterId (i, field), version}; };

        result.add (std::make_unique<FloatParameter> (pid (Field::freq, hint), prefix + "Frequency", freqRange,
                                                      (float) orveq::defaultFreq (i),
                                                      juce::AudioParameterFloatAttributes().withLabel ("Hz")),
                    std::make_unique<FloatParameter> (pid (Field::gain, hint), prefix + "Gain", gainRange, 0.0f,
                                                      juce::AudioParameterFloatAttributes().withLabel ("dB")),
                    std::make_unique<FloatParameter> (pid (Field::q, hint), prefix + "Q", qRange, 0.707f),
                    std::make_unique<BoolParameter> (pid (Field::on, hint), prefix + "Enabled", true),
                    std::make_unique<BoolParameter> (pid (Field::used, 2), prefix + "In use", false),
                    std::make_unique<ChoiceParameter> (pid (Field::type, 2), prefix + "Shape", types, 0),
                    std::make_unique<ChoiceParameter> (pid (Field::slope, 2), prefix + "Slope", slopeNames, 1),
                    std::make_unique<ChoiceParameter> (pid (Field::place, 2), prefix + "Stereo placement", places, 0));
    }
    result.add (std::make_unique<FloatParameter> (juce::ParameterID{"output", 1}, "Output",
                                                  juce::NormalisableRange<float> (-24.0f, 12.0f, 0.01f), 0.0f,
                                                  juce::AudioParameterFloatAttributes().withLabel ("dB")),
                std::make_unique<BoolParameter> (juce::ParameterID{"bypass", 1}, "Bypass", false));

    const orveq::Dynamics defaults;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const juce::String prefix = "Band " + juce::String (i + 1) + " ";
        const auto pid = [i] (Field field) { return juce::ParameterID{parameterId (i, field), 3}; };
        const auto withLabel = [] (const char* label)
        { return juce::AudioParameterFloatAttributes().withLabel (label); };
        result.add (std::make_unique<BoolParameter> (pid (Field::dyn), prefix + "Dynamic", false),
                    std::make_unique<FloatParameter> (pid (Field::thresh), prefix + "Threshold",
                                                      juce::NormalisableRange<float> (-60.0f, 0.0f, 0.01f),
                                                      (float) defaults.thresh, withLabel ("dB")),
                    std::make_unique<FloatParameter> (pid (Field::range), prefix + "Range", gainRange,
                                                      (float) defaults.range, withLabel ("dB")),
                    std::make_unique<FloatParameter> (pid (Field::attack), prefix + "Attack",
                                                      skewedAround (0.1f, 200.0f, 10.0f), (float) defaults.attack,
                                                      withLabel ("ms")),
                    std::make_unique<FloatParameter> (pid (Field::release), prefix + "Release",
                                                      skewedAround (5.0f, 2000.0f, 150.0f), (float) defaults.release,
                                                      withLabel ("ms")));
    }
    result.add (std::make_unique<ChoiceParameter> (juce::ParameterID{"phase", 4}, "Phase",
                                                   juce::StringArray{"Classic", "Matched", "Linear"}, 0),
                std::make_unique<ChoiceParameter> (juce::ParameterID{"quality", 4}, "Linear Quality",
                                                   juce::StringArray{"Low", "Medium", "High"}, 1));
    for (int i = 0; i < orveq::numBands; ++i)
        result.add (std::make_unique<ChoiceParameter> (juce::ParameterID{parameterId (i, Field::key), 5},
                                                       "Band " + juce::String (i + 1) + " Key",
                                                       juce::StringArray{"Input", "Side-chain"}, 0));
    result.add (std::make_unique<FloatParameter> (juce::ParameterID{"scale", 7}, "Gain Scale",
                                                  juce::NormalisableRange<float> (-100.0f, 200.0f, 1.0f), 100.0f,
                                                  juce::AudioParameterFloatAttributes().withLabel ("%")),
                std::make_unique<BoolParameter> (juce::ParameterID{"autogain", 7}, "Auto Gain", false));
    return result;
}

const juce::String EQProcessor::getName() const
{
    return "ORV EQ";
}
void EQProcessor::releaseResources() {}
double EQProcessor::getTailLengthSeconds() const
{
    return 0.5 + runLatency.load() / preparedRate.load();
}
bool EQProcessor::acceptsMidi() const
{
    return false;
}
bool EQProcessor::producesMidi() const
{
    return false;
}
bool EQProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorParameter* EQProcessor::getBypassParameter() const
{
    return &params.bypass();
}

juce::AudioProcessorEditor* EQProcessor::createEditor()
{
    return new EQEditor (*this);
}

bool EQProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };
    const bool keyFits =
        layouts.inputBuses.size() < 2 || layouts.inputBuses[1].isDisabled() || monoOrStereo (layouts.inputBuses[1]);
    return in == layouts.getMainOutputChannelSet() && monoOrStereo (in) && keyFits;
}

orveq::Bands EQProcessor::settings() const
{
    orveq::Bands bands;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto raw = [this, i] (Field field) { return params.raw ((int) i, field); };
        bands[i] = orveq::bandFromRaw (raw (Field::freq), raw (Field::gain), raw (Field::q), raw (Field::on),
                                       raw (Field::used), raw (Field::type), raw (Field::slope), raw (Field::place));
    }
    return bands;
}

orveq::DynamicsSet EQProcessor::dynamics() const
{
    orveq::DynamicsSet result;
    for (int i = 0; i < orveq::numBands; ++i)
        result[(size_t) i] = {.on = params.raw (i, Field::dyn) > 0.5f,
                              .key = params.raw (i, Field::key) > 0.5f ? orveq::Key::sideChain : orveq::Key::input,
                              .thresh = params.raw (i, Field::thresh),
                              .range = params.raw (i, Field::range),
                              .attack = params.raw (i, Field::attack),
                              .release = params.raw (i, Field::release)};
    return result;
}

EQProcessor::Heard EQProcessor::heard (bool stereo)
{
    const double factor = params.rawScale();
    Heard result{orveq::scaledGains (settings(), factor), orveq::scaledRanges (dynamics(), factor), params.rawOutput()};
    if (! params.rawAutoGain())
        return result;
    // worked out again only when the curve changed: dragging the output costs nothing
    const Compensated now{result.bands, params.rawPhase(), stereo};
    if (! compensationValid || ! (now == compensated))
    {
        compensated = now;
        compensationValid = true;
        autoGainDb.store ((float) autoGain.compensationDb (now.bands, now.phase, stereo), std::memory_order_relaxed);
    }
    result.outputDb += autoGainDb.load (std::memory_order_relaxed);
    return result;
}

void EQProcessor::prepareToPlay (double sampleRate, int)
{
    autoGain.prepare (sampleRate);
    compensationValid = false;
    const auto now = heard (getMainBusNumOutputChannels() >= 2);
    engine.setDynamics (now.dynamics);
    engine.setMatched (params.rawPhase() == orveq::Phase::matched);
    engine.prepare (sampleRate, now.bands, now.outputDb, params.rawBypass() > 0.5f);
    preparedRate = sampleRate;
    startPending = unplayed = true;
    fade.stop();
    for (auto& line : traceDelay)
        line.assign ((size_t) longestLatency (sampleRate), 0.0f);
    traceAt = 0;
    // every quality's path for the rate, so that a switch in a block allocates nothing
    engine.setLinear (running = nullptr);
    runLatency = 0;
    for (int q = 0; q < (int) linearPaths.size(); ++q)
        if (auto& path = linearPaths[(size_t) q]; path == nullptr || path->sampleRate() != sampleRate)
            path = std::make_unique<orveq::LinearPath> (static_cast<orveq::Quality> (q), sampleRate);
    reportLatency();
}

void EQProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // The main bus's channels come first, the side-chain's after them.
    const int numChannels = std::min (buffer.getNumChannels(), getMainBusNumOutputChannels());
    // Accepted layouts always bring a channel; without one there is nothing to filter.
    const int numSamples = numChannels > 0 ? buffer.getNumSamples() : 0;
    const auto magnitude = [&]
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, numSamples));
        return peak;
    };

    const float in = buffer.hasBeenCleared() ? 0.0f : magnitude();
    const float* key[2]{};
    const int keyChannels = sideChain (buffer, key, numSamples);
    matching.hand (buffer.getArrayOfReadPointers(), numChannels, key, keyChannels, numSamples);

    // Each realisation's states are its own: a switch between them fades from the engine as it played.
    const bool matched = params.rawPhase() == orveq::Phase::matched;
    if (! unplayed && (matched != engine.isMatched() || wantedPath() != running))
        fade.start (engine, preparedRate.load());
    engine.setMatched (matched);

    // The values are read and handed to the engine only when one of them or the solo changed.
    const unsigned changes = params.changes();
    const int soloed = solo.load();
    if (changes != heardChanges || soloed != heardSolo || startPending)
    {
        heardChanges = changes;
        heardSolo = soloed;
        const auto now = heard (numChannels >= 2);
        const bool bypass = params.rawBypass() > 0.5f;
        engine.setDynamics (now.dynamics);
        // Hosts deliver a session's values with the first block rather than before prepareToPlay.
        if (std::exchange (startPending, false))
            engine.prepare (preparedRate.load(), now.bands, now.outputDb, bypass);
        engine.setTargets (now.bands, now.outputDb, bypass, soloed);
        if (fade.running())
        {
            fade.fading().setDynamics (now.dynamics);
            fade.fading().setTargets (now.bands, now.outputDb, bypass, soloed);
        }
    }
    // before the first sample after prepareToPlay a path starts with its kernels ready
    followPhase (numChannels >= 2, unplayed);
    unplayed = unplayed && numSamples == 0;

    const bool feed = analyzerOn.load() && numChannels > 0;
    if (feed)
        feedInputTrace (buffer, numChannels, numSamples);
    fade.process (engine, buffer.getArrayOfWritePointers(), numChannels, numSamples, key, keyChannels);
    for (int i = 0; i < orveq::numBands; ++i)
        liveOffsets[(size_t) i].store ((float) engine.liveOffset (i), std::memory_order_relaxed);

    if (feed)
        postFifo.push (buffer.getReadPointer (0), numChannels >= 2 ? buffer.getReadPointer (1) : nullptr, numSamples);

    const float out = magnitude();
    inPeak = in;
    outPeak = out;
}

int EQProcessor::sideChain (const juce::AudioBuffer<float>& buffer, const float** key, int numSamples)
{
    const int first = getBusCount (true) > 1 ? getChannelIndexInProcessBlockBuffer (true, 1, 0) : 0;
    const int count = getBusCount (true) > 1 ? std::min (getChannelCountOfBus (true, 1), 2) : 0;
    const int channels = first + count <= buffer.getNumChannels() ? count : 0;
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        key[c] = buffer.getReadPointer (first + c);
        peak = std::max (peak, buffer.getMagnitude (first + c, 0, numSamples));
    }
    // Silence for half a second, or no side-chain at all, is no side-chain signal.
    keySilence = peak > 0.0f ? 0 : std::min (keySilence + numSamples, 1 << 30);
    keySignal.store (keySilence < preparedRate.load() / 2, std::memory_order_relaxed);
    if (channels > 0 && keyTraceOn.load (std::memory_order_relaxed) && analyzerOn.load (std::memory_order_relaxed))
        keyFifo.push (key[0], channels >= 2 ? key[1] : nullptr, numSamples);
    return channels;
}

void EQProcessor::setBand (int index, Field field, float value)
{
    if (index >= 0 && index < orveq::numBands)
        edit (params.band (index, field), value);
}

int EQProcessor::addBand (orveq::Type type, double freq, double gain, double q)
{
    const History::Step step (history);
    const auto bands = settings();
    int slot = 0;
    while (slot < orveq::numBands && bands[(size_t) slot].used)
        ++slot;
    if (slot == orveq::numBands)
        return -1;

    setBand (slot, Field::type, (float) static_cast<int> (type));
    setBand (slot, Field::freq, (float) freq);
    setBand (slot, Field::gain, orveq::hasGain (type) ? (float) gain : 0.0f);
    setBand (slot, Field::q, (float) q);
    setBand (slot, Field::slope, orveq::isCut (type) ? 3.0f : 1.0f);
    setBand (slot, Field::place, 0.0f);
    setBand (slot, Field::on, 1.0f);
    setDynamics (slot, {}); // a slot keeps the dynamics of the band it last held
    setBand (slot, Field::used, 1.0f);
    return slot;
}

void EQProcessor::removeBand (int index)
{
    if (index < 0 || index >= orveq::numBands)
        return;
    endSoloOf (index);
    setBand (index, Field::used, 0.0f);
}

void EQProcessor::setDynamics (int index, const orveq::Dynamics& d)
{
    const History::Step step (history);
    setBand (index, Field::dyn, d.on ? 1.0f : 0.0f);
    setBand (index, Field::thresh, (float) d.thresh);
    setBand (index, Field::range, (float) d.range);
    setBand (index, Field::attack, (float) d.attack);
    setBand (index, Field::release, (float) d.release);
    setBand (index, Field::key, (float) static_cast<int> (d.key));
}

void EQProcessor::applySettings (const orveq::Bands& bands, double outputDb, const orveq::DynamicsSet& dynamics)
{
    const History::Step step (history);
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto& b = bands[(size_t) i];
        // a slope outside the table is written past the last choice, which the range limits to 48 dB/oct
        const int slope = orveq::slopeIndex (b.slope);
        setBand (i, Field::freq, (float) b.freq);
        setBand (i, Field::gain, (float) b.gain);
        setBand (i, Field::q, (float) b.q);
        setBand (i, Field::on, b.on ? 1.0f : 0.0f);
        setBand (i, Field::used, b.used ? 1.0f : 0.0f);
        setBand (i, Field::type, (float) static_cast<int> (b.type));
        setBand (i, Field::slope, (float) (slope < 0 ? (int) orveq::slopes.size() : slope));
        setBand (i, Field::place, (float) static_cast<int> (b.place));
        setDynamics (i, dynamics[(size_t) i]);
    }
    edit (params.output(), (float) outputDb);
}

void EQProcessor::invertGains()
{
    const History::Step step (history);
    const auto bands = settings();
    const auto dynamicsNow = dynamics();
    for (int i = 0; i < orveq::numBands; ++i)
    {
        // a zero stays as it is: no edit, and never a negative zero
        if (const double gain = bands[(size_t) i].gain; gain != 0.0)
            setBand (i, Field::gain, (float) -gain);
        if (const double reach = dynamicsNow[(size_t) i].range; reach != 0.0)
            setBand (i, Field::range, (float) -reach);
    }
}

void EQProcessor::setSolo (int band)
{
    solo = band >= 0 && band < orveq::numBands ? band : -1;
}

void EQProcessor::toggleSolo (int band)
{
    int current = solo.load();
    while (! solo.compare_exchange_weak (current, current == band ? -1 : band))
    {
    }
}

void EQProcessor::endSoloOf (int band)
{
    solo.compare_exchange_strong (band, -1);
}

void EQProcessor::endSoloUnless (int band)
{
    int current = solo.load();
    while (current >= 0 && current != band && ! solo.compare_exchange_weak (current, -1))
    {
    }
}

void EQProcessor::loadPreset (int index)
{
    setSolo (-1);
    const int p = index < 0 ? -1 : std::min (index, orveq::numPresets - 1);
    if (p < 0)
        applySettings (orveq::idleBands(), 0.0);
    else
        applySettings (orveq::presets()[(size_t) p].bands, orveq::presets()[(size_t) p].output);
    preset = p;
    userPresetInUse = false;
    ++valuesReplaced;
}

void EQProcessor::loadUserPreset (const presetfile::Values& values, const juce::String& name)
{
    setSolo (-1);
    {
        const History::Step step (history);
        writeSetting (presetfile::setting (values, *this));
    }
    preset = -1;
    nameUserPreset (name);
    ++valuesReplaced;
}

juce::String EQProcessor::userPreset() const
{
    const std::lock_guard<std::mutex> hold (userPresetLock);
    return userPresetInUse ? userPresetName : juce::String();
}

void EQProcessor::nameUserPreset (const juce::String& name)
{
    const std::lock_guard<std::mutex> hold (userPresetLock);
    userPresetName = name;
    userPresetInUse = name.isNotEmpty();
    if (name.isNotEmpty())
        preset = -1; // the setting is the user preset now, not a factory one
}

std::string EQProcessor::importApo (std::string_view text, std::vector<std::string>* warnings)
{
    const auto reading = apotext::read (text);
    if (warnings != nullptr)
    {
        *warnings = reading.warnings;
        if (params.rawPhase() == orveq::Phase::classic)
            for (auto& w : apotext::classicWarnings (reading, preparedRate))
                warnings->push_back (std::move (w));
    }
    if (! reading.settings)
        return reading.error;
    setSolo (-1);
    applySettings (reading.settings->bands, reading.settings->outputDb);
    preset = -1;
    userPresetInUse = false;
    return {};
}

std::string EQProcessor::exportApo() const
{
    return apotext::write (settings(), dynamics(), params.rawOutput());
}

int EQProcessor::getNumPrograms()
{
    return numPrograms;
}
int EQProcessor::getCurrentProgram()
{
    return preset.load() + 1;
}
void EQProcessor::setCurrentProgram (int index)
{
    index = std::clamp (index, 0, numPrograms - 1); // a host may pass any number
    const History::Pause hosts (history);           // the host's change, not the user's edit
    if (vst3Handler != nullptr)
        loadTellingVst3Host (index - 1);
    else
        loadPreset (index - 1);
}
void EQProcessor::changeProgramName (int, const juce::String&) {}

const juce::String EQProcessor::getProgramName (int index)
{
    if (index == 0)
        return "Flat";
    return orveq::presets()[(size_t) juce::jlimit (0, orveq::numPresets - 1, index - 1)].name;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EQProcessor();
}
