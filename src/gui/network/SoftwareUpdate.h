#pragma once
// The software update wizard.
//
// For now its window is an empty placeholder; the wizard comes with the
// software update.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_SoftwareUpdate : public TFlow_Placeholder {
public:
    explicit TFlow_SoftwareUpdate(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::SoftwareUpdate, TextId(0x7C)) {}
};
