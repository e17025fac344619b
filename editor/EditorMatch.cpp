// The editor's side of Match: the panel shown in place of the band panel, reference files and
// target curves, and what the session has to say.
#include "editor/Editor.h"

#include "plugin/Processor.h"

namespace
{
// Whether a text is a target curve rather than parametric filters: an Equalizer APO `GraphicEQ:`
// line, or a first line that is not a comment and starts with a number. Only its start is read.
bool isCurveText (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    bool first = true;
    for (int lines = 0; lines < 2000 && ! in.isExhausted(); ++lines)
    {
        const auto line = in.readNextLine().trim();
        if (line.startsWithIgnoreCase ("GraphicEQ:"))
            return true;
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        if (first &&
            (juce::CharacterFunctions::isDigit (line[0]) || line[0] == '-' || line[0] == '+' || line[0] == '.'))
            return true;
        first = false;
    }
    return false;
}
} // namespace

void EQEditor::showMatch (bool show)
{
    matchShown = show;
    (show ? matchTab : bandsTab).setToggleState (true, juce::dontSendNotification);
    panel.setVisible (! show);
    matchPanel.setVisible (show);
    matchPanel.follow();
    graph.repaint();
}

void EQEditor::loadReference (const juce::File& file)
{
    tellMatch (processor.matching.loadReference (file));
    showMatch (true);
}

bool EQEditor::offerCurve (const juce::File& file)
{
    if (! isCurveText (file))
        return false;
    loadCurve (file);
    return true;
}

void EQEditor::loadCurve (const juce::File& file)
{
    tellMatch (processor.matching.loadCurve (file));
    showMatch (true);
}

void EQEditor::tellMatch (const juce::String& message)
{
    if (message.isEmpty())
    {
        importNote.setVisible (false);
        return;
    }
    importNote.show (message + "\nNothing was changed.", true, "MATCH");
    placeImportNote();
}

void EQEditor::chooseReference()
{
    chooser = std::make_unique<juce::FileChooser> ("Load a reference track or a target curve", juce::File(),
                                                   "*.wav;*.flac;*.aif;*.aiff;*.txt");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<EQEditor> (this)] (const juce::FileChooser& c)
                          {
                              const auto file = c.getResult();
                              if (safe == nullptr || file == juce::File())
                                  return;
                              if (file.hasFileExtension ("txt"))
                                  safe->loadCurve (file);
                              else
                                  safe->loadReference (file);
                          });
}
