// Hostile saved states: whatever bytes a host hands back, nothing crashes, an unreadable state
// changes nothing at all, and a readable one leaves every parameter and editor setting in its
// range and the audio finite.
#include "HostSimulation.h"
#include "JuceEnvironment.h"
#include "plugin/StateText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

constexpr double inf = std::numeric_limits<double>::infinity();

// Attribute texts and the number each reads as: NaN and text that is not a number read as 0,
// values beyond a double's range as infinity or 0.
struct Text
{
    const char* text;
    double reads;
};
const Text hostileTexts[]{
    {"nan", 0},
    {"NaN", 0},
    {"-nan", 0},
    {"nan(0x1)", 0},
    {"inf", inf},
    {"-inf", -inf},
    {"+Infinity", inf},
    {"-1e30", -1e30},
    {"1e30", 1e30},
    {"1e400", inf},
    {"-1e400", -inf},
    {"1e-400", 0},
    {"1e99999999999", inf},
    {"-1e-99999999999", 0},
    {"99999999999999999999", 1e20},
    {"-2147483648", -2147483648.0},
    {"2147483648", 2147483648.0},
    {"-9223372036854775809", -9223372036854775809.0},
    {"", 0},
    {"   ", 0},
    {"abc", 0},
    {"0x1p4", 0},
    {"+-3", 0},
    {" 12.5", 12.5},
    {"+7", 7},
    {"3.9e", 3.9},
    {"-0", 0},
    {"1,5", 1},
    {"0.5.5", 0.5},
    {"4e-1", 0.4},
    {"\t-3.5", -3.5},
};

const char* const editorSettings[]{"uiW", "uiH", "analyzer", "resolution", "speed", "range"};
constexpr int EQProcessor::*editorMembers[]{&EQProcessor::uiW,        &EQProcessor::uiH,   &EQProcessor::analyzer,
                                            &EQProcessor::resolution, &EQProcessor::speed, &EQProcessor::range};
constexpr std::pair<int, int> editorRanges[]{{860, 2400}, {540, 1600}, {0, 2}, {0, 3}, {0, 2}, {0, 4}};

juce::MemoryBlock save (EQProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The binary XML container around any text: magic, length, the bytes and a zero.
juce::MemoryBlock wrapText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

struct StateFuzz : ::testing::Test
{
    EQProcessor p;
    std::mt19937 rng{1};
    std::vector<juce::MemoryBlock> validStates;
    int settingsBefore[std::size (editorMembers)]{};
    juce::AudioBuffer<float> audio{2, 256};
    juce::MidiBuffer midi;

    StateFuzz()
    {
        p.prepareToPlay (48000, 256);
        p.loadPreset (7);
        EQProcessor source;
        for (int i = 0; i < 16; ++i)
        {
            source.loadPreset (pick (40) - 2);
            for (int edit = 0; edit < 6; ++edit)
                source.setBand (pick (12), Field::place, (float) pick (5));
            for (int edit = 0; edit < 4; ++edit)
                source.setDynamics (pick (12), {.on = chance (0.7),
                                                .thresh = -0.5 * pick (121),
                                                .range = 0.5 * pick (97) - 24,
                                                .attack = 0.1 + 0.5 * pick (400),
                                                .release = 5.0 + pick (1996)});
            source.uiW = 860 + pick (1500);
            source.range = pick (5);
            validStates.push_back (save (source));
        }
    }

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (double probability) { return std::uniform_real_distribution<double> (0, 1) (rng) < probability; }

    const juce::MemoryBlock& anyValidState() { return validStates[(size_t) pick ((int) validStates.size())]; }

    // Restores the blob and checks what must hold afterwards; returns whether the plug-in read it
    // (reading a state always clears the solo), which must agree with `readable` when given.
    bool restore (const juce::MemoryBlock& blob, std::optional<bool> readable = {})
    {
        p.solo = 3;
        for (size_t s = 0; s < std::size (editorMembers); ++s)
            p.*editorMembers[s] = settingsBefore[s] =
                editorRanges[s].first + pick (editorRanges[s].second - editorRanges[s].first + 1);
        const auto before = save (p);

        p.setStateInformation (blob.getData(), (int) blob.getSize());

        const bool read = p.solo == -1;
        const auto text = [&]
        {
            return blob.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8,
                                                                (int) blob.getSize() - 8)
                                      : juce::String();
        };
        if (readable)
        {
            EXPECT_EQ (read, *readable) << text();
        }
        if (! read)
        {
            EXPECT_TRUE (save (p) == before) << "an unreadable state changed the plug-in: " << text();
            return false;
        }
        expectEverythingInRange();

        host::fillNoise (audio, rng, 0.5f);
        p.processBlock (audio, midi);
        host::OutputScan scan;
        scan.add (audio);
        EXPECT_EQ (scan.nonFinite, 0);
        return true;
    }

    void expectEverythingInRange()
    {
        for (auto* param : p.getParameters())
        {
            const auto& ranged = *static_cast<juce::RangedAudioParameter*> (param);
            const auto& range = ranged.getNormalisableRange();
            const float raw = p.apvts.getRawParameterValue (ranged.getParameterID())->load();
            EXPECT_TRUE (raw >= range.start && raw <= range.end) << ranged.getParameterID() << " = " << raw;
        }
        EXPECT_TRUE (p.preset >= -1 && p.preset <= 35) << p.preset;
        for (size_t s = 0; s < std::size (editorMembers); ++s)
            EXPECT_TRUE (p.*editorMembers[s] >= editorRanges[s].first && p.*editorMembers[s] <= editorRanges[s].second)
                << editorSettings[s] << " = " << p.*editorMembers[s];
    }

    // Restores `count` blobs from `make`, calling `check` after each one read, and stops at the
    // first failure; returns how many were read.
    template <class Make, class Check> int fuzz (int count, Make&& make, std::optional<bool> readable, Check&& check)
    {
        int read = 0;
        for (int i = 0; i < count && ! HasFailure(); ++i)
        {
            SCOPED_TRACE ("blob " + std::to_string (i));
            if (restore (make(), readable))
            {
                ++read;
                check();
            }
        }
        std::printf ("%d blobs, %d read\n", count, read);
        return read;
    }

    template <class Make> int fuzz (int count, Make&& make, std::optional<bool> readable = {})
    {
        return fuzz (count, make, readable, [] {});
    }

    // An attribute text with the number it reads as: a hostile text or a plain number near [lo, hi].
    Text numberText (double lo, double hi, std::string& storage)
    {
        if (chance (0.5))
            return hostileTexts[(size_t) pick ((int) std::size (hostileTexts))];
        const double span = hi - lo;
        storage = juce::String (std::uniform_real_distribution<double> (lo - 2 * span, hi + 2 * span) (rng), 17)
                      .toStdString();
        return {storage.c_str(), std::stod (storage)};
    }

    // The container header: the magic number and a length, little-endian.
    static void writeHeader (juce::MemoryBlock& blob, juce::uint32 length)
    {
        const juce::uint32 words[]{0x21324356, length};
        for (size_t b = 0; b < 8; ++b)
            blob[b] = (char) (words[b / 4] >> (8 * (b % 4)));
    }
};
} // namespace

TEST_F (StateFuzz, RandomBytes)
{
    fuzz (
        2000,
        [&]
        {
            juce::MemoryBlock blob ((size_t) pick (2049));
            for (size_t i = 0; i < blob.getSize(); ++i)
                blob[i] = (char) pick (256);
            // half of them carry the container's header, so that the noise reaches the XML reader
            if (blob.getSize() >= 8 && chance (0.5))
                writeHeader (blob, chance (0.5) ? (juce::uint32) blob.getSize() - 8 : (juce::uint32) rng());
            return blob;
        },
        false);
}

TEST_F (StateFuzz, XmlLikeNoise)
{
    const char* const tokens[]{
        "<ORVEQ",
        "<ORVEQ ",
        "</ORVEQ>",
        "<PARAM",
        " id=\"",
        " value=\"",
        "\"",
        "'",
        "/>",
        ">",
        "<",
        "=",
        " ",
        "b0freq",
        "b11place",
        "b0dyn",
        "b11release",
        "output",
        "bypass",
        "preset",
        "version",
        "uiW",
        "&amp;",
        "&#",
        "&#x110000;",
        "&unknown;",
        "<!--",
        "-->",
        "<![CDATA[",
        "]]>",
        "<?xml version=\"1.0\"?>",
        "<!DOCTYPE x [<!ENTITY e \"v\">]>",
        "\xff\xfe",
        "\xc3\x28",
        "1e400",
        "nan",
        "-7",
        "0.5",
    };
    const int readable = fuzz (1500,
                               [&]
                               {
                                   std::string text =
                                       chance (0.7) ? "<ORVEQ version=\"" + std::to_string (1 + pick (3)) + "\">" : "";
                                   for (int n = pick (60); n > 0; --n)
                                       text += tokens[(size_t) pick ((int) std::size (tokens))];
                                   return wrapText (text);
                               });
    EXPECT_GT (readable, 0);
}

TEST_F (StateFuzz, TruncatedStates)
{
    fuzz (1500,
          [&]
          {
              auto blob = anyValidState();
              blob.setSize ((size_t) pick ((int) blob.getSize()));
              // a host that cut the state may or may not have made the header's length agree
              if (blob.getSize() >= 8 && chance (0.5))
                  writeHeader (blob, (juce::uint32) blob.getSize() - 8);
              return blob;
          });
}

TEST_F (StateFuzz, ByteFlips)
{
    const int readable = fuzz (2000,
                               [&]
                               {
                                   auto blob = anyValidState();
                                   for (int n = 1 + pick (8); n > 0; --n)
                                       blob[(size_t) pick ((int) blob.getSize())] ^= (char) (1 + pick (255));
                                   return blob;
                               });
    EXPECT_GT (readable, 0);
}

// Whole documents of hostile values with what each must restore to: a value limited to its
// parameter's range (a missing value or one that is not a number counts as 0), the last of
// duplicate PARAMs winning, every band static in a second-version document; the preset and editor
// settings limited likewise, missing ones kept.
TEST_F (StateFuzz, HostileValues)
{
    const auto& params = p.getParameters();
    std::vector<int> order ((size_t) params.size());
    std::iota (order.begin(), order.end(), 0);
    std::vector<std::string> storage;
    std::optional<double> preset, settings[std::size (editorSettings)];
    std::map<int, double> values; // parameter index -> what its last PARAM reads as
    int version = 3;

    const auto make = [&]
    {
        storage.assign (params.size() * 2 + std::size (editorSettings) + 1, {});
        size_t stored = 0;
        juce::XmlElement root ("ORVEQ");
        version = chance (0.2) ? 2 : chance (0.25) ? 3 : chance (0.3) ? 4 : chance (0.4) ? 5 : chance (0.5) ? 6 : 7;
        root.setAttribute ("version", version);
        const auto attribute = [&] (const char* name, double lo, double hi) -> std::optional<double>
        {
            if (chance (0.3))
                return std::nullopt;
            const auto t = numberText (lo, hi, storage[stored++]);
            root.setAttribute (name, t.text);
            return t.reads;
        };
        preset = attribute ("preset", -1, 35);
        for (size_t s = 0; s < std::size (editorSettings); ++s)
            settings[s] = attribute (editorSettings[s], editorRanges[s].first, editorRanges[s].second);

        values.clear();
        std::shuffle (order.begin(), order.end(), rng);
        for (const int index : order)
        {
            const auto& param = *static_cast<juce::RangedAudioParameter*> (params[index]);
            const auto& range = param.getNormalisableRange();
            for (int copies = chance (0.1) ? 0 : chance (0.1) ? 2 : 1; copies > 0; --copies)
            {
                auto* child = root.createNewChildElement ("PARAM");
                child->setAttribute ("id", param.getParameterID());
                values[index] = 0;
                if (chance (0.1))
                    continue;
                const auto t = numberText (range.start, range.end, storage[stored++]);
                child->setAttribute ("value", t.text);
                values[index] = t.reads;
            }
        }
        if (version == 2)
            for (int band = 0; band < orveq::numBands; ++band)
                values[params.indexOf (&p.params.band (band, Field::dyn))] = 0;
        if (version <= 3)
        {
            values[params.indexOf (&p.params.phase())] = 0;
            values[params.indexOf (&p.params.quality())] = 1;
        }
        if (version <= 5)
            for (int band = 0; band < orveq::numBands; ++band)
                values[params.indexOf (&p.params.band (band, Field::key))] = 0;
        if (version <= 6)
        {
            values[params.indexOf (&p.params.scale())] = 100;
            values[params.indexOf (&p.params.autoGain())] = 0;
        }
        return wrap (root);
    };

    const auto check = [&]
    {
        EXPECT_EQ (p.preset.load(), preset ? (int) std::clamp (*preset, -1.0, 35.0) : -1);
        for (size_t s = 0; s < std::size (editorSettings); ++s)
        {
            const auto [lo, hi] = editorRanges[s];
            EXPECT_EQ (p.*editorMembers[s],
                       settings[s] ? (int) std::clamp (*settings[s], (double) lo, (double) hi) : settingsBefore[s])
                << editorSettings[s];
        }
        for (const auto& [index, reads] : values)
        {
            const auto& param = *static_cast<juce::RangedAudioParameter*> (params[index]);
            const auto& range = param.getNormalisableRange();
            const float want =
                range.snapToLegalValue ((float) std::clamp (reads, (double) range.start, (double) range.end));
            const float raw = p.apvts.getRawParameterValue (param.getParameterID())->load();
            EXPECT_NEAR (raw, want, 1e-4 * std::abs (want) + 1e-6) << param.getParameterID() << " read as " << reads;
        }
    };

    fuzz (2000, make, true, check);
}

// Valid states with their structure damaged: attributes or PARAMs missing, duplicated, renamed or
// nested, unknown ids, attributes in JUCE's base64 form, a first-version marker, a foreign root.
TEST_F (StateFuzz, DamagedStructure)
{
    const char* const unknownIds[]{"b12freq", "b-1q", "", "B0FREQ", "output ", "b0freqx", "bypass\n"};
    const auto hostile = [&] { return hostileTexts[(size_t) pick ((int) std::size (hostileTexts))].text; };
    const auto make = [&]
    {
        const auto& valid = anyValidState();
        auto xml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());
        for (int n = 1 + pick (4); n > 0; --n)
        {
            auto* child = xml->getChildElement (pick (std::max (1, xml->getNumChildElements())));
            const int op = pick (10);
            if (child == nullptr && op < 6)
                continue;
            switch (op)
            {
                case 0:
                    child->removeAttribute (chance (0.5) ? "id" : "value");
                    break;
                case 1:
                    child->setAttribute ("value", hostile());
                    break;
                case 2:
                {
                    auto* copy = new juce::XmlElement (*child);
                    copy->setAttribute ("value", hostile());
                    xml->insertChildElement (copy, pick (xml->getNumChildElements() + 1));
                    break;
                }
                case 3:
                    child->setTagName ("PARAMETER");
                    break;
                case 4:
                    child->createNewChildElement ("PARAM")->setAttribute ("id", "b0freq");
                    break;
                case 5:
                {
                    // a binary value as JUCE writes one, or a size its data cannot fill
                    juce::MemoryBlock bytes ((size_t) pick (16));
                    child->removeAttribute ("value");
                    child->setAttribute ("base64:value",
                                         chance (0.5) ? bytes.toBase64Encoding() : juce::String (hostile()) + ".AAAA");
                    break;
                }
                case 6:
                {
                    auto* unknown = xml->createNewChildElement ("PARAM");
                    unknown->setAttribute ("id", unknownIds[(size_t) pick ((int) std::size (unknownIds))]);
                    unknown->setAttribute ("value", hostile());
                    break;
                }
                case 7:
                    if (xml->getNumAttributes() > 0)
                        xml->removeAttribute (xml->getAttributeName (pick (xml->getNumAttributes())));
                    break;
                case 8:
                    xml->setAttribute (chance (0.5) ? "version" : "base64:uiW", chance (0.5) ? "1" : hostile());
                    break;
                default:
                    if (chance (0.5))
                        xml->deleteAllChildElements();
                    else
                        xml->setTagName (chance (0.5) ? "orveq" : "OTHER");
                    break;
            }
        }
        return wrap (*xml);
    };
    EXPECT_GT (fuzz (1000, make), 600);
}

// Foreign content may nest a little and is kept; a state nested deeper than any saved state is
// not read, where JUCE's reader would recurse until the stack runs out.
TEST_F (StateFuzz, DeeplyNestedElements)
{
    const auto nested = [] (int depth)
    {
        std::string text = "<ORVEQ version=\"3\" uiW=\"999\">";
        for (int i = 0; i < depth; ++i)
            text += "<a x='/'>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return wrapText (text + "</ORVEQ>");
    };
    EXPECT_TRUE (restore (nested (statetext::maxDepth - 1)));
    EXPECT_EQ (p.uiW, 999);
    const auto saved = save (p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    int depth = 0;
    for (auto* e = xml->getChildByName ("a"); e != nullptr; e = e->getChildByName ("a"))
        ++depth;
    EXPECT_EQ (depth, statetext::maxDepth - 1);

    for (const int tooDeep : {statetext::maxDepth, 1000, 100000})
        restore (nested (tooDeep), false);
}
