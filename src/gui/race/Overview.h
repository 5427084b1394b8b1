#pragma once
// The event overview.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_Overview : public TFlow_Placeholder {
public:
    explicit TFlow_Overview(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::RaceOperation, DialogIds::Overview, TextId(0x75)) {}
};
