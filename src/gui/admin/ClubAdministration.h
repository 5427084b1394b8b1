#pragma once
// The administration of clubs.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_ClubAdministration : public TFlow_Placeholder {
public:
    explicit TFlow_ClubAdministration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::ClubAdministration, TextId(0x17)) {}
};
