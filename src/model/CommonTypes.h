#pragma once
// The race enumerations that the data model and the race engine share.
// Scoped, since several share their prefixes (rsIdle of the race state,
// rsNone of the race start): TRaceState::rsIdle, TRaceStart::rsNone.

#include <cstdint>

class QString;

// How the cars start a heat.
enum class TRaceStart : uint8_t {
    rsSingleStart = 0,
    rsGroupStart = 1,
    rsDelayStart = 2,
    rsIntervalStart = 3,
    rsNone = 4,
};

// How the results of a heat are ranked.
enum class TRatingScheme : uint8_t {
    csLapAndTime = 0,
    csBestLapTimes = 1,
    csTotalLaps = 2,
};

// The race type of a group. Stored rows use another numbering (groups.g_type,
// pilot.group_type, linkup.group_type); the entities translate.
enum class TGroupType : uint8_t {
    gtOnline = 0,
    gtPractice = 1,
    gtTraining = 2,
    gtQualy = 3,
    gtFinal = 4,
    gtAll = 5,
    gtNone = 6,
};

// The state of the race manager's heat.
enum class TRaceState : uint8_t {
    rsStarted = 0,
    rsInterrupted = 1,
    rsAborted = 2,
    rsPrepared = 3,
    rsRaceOver = 4,
    rsFinalized = 5,
    rsIdle = 6,
    rsUndefined = 7,
};

// The letter of a final group: fcA (0) to fcZ (25), fcNone (26) for none.
enum class TFinalChar : uint8_t {
    fcA = 0,
    fcZ = 25,
    fcNone = 26,
};

// Where the running heat stands against the time table.
enum class TScheduleState : uint8_t {
    ssBehind = 0,
    ssBefore = 1,
    ssNone = 2,
};

// The names of the values as the client protocol writes them ("rsStarted",
// "gtQualy", "fcB" ...). A value outside its enumeration has an empty name.
// FromName ignores letter case; it answers false for an unknown name and
// leaves the value alone.
QString RaceStateName(TRaceState value);
bool RaceStateFromName(const QString &name, TRaceState &value);
QString RaceStartName(TRaceStart value);
bool RaceStartFromName(const QString &name, TRaceStart &value);
QString RatingSchemeName(TRatingScheme value);
bool RatingSchemeFromName(const QString &name, TRatingScheme &value);
QString GroupTypeName(TGroupType value);
bool GroupTypeFromName(const QString &name, TGroupType &value);
QString FinalCharName(TFinalChar value);
bool FinalCharFromName(const QString &name, TFinalChar &value);
QString ScheduleStateName(TScheduleState value);
bool ScheduleStateFromName(const QString &name, TScheduleState &value);
