/*
 * Translates race types between the in-memory enumeration and the codes kept in stored rows, with
 * fallback values for whatever has no counterpart.
 */
#include "model/RaceTypes.h"

int StoredRaceTypeCode(TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice: return 3;
    case TGroupType::gtTraining: return 0;
    case TGroupType::gtQualy: return 1;
    case TGroupType::gtFinal: return 2;
    default: return kNoStoredRaceType;
    }
}

TGroupType RaceTypeFromStoredCode(int64_t code)
{
    switch (code) {
    case 0: return TGroupType::gtTraining;
    case 1: return TGroupType::gtQualy;
    case 2: return TGroupType::gtFinal;
    case 3: return TGroupType::gtPractice;
    default: return TGroupType::gtNone;
    }
}

int PilotRowGroupType(TGroupType raceType)
{
    // Online has no code of its own, so this is one-way: its 1 reads back as qualifying.
    return raceType == TGroupType::gtOnline ? StoredRaceTypeCode(TGroupType::gtQualy) : StoredRaceTypeCode(raceType);
}

bool IsPhaseRaceType(TGroupType raceType)
{
    return StoredRaceTypeCode(raceType) != kNoStoredRaceType;
}
