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
    // Opens a file dropped on the display, by what it holds.
    std::function<void (const juce::File&)> onDrop;
    // Whether the match panel is shown in place of the band panel, with the display's match layer.
    bool matchShown = false;
};
