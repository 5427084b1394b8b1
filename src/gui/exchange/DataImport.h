#pragma once
// The import of master data and events.
//
// For now its window is an empty placeholder; the dialog comes with the import
// and export.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"
#include "gui/exchange/ExchangeContext.h"

class TFlow_DataImport : public TFlow_Placeholder {
public:
    TFlow_DataImport(const TDialogEnvironment &env, const TExchangeContext &)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::DataImport, TextId(0x25)) {}
};
