#pragma once
// The administration of rules and their schemes.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TQOR_Rule;

class TFlow_RuleAdministration : public TFlow_Placeholder {
public:
    explicit TFlow_RuleAdministration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::RuleAdministration, TextId(0x20)) {}

    // The placeholder has no list page to select in, so this does nothing.
    void ShowRule(TQOR_Rule *rule) {}
};
