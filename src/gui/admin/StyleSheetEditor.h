#pragma once
// The editor of the report style sheets.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_StyleSheetEditor : public TFlow_Placeholder {
public:
    explicit TFlow_StyleSheetEditor(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::StyleSheetEditor, TextId(0x52)) {}
};
