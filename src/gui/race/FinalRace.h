#pragma once
// The race window of the finals.

#include "gui/race/BaseRace.h"

#include "common/TextSource.h"

class TFlow_FinalRace : public TFlow_BaseRace {
public:
    explicit TFlow_FinalRace(const TDialogEnvironment &env)
        : TFlow_BaseRace(env, DialogGroups::RaceOperation, DialogIds::FinalRace, TextId(0x13)) {}
};
