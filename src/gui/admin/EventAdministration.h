#pragma once
// The administration of events.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

#include <cstdint>

class TFlow_EventAdministration : public TFlow_Placeholder {
public:
    explicit TFlow_EventAdministration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::EventAdministration, TextId(0x37)) {}

    // The placeholder has no list page to select in, so this does nothing.
    void ShowEvent(uint32_t key) {}
};
