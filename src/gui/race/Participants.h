#pragma once
// The participants of the sections of the loaded event.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_Participants : public TFlow_Placeholder {
public:
    explicit TFlow_Participants(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::RaceOperation, DialogIds::Participants, TextId(0xC)) {}
};
