#pragma once
// The editor of the report templates.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_TemplateEditor : public TFlow_Placeholder {
public:
    explicit TFlow_TemplateEditor(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::TemplateEditor, TextId(0x53)) {}
};
