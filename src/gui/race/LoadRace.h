#pragma once
// The event loader.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_LoadRace : public TFlow_Placeholder {
public:
    explicit TFlow_LoadRace(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::LoadRace, TextId(0xB)) {}
};
