#pragma once
// The general configuration.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_Configuration : public TFlow_Placeholder {
public:
    explicit TFlow_Configuration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::Configuration, TextId(0x92)) {}
};
