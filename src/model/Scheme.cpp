/*
 * Converts durations and stored codes into the forms the rest of the program uses, and supplies
 * the scheme classes with shared column pieces and copying. RuleColumn and PointsColumns return
 * column descriptions that JoinColumns can splice into one map, and AssignColumnsFrom uses an
 * object's map to copy a whole scheme.
 */
#include "model/Scheme.h"

#include "common/Routines.h"

#include <iterator>
#include <string>

namespace {

constexpr double kSecondsPerDay = 86400.0;

} // namespace

QDateTime DurationFromSeconds(int seconds)
{
    // The divisor is a double, so the fraction survives: 5400 seconds give 0.0625 of a day, where
    // whole-number division would give 0.
    return DayNumberToDateTime(seconds / kSecondsPerDay);
}

int DurationSeconds(const QDateTime &duration)
{
    return duration.isValid() ? DateTimeToSeconds(DateTimeToDayNumber(duration)) : 0;
}

std::vector<TColumn> JoinColumns(std::vector<TColumn> head, std::vector<TColumn> middle, std::vector<TColumn> tail)
{
    // The three vectors are by-value parameters, so moving their elements never empties a named
    // vector of the caller.
    head.insert(head.end(), std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
    head.insert(head.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    return head;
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
    // Codes 1 and 2 pass unchanged; a stored 3 becomes 0.
    return code == 1 || code == 2 ? code : uint8_t(0);
}

void TQOR_Scheme::AssignColumnsFrom(const TQOR_Scheme &other)
{
    if (&other == this)
        return;
    SetSyncKey(other.GetSyncKey());
    // A scheme without a column map takes over the sync key alone.
    if (const TColumnMap *columns = GetColumnMap())
        columns->Copy(*this, other);
}

TColumn TQOR_RuleScheme::RuleColumn()
{
    return ColumnMap::Column("rules_id", &TQOR_RuleScheme::m_ruleId);
}

void TQOR_PointsRuleScheme::SetGaps(uint32_t gap12, uint32_t gap23, uint32_t gap34, uint32_t gap45, uint32_t gap5f)
{
    m_gap12 = gap12;
    m_gap23 = gap23;
    m_gap34 = gap34;
    m_gap45 = gap45;
    m_gap5f = gap5f;
}

std::vector<TColumn> TQOR_PointsRuleScheme::PointsColumns(const char *prefix, const char *tieRuleColumn)
{
    using namespace ColumnMap;
    using S = TQOR_PointsRuleScheme;
    // With the prefix "t_" the first column becomes "t_p_incr". The tie rule's name does not pass
    // through here, so the caller gives it in full.
    const auto name = [prefix](const char *column) { return (std::string(prefix) + column); };
    return {
        Column(name("p_incr").c_str(), &S::m_pointsOrder),
        Column(tieRuleColumn, &S::m_tieRule),
        Column(name("calcparticauto").c_str(), &S::m_rank1PointsMode),
        Column(name("pointscheme_id").c_str(), &S::m_pointsSchemeId),
        Column(name("pforrank1").c_str(), &S::m_pointsForRank1),
        Column(name("poffset").c_str(), &S::m_pointsOffset),
        Column(name("pdelta12").c_str(), &S::m_gap12, 1),
        Column(name("pdelta23").c_str(), &S::m_gap23, 1),
        Column(name("pdelta34").c_str(), &S::m_gap34, 1),
        Column(name("pdelta45").c_str(), &S::m_gap45, 1),
        Column(name("pdelta5f").c_str(), &S::m_gap5f, 1),
    };
}
