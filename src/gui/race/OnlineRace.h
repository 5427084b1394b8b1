#pragma once
// The online race window: free racing without an event.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_OnlineRace : public TFlow_Placeholder {
public:
    explicit TFlow_OnlineRace(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::RaceOperation, DialogIds::OnlineRace, TextId(0x14)) {}
};
