#pragma once
// The heat classification of the qualifying.
//
// For now its window is an empty placeholder; the dialog comes with the race
// operation dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_QualyHeatClassification : public TFlow_Placeholder {
public:
    explicit TFlow_QualyHeatClassification(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::RaceOperation, DialogIds::QualyHeatClassification, TextId(0xE)) {}
};
