#include "model/Scheme.h"

#include "common/Routines.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

} // namespace

QDateTime DurationFromSeconds(int seconds)
{
    return DayNumberToDateTime(seconds / kSecondsPerDay);
}

int DurationSeconds(const QDateTime &duration)
{
    return duration.isValid() ? DateTimeToSeconds(DateTimeToDayNumber(duration)) : 0;
}

TRaceStart StartModeFromCode(uint8_t code)
{
    switch (code) {
    case 1:
        return TRaceStart::rsGroupStart;
    case 2:
        return TRaceStart::rsDelayStart;
    case 3:
        return TRaceStart::rsIntervalStart;
    default:
        return TRaceStart::rsSingleStart;
    }
}

TRatingScheme RatingFromCode(uint8_t code)
{
    switch (code) {
    case 1:
        return TRatingScheme::csBestLapTimes;
    case 2:
        return TRatingScheme::csTotalLaps;
    default:
        return TRatingScheme::csLapAndTime;
    }
}

uint8_t EndModeFromCode(uint8_t code)
{
    return code == 1 || code == 2 ? code : uint8_t(0);
}

void TQOR_Scheme::AssignColumnsFrom(const TQOR_Scheme &other)
{
    if (&other == this)
        return;
    SetSyncKey(other.GetSyncKey());
    if (const TColumnMap *columns = GetColumnMap())
        columns->Copy(*this, other);
}

TColumn TQOR_RuleScheme::RuleColumn()
{
    return ColumnMap::Column("rules_id", &TQOR_RuleScheme::m_ruleId);
}
