#pragma once
// The sections of the loaded event.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_Sections : public TFlow_Placeholder {
public:
    explicit TFlow_Sections(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::RaceOperation, DialogIds::Sections, TextId(0x81)) {}
};
