#include "editor/BandPanel.h"

#include "editor/Editor.h"

BandPanel::BandPanel (EQEditor& owner) : editor (owner)
{
    bind();
}

void BandPanel::bind() {}
