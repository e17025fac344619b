// The bundle's description, written by the build from the processor itself (JUCE's helper asks the
// library for it, and the entry points answer with this): every parameter a control port with its range, units and
// properties, the factory programs as presets of port values. JUCE's own description knows parameters only as patch
// properties and asks hosts for features that simple ones lack.
#include "plugin/Lv2Ports.h"
#include "plugin/Processor.h"

#include <cstdio>

namespace lv2ports
{
namespace
{
const juce::String pluginUri = JucePlugin_LV2URI;

// A decimal, even for whole numbers: some hosts take port values of no other type.
juce::String number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    const juce::String result (text);
    return result.containsAnyOf (".e") ? result : result + ".0";
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String presetUri (int program)
{
    return "<" + pluginUri + ":preset" + juce::String (program + 1) + ">";
}

juce::String unitOf (const juce::String& label)
{
    if (label == "Hz")
        return "units:hz";
    if (label == "dB")
        return "units:db";
    if (label == "ms")
        return "units:ms";
    if (label == "%")
        return "units:pc";
    return {};
}

const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix plug:  <" JucePlugin_LV2URI ":> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

juce::String manifest (EQProcessor& p, const juce::File& library)
{
    const auto binary = "<" + juce::URL::addEscapeChars (library.getFileName(), false) + ">";
    juce::String ttl = prefixes;
    ttl << "<" << pluginUri << ">\n\ta lv2:Plugin , lv2:EQPlugin ;\n\tlv2:binary " << binary
        << " ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
        << "<" << pluginUri << ":UI>\n\ta ui:X11UI ;\n\tlv2:binary " << binary << " ;\n\trdfs:seeAlso <ui.ttl> .\n\n";
    for (int i = 0; i < p.getNumPrograms(); ++i)
        ttl << presetUri (i) << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label "
            << quoted (p.getProgramName (i)) << " ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    return ttl;
}

// JUCE's editor, which reaches the processor through instance access and the host's UI thread
// through the idle interface; it writes the parameters' ports and follows the host's scale.
juce::String ui()
{
    juce::String ttl = prefixes;
    ttl << "<" << pluginUri << ":UI>\n\tlv2:extensionData ui:idleInterface , opts:interface , ui:resize ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , "
        << "<http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , opts:options ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n";
    return ttl;
}

// One control input for a parameter.
juce::String parameterPort (const juce::RangedAudioParameter& param, uint32_t index)
{
    const auto& range = param.getNormalisableRange();
    juce::String ttl;
    ttl << "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << (int) index << " ;\n\t\tlv2:symbol "
        << quoted (param.getParameterID()) << " ;\n\t\tlv2:name " << quoted (param.getName (1024)) << " ;\n"
        << "\t\tlv2:default " << number (param.convertFrom0to1 (param.getDefaultValue())) << " ;\n"
        << "\t\tlv2:minimum " << number (range.start) << " ;\n\t\tlv2:maximum " << number (range.end) << " ;\n";
    if (const auto unit = unitOf (param.getLabel()); unit.isNotEmpty())
        ttl << "\t\tunits:unit " << unit << " ;\n";

    juce::StringArray properties;
    if (param.isBoolean())
        properties.add ("lv2:toggled");
    else if (param.isDiscrete())
        properties.addArray ({"lv2:integer", "lv2:enumeration"});
    if (range.skew != 1.0f)
        properties.add ("pprop:logarithmic"); // as the editor's knob moves
    if (rebuildsPath (param.getParameterID()))
        properties.addArray ({"pprop:expensive", "pprop:notAutomatic"});
    if (! properties.isEmpty())
        ttl << "\t\tlv2:portProperty " << properties.joinIntoString (" , ") << " ;\n";

    if (param.isDiscrete())
    {
        juce::StringArray points;
        for (int i = 0; i < param.getNumSteps(); ++i)
            points.add ("[\n\t\t\trdfs:label " + quoted (param.getText (param.convertTo0to1 ((float) i), 1024)) +
                        " ;\n\t\t\trdf:value " + juce::String (i) + "\n\t\t]");
        ttl << "\t\tlv2:scalePoint " << points.joinIntoString (" , ") << " ;\n";
    }
    return ttl;
}

juce::String audioPort (const char* kind, uint32_t index, const juce::String& symbol, const juce::String& name,
                        const char* group, bool left, bool sideChain)
{
    juce::String ttl;
    ttl << "\t\ta lv2:" << kind << " , lv2:AudioPort ;\n\t\tlv2:index " << (int) index << " ;\n\t\tlv2:symbol "
        << quoted (symbol) << " ;\n\t\tlv2:name " << quoted (name) << " ;\n\t\tpg:group plug:" << group
        << " ;\n\t\tlv2:designation pg:" << (left ? "left" : "right") << " ;\n";
    if (sideChain)
        ttl << "\t\tlv2:portProperty lv2:connectionOptional , lv2:isSideChain ;\n";
    return ttl;
}

juce::String dsp (EQProcessor& p)
{
    juce::String ttl = prefixes;
    // The key of a preset's state: a program number.
    ttl << "plug:Program\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n\n";
    ttl << "plug:input_group_1\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:symbol \"input_group_1\" ;\n"
        << "\tlv2:name \"Input\" ;\n\trdfs:label \"Input\" .\n\n"
        << "plug:input_group_2\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:symbol \"input_group_2\" ;\n"
        << "\tlv2:name \"Side-chain\" ;\n\trdfs:label \"Side-chain\" ;\n\tpg:sideChainOf plug:input_group_1 .\n\n"
        << "plug:output_group_1\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:symbol \"output_group_1\" ;\n"
        << "\tlv2:name \"Output\" ;\n\trdfs:label \"Output\" .\n\n";
    ttl << "plug:project\n\ta doap:Project ;\n\tdoap:name \"ORV EQ\" ;\n\tdoap:license "
        << "<http://usefulinc.com/doap/licenses/gpl> ;\n\tdoap:maintainer [\n\t\ta foaf:Person ;\n"
        << "\t\tfoaf:name \"" JucePlugin_Manufacturer "\"\n\t] ;\n\tdoap:release [\n\t\ta doap:Version ;\n"
        << "\t\tdoap:revision \"" JucePlugin_VersionString "\"\n\t] .\n\n";

    const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
    ttl << "<" << pluginUri << ">\n\ta lv2:Plugin , lv2:EQPlugin ;\n\tdoap:name \"ORV EQ\" ;\n"
        << "\tlv2:project plug:project ;\n\tui:ui <" << pluginUri << ":UI> ;\n"
        << "\tlv2:minorVersion " << version[1].getIntValue() << " ;\n\tlv2:microVersion " << version[2].getIntValue()
        << " ;\n\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , bufs:boundedBlockLength , opts:options ;\n"
        << "\topts:supportedOption bufs:maxBlockLength ;\n\tlv2:extensionData state:interface ;\n"
        << "\tpg:mainInput plug:input_group_1 ;\n\tpg:mainOutput plug:output_group_1 ;\n\tlv2:port [\n";

    juce::StringArray ports;
    const int mainIns = p.getMainBusNumInputChannels(), ins = p.getTotalNumInputChannels();
    for (int c = 0; c < ins; ++c)
    {
        const bool key = c >= mainIns;
        const bool left = (key ? c - mainIns : c) == 0;
        ports.add (audioPort ("InputPort", (uint32_t) c, "audio_in_" + juce::String (c + 1),
                              juce::String (key ? "Side-chain " : "Input ") + (left ? "L" : "R"),
                              key ? "input_group_2" : "input_group_1", left, key));
    }
    for (int c = 0; c < p.getTotalNumOutputChannels(); ++c)
        ports.add (audioPort ("OutputPort", (uint32_t) (ins + c), "audio_out_" + juce::String (c + 1),
                              juce::String ("Output ") + (c == 0 ? "L" : "R"), "output_group_1", c == 0, false));

    // Room for a report of every parameter and what JUCE's wrapper writes besides.
    const int atomSize = 2 * (p.getParameters().size() * 72 + 8192);
    for (const bool input : {true, false})
        ports.add (juce::String ("\t\ta lv2:") + (input ? "InputPort" : "OutputPort") +
                   " , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports patch:Message" +
                   (input ? " , time:Position" : "") + " ;\n\t\tlv2:designation lv2:control ;\n\t\tlv2:index " +
                   juce::String ((int) own (p, input ? controlIn : controlOut)) + " ;\n\t\tlv2:symbol \"" +
                   (input ? "in" : "out") + "\" ;\n\t\tlv2:name \"" + (input ? "In" : "Out") +
                   "\" ;\n\t\trsz:minimumSize " + juce::String (atomSize) +
                   " ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n");
    // The longest delay is Linear's at High quality; given up to 192 kHz.
    ports.add ("\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:latency ;\n\t\tlv2:index " +
               juce::String ((int) own (p, latency)) +
               " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum " +
               juce::String (orveq::linearSizes (orveq::Quality::high, 192000).latency) +
               " ;\n\t\tunits:unit units:frame ;\n\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , "
               "lv2:connectionOptional , pprop:notOnGUI ;\n");
    for (const bool wheel : {true, false})
        ports.add ("\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " +
                   juce::String ((int) own (p, wheel ? freeWheeling : enabled)) +
                   " ;\n\t\tlv2:designation lv2:" + (wheel ? "freeWheeling" : "enabled") + " ;\n\t\tlv2:symbol \"" +
                   (wheel ? "freeWheeling" : "enabled") + "\" ;\n\t\tlv2:name \"" +
                   (wheel ? "Free Wheeling" : "Enabled") + "\" ;\n\t\tlv2:default " + (wheel ? "0" : "1") +
                   " ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
                   "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n");

    uint32_t index = firstParameter (p);
    for (auto* param : p.getParameters())
        ports.add (parameterPort (*static_cast<juce::RangedAudioParameter*> (param), index++));
    ttl << ports.joinIntoString ("\t] , [\n") << "\t] .\n";
    return ttl;
}

// Each program as the values it gives every port, and as the program number for the state.
juce::String presets (EQProcessor& p)
{
    juce::String ttl = prefixes;
    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        p.setCurrentProgram (i);
        juce::StringArray values;
        for (auto* param : p.getParameters())
        {
            if (param == p.getBypassParameter()) // a program leaves the bypass as it was
                continue;
            auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
            values.add ("[\n\t\tlv2:symbol " + quoted (ranged->getParameterID()) + " ;\n\t\tpset:value " +
                        number (ranged->convertFrom0to1 (ranged->getValue())) + "\n\t]");
        }
        ttl << presetUri (i) << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label "
            << quoted (p.getProgramName (i)) << " ;\n\tlv2:port " << values.joinIntoString (" , ")
            << " ;\n\tstate:state [\n\t\tplug:Program \"" << i << "\"^^xsd:int\n\t] .\n\n";
    }
    return ttl;
}
} // namespace

bool writeBundle (const juce::File& library)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    EQProcessor p;
    p.enableAllBuses(); // as JUCE's wrapper has it, so that the side-chain's ports are numbered
    const auto write = [&] (const char* name, const juce::String& text)
    { return library.getSiblingFile (name).replaceWithText (text, false, false, "\n"); };
    return write ("manifest.ttl", manifest (p, library)) && write ("dsp.ttl", dsp (p)) && write ("ui.ttl", ui()) &&
           write ("presets.ttl", presets (p));
}
} // namespace lv2ports
