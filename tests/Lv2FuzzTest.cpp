// The LV2 bundle against hostile input through a lilv host: malformed control messages and saved
// states, singly and as a seeded storm. The host process must live, the audio stay finite, the
// output sequence stay well-formed and every value stay a number in its range.
#include "JuceEnvironment.h"
#include "Lv2TestHost.h"
#include "plugin/Processor.h"

#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using lv2test::Lv2Host;
using lv2test::pluginUri;
constexpr int block = 64;

struct Property
{
    LV2_URID key, type;
    std::vector<uint8_t> body;
    uint32_t claimed = UINT32_MAX; // the size its header claims; the body's own when left so
};

template <typename T> std::vector<uint8_t> bytesOf (const T& value)
{
    std::vector<uint8_t> bytes (sizeof (T));
    std::memcpy (bytes.data(), &value, sizeof (T));
    return bytes;
}

// A control input sequence written byte by byte, so that it can lie about its sizes.
class Sequence
{
public:
    template <typename T> void put (const T& value)
    {
        const auto bytes = bytesOf (value);
        body.insert (body.end(), bytes.begin(), bytes.end());
    }

    void event (int64_t frames, uint32_t size, LV2_URID type, const std::vector<uint8_t>& content)
    {
        while (body.size() % 8 != 0)
            body.push_back (0);
        put (frames);
        put (size);
        put (type);
        body.insert (body.end(), content.begin(), content.end());
    }

    void object (int64_t frames, LV2_URID objectType, LV2_URID otype, const std::vector<Property>& properties,
                 uint32_t claimed = UINT32_MAX)
    {
        std::vector<uint8_t> content = bytesOf (LV2_Atom_Object_Body{0, otype});
        for (const auto& p : properties)
        {
            for (const auto& part :
                 {bytesOf (p.key), bytesOf (uint32_t{0}),
                  bytesOf (p.claimed != UINT32_MAX ? p.claimed : (uint32_t) p.body.size()), bytesOf (p.type), p.body})
                content.insert (content.end(), part.begin(), part.end());
            while (content.size() % 8 != 0)
                content.push_back (0);
        }
        event (frames, claimed != UINT32_MAX ? claimed : (uint32_t) content.size(), objectType, content);
    }

    // Puts the sequence into the host's input; `size` overrides the size its header claims.
    void copyTo (Lv2Host& host, LV2_URID sequenceType, std::optional<uint32_t> size = {}) const
    {
        const auto length = std::min (body.size(), Lv2Host::inputSize - sizeof (LV2_Atom_Sequence));
        LV2_Atom_Sequence header{{size.value_or ((uint32_t) (sizeof (LV2_Atom_Sequence_Body) + length)), sequenceType},
                                 {0, 0}};
        std::memcpy (host.input(), &header, sizeof (header));
        if (length > 0)
            std::memcpy (host.input() + sizeof (header), body.data(), length);
    }

    std::vector<uint8_t> body;
};

// What a state retrieve function hands out: values by key, each with its type and size.
struct StateValues
{
    struct Value
    {
        LV2_URID type;
        std::vector<uint8_t> bytes;
        size_t size; // what the retrieve function says, which may not be the bytes' size
    };
    std::map<LV2_URID, Value> values;

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<StateValues*> (handle);
        const auto it = self.values.find (key);
        if (it == self.values.end())
            return nullptr;
        *size = it->second.size;
        *type = it->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.bytes.data();
    }
};

// The bundle in a lilv host with the URIDs the messages use and the parameters' ranges.
struct Hostile : ::testing::Test
{
    Lv2Host host{48000};
    EQProcessor truth; // the parameters' IDs, ranges and defaults
    LV2_URID sequence = map (LV2_ATOM__Sequence), object = map (LV2_ATOM__Object), blank = map (LV2_ATOM__Blank),
             urid = map (LV2_ATOM__URID), floatType = map (LV2_ATOM__Float), doubleType = map (LV2_ATOM__Double),
             intType = map (LV2_ATOM__Int), longType = map (LV2_ATOM__Long), boolType = map (LV2_ATOM__Bool),
             stringType = map (LV2_ATOM__String), chunkType = map (LV2_ATOM__Chunk), tuple = map (LV2_ATOM__Tuple),
             midi = map (LV2_MIDI__MidiEvent), set = map (LV2_PATCH__Set), get = map (LV2_PATCH__Get),
             position = map (LV2_TIME__Position), bpm = map (LV2_TIME__beatsPerMinute),
             property = map (LV2_PATCH__property), value = map (LV2_PATCH__value),
             stateString = map ((pluginUri + ":StateString").c_str()), program = map ((pluginUri + ":Program").c_str());
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);

    LV2_URID map (const char* uri) { return host.map (uri); }
    LV2_URID parameter (const juce::String& id) { return map ((pluginUri + ":" + id.toStdString()).c_str()); }

    Property key (LV2_URID propertyUrid) { return {property, urid, bytesOf (propertyUrid)}; }
    Property floatValue (float v) { return {value, floatType, bytesOf (v)}; }

    // Runs a block of noise with the input as it stands; returns what is wrong with the output.
    std::string runInput (std::mt19937& random)
    {
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int i = 0; i < block; ++i)
        {
            left[(size_t) i] = noise (random);
            right[(size_t) i] = noise (random);
        }
        host.process (left.data(), right.data(), block);
        for (int i = 0; i < block; ++i)
            if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                return "output not finite";
        return host.outputFault (block);
    }

    std::string run (const Sequence& s, std::mt19937& random)
    {
        s.copyTo (host, sequence);
        return runInput (random);
    }

    // Asks for every value; the IDs whose report is missing, not a number or out of range.
    std::string badValues()
    {
        host.reported.clear();
        host.get ("");
        host.runSilence();
        juce::StringArray bad;
        for (auto* p : truth.getParameters())
        {
            const auto& param = *static_cast<juce::RangedAudioParameter*> (p);
            const auto it = host.reported.find (param.getParameterID());
            const auto& range = param.getNormalisableRange();
            if (it == host.reported.end() || ! (it->second >= range.start && it->second <= range.end))
                bad.add (param.getParameterID() +
                         (it == host.reported.end() ? " missing" : " = " + juce::String (it->second)));
        }
        return bad.joinIntoString (", ").toStdString();
    }

    float reportedValue (const juce::String& id)
    {
        host.reported.clear();
        host.get (id);
        host.runSilence();
        return host.reported.count (id) > 0 ? host.reported[id] : std::numeric_limits<float>::quiet_NaN();
    }

    // A saved state as JUCE's wrapper stores it: the plug-in's state in JUCE's base64, with a NUL.
    std::vector<uint8_t> stateText (EQProcessor& from)
    {
        juce::MemoryBlock state;
        from.getStateInformation (state);
        const auto text = state.toBase64Encoding();
        return {text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() + 1};
    }

    LV2_State_Status restoreText (const std::vector<uint8_t>& text, LV2_URID type, size_t size)
    {
        StateValues state;
        state.values[stateString] = {type, text, size};
        return host.restore (&StateValues::retrieve, &state);
    }
    LV2_State_Status restoreText (const std::string& text)
    {
        return restoreText ({text.c_str(), text.c_str() + text.size() + 1}, stringType, text.size() + 1);
    }
};

TEST_F (Hostile, SizesThatWrapIn32BitsAreLeftOutAndTheRestOfTheBlockApplies)
{
    ASSERT_TRUE (host.ok());
    std::mt19937 random (1);
    for (const uint32_t claimed : {0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFE9u, 0x80000000u})
    {
        SCOPED_TRACE (claimed);
        // an event whose atom claims nearly 4 GiB, after a good one
        Sequence huge;
        huge.object (0, object, set, {key (parameter ("b1gain")), floatValue (4.5f)});
        huge.event (1, claimed, object, std::vector<uint8_t> (24, 0xab));
        EXPECT_EQ (run (huge, random), "");
        EXPECT_FLOAT_EQ (reportedValue ("b1gain"), 4.5f);

        // one property whose value claims as much, in each kind of object JUCE reads, then a good one
        for (const LV2_URID otype : {set, get, position})
        {
            Sequence s;
            s.object (0, object, otype, {{value, floatType, bytesOf (1.0f), claimed}});
            s.object (1, object, set, {key (parameter ("b1q")), floatValue (2.5f)});
            EXPECT_EQ (run (s, random), "");
        }
        EXPECT_FLOAT_EQ (reportedValue ("b1q"), 2.5f);
    }
}

// Hosts written before atom:Object replaced atom:Blank still send blank objects; the plug-in
// answers a blank patch:Get.
TEST_F (Hostile, BlankObjectsAsOlderHostsWriteThemStillApply)
{
    ASSERT_TRUE (host.ok());
    std::mt19937 random (4);
    host.set ("b2gain", -3.5f);
    host.runSilence();
    host.reported.clear();
    Sequence s;
    s.object (0, blank, get, {key (parameter ("b2gain"))});
    EXPECT_EQ (run (s, random), "");
    EXPECT_FLOAT_EQ (host.reported["b2gain"], -3.5f);
}

TEST_F (Hostile, ValuesThatAreNotNumbersKeepTheValueAParameterHad)
{
    ASSERT_TRUE (host.ok());
    std::mt19937 random (2);
    const float notNumbers[]{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (const auto* id : {"b0freq", "b0gain", "b0q", "output", "b3thresh", "b3range", "b3attack", "b3release"})
        for (const float bad : notNumbers)
        {
            SCOPED_TRACE (std::string (id) + " " + std::to_string (bad));
            host.set (id, 7.0f);
            host.runSilence();
            const float before = reportedValue (id);
            ASSERT_TRUE (std::isfinite (before));
            host.set (id, bad);
            host.runSilence();
            Sequence asDouble;
            asDouble.object (0, object, set, {key (parameter (id)), {value, doubleType, bytesOf ((double) bad)}});
            EXPECT_EQ (run (asDouble, random), "");
            EXPECT_EQ (reportedValue (id), before);
        }
    EXPECT_EQ (badValues(), "");
}

TEST_F (Hostile, MidiOnTheInputNeverReachesTheOutput)
{
    ASSERT_TRUE (host.ok());
    std::mt19937 random (3);
    Sequence s;
    const uint8_t noteOn[]{0x90, 60, 100};
    for (const int64_t frames : {0, 15, 0, 600, -1})
        s.event (frames, 3, midi, {std::begin (noteOn), std::end (noteOn)});
    s.object (0, object, get, {});
    EXPECT_EQ (run (s, random), "");
    const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (host.output());
    for (auto* event = lv2_atom_sequence_begin (&out->body);
         ! lv2_atom_sequence_is_end (&out->body, out->atom.size, event); event = lv2_atom_sequence_next (event))
    {
        EXPECT_NE (event->body.type, midi);
    }
}

TEST_F (Hostile, AStateThatWouldNotDecodeLeavesThePlugInAsItWas)
{
    ASSERT_TRUE (host.ok());
    host.set ("b0gain", 5.0f);
    host.runSilence();

    EQProcessor other;
    other.setBand (0, Field::gain, -3.0f);
    const auto good = stateText (other);
    const std::string body (good.begin() + (long) std::string ((const char*) good.data()).find ('.'), good.end() - 1);

    std::vector<uint8_t> cut (good.begin(), good.end() - 10);
    cut.push_back (0);
    auto flipped = good;
    flipped[good.size() / 2] = '#';
    const std::pair<LV2_State_Status, std::vector<uint8_t>> refused[]{
        {LV2_STATE_ERR_UNKNOWN, cut},
        {LV2_STATE_ERR_UNKNOWN, flipped},
    };
    for (const auto& [status, text] : refused)
        EXPECT_EQ (restoreText (text, stringType, text.size()), status);
    for (const auto* count : {"-1", "-5993", "-2147483648", "4294967295", "18446744073709551615", "", "12a"})
        EXPECT_EQ (restoreText (count + body), LV2_STATE_ERR_UNKNOWN) << count;
    EXPECT_EQ (restoreText (good, stringType, 0), LV2_STATE_ERR_UNKNOWN) << "size 0";
    EXPECT_EQ (restoreText (good, stringType, good.size() - 1), LV2_STATE_ERR_UNKNOWN) << "no terminator";
    EXPECT_EQ (restoreText (good, chunkType, good.size()), LV2_STATE_ERR_BAD_TYPE);
    StateValues none;
    EXPECT_EQ (host.restore (&StateValues::retrieve, &none), LV2_STATE_ERR_NO_PROPERTY);
    EXPECT_FLOAT_EQ (reportedValue ("b0gain"), 5.0f);

    EXPECT_EQ (restoreText (good, stringType, good.size()), LV2_STATE_SUCCESS);
    EXPECT_FLOAT_EQ (reportedValue ("b0gain"), -3.0f);

    // any program number selects a program
    for (const int32_t number : {INT_MIN, -1, 5, 37, INT_MAX})
    {
        StateValues state;
        state.values[program] = {intType, bytesOf (number), sizeof (int32_t)};
        EXPECT_EQ (host.restore (&StateValues::retrieve, &state), LV2_STATE_SUCCESS);
        EXPECT_EQ (badValues(), "") << number;
    }
}

// The classes of the storm, each a way to write one block's input.
enum class Kind
{
    hugeEvent,
    hugeProperty,
    midiEvent,
    notANumber,
    wrongType,
    unknownProperty,
    missingProperty,
    badTime,
    zeroSize,
    fullBuffer,
    valid,
    badState,
    count
};
constexpr const char* kindNames[]{"huge event",     "huge property", "MIDI",        "NaN or inf",
                                  "wrong type",     "unknown key",   "missing key", "time outside the block",
                                  "zero-size atom", "full buffer",   "valid",       "damaged state"};

TEST_F (Hostile, ASeededStormOfMalformedInputLeavesThePlugInWhole)
{
    ASSERT_TRUE (host.ok());
    const auto start = std::chrono::steady_clock::now();
    std::mt19937 random (20261218);
    const auto pick = [&random] (auto low, auto high)
    { return std::uniform_int_distribution<int64_t> ((int64_t) low, (int64_t) high) (random); };

    std::vector<juce::RangedAudioParameter*> params;
    for (auto* p : truth.getParameters())
        params.push_back (static_cast<juce::RangedAudioParameter*> (p));
    const auto anyParameter = [&]
    { return parameter (params[(size_t) pick (0, params.size() - 1)]->getParameterID()); };
    const auto anyValue = [&]
    {
        const auto& range = params[(size_t) pick (0, params.size() - 1)]->getNormalisableRange();
        return range.start + (range.end - range.start) * (float) pick (-20, 120) / 100.0f;
    };
    const auto goodState = stateText (truth);

    int counts[(int) Kind::count]{};
    int messages = 0;
    constexpr int blocks = 10000;
    for (int b = 0; b < blocks; ++b)
    {
        Sequence s;
        std::optional<uint32_t> claimedSize;
        const int n = (int) pick (1, 8);
        for (int m = 0; m < n; ++m, ++messages)
        {
            const auto kind = (Kind) pick (0, (int) Kind::count - 1);
            ++counts[(int) kind];
            const int64_t t = pick (0, block - 1);
            const LV2_URID anyObject = std::array{set, get, position}[(size_t) pick (0, 2)];
            switch (kind)
            {
                case Kind::hugeEvent:
                    s.event (t, (uint32_t) pick (0x7FFFFFF0u, 0xFFFFFFFFu), object, std::vector<uint8_t> (8, 1));
                    break;
                case Kind::hugeProperty:
                    s.object (t, object, anyObject,
                              {{value, floatType, bytesOf (1.0f), (uint32_t) pick (0xFFFFFFE9u, 0xFFFFFFF0u)}});
                    break;
                case Kind::midiEvent:
                    s.event (pick (-1000, 1000), 3, midi, {0x90, 60, 100});
                    break;
                case Kind::notANumber:
                {
                    const float bad =
                        std::array{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity()}[(size_t) pick (0, 2)];
                    s.object (t, object, set,
                              {key (anyParameter()), pick (0, 1) != 0
                                                         ? floatValue (bad)
                                                         : Property{value, doubleType, bytesOf ((double) bad)}});
                    break;
                }
                case Kind::wrongType:
                {
                    const Property values[]{{value, intType, bytesOf ((int32_t) pick (-100, 30000))},
                                            {value, longType, bytesOf ((int64_t) pick (-100, 30000))},
                                            {value, boolType, bytesOf ((int32_t) pick (0, 1))},
                                            {value, stringType, {'1', '0', 0}},
                                            {value, tuple, {}},
                                            {value, urid, bytesOf (anyParameter())}};
                    const bool badKey = pick (0, 3) == 0;
                    s.object (t, pick (0, 5) == 0 ? blank : object, anyObject,
                              {badKey ? Property{property, intType, bytesOf ((int32_t) 5)} : key (anyParameter()),
                               values[(size_t) pick (0, 5)]});
                    break;
                }
                case Kind::unknownProperty:
                    s.object (t, object, pick (0, 1) != 0 ? anyObject : map ("urn:orveq:test:unknown"),
                              {key (map ("urn:orveq:test:nothing")),
                               floatValue (anyValue()),
                               {map ("urn:orveq:test:extra"), floatType, bytesOf (1.0f)}});
                    break;
                case Kind::missingProperty:
                    s.object (t, object, anyObject,
                              pick (0, 1) != 0 ? std::vector{key (anyParameter())}
                                               : std::vector{floatValue (anyValue())});
                    break;
                case Kind::badTime:
                    s.object (std::array<int64_t, 4>{-1, block, 1 << 30, -pick (2, 1 << 20)}[(size_t) pick (0, 3)],
                              object, set, {key (anyParameter()), floatValue (anyValue())});
                    break;
                case Kind::zeroSize:
                    if (pick (0, 1) != 0)
                        s.event (t, 0, pick (0, 1) != 0 ? object : floatType, {});
                    else
                        s.object (t, object, set, {key (anyParameter()), {value, floatType, {}}});
                    break;
                case Kind::fullBuffer:
                {
                    std::vector<uint8_t> noise (Lv2Host::inputSize - sizeof (LV2_Atom_Sequence) - s.body.size() - 16);
                    for (auto& byte : noise)
                        byte = (uint8_t) pick (0, 255);
                    s.event (t, (uint32_t) noise.size(), pick (0, 1) != 0 ? object : (LV2_URID) pick (0, 300), noise);
                    claimedSize = (uint32_t) (Lv2Host::inputSize - sizeof (LV2_Atom));
                    m = n; // nothing else fits
                    break;
                }
                case Kind::valid:
                    if (pick (0, 3) == 0)
                        s.object (t, object, get,
                                  pick (0, 1) != 0 ? std::vector{key (anyParameter())} : std::vector<Property>{});
                    else
                        s.object (t, object, set, {key (anyParameter()), floatValue (anyValue())});
                    break;
                case Kind::badState:
                {
                    auto text = goodState;
                    switch (pick (0, 4))
                    {
                        case 0:
                            text[(size_t) pick (0, text.size() - 2)] = (uint8_t) pick (1, 255);
                            break;
                        case 1:
                            text.resize ((size_t) pick (0, text.size()));
                            break;
                        case 2:
                            for (auto& byte : text)
                                byte = (uint8_t) pick (0, 255);
                            break;
                        case 3:
                            text.insert (text.begin(), {'-', '1'});
                            break;
                        default:
                            break; // a good state, told with another size or type
                    }
                    const size_t size = pick (0, 3) != 0 ? text.size() : (size_t) pick (0, text.size());
                    restoreText (text, pick (0, 5) != 0 ? stringType : chunkType, size);
                    break;
                }
                case Kind::count:
                    break;
            }
        }
        s.copyTo (host, sequence, claimedSize);
        const auto fault = runInput (random);
        ASSERT_EQ (fault, "") << "block " << b;
        if (b % 1000 == 999)
        {
            ASSERT_EQ (badValues(), "") << "block " << b;
        }
    }

    // Back at every default, the plug-in passes audio through untouched.
    for (auto* param : params)
        host.set (param->getParameterID(), param->convertFrom0to1 (param->getDefaultValue()));
    for (int i = 0; i < 100; ++i)
        host.runSilence();
    std::vector<float> inLeft (block), inRight (block);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < block; ++i)
    {
        left[(size_t) i] = inLeft[(size_t) i] = noise (random);
        right[(size_t) i] = inRight[(size_t) i] = noise (random);
    }
    host.run (left.data(), right.data(), block);
    for (int i = 0; i < block; ++i)
    {
        EXPECT_NEAR (left[(size_t) i], inLeft[(size_t) i], 1e-6f);
        EXPECT_NEAR (right[(size_t) i], inRight[(size_t) i], 1e-6f);
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::cout << blocks << " blocks, " << messages << " messages in " << seconds << " s:";
    for (int k = 0; k < (int) Kind::count; ++k)
        std::cout << (k > 0 ? "," : "") << " " << kindNames[k] << " " << counts[k];
    std::cout << "\n";
}
} // namespace

// An input sequence on 32-bit alignment (jalv 1.6 hands its input so): read as well.
TEST (HostileHost, AnInputOffItsAlignmentStillApplies)
{
    lv2test::Lv2Host host (48000);
    host.misaligned = true;
    host.set ("b2gain", -7.5f);
    host.runSilence();
    host.get ("b2gain");
    host.runSilence();
    EXPECT_EQ (host.reported.at ("b2gain"), -7.5f);
}
