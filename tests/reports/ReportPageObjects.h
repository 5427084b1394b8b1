#pragma once
// The groups and heats a report test names its pages by: made in memory for
// the section under test, never stored.

#include "model/Group.h"
#include "model/Heat.h"

#include <cstdint>
#include <memory>

// A group of the race type in the section, with its final letter ("A" = 0)
// and final level.
inline std::unique_ptr<TQOR_Group> NewPageGroup(TNexus_ServerEngine &engine, TQOR_Section &section,
                                                TGroupType raceType, uint8_t letter = 0, uint32_t level = 1)
{
    auto group = std::make_unique<TQOR_Group>(engine);
    group->SetRaceType(raceType);
    group->SetSection(&section);
    group->SetFinalLevel(level);
    group->SetLetterIndex(letter);
    return group;
}

// A heat of that number; a warm-up heat when asked.
inline std::unique_ptr<TQOR_Heat> NewPageHeat(TNexus_ServerEngine &engine, uint32_t number, bool warmUp = false)
{
    auto heat = std::make_unique<TQOR_Heat>(engine);
    heat->SetHeatNumber(number);
    heat->SetWarmUp(warmUp ? 1 : 0);
    return heat;
}
