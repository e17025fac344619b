// The editor's cost per frame: a full paint, a busy tick and a dragged band's frame at the default
// and the largest size with twelve bands and both analyzers showing, the response-curve rebuild
// alone and the analyzer traces alone.
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{
struct Scene
{
    juce::ScopedJuceInitialiser_GUI juce;
    EQProcessor processor;
    std::unique_ptr<EQEditor> editor;

    Scene (int w, int h)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 800);
        processor.prepareToPlay (48000.0, 800);
        processor.analyzer = 2;
        processor.uiW = w;
        processor.uiH = h;
        editor = std::make_unique<EQEditor> (processor);
        const orveq::Type types[]{orveq::Type::lowCut,   orveq::Type::lowShelf,  orveq::Type::bell,
                                  orveq::Type::bell,     orveq::Type::notch,     orveq::Type::bell,
                                  orveq::Type::bandPass, orveq::Type::bell,      orveq::Type::tiltShelf,
                                  orveq::Type::bell,     orveq::Type::highShelf, orveq::Type::highCut};
        for (int i = 0; i < 12; ++i)
            processor.addBand (types[i], 30.0 * std::pow (1.8, i), i % 2 ? 4.0 : -5.0, 1.2);
        processor.setBand (4, Field::place, 2.0f); // a Side band: the dashed total and the legend too

        std::mt19937 rng (5);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        juce::AudioBuffer<float> buffer (2, 800);
        juce::MidiBuffer midi;
        for (int tick = 0; tick < 30; ++tick)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 800; ++i)
                    buffer.setSample (c, i, noise (rng));
            processor.processBlock (buffer, midi);
            editor->refresh();
        }
        editor->selection.select (3);
    }
};

void fullPaint (benchmark::State& state)
{
    Scene scene (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    juce::Image image (juce::Image::ARGB, scene.editor->getWidth(), scene.editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        scene.editor->paintEntireComponent (g, true);
    }
}

// Paints what the editor marked as changed as a Linux window does: into an image at the changed
// area's corner, clipped to the marked rectangles.
void paintChanged (EQEditor& editor, juce::Image& image, const juce::RectangleList<int>& changed)
{
    const auto corner = changed.getBounds().getPosition();
    auto within = changed;
    within.offsetAll (-corner);
    juce::LowLevelGraphicsSoftwareRenderer window (image, -corner, within);
    juce::Graphics g (window);
    editor.paintEntireComponent (g, true);
}

// One tick with signal: new audio for both analyzers, the editor's refresh, and the paint of what it
// marked as changed (where the traces moved and the header's readings), as the window system would
// ask for it.
void busyFrame (benchmark::State& state)
{
    Scene scene (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    auto& editor = *scene.editor;
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    juce::AudioBuffer<float> buffer (2, 800);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 800; ++i)
                buffer.setSample (c, i, noise (rng));
        scene.processor.processBlock (buffer, midi);
        paintChanged (editor, image, editor.refresh());
    }
}

// A drag: one band's gain moves every frame, and the curves are rebuilt and painted anew.
void dragFrame (benchmark::State& state)
{
    Scene scene (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    auto& editor = *scene.editor;
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    int frame = 0;
    for (auto _ : state)
    {
        scene.processor.setBand (3, Field::gain, -6.0f + 0.01f * static_cast<float> (++frame % 1200));
        paintChanged (editor, image, editor.refresh());
    }
}

void curveRebuild (benchmark::State& state)
{
    Scene scene (1120, 700);
    const auto mapping = scene.editor->graph.mapping();
    ResponseCurves curves;
    for (auto _ : state)
    {
        curves.valid = false;
        curves.update (scene.editor->bands, mapping);
    }
}

// A dynamic band acting: its live offset moves every frame, the other eleven stay.
void curveLiveOffset (benchmark::State& state)
{
    Scene scene (1120, 700);
    const auto mapping = scene.editor->graph.mapping();
    ResponseCurves curves;
    Offsets offsets{};
    curves.update (scene.editor->bands, mapping, offsets);
    int frame = 0;
    for (auto _ : state)
    {
        offsets[2] = -0.01 * (++frame % 600);
        curves.update (scene.editor->bands, mapping, offsets);
    }
}

void analyzerTraces (benchmark::State& state)
{
    Scene scene (1120, 700);
    auto& graph = scene.editor->graph;
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        AnalyzerTraces::paint (g, graph.analyzerTraces.paths (graph.plotArea(), 1.0f), graph.plotArea());
    }
}
} // namespace

BENCHMARK (fullPaint)->Args ({1120, 700})->Args ({2400, 1600})->Unit (benchmark::kMillisecond);
BENCHMARK (busyFrame)->Args ({1120, 700})->Args ({2400, 1600})->Unit (benchmark::kMillisecond);
BENCHMARK (dragFrame)->Args ({1120, 700})->Args ({2400, 1600})->Unit (benchmark::kMillisecond);
BENCHMARK (curveRebuild)->Unit (benchmark::kMillisecond);
BENCHMARK (curveLiveOffset)->Unit (benchmark::kMillisecond);
BENCHMARK (analyzerTraces)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
