/*
 * Computes a result's best-N lap time, turns such a time into an average per lap, and decides
 * which of two results ranks first by it. The time is found by sorting the result's lap view and
 * letting FindBestNLaps search it. Zero stands for "no time" throughout, so the averaging passes
 * it on unchanged.
 */
#include "model/BestLapsTime.h"

#include "common/TextSource.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/RaceServices.h"
#include "platform/SystemMessages.h"

#include <algorithm>
#include <limits>

uint32_t ComputeBestLapsTime(TQOR_LiveResult &result, const TQOR_Track *track, TGroupType raceType,
                             uint8_t startMode, uint8_t n, uint8_t mode)
{
    if (mode != BestNKind::kAny && mode != BestNKind::kConsecutive)
        return 0;
    try {
        // This is a reference, so the sort below reorders the result's own lap view, and that
        // order remains after the return.
        QList<TQOR_Lap *> &view = result.GetLapView();
        const auto valid = static_cast<int>(
            std::count_if(view.cbegin(), view.cend(), [](const TQOR_Lap *lap) { return lap->IsValid(); }));
        if (valid == 0)
            return 0;
        if (mode == BestNKind::kConsecutive && result.GetLaps() == 0) {
            if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
                messages->PostTextId(smError, QStringLiteral("Race Manager"), TextId(11038));
            return 0;
        }
        if (n == 0)
            return 0;
        // The orders are strict weak orders over laps in order of arrival,
        // so the stable sort reaches the very order that passes of neighbour
        // swaps reach. Sorting by arrival as well puts a lap that became
        // valid after an earlier evaluation back in its place among the
        // valid laps.
        const bool byLapTime = mode == BestNKind::kAny;
        std::stable_sort(view.begin(), view.end(), [byLapTime](const TQOR_Lap *later, const TQOR_Lap *earlier) {
            return LapPrecedesForBestN(*later, *earlier, byLapTime);
        });
        // The result's lap count can differ from the number of valid laps; the smaller one is
        // used.
        const int counted = static_cast<int>(std::min<uint32_t>(result.GetLaps(), static_cast<uint32_t>(valid)));
        const TBestNLaps best = FindBestNLaps([&view](int position) { return view.at(position)->GetLapTime(); },
                                              valid, counted, n, FirstLapSkipCount(track, raceType, startMode),
                                              mode);
        // A sum beyond 32 bits is capped at the maximum instead of wrapping round to a small,
        // fast-looking time.
        return static_cast<uint32_t>(std::min<uint64_t>(best.sum, std::numeric_limits<uint32_t>::max()));
    } catch (...) {
        return 0;
    }
}

uint32_t BestNAverageTime(uint32_t time, uint32_t laps, uint32_t n, int skip)
{
    if (time == 0)
        return 0;
    uint32_t divisor = 0;
    // With the first lap skipped, 5 laps and n = 5 leave 4 to divide by, while n = 3 still divides
    // by 3.
    if (skip == 1)
        divisor = n < laps ? n : (laps > 0 ? laps - 1 : 0);
    else
        divisor = laps < n ? laps : n;
    return divisor == 0 ? 0 : time / divisor;
}

bool BestNLaterGoesFirst(const TQOR_Result &a, const TQOR_Result &b, uint32_t threshold)
{
    const uint32_t lapsA = a.GetLaps();
    const uint32_t lapsB = b.GetLaps();
    const bool fullA = lapsA >= threshold;
    const bool fullB = lapsB >= threshold;
    // Only one has reached the threshold, and it leads whatever its time.
    if (fullA != fullB)
        return fullB;
    const bool fasterB = b.BestNTime().GetMilliseconds() < a.BestNTime().GetMilliseconds();
    if (fullA)
        return fasterB;
    if ((lapsA == 0) != (lapsB == 0))
        return lapsA == 0;
    // Below the threshold time decides only between equal lap counts; otherwise more laps lead, so
    // 4 slow laps beat 3 fast ones.
    if (lapsA == lapsB)
        return fasterB;
    return lapsB > lapsA;
}
