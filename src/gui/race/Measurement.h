#pragma once
// The race-control settings.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_Measurement : public TFlow_Placeholder {
public:
    explicit TFlow_Measurement(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::Measurement, TextId(0x98)) {}
};
