#pragma once
// The administration of the transponder sets.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TQOR_TransponderSet;

class TFlow_TransponderAdministration : public TFlow_Placeholder {
public:
    explicit TFlow_TransponderAdministration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::TransponderAdministration, TextId(0x1F)) {}

    // The placeholder has no list page to select in, so this does nothing.
    void ShowTransponderSet(TQOR_TransponderSet *set) {}
};
