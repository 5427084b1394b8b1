#pragma once
// The export of master data and events.
//
// For now its window is an empty placeholder; the dialog comes with the import
// and export.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"
#include "gui/exchange/ExchangeContext.h"

class TFlow_DataExport : public TFlow_Placeholder {
public:
    TFlow_DataExport(const TDialogEnvironment &env, const TExchangeContext &)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::DataExport, TextId(0x26)) {}
};
