#pragma once
// The new-event wizard.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_RaceWizard : public TFlow_Placeholder {
public:
    explicit TFlow_RaceWizard(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::RaceWizard, TextId(0xA)) {}
};
