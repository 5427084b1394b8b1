/*
 * Rebuilds the finishing order of one heat in the group's report list, which the functions here
 * share as their working state. FillReportList puts the drivers in, one of the two orders then
 * rearranges them in place, and CalculateGaps walks the result, so the calls belong in that
 * sequence. Both orders run through OrderPairs, which settles missing results and exclusion itself
 * and asks the caller's comparison only about the remaining pairs. Ordering by best laps first
 * refreshes the figures it compares and stores those that changed.
 */
#include "race/ReportListOrder.h"

#include "common/NeighbourSort.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/BestLapsTime.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/RaceServices.h"
#include "model/UserAdds.h"

#include <algorithm>
#include <vector>

namespace ReportListOrder {

namespace {

// A null driver, or one without a participant, counts as not excluded.
bool IsExcluded(const TQOR_UserAdds *driver)
{
    const TQOR_Participant *participant = driver ? driver->GetParticipant() : nullptr;
    return participant && participant->HasPunishment(kExcludedPunishment);
}

// Laps released whatever happens after they were read.
class TLapsRead {
public:
    explicit TLapsRead(TQOR_LiveResult &result) : m_result(result) {}
    ~TLapsRead() { m_result.ClearLaps(); }
    TLapsRead(const TLapsRead &) = delete;
    TLapsRead &operator=(const TLapsRead &) = delete;

private:
    TQOR_LiveResult &m_result;
};

// Passes of neighbour swaps over the report list, at most one per driver
// (a strict order settles within them); mustSwap(A, B) with the results of
// the earlier A and the later B, only for pairs that both have one.
template <class MustSwap>
bool OrderPairs(TQOR_Group &group, const TQOR_Heat &heat, MustSwap mustSwap)
{
    QList<TQOR_UserAdds *> &list = group.ReportList();
    // With 5 drivers the bound is 5: the last one may need 4 passes to climb to the front. An
    // empty list still asks for one pass.
    const int passes = std::max<int>(1, int(list.size()));
    return NeighbourSwapSort(
        list,
        [&](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
            const TQOR_LiveResult *a = earlier ? HeatResultOf(group, heat, *earlier) : nullptr;
            const TQOR_LiveResult *b = later ? HeatResultOf(group, heat, *later) : nullptr;
            // Checked before exclusion, so an excluded driver without a result is not moved down
            // either, and drivers cannot pass a neighbour that has none.
            if (!a || !b)
                return false;
            const bool excludedA = IsExcluded(earlier);
            const bool excludedB = IsExcluded(later);
            // Exclusion outranks laps and time: the pair is swapped when only the earlier driver
            // is excluded and kept when only the later one is.
            if (excludedA != excludedB)
                return excludedA;
            // Two excluded drivers keep their order, whatever their laps.
            if (excludedA)
                return false;
            return mustSwap(*a, *b);
        },
        passes);
}

} // namespace

TQOR_LiveResult *HeatResultOf(const TQOR_Group &group, const TQOR_Heat &heat, const TQOR_UserAdds &registration)
{
    const TQOR_Heat *own = group.FindDriverHeat(registration, heat);
    return own ? own->GetLiveResult() : nullptr;
}

int FillReportList(TQOR_Group &group, const TQOR_Heat &heat)
{
    QList<TQOR_UserAdds *> &list = group.ReportList();
    list.clear();
    // The smaller of the two counts keeps the index inside the group. Null participants are
    // skipped below, so the number returned can be lower than this count.
    const int count = std::min(group.GetListedCount(!heat.IsWarmUp()), group.GetParticipantCount());
    for (int i = 0; i < count; ++i) {
        if (TQOR_UserAdds *driver = group.GetParticipant(i))
            list.append(driver);
    }
    return int(list.size());
}

bool OrderByLapsAndTime(TQOR_Group &group, const TQOR_Heat &heat)
{
    return OrderPairs(group, heat, [](const TQOR_LiveResult &a, const TQOR_LiveResult &b) {
        if (a.GetLaps() != b.GetLaps())
            return b.GetLaps() > a.GetLaps();
        // Strictly smaller, so equal end times are not swapped back and forth and the passes can
        // settle.
        if (a.GetLaps() > 0)
            return b.EndTime().GetMilliseconds() < a.EndTime().GetMilliseconds();
        return a.HasPunishment(kNoLapsPunishment) && !b.HasPunishment(kNoLapsPunishment);
    });
}

TBestLapsUpdate OrderByBestLaps(TQOR_Group &group, const TQOR_Heat &heat)
{
    TBestLapsUpdate update;
    const TQOR_Group::TBestNSetting setting = group.GetBestNSetting();
    const uint8_t n = setting.n;
    const uint8_t consecutive = setting.kind;
    const TGroupType raceType = group.GetRaceType();
    const uint8_t startMode = group.GetStartMode();

    // The best-N figures first; what changed is stored afterwards, together.
    std::vector<TQOR_LiveResult *> changed;
    for (TQOR_UserAdds *driver : group.ReportList()) {
        TQOR_LiveResult *result = driver ? HeatResultOf(group, heat, *driver) : nullptr;
        if (!result)
            continue;
        // The stored time is kept here because the comparison further down needs the value from
        // before the computation.
        const uint32_t time = result->BestNTime().GetMilliseconds();
        const int validLaps = result->CountValidLaps();
        if (validLaps > 0) {
            // Laps in memory: the time as the race engine left it.
            const uint32_t laps = result->GetLaps() > n ? result->GetLaps() : uint32_t(validLaps);
            result->BestNAverage().SetMilliseconds(BestNAverageTime(time, laps, n, setting.skip));
            continue;
        }
        if (result->BestLapsOutdated(n, consecutive)) {
            // Set up before the laps are loaded, so that they are released at the end of this
            // block even when loading or computing throws.
            TLapsRead read(*result);
            result->LoadLaps(true);
            ++update.lapsLoaded;
            // A result that still has no valid laps after loading gets time 0, which replaces an
            // older stored time.
            const uint32_t computed = result->CountValidLaps() > 0
                                          ? RaceServices().ComputeBestLapsTime(*result, group.GetTrack(), raceType,
                                                                               startMode, n, consecutive)
                                          : 0;
            // A different n or mode is enough to store the result even at an equal time, since the
            // time is stored together with the n and mode it was computed for.
            if (computed != time || result->GetBestNNumber() != n || result->GetBestNMode() != consecutive) {
                result->BestNTime().SetMilliseconds(computed);
                result->SetBestNNumber(n);
                result->SetBestNMode(consecutive);
                changed.push_back(result);
            }
        }
        // Reads the time from the result again, as the block above may have replaced it. Results
        // that were not out of date get their average here too.
        result->BestNAverage().SetMilliseconds(
            BestNAverageTime(result->BestNTime().GetMilliseconds(), result->GetLaps(), n, setting.skip));
    }
    if (!changed.empty()) {
        TSqliteTransaction transaction(changed.front()->GetEngine().GetDatabase());
        for (TQOR_LiveResult *result : changed) {
            // Only updates that answer true are counted, so the figure can be lower than the
            // number of changed results.
            if (result->Update())
                ++update.stored;
        }
        transaction.Commit();
    }

    // With n = 3 and a skip of 1, a result needs 4 laps to count as complete.
    const uint32_t threshold = uint32_t(n) + setting.skip;
    update.unsettled = !OrderPairs(group, heat, [threshold](const TQOR_LiveResult &a, const TQOR_LiveResult &b) {
        return BestNLaterGoesFirst(a, b, threshold);
    });
    return update;
}

void CalculateGaps(const TQOR_Group &group, const TQOR_Heat &heat)
{
    QList<TQOR_LiveResult *> ranked;
    ranked.reserve(group.ReportList().size());
    // A driver without a result leaves a null at its place, so positions in this list match those
    // of the report list.
    for (const TQOR_UserAdds *driver : group.ReportList())
        ranked.append(driver ? HeatResultOf(group, heat, *driver) : nullptr);
    TQOR_Group::CalculateGaps(ranked);
}

} // namespace ReportListOrder
