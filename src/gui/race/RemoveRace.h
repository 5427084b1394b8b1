#pragma once
// Removing an event.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_RemoveRace : public TFlow_Placeholder {
public:
    explicit TFlow_RemoveRace(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::RemoveRace, TextId(0x29)) {}
};
