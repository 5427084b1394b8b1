#pragma once
// The import of master data and events.
//
// For now its window is an empty placeholder; the dialog comes with the import
// and export.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_DataImport : public TFlow_Placeholder {
public:
    explicit TFlow_DataImport(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::DataImport, TextId(0x25)) {}
};
