#pragma once
// The export of master data and events.
//
// For now its window is an empty placeholder; the dialog comes with the import
// and export.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_DataExport : public TFlow_Placeholder {
public:
    explicit TFlow_DataExport(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::DataExport, TextId(0x26)) {}
};
