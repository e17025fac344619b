// The plug-in as a VST3 host sees it: the built bundle, loaded through JUCE's VST3 hosting.
#include "JuceEnvironment.h"
#include "Layouts.h"
#include "SideChainRun.h"
#include "plugin/Processor.h"
#include "tools/render/Render.h"

#include "StateSettings.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>
#include <numbers>

#include <cmath>
#include <iostream>
#include <random>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

const juce::File bundle (ORVEQ_VST3_BUNDLE);

juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    EXPECT_EQ (types.size(), 1);
    return types.isEmpty() ? juce::PluginDescription() : *types[0];
}

std::unique_ptr<juce::AudioPluginInstance> load()
{
    return render::loadPlugin (bundle, 48000, 512);
}

// The number a VST3 host knows a parameter by.
juce::String hostedId (const juce::String& id)
{
    return juce::String (id.hashCode() & 0x7fffffff);
}

// The plug-in's own processor, for what the host should see.
struct Vst3Host : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin = load();
    EQProcessor local;

    juce::AudioProcessorParameter* hosted (const juce::String& name)
    {
        for (auto* param : plugin->getParameters())
            if (param->getName (100) == name)
                return param;
        ADD_FAILURE() << "no hosted parameter " << name;
        return nullptr;
    }

    void processSilence()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    std::unique_ptr<juce::XmlElement> savedState (juce::AudioPluginInstance& instance)
    {
        const auto state = render::componentState (instance);
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }
    std::unique_ptr<juce::XmlElement> savedState() { return savedState (*plugin); }

    // Processes `seconds` of noise through both, in blocks of 512; returns the largest difference.
    float renderBoth (int channels, double seconds)
    {
        juce::Random random (11);
        juce::AudioBuffer<float> a (channels, 512), b (channels, 512);
        juce::MidiBuffer midi;
        float worst = 0;
        for (int block = 0; block < (int) (seconds * 48000 / 512); ++block)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i)
                    a.setSample (c, i, random.nextFloat() - 0.5f);
            b.makeCopyOf (a);
            plugin->processBlock (a, midi);
            local.processBlock (b, midi);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i)
                    worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        }
        return worst;
    }
};
} // namespace

TEST_F (Vst3Host, IdentityAsTheHostScansIt)
{
    const auto d = describe();
    EXPECT_EQ (d.name, "ORV EQ");
    EXPECT_EQ (d.manufacturerName, "Orvanta");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx|EQ");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (plugin->getName(), "ORV EQ");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.5, 1e-9);
}

TEST_F (Vst3Host, OneHundredSeventyFourParametersThenTheWrappersProgramParameter)
{
    const auto& params = plugin->getParameters();
    const auto& ours = local.getParameters();
    ASSERT_EQ (params.size(), 175);
    ASSERT_EQ (ours.size(), 174);
    for (int i = 0; i < 174; ++i)
    {
        auto* mine = static_cast<juce::RangedAudioParameter*> (ours[i]);
        auto* theirs = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (theirs, nullptr);
        SCOPED_TRACE (mine->getParameterID().toStdString());
        EXPECT_EQ (theirs->getName (100), mine->getName (100));
        EXPECT_EQ (theirs->getParameterID(), hostedId (mine->getParameterID()));
        EXPECT_NEAR (theirs->getDefaultValue(), mine->getDefaultValue(), 1e-6);
        EXPECT_NEAR (theirs->getValue(), mine->getValue(), 1e-6);
        EXPECT_EQ (theirs->getCurrentValueAsText(), mine->getCurrentValueAsText());
        EXPECT_EQ (theirs->getLabel(), mine->getLabel());
        EXPECT_EQ (theirs->getNumSteps(), mine->getNumSteps());
        EXPECT_TRUE (theirs->isAutomatable());
    }
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "39.1631470");
    EXPECT_EQ (params[6]->getCurrentValueAsText(), "12 dB/oct");
    EXPECT_EQ (params[96]->getName (100), "Output");
    EXPECT_EQ (params[97]->getName (100), "Bypass");

    // each band's dynamics after "bypass", as the host shows them, at their defaults
    struct Shown
    {
        int index;
        const char* name;
        float value;
        const char* label;
    };
    const Shown shown[]{
        {99, "Band 1 Threshold", -24, "dB"}, {100, "Band 1 Range", -6, "dB"},  {101, "Band 1 Attack", 10, "ms"},
        {102, "Band 1 Release", 150, "ms"},  {155, "Band 12 Range", -6, "dB"}, {157, "Band 12 Release", 150, "ms"},
    };
    for (const auto& want : shown)
    {
        EXPECT_EQ (params[want.index]->getName (100), want.name) << want.index;
        EXPECT_NEAR (params[want.index]->getCurrentValueAsText().getFloatValue(), want.value,
                     1e-5f * std::abs (want.value))
            << want.name;
        EXPECT_EQ (params[want.index]->getLabel(), want.label) << want.name;
    }
    for (const int index : {98, 153})
    {
        EXPECT_EQ (params[index]->getName (100), "Band " + juce::String (index == 98 ? 1 : 12) + " Dynamic");
        EXPECT_EQ (params[index]->getCurrentValueAsText(), "Off");
        EXPECT_EQ (params[index]->getNumSteps(), 2);
    }
    EXPECT_EQ (params[158]->getName (100), "Phase");
    EXPECT_EQ (params[158]->getCurrentValueAsText(), "Classic");
    EXPECT_EQ (params[159]->getName (100), "Linear Quality");
    EXPECT_EQ (params[159]->getCurrentValueAsText(), "Medium");

    for (const int index : {160, 171})
    {
        EXPECT_EQ (params[index]->getName (100), "Band " + juce::String (index - 159) + " Key");
        EXPECT_EQ (params[index]->getCurrentValueAsText(), "Input");
    }

    // JUCE's VST3 wrapper adds one parameter of its own for the program list
    EXPECT_EQ (params[172]->getName (100), "Gain Scale");
    EXPECT_EQ (params[172]->getCurrentValueAsText().getFloatValue(), 100.0f);
    EXPECT_EQ (params[173]->getName (100), "Auto Gain");
    EXPECT_EQ (params[173]->getCurrentValueAsText(), "Off");

    auto* program = params[174];
    EXPECT_EQ (program->getName (100), "Program");
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (program)->getParameterID(),
               juce::String (0x70727374)); // 'prst'
    EXPECT_EQ (program->getNumSteps(), 37);
    EXPECT_EQ (program->getCurrentValueAsText(), "Flat");
}

TEST_F (Vst3Host, TheBypassParameterIsTheHostsBypass)
{
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter(), plugin->getParameters()[97]);

    // the host's switch drives the plug-in's own parameter: a loud preset goes silent-clean
    plugin->setCurrentProgram (33); // "Underwater"
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    plugin->prepareToPlay (48000, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int block = 0; block < 300; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        juce::AudioBuffer<float> input (buffer);
        plugin->processBlock (buffer, midi);
        if (block == 299)
        {
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        }
    }
}

// Linear phase chosen through the host: the latency the host reads once the plug-in announced it
// is the delay an impulse comes out with; back to Classic, none.
TEST_F (Vst3Host, TheLatencyTheHostReadsIsTheDelayHeard)
{
    plugin->prepareToPlay (48000, 512);
    const auto waitForLatency = [this] (int wanted)
    {
        for (int tries = 0; tries < 100 && plugin->getLatencySamples() != wanted; ++tries)
            processSilence();
        return plugin->getLatencySamples();
    };
    for (const auto quality : {orveq::Quality::low, orveq::Quality::high})
    {
        SCOPED_TRACE ((int) quality);
        hosted ("Phase")->setValueNotifyingHost (1.0f); // "Linear"
        hosted ("Linear Quality")->setValueNotifyingHost ((float) quality / 2);
        const int latency = orveq::linearSizes (quality, 48000).latency;
        ASSERT_EQ (waitForLatency (latency), latency);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> heard;
        for (int block = 0; block * 512 < 2 * latency; ++block)
        {
            buffer.clear();
            if (block == 0)
                buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
            plugin->processBlock (buffer, midi);
            heard.insert (heard.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        const auto peak = std::max_element (heard.begin(), heard.end());
        EXPECT_EQ (peak - heard.begin(), latency);
        EXPECT_NEAR (*peak, 1.0f, 1e-5f);
    }
    hosted ("Phase")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (waitForLatency (0), 0);
}

TEST_F (Vst3Host, MonoAndStereoLayoutsOnly)
{
    expectMonoAndStereoOnly (*plugin);
}

TEST_F (Vst3Host, ThirtySevenProgramsSwitchedByTheHost)
{
    ASSERT_EQ (plugin->getNumPrograms(), 37);
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ (plugin->getProgramName (i), local.getProgramName (i)) << i;
    EXPECT_EQ (plugin->getCurrentProgram(), 0);

    // The host switches programs through the wrapper's program parameter; the plug-in loads the
    // preset when that value reaches it with the next block.
    plugin->prepareToPlay (48000, 512);
    hosted ("Band 1 Dynamic")->setValueNotifyingHost (1.0f);
    hosted ("Band 1 Threshold")->setValueNotifyingHost (0.9f);
    processSilence();
    ASSERT_EQ (savedState()->getChildByAttribute ("id", "b0dyn")->getIntAttribute ("value"), 1);
    plugin->setCurrentProgram (31);
    processSilence();
    EXPECT_EQ (plugin->getCurrentProgram(), 31);
    EXPECT_EQ (plugin->getParameters()[Params::count]->getCurrentValueAsText(), "Telephone");
    const auto xml = savedState();
    EXPECT_EQ (xml->getIntAttribute ("preset"), 30);
    // the preset leaves the band static, and the host sees it so
    EXPECT_EQ (xml->getChildByAttribute ("id", "b0dyn")->getIntAttribute ("value"), 0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "b0thresh")->getIntAttribute ("value"), -24);
    EXPECT_EQ (hosted ("Band 1 Dynamic")->getValue(), 0.0f);
    EXPECT_EQ (xml->getChildByAttribute ("id", "b0used")->getIntAttribute ("value"), 1);
    EXPECT_EQ (xml->getChildByAttribute ("id", "b0type")->getIntAttribute ("value"), 3);
    EXPECT_EQ (xml->getChildByAttribute ("id", "b0freq")->getIntAttribute ("value"), 450);
    EXPECT_EQ (xml->getChildByAttribute ("id", "output")->getIntAttribute ("value"), -3);

    plugin->setCurrentProgram (0);
    processSilence();
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_EQ (savedState()->getChildByAttribute ("id", "b0used")->getIntAttribute ("value"), 0);
}

TEST_F (Vst3Host, StateRoundTripsThroughTheHost)
{
    plugin->prepareToPlay (48000, 512);
    plugin->setCurrentProgram (14);
    processSilence();
    hosted ("Band 9 In use")->setValueNotifyingHost (1.0f);
    hosted ("Band 9 Shape")->setValueNotifyingHost (hosted ("Band 9 Shape")->getValueForText ("Notch"));
    hosted ("Band 9 Frequency")->setValueNotifyingHost (0.7f);
    hosted ("Band 9 Dynamic")->setValueNotifyingHost (1.0f);
    hosted ("Band 9 Threshold")->setValueNotifyingHost (0.25f);
    hosted ("Band 9 Release")->setValueNotifyingHost (0.8f);
    processSilence();
    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto other = load();
    other->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (other->getCurrentProgram(), 14);
    EXPECT_EQ (other->getParameters()[69]->getCurrentValueAsText(), "Notch");
    EXPECT_EQ (other->getParameters()[138]->getCurrentValueAsText(), "On"); // "Band 9 Dynamic"
    const auto restored = savedState (*other), original = savedState();
    for (int i = 0; i < original->getNumAttributes(); ++i)
        EXPECT_EQ (restored->getStringAttribute (original->getAttributeName (i)), original->getAttributeValue (i));
    for (auto* param : original->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        ASSERT_NE (restored->getChildByAttribute ("id", id), nullptr) << id;
        const double value = param->getDoubleAttribute ("value");
        EXPECT_NEAR (restored->getChildByAttribute ("id", id)->getDoubleAttribute ("value"), value,
                     1e-5 * std::max (1.0, std::abs (value)))
            << id;
    }

    // what the host shows after the restore is what the plug-in holds
    const auto component = render::componentState (*other);
    local.setStateInformation (component.getData(), (int) component.getSize());
    for (int i = 0; i < Params::count; ++i)
        EXPECT_EQ (other->getParameters()[i]->getCurrentValueAsText(),
                   local.getParameters()[i]->getCurrentValueAsText())
            << i;
}

// Save, restore, save through the host is exact, byte for byte, for random settings of A and B,
// the values the host shows included; a state that lacks a parameter comes back with its default,
// which the next save writes, and a second OTHER is left out.
TEST_F (Vst3Host, StatesRoundTripByteForByteThroughTheHost)
{
    const auto damages = {"none", "a missing parameter", "a second OTHER"};
    for (unsigned seed = 1; seed <= 4; ++seed)
        for (const juce::String damage : damages)
        {
            SCOPED_TRACE (damage + ", seed " + juce::String (seed));
            std::mt19937 rng (seed);
            EQProcessor source;
            randomSettingsOfAAndB (source, rng);
            juce::MemoryBlock state;
            source.getStateInformation (state);
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            if (damage == "a missing parameter")
                xml->removeChildElement (xml->getChildByAttribute ("id", "b7key"), true);
            if (damage == "a second OTHER")
            {
                auto* second = new juce::XmlElement (*xml->getChildByName ("OTHER"));
                second->setAttribute ("inUse", "X");
                xml->addChildElement (second);
            }
            juce::AudioProcessor::copyXmlToBinary (*xml, state);

            plugin = load();
            plugin->prepareToPlay (48000, 512);
            render::restoreComponentState (*plugin, state);
            processSilence();
            const auto first = render::componentState (*plugin);
            const auto saved = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
            EXPECT_EQ (saved->getNumChildElements(), 176); // the parameters, OTHER and MATCH
            if (damage == "a missing parameter")
            {
                EXPECT_EQ (saved->getChildByAttribute ("id", "b7key")->getStringAttribute ("value"), "0"); // "Input"
            }

            auto other = load();
            other->prepareToPlay (48000, 512);
            render::restoreComponentState (*other, first);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            buffer.clear();
            other->processBlock (buffer, midi);
            EXPECT_EQ (render::componentState (*other), first);
            for (int i = 0; i < Params::count; ++i)
                EXPECT_EQ (other->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue()) << i;
        }
}

TEST_F (Vst3Host, AFreshInstanceSavesTheDocumentedState)
{
    const auto xml = savedState();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ORVEQ");
    juce::StringArray attributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add (xml->getAttributeName (i) + "=" + xml->getAttributeValue (i));
    EXPECT_EQ (attributes.joinIntoString (" "),
               "preset=-1 version=7 uiW=1120 uiH=700 analyzer=2 resolution=2 speed=1 range=2 keyTrace=0");
    ASSERT_EQ (xml->getNumChildElements(), 176); // and the setting not in use, and Match's part
    EXPECT_NE (xml->getChildByName ("OTHER"), nullptr);
    EXPECT_NE (xml->getChildByName ("MATCH"), nullptr);
    for (auto* param : local.getParameters())
    {
        auto* mine = static_cast<juce::RangedAudioParameter*> (param);
        auto* child = xml->getChildByAttribute ("id", mine->getParameterID());
        ASSERT_NE (child, nullptr) << mine->getParameterID();
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), plainDefault (*mine)); // exactly as declared
    }
}

TEST_F (Vst3Host, AHostedRenderEqualsTheInProcessProcessor)
{
    for (int channels : {2, 1})
    {
        plugin = load();
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        ASSERT_TRUE (plugin->setBusesLayout (withMain (*plugin, set)));
        plugin->setCurrentProgram (32); // "Old Radio"
        local.setCurrentProgram (32);
        plugin->prepareToPlay (48000, 512);
        local.prepareToPlay (48000, 512);
        EXPECT_LT (renderBoth (channels, 2.0), 1e-6f) << channels << " channels";
        // a live change reaches both the same way
        plugin->setCurrentProgram (5);
        local.setCurrentProgram (5);
        EXPECT_LT (renderBoth (channels, 1.0), 1e-6f) << channels << " channels";
    }
}

namespace
{
// The plug-in's 160 values as its saved state holds them, read into a processor of our own.
struct HostSide : Vst3Host
{
    // Runs the message loop until the host's values equal the plug-in's, at most two seconds.
    // Returns the names of the parameters that still differ.
    std::string staleAfterSettling()
    {
        juce::StringArray stale;
        for (int wait = 0; wait < 40; ++wait)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            const auto component = render::componentState (*plugin);
            EQProcessor truth;
            truth.setStateInformation (component.getData(), (int) component.getSize());
            stale.clear();
            for (int i = 0; i < Params::count; ++i)
                if (std::abs (plugin->getParameters()[i]->getValue() - truth.getParameters()[i]->getValue()) > 1e-6f)
                    stale.add (truth.getParameters()[i]->getName (100));
            if (stale.isEmpty())
                break;
        }
        return stale.joinIntoString (", ").toStdString();
    }

    // A state of the plug-in with random values in every parameter.
    static juce::MemoryBlock randomState (std::mt19937& rng)
    {
        EQProcessor source;
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (auto* param : source.getParameters())
            param->setValueNotifyingHost (unit (rng));
        juce::MemoryBlock state;
        source.getStateInformation (state);
        return state;
    }
};
} // namespace

TEST_F (HostSide, TheHostsValuesFollowEveryProgram)
{
    plugin->prepareToPlay (48000, 512);
    for (int program : {5, 0, 12, 36, 1, 33, 0})
    {
        // a dynamic band, which the program makes static again
        hosted ("Band " + juce::String (program % 12 + 1) + " Dynamic")->setValueNotifyingHost (1.0f);
        hosted ("Band " + juce::String (program % 12 + 1) + " Attack")->setValueNotifyingHost (0.2f);
        processSilence();
        plugin->setCurrentProgram (program);
        processSilence();
        EXPECT_EQ (staleAfterSettling(), "") << "program " << program;
    }
    // every program, one after another
    for (int program = 0; program < 37; ++program)
    {
        plugin->setCurrentProgram (program);
        processSilence();
        ASSERT_EQ (staleAfterSettling(), "") << "program " << program;
    }
}

TEST_F (HostSide, RestoresAndProgramsInRandomOrders)
{
    plugin->prepareToPlay (48000, 512);
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        std::mt19937 rng (seed);
        for (int step = 0; step < 8; ++step)
        {
            if (rng() % 2 == 0)
            {
                const auto state = randomState (rng);
                plugin->setStateInformation (state.getData(), (int) state.getSize());
            }
            else
                plugin->setCurrentProgram ((int) (rng() % 37));
            if (rng() % 2 == 0)
                processSilence();
            ASSERT_EQ (staleAfterSettling(), "") << "seed " << seed << ", step " << step;
        }
    }
}

// 1 kHz sine through the hosted plug-in; returns the gain in dB of the output over [from, to)
// samples of the block given, with the block's input as reference.
namespace
{
double blockGainDb (juce::AudioPluginInstance& plugin, int& phase, int from, int to)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 512; ++i, ++phase)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i,
                              0.1f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) phase / 48000.0f));
    plugin.processBlock (buffer, midi);
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    return 10.0 * std::log10 (sum / (to - from) / (0.1 * 0.1 / 2.0));
}
} // namespace

TEST_F (Vst3Host, ValuesBeforeTheFirstBlockAreHeardFromItsFirstSample)
{
    plugin->prepareToPlay (48000, 512);
    // a session's values, delivered with the first block after activation
    hosted ("Band 1 In use")->setValueNotifyingHost (1.0f);
    hosted ("Band 1 Shape")->setValueNotifyingHost (0.0f); // Bell
    auto* freq = static_cast<juce::HostedAudioProcessorParameter*> (hosted ("Band 1 Frequency"));
    freq->setValueNotifyingHost (freq->getValueForText ("1000"));
    auto* gain = hosted ("Band 1 Gain");
    gain->setValueNotifyingHost (gain->getValueForText ("12"));
    int phase = 0;
    // the bell is at +12 dB from the first milliseconds on (a glide from 0 dB would be near +5 dB there)
    EXPECT_NEAR (blockGainDb (*plugin, phase, 96, 480), 12.0, 0.3);
    for (int block = 0; block < 50; ++block)
        blockGainDb (*plugin, phase, 0, 512);

    // a later change glides
    gain->setValueNotifyingHost (gain->getValueForText ("0"));
    EXPECT_GT (blockGainDb (*plugin, phase, 0, 96), 10.0);
    for (int block = 0; block < 50; ++block)
        blockGainDb (*plugin, phase, 0, 512);
    EXPECT_NEAR (blockGainDb (*plugin, phase, 0, 512), 0.0, 0.1);
}

namespace
{
// The values of every parameter in the plug-in's own saved state that are missing, not numbers,
// or outside their range, by ID.
std::string badSavedValues (const juce::XmlElement* saved, EQProcessor& truth)
{
    if (saved == nullptr)
        return "no state";
    juce::StringArray bad;
    for (auto* p : truth.getParameters())
    {
        const auto& param = *static_cast<juce::RangedAudioParameter*> (p);
        const auto* child = saved->getChildByAttribute ("id", param.getParameterID());
        const auto value = (float) (child != nullptr ? child->getDoubleAttribute ("value", NAN) : NAN);
        const auto& range = param.getNormalisableRange();
        if (! (value >= range.start && value <= range.end))
            bad.add (param.getParameterID() + " = " +
                     (child != nullptr ? child->getStringAttribute ("value") : "none"));
    }
    return bad.joinIntoString (", ").toStdString();
}
} // namespace

TEST_F (Vst3Host, ValuesThatAreNotNumbersKeepTheValueAParameterHad)
{
    plugin->prepareToPlay (48000, 512);
    for (const char* name : {"Band 1 Frequency", "Band 1 Gain", "Band 1 Q", "Band 1 In use", "Band 1 Shape", "Output",
                             "Band 2 Threshold", "Band 2 Dynamic"})
    {
        SCOPED_TRACE (name);
        auto* param = hosted (name);
        param->setValue (0.75f);
        processSilence();
        const auto before = savedState();
        param->setValue (NAN);
        processSilence();
        const auto after = savedState();
        EXPECT_EQ (badSavedValues (after.get(), local), "");
        for (auto* child : before->getChildWithTagNameIterator ("PARAM"))
            EXPECT_EQ (
                after->getChildByAttribute ("id", child->getStringAttribute ("id"))->getStringAttribute ("value"),
                child->getStringAttribute ("value"));
    }
}

TEST_F (Vst3Host, AStormOfHostileValuesAndDamagedStatesLeavesThePlugInWhole)
{
    plugin->prepareToPlay (48000, 512);
    std::mt19937 rng (32);
    const auto pick = [&rng] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };
    const float hostile[]{NAN, INFINITY, -INFINITY, -1.0f, 2.0f, 1e30f, -1e-40f};
    const auto& params = plugin->getParameters(); // the wrapper's program parameter too

    EQProcessor source;
    source.setCurrentProgram (12);
    juce::MemoryBlock good;
    source.getStateInformation (good);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int values = 0, states = 0;
    for (int round = 0; round < 300; ++round)
    {
        for (int i = pick (1, 20); i > 0; --i, ++values)
            params[pick (0, params.size() - 1)]->setValue (pick (0, 2) == 0 ? (float) pick (0, 1000) / 1000.0f
                                                                            : hostile[pick (0, 6)]);
        if (round % 10 == 0)
        {
            auto damaged = good;
            auto* bytes = static_cast<uint8_t*> (damaged.getData());
            switch (pick (0, 3))
            {
                case 0:
                    for (int i = pick (1, 20); i > 0; --i)
                        bytes[pick (0, (int) damaged.getSize() - 1)] = (uint8_t) pick (0, 255);
                    break;
                case 1:
                    damaged.setSize ((size_t) pick (0, (int) damaged.getSize()));
                    break;
                case 2:
                    for (size_t i = 0; i < damaged.getSize(); ++i)
                        bytes[i] = (uint8_t) pick (0, 255);
                    break;
                default: // a length that claims more than there is
                    bytes[pick (4, 7)] = 0xff;
                    break;
            }
            render::restoreComponentState (*plugin, damaged);
            ++states;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (float) pick (-500, 500) / 1000.0f);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "round " << round;
        if (round % 50 == 49)
        {
            ASSERT_EQ (badSavedValues (savedState().get(), local), "") << "round " << round;
        }
    }
    std::cout << values << " hostile or random values and " << states << " damaged states\n";

    // Back at every default, the plug-in passes audio through untouched.
    for (int i = 0; i < Params::count; ++i)
        params[i]->setValue (params[i]->getDefaultValue());
    for (int i = 0; i < 100; ++i)
        processSilence();
    juce::AudioBuffer<float> input (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            input.setSample (c, i, (float) pick (-500, 500) / 1000.0f);
    buffer.makeCopyOf (input);
    plugin->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i), 1e-6f);
}

// The host's aux bus, active: a tone on it takes a band keyed to it 6 dB down, and when the tone
// stops the band comes back. Inactive, the band stays static whatever the host hands over.
TEST_F (Vst3Host, ABandKeyedToTheSideChainFollowsTheAuxBus)
{
    for (const bool active : {true, false})
    {
        SCOPED_TRACE (active ? "active" : "inactive");
        plugin = load();
        auto layout = withMain (*plugin, juce::AudioChannelSet::stereo());
        ASSERT_EQ (layout.inputBuses.size(), 2);
        layout.inputBuses.getReference (1) =
            active ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        for (const auto& [id, value] : sidechain::keyedBell)
            render::applySetting (*plugin, id, value);
        plugin->prepareToPlay (sidechain::rate, sidechain::block);

        const int channels = plugin->getTotalNumInputChannels();
        EXPECT_EQ (channels, active ? 4 : 2);
        juce::AudioBuffer<float> buffer (4, sidechain::block);
        juce::MidiBuffer midi;
        const auto process = [&] (float* l, float* r, const float* kl, const float* kr, int n)
        {
            const float* from[]{l, r, kl, kr};
            for (int c = 0; c < 4; ++c)
                buffer.copyFrom (c, 0, from[c], n);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), std::max (channels, 2), n);
            plugin->processBlock (view, midi);
            std::copy_n (buffer.getReadPointer (0), n, l);
            std::copy_n (buffer.getReadPointer (1), n, r);
        };
        double phase = 0;
        EXPECT_NEAR (sidechain::levelDb (1.0, 0.1, phase, process), active ? -6.0 : 0.0, 0.2) << "with the key";
        EXPECT_NEAR (sidechain::levelDb (1.0, 0.0, phase, process), 0.0, 0.2) << "after the key";
    }

    // On a noise input, keyed by the tone, the band settles where a static bell 6 dB down sounds.
    plugin = load();
    auto layout = withMain (*plugin, juce::AudioChannelSet::stereo());
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    for (const auto& [id, value] : sidechain::keyedBell)
        render::applySetting (*plugin, id, value);
    plugin->prepareToPlay (sidechain::rate, sidechain::block);
    for (const auto& [field, value] : {std::pair{Field::freq, 1000.0f}, std::pair{Field::gain, -6.0f},
                                       std::pair{Field::q, 1.0f}, std::pair{Field::used, 1.0f}})
        local.setBand (0, field, value);
    local.prepareToPlay (sidechain::rate, sidechain::block);
    juce::Random random (3);
    juce::AudioBuffer<float> both (4, sidechain::block), alone (2, sidechain::block);
    juce::MidiBuffer midi;
    float worst = 0, loudest = 0;
    const int blocks = (int) (2 * sidechain::rate / sidechain::block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < sidechain::block; ++i)
        {
            const auto key =
                (float) (0.1 * std::sin (2 * std::numbers::pi * 1000 * (b * sidechain::block + i) / sidechain::rate));
            for (int c = 0; c < 2; ++c)
            {
                both.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
                alone.setSample (c, i, both.getSample (c, i));
                both.setSample (c + 2, i, key);
            }
        }
        plugin->processBlock (both, midi);
        local.processBlock (alone, midi);
        if (b >= blocks * 3 / 4)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < sidechain::block; ++i)
                {
                    worst = std::max (worst, std::abs (both.getSample (c, i) - alone.getSample (c, i)));
                    loudest = std::max (loudest, std::abs (alone.getSample (c, i)));
                }
    }
    EXPECT_GT (loudest, 0.05f);
    EXPECT_LT (worst, 1e-4f);
}

namespace
{
using namespace Steinberg;

// An edit controller of the hosted instance's own, made and connected to its component the way a
// host does it, for what a host reads back after setParamNormalized. JUCE's hosting keeps its
// controller to itself.
struct Controller : Vst3Host
{
    struct Handler final : Vst::IComponentHandler
    {
        tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
        tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            const bool mine = FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler::iid) ||
                              FUnknownPrivate::iidEqual (wanted, FUnknown::iid);
            *obj = mine ? this : nullptr;
            return mine ? kResultOk : kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    } handler;

    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;

    Controller()
    {
        struct : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Vst::IComponent* component = nullptr;
        } visitor;
        plugin->getExtensions (visitor);
        auto* component = visitor.component;
        // the module JUCE's hosting loaded
        const auto library = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
        void* module =
            library.isEmpty() ? nullptr : dlopen (library[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        const auto factoryOf = module != nullptr ? (GetFactoryProc) dlsym (module, "GetPluginFactory") : nullptr;
        TUID cid{};
        if (factoryOf == nullptr || component->getControllerClassId (cid) != kResultOk ||
            factoryOf()->createInstance (cid, Vst::IEditController::iid, (void**) &controller) != kResultOk)
        {
            ADD_FAILURE() << "no edit controller";
            return;
        }
        controller->setComponentHandler (&handler);
        controller->initialize (nullptr);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controllerPoint->connect (componentPoint);
        if (module != nullptr)
            dlclose (module);
    }

    ~Controller() override
    {
        if (controller == nullptr)
            return;
        controllerPoint->disconnect (componentPoint);
        controller->terminate();
        controllerPoint->release();
        componentPoint->release();
        controller->release();
        plugin.reset(); // it may still hold the handler
    }

    // The processor's values as the component's state holds them, normalised.
    std::map<Vst::ParamID, double> held()
    {
        std::map<Vst::ParamID, double> values;
        const auto xml = savedState();
        for (auto* param : local.getParameters())
        {
            auto& ranged = *static_cast<juce::RangedAudioParameter*> (param);
            const auto* child = xml->getChildByAttribute ("id", ranged.getParameterID());
            values[(Vst::ParamID) hostedId (ranged.getParameterID()).getLargeIntValue()] =
                ranged.convertTo0to1 ((float) child->getDoubleAttribute ("value"));
        }
        values[programId] = (xml->getIntAttribute ("preset") + 1) / 36.0;
        return values;
    }

    static constexpr Vst::ParamID programId = 0x70727374; // 'prst', JUCE's program parameter
};
} // namespace

// Whatever normalised value a host sets, it reads back one that the processor holds: a value that
// is not a number leaves the parameter as it was, one beyond 0 to 1 goes to the nearest end, and a
// program beyond the list to its last program; also after the next block.
TEST_F (Controller, TheHostReadsBackWhatTheProcessorHolds)
{
    ASSERT_NE (controller, nullptr);
    plugin->prepareToPlay (48000, 512);
    const auto idOf = [] (const char* id) { return (Vst::ParamID) hostedId (id).getLargeIntValue(); };
    struct Case
    {
        Vst::ParamID id;
        double value;
    };
    const Case cases[]{
        {idOf ("b0freq"), NAN},  {idOf ("b2gain"), NAN},     {idOf ("b4used"), NAN},   {idOf ("b5type"), NAN},
        {idOf ("output"), NAN},  {idOf ("b1attack"), -NAN},  {idOf ("b3q"), INFINITY}, {idOf ("b6slope"), -INFINITY},
        {idOf ("phase"), 2.5},   {idOf ("b7thresh"), -0.25}, {programId, 37.0 / 36.0}, {programId, NAN},
        {programId, -0.5},       {programId, INFINITY},      {programId, 2.0},         {programId, 12.0 / 36.0},
        {idOf ("b8range"), 0.3},
    };
    std::mt19937 rng (9);
    EQProcessor source;
    randomSettingsOfAAndB (source, rng);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " set to " + juce::String (c.value));
        render::restoreComponentState (*plugin, state);
        controller->setParamNormalized (c.id, controller->getParamNormalized (c.id)); // as the host has it
        processSilence();
        controller->setParamNormalized (c.id, c.value);
        for (int block = 0; block < 2; ++block)
        {
            const auto read = controller->getParamNormalized (c.id);
            EXPECT_TRUE (read >= 0.0 && read <= 1.0) << read;
            const auto processor = held();
            EXPECT_NEAR (read, processor.at (c.id), 1e-6); // a value in range snapped to the parameter's steps
            if (std::isfinite (c.value))
            {
                EXPECT_EQ ((float) read,
                           (float) std::clamp (c.id == programId ? std::round (c.value * 36) / 36 : c.value, 0.0, 1.0));
            }
            processSilence();
        }
    }
}
