#pragma once
// The administration of persons and their registrations.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_UserAdministration : public TFlow_Placeholder {
public:
    explicit TFlow_UserAdministration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::UserAdministration, TextId(0x19)) {}
};
