#pragma once

#include "dsp/Band.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class EQEditor;

// The frequency display: log frequency against a symmetric dB range, the analyzer behind the
// response curves, a node per band in use, the readouts.
class GraphView : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit GraphView (EQEditor&);
    ~GraphView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    float freqX (double hz) const;
    double xFreq (float x) const;
    double rangeDb() const;
    float gainY (double db) const;
    double yGain (float y) const;
    juce::Point<float> nodePos (int band) const;
    float qHandleX (int band, int side) const;
    int bandAt (juce::Point<float> p) const;

    // Host change gestures of a drag: "freq" and "gain" for a node, "q" for a Q handle.
    void begin (int band, bool q);
    void end();
    void dragTo (int band, juce::Point<float> from, juce::Point<float> to, double freq0, double gain0, bool fine);
    void changeQ (int band, float amount, bool fine);
    int createBandAt (juce::Point<float> p);
    void showBandMenu (int band);
    // What a band menu result does; the menu's callback ends here.
    void applyBandMenu (int band, int result);

    void updateCurves();
    void paintGrid (juce::Graphics&);
    void paintAnalyzer (juce::Graphics&);
    void paintReadout (juce::Graphics&, const orveq::Bands& bands);
    // The readout box's lines for a band, and the cursor line for a point on the plot.
    juce::StringArray readoutLines (const orveq::Band&) const;
    juce::String cursorText (juce::Point<float>) const;

    // Cached response paths, rebuilt only when what they show changed.
    struct Curves
    {
        orveq::Bands bands;
        juce::Rectangle<float> area;
        double span = 0.0;
        double sampleRate = 0.0;
        bool valid = false;
        bool needsDashed = false;
        std::array<juce::Path, 12> fills;
        std::array<juce::Path, 12> lines;
        juce::Path solid;
        juce::Path dashed;
        int rebuilds = 0; // how often the paths were built, for tests and benchmarks
    };

    EQEditor& editor;
    juce::Rectangle<float> plot;
    int hoverBand = -1;
    int dragBand = -1;
    int dragMode = 0; // 0 the node, -1 / +1 the left / right Q handle
    juce::Point<float> downPos;
    juce::Point<float> mousePos{-1.0f, -1.0f};
    double startFreq = 0.0;
    double startGain = 0.0;
    double startQ = 1.0;
    bool mouseOver = false;
    Curves curves;

private:
    double sampleRate() const;
    void paintGlass (juce::Graphics&);
    juce::RangedAudioParameter* parameter (int band, const char* suffix) const;
    void write (int band, const char* suffix, double value);
    // The selected band's Q handle under p: -1 left, +1 right, 0 none.
    int qHandleAt (juce::Point<float> p) const;
};

// The display ranges in dB, indexed by the processor's range setting.
inline constexpr double ranges[]{3.0, 6.0, 12.0, 24.0, 30.0};
