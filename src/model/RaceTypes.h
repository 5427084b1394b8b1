#pragma once
// How race types are stored. In memory a race type is a TGroupType (online 0,
// practice 1, training 2, qualifying 3, final 4, all 5, none 6); the stored
// rows (groups.g_type, pilot.group_type, linkup.group_type, record.heat_type)
// number the four phases differently: practice 3, training 0, qualifying 1,
// final 2. Every stored row depends on this mapping, so groups, pilot rows,
// link-ups and records all go through these functions.

#include "model/CommonTypes.h"

#include <cstdint>

// The value for "no stored code": the race types that have none.
constexpr int kNoStoredRaceType = -1;

// The stored code of the race type: practice 3, training 0, qualifying 1,
// final 2; kNoStoredRaceType for online, all and none.
int StoredRaceTypeCode(TGroupType raceType);

// The race type of a stored code: 0 training, 1 qualifying, 2 final,
// 3 practice; gtNone for any other value (a row that never had one).
TGroupType RaceTypeFromStoredCode(int64_t code);

// The group type of a registration's pilot row: the stored code of the race
// type, except that the online race shares qualifying's 1.
int PilotRowGroupType(TGroupType raceType);

// Whether the race type is one of the four phases, practice to final.
bool IsPhaseRaceType(TGroupType raceType);
