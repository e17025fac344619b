#pragma once

#include "dsp/Band.h"
#include "editor/Analyzer.h"
#include "editor/ResponseCurves.h"
#include "editor/Selection.h"

#include <functional>

class EQProcessor;

// What the editor's parts share and the editor owns: the processor, the bands with their dynamics
// and live offsets as the editor last took them, the analyzers and the selection. The display and
// the band panel read and change it; none of them knows the editor. Message thread only.
struct EditorModel
{
    explicit EditorModel (EQProcessor& p) : processor (p) {}

    EQProcessor& processor;
    Selection selection;
    Analyzer preAnalyzer;
    Analyzer postAnalyzer;
    Analyzer keyAnalyzer; // the side-chain
    orveq::Bands bands;
    orveq::DynamicsSet dynamics{};
    Offsets offsets{};       // the live offsets to a hundredth of a dB
    Realisation realisation; // the phase mode and linear quality as last taken
    // The gain scale as a factor, as last taken: the display draws the curves the bands are heard
    // with, the nodes and the panel the gains as set.
    double gainScale = 1.0;
    // Applies an Equalizer APO text file dropped on the display.
    std::function<void (const juce::File&)> onImport;
    // Loads a preset file dropped on the display.
    std::function<void (const juce::File&)> onPresetFile;
    // Loads an audio file dropped on the display as the match's reference.
    std::function<void (const juce::File&)> onReference;
    // Whether the match panel is shown in place of the band panel, with the display's match layer.
    bool matchShown = false;
};
