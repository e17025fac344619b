// Saved states are exact: what a save writes, a restore sets and the next save writes again, byte
// for byte, for both A/B settings; damaged parts of a state are limited or left out, and never
// written back.
#include "JuceEnvironment.h"
#include "StateSettings.h"
#include "plugin/Processor.h"
#include "plugin/StateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

juce::MemoryBlock save (EQProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

void restore (EQProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

void restore (EQProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    restore (p, block);
}

std::vector<float> valuesOf (EQProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (plainValue (*static_cast<juce::RangedAudioParameter*> (param)));
    return values;
}
} // namespace

TEST (StateRoundTrip, SaveRestoreSaveIsByteIdenticalForRandomSettingsOfAAndB)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 rng (seed);
        EQProcessor source;
        // seed 1 keeps the defaults, in use and stored
        if (seed > 1)
            randomSettingsOfAAndB (source, rng);
        const auto first = save (source);

        EQProcessor restored;
        restore (restored, first);
        EXPECT_EQ (save (restored), first);
        EXPECT_EQ (valuesOf (restored), valuesOf (source));
        EXPECT_EQ (restored.settingBInUse(), source.settingBInUse());
        // the setting not in use comes back as exactly
        restored.switchSettings();
        source.switchSettings();
        EXPECT_EQ (valuesOf (restored), valuesOf (source));
        EXPECT_EQ (save (restored), save (source));

        // restored over itself, again the same
        const auto again = save (restored);
        restore (restored, again);
        EXPECT_EQ (save (restored), again);
    }
}

TEST (StateRoundTrip, ValuesAreWrittenAsTheShortestTextThatReadsBack)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> any (-30000.0f, 30000.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const float value = any (rng);
        const auto text = statetext::text (value);
        ASSERT_EQ ((float) statetext::number (text), value) << text;
        ASSERT_EQ ((float) text.getDoubleValue(), value) << text; // as older versions read it
        // nine significant digits tell every float apart
        ASSERT_LE (text.upToFirstOccurrenceOf ("e", false, false)
                       .retainCharacters ("0123456789")
                       .trimCharactersAtStart ("0")
                       .length(),
                   9)
            << text;
    }
    EXPECT_EQ (statetext::text (1000.0f), "1000");
    EXPECT_EQ (statetext::text (-0.5f), "-0.5");
}

namespace
{
// Every PARAM of a saved state by where it is ("root" or "other") and ID, with its value's text;
// a repeated one is reported as such.
std::map<std::string, std::string> paramsOf (const juce::XmlElement& xml)
{
    std::map<std::string, std::string> result;
    const auto take = [&result] (const juce::XmlElement& parent, const std::string& where)
    {
        for (auto* param : parent.getChildWithTagNameIterator ("PARAM"))
        {
            const auto key = where + ":" + param->getStringAttribute ("id").toStdString();
            if (! result.emplace (key, param->getStringAttribute ("value", "none").toStdString()).second)
                result[key] = "repeated";
        }
    };
    take (xml, "root");
    for (auto* other : xml.getChildWithTagNameIterator ("OTHER"))
        take (*other, "other");
    return result;
}

struct Damage
{
    const char* what;
    std::function<void (juce::XmlElement&)> apply;
    // the values the next save holds where they differ from the undamaged state's
    std::map<std::string, float> changed;
};

juce::XmlElement& param (juce::XmlElement& parent, const char* id)
{
    auto* child = parent.getChildByAttribute ("id", id);
    if (child == nullptr)
    {
        ADD_FAILURE() << "no PARAM " << id;
        return *parent.createNewChildElement ("PARAM");
    }
    return *child;
}

// What a parameter holds after an edit to `value`, or at its default.
float held (const char* id, float value)
{
    EQProcessor p;
    edit (*p.apvts.getParameter (id), value);
    return plainValue (*p.apvts.getParameter (id));
}
float heldDefault (const char* id)
{
    EQProcessor p;
    return plainValue (*p.apvts.getParameter (id));
}

void addParam (juce::XmlElement& parent, const char* id, const char* value)
{
    auto* child = parent.createNewChildElement ("PARAM");
    child->setAttribute ("id", id);
    child->setAttribute ("value", value);
}
} // namespace

TEST (StateRoundTrip, DamagedPartsAreLimitedOrLeftOutAndNeverWrittenBack)
{
    const auto other = [] (juce::XmlElement& xml) -> juce::XmlElement& { return *xml.getChildByName ("OTHER"); };
    const Damage cases[]{
        {"a second OTHER, with values that are not numbers or out of range",
         [] (juce::XmlElement& xml)
         {
             auto* second = xml.createNewChildElement ("OTHER");
             second->setAttribute ("inUse", "B");
             addParam (*second, "b0gain", "nan");
             addParam (*second, "b0freq", "1e30");
             addParam (*second, "b3type", "-4");
         },
         {}},
        {"an OTHER value that is not a number",
         [&] (juce::XmlElement& xml) { param (other (xml), "b3gain").setAttribute ("value", "nan"); },
         {{"other:b3gain", held ("b3gain", 0.0f)}}},
        {"OTHER values beyond their ranges",
         [&] (juce::XmlElement& xml)
         {
             param (other (xml), "b0freq").setAttribute ("value", "1e30");
             param (other (xml), "b5q").setAttribute ("value", "-inf");
             param (other (xml), "b2slope").setAttribute ("value", "99");
             param (other (xml), "output").setAttribute ("value", "-80");
         },
         {{"other:b0freq", held ("b0freq", 1e30f)},
          {"other:b5q", held ("b5q", -INFINITY)},
          {"other:b2slope", held ("b2slope", 99.0f)},
          {"other:output", held ("output", -80.0f)}}},
        {"OTHER values between the steps",
         [&] (juce::XmlElement& xml)
         {
             param (other (xml), "b4gain").setAttribute ("value", "3.14159");
             param (other (xml), "b6type").setAttribute ("value", "2.7");
         },
         {{"other:b4gain", held ("b4gain", 3.14159f)}, {"other:b6type", held ("b6type", 2.7f)}}},
        {"unknown and repeated PARAMs in OTHER",
         [&] (juce::XmlElement& xml)
         {
             addParam (other (xml), "b99freq", "100");
             addParam (other (xml), "b1gain", "6");
             addParam (other (xml), "bypass", "1");
         },
         {{"other:b1gain", held ("b1gain", 6.0f)}}},
        {"an OTHER PARAM missing",
         [&] (juce::XmlElement& xml) { other (xml).removeChildElement (&param (other (xml), "b1q"), true); },
         {{"other:b1q", heldDefault ("b1q")}}},
        {"a PARAM of the setting in use missing",
         [] (juce::XmlElement& xml)
         {
             xml.removeChildElement (&param (xml, "b7key"), true);
             xml.removeChildElement (&param (xml, "b7freq"), true);
         },
         {{"root:b7key", heldDefault ("b7key")}, {"root:b7freq", heldDefault ("b7freq")}}},
        {"a PARAM of the setting in use repeated, and an unknown one",
         [] (juce::XmlElement& xml)
         {
             addParam (xml, "b4gain", "5");
             addParam (xml, "b4gain", "-7");
             addParam (xml, "b12gain", "3");
         },
         {{"root:b4gain", held ("b4gain", -7.0f)}}},
    };
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        std::mt19937 rng (seed);
        EQProcessor source;
        randomSettingsOfAAndB (source, rng);
        const auto undamaged = xmlOf (save (source));
        for (const auto& damage : cases)
        {
            SCOPED_TRACE (juce::String (damage.what) + ", seed " + juce::String (seed));
            auto damaged = std::make_unique<juce::XmlElement> (*undamaged);
            damage.apply (*damaged);
            EQProcessor p;
            restore (p, *damaged);
            const auto block = save (p);
            const auto resaved = xmlOf (block);

            auto want = paramsOf (*undamaged);
            for (const auto& [key, value] : damage.changed)
                want[key] = statetext::text (value).toStdString();
            EXPECT_EQ (paramsOf (*resaved), want);
            EXPECT_EQ (resaved->getChildByName ("OTHER")->getStringAttribute ("inUse"),
                       undamaged->getChildByName ("OTHER")->getStringAttribute ("inUse"));
            if (damage.changed.empty())
            {
                EXPECT_EQ (resaved->toString(), undamaged->toString());
            }

            // and the next cycle is exact
            EQProcessor next;
            restore (next, block);
            EXPECT_EQ (save (next), block);
        }
    }
}
