#pragma once
// The race window of the qualifying heats.

#include "gui/race/BaseRace.h"

#include "common/TextSource.h"

class TFlow_QualyRace : public TFlow_BaseRace {
public:
    explicit TFlow_QualyRace(const TDialogEnvironment &env)
        : TFlow_BaseRace(env, DialogGroups::RaceOperation, DialogIds::QualyRace, TextId(0x12)) {}
};
