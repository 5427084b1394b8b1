#pragma once
// The administration of sections.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TQOR_Section;

class TFlow_SectionAdministration : public TFlow_Placeholder {
public:
    explicit TFlow_SectionAdministration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::SectionAdministration, TextId(0x18)) {}

    // The placeholder has no list page to select in, so this does nothing.
    void ShowSection(TQOR_Section *section) {}
};
