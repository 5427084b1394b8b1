// The ranking of a group's drivers: the sorts of the ranking view, the best-N
// figures they rank by, the gaps, and the focus mark.

#include "common/NeighbourSort.h"
#include "model/BestLapsTime.h"
#include "model/Group.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/RaceServices.h"
#include "model/UserAdds.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Passes of neighbour swaps a ranking may take: a group of at most a few
// dozen drivers settles long before; a ranking rule that cycles ends here.
constexpr int kRankingPassCap = 1000;

// The punishment of a result that puts a driver without laps behind.
constexpr int kResultPunishment = 5;

// Whether the later of two results must stand first, with a driver without
// result behind one with; two without keep their order.
template <class Compare>
bool LaterResultFirst(const TQOR_LiveResult *earlier, const TQOR_LiveResult *later, Compare compare)
{
    // Beyond this test both pointers are non-null, so compare can take references. A missing
    // earlier result with a later one present gives true; a missing later one, or two missing,
    // gives false and leaves the pair as it stands.
    if (!earlier || !later)
        return !earlier && later;
    return compare(*earlier, *later);
}

bool PunishedWithoutLapsBehind(const TQOR_Result &earlier, const TQOR_Result &later)
{
    // Laps are not tested here: the callers ask this once both drivers have zero laps or a zero
    // forecast. Two punished results give false, so they keep their order.
    return earlier.HasPunishment(kResultPunishment) && !later.HasPunishment(kResultPunishment);
}

// The gap of a driver's result to another's: laps own minus the other's
// (held to 16 bits), time the end-time difference plus, for each lap
// between them, the smaller of the driver's last lap and medium time.
void Gap(const TQOR_Result &driver, const TQOR_Result &other, int16_t &laps, TQOR_LapTime &time)
{
    // Both counts are widened before subtracting, so a driver with fewer laps gets a negative
    // number instead of a wrapped one: 10 laps against 12 gives -2.
    const int64_t lapDifference = int64_t(driver.GetLaps()) - int64_t(other.GetLaps());
    laps = static_cast<int16_t>(std::clamp<int64_t>(lapDifference, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
    // The end-time difference carries no sign; which driver is ahead shows in the laps alone.
    uint64_t gap = uint64_t(std::llabs(int64_t(driver.EndTime().GetMilliseconds())
                                       - int64_t(other.EndTime().GetMilliseconds())));
    if (lapDifference != 0) {
        // For example, end times 300000 and 305000 with two laps between them, a last lap of 31000
        // and a medium time of 30000, give 5000 + 2 * 30000 = 65000. The unclamped lap difference
        // is used, not the 16-bit one.
        const uint64_t perLap = std::min(driver.LastLapTime().GetMilliseconds(), driver.MediumTime().GetMilliseconds());
        gap += perLap * uint64_t(std::llabs(lapDifference));
    }
    // The sum is built in 64 bits and held at the 32-bit maximum, so a huge gap cannot wrap round
    // to a small one.
    time.SetMilliseconds(static_cast<uint32_t>(std::min<uint64_t>(gap, std::numeric_limits<uint32_t>::max())));
}

} // namespace

TQOR_LiveResult *TQOR_Group::CurrentResult(const TQOR_UserAdds *registration)
{
    // A null registration counts as one without a result, so callers need no test of their own.
    return registration ? registration->GetCurrentResult() : nullptr;
}

template <class MustSwap>
void TQOR_Group::SortRanking(bool punishedBehind, MustSwap mustSwap)
{
    NeighbourSwapSort(
        m_ranking,
        [&](TQOR_UserAdds *earlier, TQOR_UserAdds *later) {
            // Exclusion is decided before the caller's rule. If just one of the pair is excluded,
            // they swap exactly when that one stands first; two excluded drivers keep their order
            // and the rule is not asked about them.
            if (punishedBehind) {
                const bool earlierExcluded = IsExcludedFromEvent(*earlier);
                if (earlierExcluded != IsExcludedFromEvent(*later))
                    return earlierExcluded;
                if (earlierExcluded)
                    return false;
            }
            return mustSwap(*earlier, *later);
        },
        kRankingPassCap);
}

void TQOR_Group::SortPilots(int mode, bool recompute)
{
    // An unknown mode leaves the ranking as it is. The recompute flag matters for the best-N sort
    // alone.
    switch (mode) {
    case RankingSort::kStartPosition: SortByStartPosition(); break;
    case RankingSort::kResult: SortByResult(); break;
    case RankingSort::kBestN: SortByBestNOfScheme(recompute); break;
    default: break;
    }
}

void TQOR_Group::Sort(int mode, uint8_t n, uint8_t kind, bool recompute)
{
    // Best-N ranks here by the n and kind passed in, whereas SortPilots would take them from the
    // group's own setting.
    if (mode == RankingSort::kBestN)
        SortByBestNLaps(n, kind, recompute);
    else
        SortPilots(mode, recompute);
}

void TQOR_Group::SortByConfiguredRanking()
{
    switch (RaceServices().GetRankingMode()) {
    case 0: SortByResult(); break;
    case 1:
        if (RaceServices().IsBestLapsRating())
            SortByForecast();
        else
            SortByResult();
        break;
    default: break;
    }
}

void TQOR_Group::SortByStartPosition()
{
    // Passing false keeps excluded drivers at their grid place. Equal grid numbers are not
    // swapped.
    SortRanking(false, [this](const TQOR_UserAdds &earlier, const TQOR_UserAdds &later) {
        return GetGridNumber(later) < GetGridNumber(earlier);
    });
}

void TQOR_Group::SortByResult()
{
    SortRanking(true, [](const TQOR_UserAdds &earlier, const TQOR_UserAdds &later) {
        return LaterResultFirst(CurrentResult(&earlier), CurrentResult(&later),
                                [](const TQOR_Result &a, const TQOR_Result &b) {
                                    // More laps go first, then the smaller end time. With 12 laps
                                    // each, 301000 stands ahead of 305000. End times are not
                                    // compared at zero laps, where the punishment decides instead.
                                    if (a.GetLaps() != b.GetLaps())
                                        return b.GetLaps() > a.GetLaps();
                                    if (a.GetLaps() != 0)
                                        return b.EndTime().GetMilliseconds() < a.EndTime().GetMilliseconds();
                                    return PunishedWithoutLapsBehind(a, b);
                                });
    });
}

void TQOR_Group::SortByForecast()
{
    SortRanking(true, [](const TQOR_UserAdds &earlier, const TQOR_UserAdds &later) {
        return LaterResultFirst(CurrentResult(&earlier), CurrentResult(&later),
                                [](const TQOR_LiveResult &a, const TQOR_LiveResult &b) {
                                    if (a.GetForecast() != b.GetForecast())
                                        return b.GetForecast() > a.GetForecast();
                                    if (a.GetForecast() == 0)
                                        return PunishedWithoutLapsBehind(a, b);
                                    const uint32_t timeA = a.PredictedTime().GetMilliseconds();
                                    const uint32_t timeB = b.PredictedTime().GetMilliseconds();
                                    // With equal forecasts, a predicted time of zero counts as no
                                    // prediction. Without this test it would be the smallest time
                                    // and put its driver first.
                                    if ((timeA == 0) != (timeB == 0))
                                        return timeA == 0;
                                    return timeB < timeA;
                                });
    });
}

void TQOR_Group::SortByBestNLaps(uint8_t n, uint8_t kind, bool recompute)
{
    // Results without valid laps keep the best-N time they already hold; they still take part in
    // the sort below.
    if (recompute) {
        const uint8_t startMode = GetStartMode();
        for (int i = 0; i < m_participants.Count(); ++i) {
            TQOR_LiveResult *result = CurrentResult(m_participants.Item(i));
            if (result && result->CountValidLaps() > 0)
                result->BestNTime().SetMilliseconds(
                    RaceServices().ComputeBestLapsTime(*result, m_track, m_raceType, startMode, n, kind));
        }
    }
    SortByBestNThreshold(n);
}

void TQOR_Group::SortByBestNThreshold(uint32_t threshold)
{
    SortRanking(true, [threshold](const TQOR_UserAdds &earlier, const TQOR_UserAdds &later) {
        return LaterResultFirst(CurrentResult(&earlier), CurrentResult(&later),
                                [threshold](const TQOR_Result &a, const TQOR_Result &b) {
                                    return BestNLaterGoesFirst(a, b, threshold);
                                });
    });
}

void TQOR_Group::UpdateBestNResults(const TBestNSetting &setting, bool recompute)
{
    // The figures come from each driver's result in the current heat, so without one there is
    // nothing to update.
    if (!m_currentHeat)
        return;
    const uint8_t startMode = GetStartMode();
    auto compute = [&](TQOR_LiveResult &result) {
        return RaceServices().ComputeBestLapsTime(result, m_track, m_raceType, startMode, setting.n, setting.kind);
    };
    for (int i = 0; i < m_participants.Count(); ++i) {
        TQOR_Heat *heat = FindDriverHeat(*m_participants.Item(i), *m_currentHeat);
        TQOR_LiveResult *result = heat ? heat->GetLiveResult() : nullptr;
        if (!result)
            continue;
        // With recompute the laps in memory are used, and the time is written just when it differs
        // from the held one.
        if (recompute) {
            if (result->CountValidLaps() > 0) {
                const uint32_t time = compute(*result);
                if (time != result->BestNTime().GetMilliseconds())
                    result->BestNTime().SetMilliseconds(time);
            }
        } else if (result->GetLapList().IsEmpty() && result->BestLapsOutdated(setting.n, setting.kind)) {
            // The laps are not in memory and the stored figure does not fit this n and kind. They
            // are loaded for one calculation, and the time is stored along with the n and kind it
            // was made for.
            result->LoadLaps(true);
            if (result->CountValidLaps() > 0) {
                result->BestNTime().SetMilliseconds(compute(*result));
                result->SetBestNNumber(setting.n);
                result->SetBestNMode(setting.kind);
                result->Update();
            }
            // The list was empty on entry and is emptied again, also when no valid lap was found.
            result->ClearLaps();
        }
        // The average is renewed on either path, even when the best-N time was left unchanged,
        // because it also depends on the lap count and the skip setting.
        result->BestNAverage().SetMilliseconds(
            BestNAverageTime(result->BestNTime().GetMilliseconds(), result->GetLaps(), setting.n, setting.skip));
    }
}

void TQOR_Group::SortByBestNOfScheme(bool recompute)
{
    const TBestNSetting setting = GetBestNSetting();
    // The figures must be brought up to date before the sort reads them. The skipped laps raise
    // the threshold: n 10 with skip 2 sorts with 12.
    UpdateBestNResults(setting, recompute);
    SortByBestNThreshold(uint32_t(setting.n) + setting.skip);
}

void TQOR_Group::ReverseRanking()
{
    std::reverse(m_ranking.begin(), m_ranking.end());
}

void TQOR_Group::CalculateGaps()
{
    QList<TQOR_LiveResult *> ranked;
    ranked.reserve(m_ranking.size());
    // Drivers without a result stay in the list as null, so each index still matches the place in
    // the ranking.
    for (const TQOR_UserAdds *driver : m_ranking)
        ranked.append(CurrentResult(driver));
    CalculateGaps(ranked);
}

void TQOR_Group::CalculateGaps(const QList<TQOR_LiveResult *> &ranked)
{
    if (ranked.isEmpty())
        return;
    TQOR_LiveResult *leader = ranked.first();
    // A first driver without a result leaves no leader to measure against; the gaps to the driver
    // ahead are still worked out below.
    if (leader) {
        leader->GapToLeader().Clear();
        leader->GapToPrevious().Clear();
        leader->SetLapsToLeader(0);
        leader->SetLapsToPrevious(0);
    }
    for (int i = 1; i < ranked.size(); ++i) {
        TQOR_LiveResult *result = ranked.at(i);
        if (!result)
            continue;
        int16_t laps = 0;
        if (leader) {
            Gap(*result, *leader, laps, result->GapToLeader());
            result->SetLapsToLeader(laps);
        }
        // The neighbour is the driver directly ahead in the ranking. If that one has no result,
        // this gap and its laps are left as they were; no driver further ahead is tried.
        if (const TQOR_LiveResult *previous = ranked.at(i - 1)) {
            Gap(*result, *previous, laps, result->GapToPrevious());
            result->SetLapsToPrevious(laps);
        }
    }
}

void TQOR_Group::MarkFocusPilot(const TQOR_UserAdds *registration)
{
    // Every mark is cleared before the new one is set, so a change of focus leaves no old mark in
    // the group. A null registration just clears them.
    for (int i = 0; i < m_participants.Count(); ++i) {
        if (TQOR_LiveResult *result = CurrentResult(m_participants.Item(i)))
            result->SetFocusMark(0);
    }
    if (TQOR_LiveResult *result = CurrentResult(registration))
        result->SetFocusMark(1);
}
