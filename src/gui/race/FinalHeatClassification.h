#pragma once
// The heat classification of the finals.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_FinalHeatClassification : public TFlow_Placeholder {
public:
    explicit TFlow_FinalHeatClassification(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::RaceOperation, DialogIds::FinalHeatClassification, TextId(0xF)) {}
};
