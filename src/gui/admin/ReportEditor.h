#pragma once
// The editor of the report page header and footer.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_ReportEditor : public TFlow_Placeholder {
public:
    explicit TFlow_ReportEditor(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::ReportEditor, TextId(0x51)) {}
};
