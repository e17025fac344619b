#include "Render.h"

#include "plugin/ApoText.h"
#include "plugin/Processor.h"
#include "plugin/UserPresets.h"

#include <cmath>

namespace render
{
namespace
{
[[noreturn]] void fail (const juce::String& message)
{
    throw Error{message};
}

// Peak and RMS over a whole stream.
struct Meter
{
    double sumSquares = 0;
    juce::int64 count = 0;
    float peak = 0;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const float s = buffer.getSample (c, i);
                sumSquares += (double) s * s;
                peak = std::max (peak, std::abs (s));
            }
        count += (juce::int64) numSamples * buffer.getNumChannels();
    }

    float rms() const { return count > 0 ? (float) std::sqrt (sumSquares / (double) count) : 0.0f; }
};

// `what` names the file in messages: "input file", "side-chain file".
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file, const juce::String& what)
{
    if (! file.existsAsFile())
        fail ("cannot read " + what + ": " + file.getFullPathName());
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        fail ("cannot read " + what + ": " + file.getFullPathName());

    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0)
        fail ("not a WAV file: " + file.getFullPathName());
    if (reader->numChannels > 2)
        fail (file.getFullPathName() + " has " + juce::String (reader->numChannels) +
              " channels; only mono and stereo are supported");
    return reader;
}

// A text file's name before its messages, as a terminal may show it.
juce::String named (const juce::File& file)
{
    return apotext::printable (file.getFileName().toStdString()) + ": ";
}

// A band's settings into slot i, not dynamic.
std::vector<std::pair<Field, float>> bandValues (const orveq::Band& b)
{
    return {{Field::type, (float) static_cast<int> (b.type)},
            {Field::freq, (float) b.freq},
            {Field::gain, (float) b.gain},
            {Field::q, (float) b.q},
            {Field::slope, (float) orveq::slopeIndex (b.slope)},
            {Field::place, (float) static_cast<int> (b.place)},
            {Field::on, b.on ? 1.0f : 0.0f},
            {Field::dyn, 0.0f},
            {Field::used, b.used ? 1.0f : 0.0f}};
}

void writeBand (juce::AudioProcessor& plugin, int i, const orveq::Band& b)
{
    for (const auto& [field, value] : bandValues (b))
        applySetting (plugin, parameterId (i, field), value);
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::OutputStream* stream, double rate, int channels, int bits)
{
    return std::unique_ptr<juce::AudioFormatWriter> (
        juce::WavAudioFormat().createWriterFor (stream, rate, (unsigned int) channels, bits, {}, 0));
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        fail ("cannot load the plug-in: " + bundle.getFullPathName());

    juce::String message;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, message);
    if (instance == nullptr)
        fail ("cannot load the plug-in: " + bundle.getFullPathName() + (message.isEmpty() ? "" : " (" + message + ")"));
    return instance;
}

namespace
{
// Loads a user preset's values into the hosted plug-in through its state, as the plug-in's own
// load would: exact values, one step, the rest of the state (the other A/B setting) kept.
void applyUserPreset (juce::AudioPluginInstance& plugin, const presetfile::Values& values, const juce::String& name)
{
    EQProcessor reference;
    const auto before = componentState (plugin);
    reference.setStateInformation (before.getData(), (int) before.getSize());
    reference.loadUserPreset (values, name);
    juce::MemoryBlock after;
    reference.getStateInformation (after);
    restoreComponentState (plugin, after);
}
} // namespace

void applyPreset (juce::AudioPluginInstance& plugin, const juce::String& preset)
{
    // a path holds a '/', which no preset's name can: a name is never taken for a file
    if (preset.containsChar ('/'))
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (preset);
        const auto reading = presetfile::readFile (file);
        if (! reading.values)
            fail (juce::String (apotext::printable (preset.toStdString())) + " " + reading.error);
        applyUserPreset (plugin, *reading.values, userpresets::nameOf (file));
        return;
    }

    // the factory's first: a user preset named like one is loaded by its file's path
    const int count = plugin.getNumPrograms();
    const bool isNumber = preset.isNotEmpty() && preset.containsOnly ("0123456789");
    for (int i = 0; i < count; ++i)
        if (isNumber ? preset.getIntValue() == i : plugin.getProgramName (i).equalsIgnoreCase (preset.trim()))
        {
            plugin.setCurrentProgram (i);
            return;
        }

    // then the user's, by exact name, else by the one name that matches regardless of case
    const auto user = userpresets::list();
    juce::StringArray named;
    for (const auto& e : user)
        if (e.name == preset.trim() || e.name.equalsIgnoreCase (preset.trim()))
            named.add (e.name);
    const auto chosen = named.contains (preset.trim()) ? preset.trim() : named.size() == 1 ? named[0] : juce::String();
    if (chosen.isNotEmpty())
    {
        const auto reading = userpresets::load (chosen);
        if (! reading.values)
            fail (reading.error);
        applyUserPreset (plugin, *reading.values, chosen);
        return;
    }

    juce::StringArray names, userNames;
    for (int i = 0; i < count; ++i)
        names.add (juce::String (i) + " " + plugin.getProgramName (i));
    for (const auto& e : user)
        userNames.add (apotext::printable (e.name.toStdString()) + (e.readable ? "" : " (unreadable)"));
    fail ("unknown preset \"" + juce::String (apotext::printable (preset.toStdString())) +
          "\"; valid presets: " + names.joinIntoString (", ") +
          (userNames.isEmpty() ? juce::String() : "; user presets: " + userNames.joinIntoString (", ")) +
          "; a preset file's path needs a '/' (./NAME.orveq)");
}

void applySetting (juce::AudioProcessor& plugin, const juce::String& id, float value)
{
    // The processor's own layout knows every ID, name and range; the host sees names.
    EQProcessor reference;
    auto* param = reference.apvts.getParameter (id);
    if (param == nullptr)
        fail ("unknown parameter \"" + id +
              "\"; IDs are b0freq ... b11key (suffixes freq, gain, q, on, used, type, slope, place, dyn, "
              "thresh, range, attack, release, key), output, bypass, phase and quality");

    const auto& range = param->getNormalisableRange();
    if (! (value >= range.start && value <= range.end))
        fail ("value " + juce::String (value) + " for " + id + " is outside its range " + juce::String (range.start) +
              " to " + juce::String (range.end));

    for (auto* hosted : plugin.getParameters())
        if (hosted->getName (256) == param->getName (256))
        {
            hosted->beginChangeGesture();
            hosted->setValueNotifyingHost (param->convertTo0to1 (value));
            hosted->endChangeGesture();
            return;
        }
    fail ("the plug-in has no parameter \"" + id + "\"");
}

apotext::Reading applyApo (juce::AudioProcessor& plugin, const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile())
        fail ("cannot read APO file: " + file.getFullPathName());
    if (const auto tooLarge = apotext::sizeError ((size_t) file.getSize()); ! tooLarge.empty())
        fail (named (file) + tooLarge);
    if (! file.loadFileAsData (data))
        fail ("cannot read APO file: " + file.getFullPathName());
    auto reading = apotext::read (std::string_view (static_cast<const char*> (data.getData()), data.getSize()));
    if (! reading.settings)
        fail (named (file) + reading.error);
    for (int i = 0; i < orveq::numBands; ++i)
        writeBand (plugin, i, reading.settings->bands[(size_t) i]);
    applySetting (plugin, "output", (float) reading.settings->outputDb);
    return reading;
}

float settingOf (juce::AudioProcessor& plugin, const juce::String& id)
{
    EQProcessor reference;
    auto* param = reference.apvts.getParameter (id);
    if (param != nullptr)
        for (auto* hosted : plugin.getParameters())
            if (hosted->getName (256) == param->getName (256))
                return param->convertFrom0to1 (hosted->getValue());
    fail ("the plug-in has no parameter \"" + id + "\"");
}

juce::StringArray applyMatch (juce::AudioProcessor& plugin, const Options& options, juce::AudioFormatReader& input)
{
    orveq::MatchSession session;
    const auto from = options.match != juce::File() ? options.match : options.matchCurve;
    const auto message = options.match != juce::File() ? session.loadReference (from) : session.loadCurve (from);
    if (message.isNotEmpty())
        fail (message);
    const int chunk = 1 << 16, channels = (int) input.numChannels;
    juce::AudioBuffer<float> buffer (channels, chunk);
    for (juce::int64 at = 0; at < input.lengthInSamples; at += chunk)
    {
        const int n = (int) std::min<juce::int64> (chunk, input.lengthInSamples - at);
        if (! input.read (&buffer, 0, n, at, true, channels > 1))
            fail ("cannot read input file past sample " + juce::String (at));
        session.add (orveq::MatchSession::Which::current, buffer.getArrayOfReadPointers(), channels, n,
                     input.sampleRate);
    }

    orveq::Bands bands;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto value = [&] (Field f) { return settingOf (plugin, parameterId (i, f)); };
        bands[(size_t) i] =
            orveq::bandFromRaw (value (Field::freq), value (Field::gain), value (Field::q), value (Field::on),
                                value (Field::used), value (Field::type), value (Field::slope), value (Field::place));
    }
    const auto phase = static_cast<orveq::Phase> (std::clamp ((int) settingOf (plugin, "phase"), 0, 2));
    const auto fit = session.fit (bands, phase, input.sampleRate, options.matchOptions);
    if (const auto* why = std::get_if<juce::String> (&fit))
        fail (*why);

    juce::StringArray fitted;
    const auto& out = std::get<orveq::Bands> (fit);
    for (int i = 0; i < orveq::numBands; ++i)
        if (out[(size_t) i] != bands[(size_t) i])
        {
            // rounded as printed, so that the printed arguments make the same render
            auto b = out[(size_t) i];
            const auto rounded = [] (double v, double step) { return std::round (v / step) * step; };
            b.freq = rounded (b.freq, 0.01);
            b.gain = rounded (b.gain, 0.01);
            b.q = std::clamp (rounded (b.q, 0.001), 0.1, 40.0);
            writeBand (plugin, i, b);
            juce::StringArray args;
            for (const auto& [field, value] : bandValues (b))
                args.add ("--set " + parameterId (i, field) + "=" +
                          (field == Field::freq || field == Field::gain ? juce::String (value, 2)
                           : field == Field::q                          ? juce::String (value, 3)
                                                                        : juce::String ((int) value)));
            fitted.add (args.joinIntoString (" "));
        }
    // the level the bands leave free, taken up by the output gain as the editor's Match does
    const auto curve = session.target (options.matchOptions);
    const double output =
        std::round (std::clamp (settingOf (plugin, "output") +
                                    orveq::matchLevel (std::get<0> (curve), out, phase, input.sampleRate),
                                -24.0, 12.0) *
                    100.0) /
        100.0;
    applySetting (plugin, "output", (float) output);
    fitted.add ("--set output=" + juce::String (output, 2));
    return fitted;
}

juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, state;
    plugin.getStateInformation (hostState);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());
    return state;
}

void restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

Levels run (const Options& options, std::function<void (double)> progress)
{
    auto reader = openWav (options.input, "input file");
    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    auto key = options.sideChain != juce::File() ? openWav (options.sideChain, "side-chain file") : nullptr;
    const int keyChannels = key != nullptr ? (int) key->numChannels : 0;
    if (key != nullptr && key->sampleRate != rate)
        fail ("the side-chain file's rate (" + juce::String (key->sampleRate) + " Hz) is not the input's (" +
              juce::String (rate) + " Hz): " + options.sideChain.getFullPathName());
    constexpr int blockSize = 512;

    if (options.bits != 16 && options.bits != 24 && options.bits != 32)
        fail ("unsupported bit depth " + juce::String (options.bits) + "; use 16, 24 or 32");
    if (options.output.isDirectory() || ! options.output.getParentDirectory().isDirectory())
        fail ("cannot write output file: " + options.output.getFullPathName());

    juce::MemoryBlock savedState;
    if (options.state != juce::File())
        if (! options.state.existsAsFile() || ! options.state.loadFileAsData (savedState))
            fail ("cannot read state file: " + options.state.getFullPathName());

    auto plugin = loadPlugin (options.plugin, rate, blockSize);
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (0) = layout.outputBuses.getReference (0) = set;
    if (key != nullptr)
    {
        if (layout.inputBuses.size() < 2)
            fail ("the plug-in has no side-chain input");
        layout.inputBuses.getReference (1) =
            keyChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    }
    if (! plugin->setBusesLayout (layout))
        fail ("the plug-in refused a " + set.getDescription() + " layout");
    plugin->prepareToPlay (rate, blockSize);

    // A silent block hands new values to the audio side. A program change arrives there after
    // the parameters of the same block, so each step gets a block of its own.
    // The main channels, then the side-chain's.
    juce::AudioBuffer<float> buffer (channels + keyChannels, blockSize);
    juce::MidiBuffer midi;
    const auto deliver = [&]
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    };
    if (savedState.getSize() > 0)
        restoreComponentState (*plugin, savedState);
    if (options.preset.isNotEmpty())
    {
        applyPreset (*plugin, options.preset);
        deliver();
    }
    const auto apo = options.apo != juce::File() ? std::optional (applyApo (*plugin, options.apo)) : std::nullopt;
    for (const auto& [id, value] : options.settings)
        applySetting (*plugin, id, value);
    deliver();
    juce::StringArray fitted;
    if (options.match != juce::File() || options.matchCurve != juce::File())
    {
        fitted = applyMatch (*plugin, options, *reader);
        deliver();
    }
    if (apo && options.warn)
    {
        // the phase mode as the settings after the text left it
        EQProcessor reference;
        auto warnings = apo->warnings;
        for (auto* hosted : plugin->getParameters())
            if (hosted->getName (256) == reference.params.phase().getName (256) &&
                reference.params.phase().convertFrom0to1 (hosted->getValue()) < 0.5f)
                for (auto& w : apotext::classicWarnings (*apo, rate))
                    warnings.push_back (std::move (w));
        for (const auto& w : warnings)
            options.warn (named (options.apo) + w);
    }

    // Preparing again starts the engine at the new values, without the fades of a live change.
    // A VST3 host reads the latency before the plug-in prepares, which is when the plug-in works
    // it out for new values: the second time round the host reads what the first one set.
    for (int times = 0; times < 2; ++times)
    {
        plugin->releaseResources();
        plugin->prepareToPlay (rate, blockSize);
    }

    juce::TemporaryFile temp (options.output);
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
    if (! stream->openedOk())
        fail ("cannot write output file: " + options.output.getFullPathName());
    auto writer = createWriter (stream.get(), rate, channels, options.bits);
    if (writer == nullptr)
        fail ("cannot write output file: " + options.output.getFullPathName());
    stream.release(); // the writer owns it now

    // The output lines up with the input: the plug-in's latency is dropped from its start and
    // made up with silence after the input's end.
    const int latency = std::max (0, plugin->getLatencySamples());
    Meter in, out;
    const juce::int64 length = reader->lengthInSamples;
    for (juce::int64 pos = 0; pos < length + latency; pos += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, length + latency - pos);
        buffer.setSize (channels + keyChannels, n, false, false, true);
        buffer.clear();
        juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(), channels, n);
        if (pos < length)
        {
            const int fromFile = (int) std::min<juce::int64> (n, length - pos);
            reader->read (&main, 0, fromFile, pos, true, channels > 1);
            in.add (main, fromFile);
        }
        // a shorter side-chain goes on as silence
        if (key != nullptr && pos < key->lengthInSamples)
        {
            juce::AudioBuffer<float> keyPart (buffer.getArrayOfWritePointers() + channels, keyChannels, n);
            const int fromFile = (int) std::min<juce::int64> (n, key->lengthInSamples - pos);
            key->read (&keyPart, 0, fromFile, pos, true, keyChannels > 1);
        }
        plugin->processBlock (buffer, midi);
        const int skip = (int) std::clamp<juce::int64> (latency - pos, 0, n);
        juce::AudioBuffer<float> kept (buffer.getArrayOfWritePointers(), channels, skip, n - skip);
        out.add (kept, n - skip);
        if (! writer->writeFromAudioSampleBuffer (kept, 0, n - skip))
            fail ("cannot write output file: " + options.output.getFullPathName());
        if (progress)
            progress ((double) (pos + n) / (double) (length + latency));
    }
    if (! writer->flush())
        fail ("cannot write output file: " + options.output.getFullPathName());
    writer.reset();
    if (! temp.overwriteTargetFileWithTemporary())
        fail ("cannot write output file: " + options.output.getFullPathName());

    if (options.saveState != juce::File())
    {
        const auto state = componentState (*plugin);
        juce::TemporaryFile stateTemp (options.saveState);
        if (! stateTemp.getFile().replaceWithData (state.getData(), state.getSize()) ||
            ! stateTemp.overwriteTargetFileWithTemporary())
            fail ("cannot write state file: " + options.saveState.getFullPathName());
    }

    return {in.peak, in.rms(), out.peak, out.rms(), fitted};
}

void writeTestSignal (const juce::File& file, double seconds, double sampleRate)
{
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (1);
    double phase = 0;
    for (int i = 0; i < length; ++i)
    {
        // a logarithmic sweep from 20 Hz to 20 kHz under soft noise
        const double freq = 20.0 * std::pow (1000.0, (double) i / length);
        phase += 2.0 * juce::MathConstants<double>::pi * freq / sampleRate;
        const float tone = (float) (0.25 * std::sin (phase));
        buffer.setSample (0, i, tone + 0.05f * (random.nextFloat() * 2.0f - 1.0f));
        buffer.setSample (1, i, tone + 0.05f * (random.nextFloat() * 2.0f - 1.0f));
    }

    juce::TemporaryFile temp (file);
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
    auto writer = stream->openedOk() ? createWriter (stream.get(), sampleRate, 2, 32) : nullptr;
    if (writer == nullptr)
        fail ("cannot write output file: " + file.getFullPathName());
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, length) || ! writer->flush())
        fail ("cannot write output file: " + file.getFullPathName());
    writer.reset();
    if (! temp.overwriteTargetFileWithTemporary())
        fail ("cannot write output file: " + file.getFullPathName());
}

} // namespace render
