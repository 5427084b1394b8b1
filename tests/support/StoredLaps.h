#pragma once
// Stores one lap row with the fields that select a driver's heat.

#include "model/Lap.h"

#include <cstdint>

inline uint32_t StoreLapRow(TNexus_ServerEngine &engine, uint32_t group, uint32_t pilot, uint32_t heat, bool training,
                            bool valid, uint32_t time)
{
    TQOR_Lap lap(engine);
    lap.SetGroupId(group);
    lap.SetPilotId(pilot);
    lap.SetHeatNr(heat);
    lap.SetTraining(training);
    lap.SetValidLap(valid ? 1 : 0);
    lap.SetLapTime(time);
    return lap.Insert();
}
