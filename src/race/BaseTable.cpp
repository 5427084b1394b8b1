#include "race/BaseTable.h"

#include "common/NeighbourSort.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "race/RaceConfig.h"

namespace {

bool IsCounted(const TQOR_Heat &heat)
{
    return TRace_BaseTable::IsCountedHeat(&heat);
}

// The answer when one of the two entries at a position is missing: the one
// that has an entry goes ahead, whichever of the two it is, so that the same
// pair compares the same way round in either order (a comparison that let
// only B win by an extra heat would swap two such drivers for ever). With
// neither entry the answer so far stands.
int MissingEntry(const TQOR_Heat *a, const TQOR_Heat *b, int otherwise)
{
    if (!a && b)
        return 1;
    if (a && !b)
        return -1;
    return otherwise;
}

// Walks the positions [from, to) of both heat orders in the mode and hands
// every pair in which both have an entry to decide(a, b), which answers 1
// or -1 to end the walk, or 0 to go on. A missing entry ends the walk with
// missing(a, b). Gives `otherwise` when the walk ends without a decision.
template <class Decide, class Missing>
int WalkPairs(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int from, int to, int mode, int &otherwise,
              Decide decide, Missing missing)
{
    for (int position = from; position < to; ++position) {
        const TQOR_Heat *entryA = TRace_BaseTable::GetEntry(a, position, mode);
        const TQOR_Heat *entryB = TRace_BaseTable::GetEntry(b, position, mode);
        if (!entryA || !entryB)
            return missing(entryA, entryB);
        if (const int decision = decide(*entryA, *entryB))
            return decision;
    }
    return otherwise;
}

// Heat by heat by laps; equal laps make the answer 0 and go on.
int LapsByHeat(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int from, int to, int mode)
{
    int answer = -1;
    return WalkPairs(
        a, b, from, to, mode, answer,
        [&answer](const TQOR_Heat &heatA, const TQOR_Heat &heatB) {
            if (!IsCounted(heatA) || !IsCounted(heatB))
                return 0;
            const uint32_t lapsA = TRace_BaseTable::HeatLaps(heatA);
            const uint32_t lapsB = TRace_BaseTable::HeatLaps(heatB);
            if (lapsB > lapsA)
                return 1;
            if (lapsA > lapsB)
                return -1;
            answer = 0;
            return 0;
        },
        [&answer](const TQOR_Heat *heatA, const TQOR_Heat *heatB) { return MissingEntry(heatA, heatB, answer); });
}

// The first pair of counted heats decides by laps, then end time.
int BestHeat(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int from, int to, int mode)
{
    int answer = -1;
    return WalkPairs(
        a, b, from, to, mode, answer,
        [](const TQOR_Heat &heatA, const TQOR_Heat &heatB) {
            if (!IsCounted(heatA) || !IsCounted(heatB))
                return 0;
            const uint32_t lapsA = TRace_BaseTable::HeatLaps(heatA);
            const uint32_t lapsB = TRace_BaseTable::HeatLaps(heatB);
            if (lapsA == lapsB)
                return TRace_BaseTable::HeatEndTime(heatA) > TRace_BaseTable::HeatEndTime(heatB) ? 1 : -1;
            return lapsB > lapsA ? 1 : -1;
        },
        [](const TQOR_Heat *heatA, const TQOR_Heat *heatB) { return MissingEntry(heatA, heatB, -1); });
}

// Heat by heat by points in the order; whatever decides clears undecided.
int PointsByHeat(bool &undecided, const TRace_HeatEntries &a, const TRace_HeatEntries &b, int from, int to, int mode,
                 int order)
{
    int answer = -1;
    return WalkPairs(
        a, b, from, to, mode, answer,
        [&undecided, order](const TQOR_Heat &heatA, const TQOR_Heat &heatB) {
            const uint16_t pointsA = heatA.GetPoints();
            const uint16_t pointsB = heatB.GetPoints();
            if (pointsA == pointsB)
                return 0;
            undecided = false;
            if (order == 0)
                return pointsB > pointsA ? 1 : -1;
            if (order == 1)
                return pointsB < pointsA ? 1 : -1;
            return -1;
        },
        [&undecided](const TQOR_Heat *heatA, const TQOR_Heat *heatB) {
            undecided = false;
            return MissingEntry(heatA, heatB, -1);
        });
}

// Whether the later of two marked entries must stand before the earlier:
// as two heats rank, except that two struck heats keep their order.
bool LaterEntryFirst(const TQOR_Heat &earlier, const TQOR_Heat &later)
{
    if (earlier.GetStruck() && later.GetStruck() && IsCounted(earlier) && IsCounted(later))
        return false;
    return TRace_BaseTable::HeatGoesAhead(&earlier, &later);
}

} // namespace

TRace_BaseTable::TRace_BaseTable(TQOR_Section *section, const TCore_RaceConfig &config)
    : m_section(section), m_config(config)
{
}

TRace_BaseTable::~TRace_BaseTable() = default;

int TRace_BaseTable::GetEntryIndex(const TRace_HeatEntries &entries, int n, int mode)
{
    if (n < 0)
        return -1;
    int position = 0;
    for (int index = 0; index < entries.size(); ++index) {
        const TQOR_Heat *heat = entries.at(index);
        if (!heat)
            continue;
        if (mode == kCountedEntries) {
            if (!heat->GetRanked())
                continue;
        } else if (mode == kRestEntries) {
            if (heat->GetStruck())
                continue;
            if (position == n)
                return heat->GetRanked() ? -1 : index;
        } else {
            return -1;
        }
        if (position == n)
            return index;
        ++position;
    }
    return -1;
}

TQOR_Heat *TRace_BaseTable::GetEntry(const TRace_HeatEntries &entries, int n, int mode)
{
    const int index = GetEntryIndex(entries, n, mode);
    return index < 0 ? nullptr : entries.at(index);
}

bool TRace_BaseTable::SortCountedEntries(TRace_HeatEntries &entries, int count)
{
    // Passes of neighbour swaps over the marked entries; the unmarked ones
    // between them keep their places, as each swap exchanges the two list
    // positions.
    for (int pass = 0; pass < kNeighbourSortPassCap; ++pass) {
        bool swapped = false;
        for (int i = 0; i < count; ++i) {
            const int earlier = GetEntryIndex(entries, i, kCountedEntries);
            const int later = GetEntryIndex(entries, i + 1, kCountedEntries);
            if (earlier < 0 || later < 0)
                continue;
            if (LaterEntryFirst(*entries.at(earlier), *entries.at(later))) {
                entries.swapItemsAt(earlier, later);
                swapped = true;
            }
        }
        if (!swapped)
            return true;
    }
    return false;
}

int TRace_BaseTable::CompareCountedLaps(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int count)
{
    return LapsByHeat(a, b, 0, count, kCountedEntries);
}

int TRace_BaseTable::CompareRestLaps(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int first)
{
    if (a.size() <= first)
        return -1;
    return LapsByHeat(a, b, first, static_cast<int>(a.size()), kRestEntries);
}

int TRace_BaseTable::CompareBestCountedHeat(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int count) const
{
    if (m_config.CompareByPointsMode != 0)
        return BestHeat(a, b, 0, count, kCountedEntries);
    TRace_HeatEntries copyA = CopyEntryList(a);
    TRace_HeatEntries copyB = CopyEntryList(b);
    SortCountedEntries(copyA, count);
    SortCountedEntries(copyB, count);
    return BestHeat(copyA, copyB, 0, count, kCountedEntries);
}

int TRace_BaseTable::CompareBestRestHeat(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int first)
{
    if (a.size() <= first)
        return -1;
    return BestHeat(a, b, first, static_cast<int>(a.size()), kRestEntries);
}

int TRace_BaseTable::CompareCountedPoints(bool &undecided, const TRace_HeatEntries &a, const TRace_HeatEntries &b,
                                          int count, int order)
{
    return PointsByHeat(undecided, a, b, 0, count, kCountedEntries, order);
}

int TRace_BaseTable::CompareCountedPoints(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int count, int order)
{
    bool undecided = true;
    return CompareCountedPoints(undecided, a, b, count, order);
}

int TRace_BaseTable::CompareRestPoints(bool &undecided, const TRace_HeatEntries &a, const TRace_HeatEntries &b,
                                       int first, int order)
{
    if (first >= a.size())
        return -1;
    return PointsByHeat(undecided, a, b, first, static_cast<int>(a.size()), kRestEntries, order);
}

int TRace_BaseTable::CompareRestPoints(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int first, int order)
{
    bool undecided = true;
    return CompareRestPoints(undecided, a, b, first, order);
}

uint32_t TRace_BaseTable::HeatLaps(const TQOR_Heat &heat)
{
    const TQOR_LiveResult *result = heat.GetLiveResult();
    return result ? result->GetLaps() : 0;
}

uint32_t TRace_BaseTable::HeatEndTime(const TQOR_Heat &heat)
{
    const TQOR_LiveResult *result = heat.GetLiveResult();
    return result ? result->EndTime().GetMilliseconds() : 0;
}

uint32_t TRace_BaseTable::HeatBestNTime(const TQOR_Heat *heat)
{
    const TQOR_LiveResult *result = heat ? heat->GetLiveResult() : nullptr;
    return result ? result->BestNTime().GetMilliseconds() : 0;
}

bool TRace_BaseTable::IsCountedHeat(const TQOR_Heat *heat)
{
    return heat && heat->GetCounted() != 0;
}

bool TRace_BaseTable::IsStruckHeat(const TQOR_Heat *heat)
{
    return heat && heat->GetStruck() != 0;
}

bool TRace_BaseTable::HeatGoesAhead(const TQOR_Heat *earlier, const TQOR_Heat *later)
{
    if (!IsCountedHeat(earlier) || !IsCountedHeat(later))
        return !IsCountedHeat(earlier) && IsCountedHeat(later);
    if (IsStruckHeat(earlier) != IsStruckHeat(later))
        return IsStruckHeat(earlier);
    if (HeatLaps(earlier) != HeatLaps(later))
        return HeatLaps(later) > HeatLaps(earlier);
    return HeatEndTime(later) < HeatEndTime(earlier);
}

bool TRace_BaseTable::HeatGoesAheadByBestLaps(const TQOR_Heat *earlier, const TQOR_Heat *later, uint32_t required)
{
    if (!IsCountedHeat(earlier) || !IsCountedHeat(later))
        return !IsCountedHeat(earlier) && IsCountedHeat(later);
    if (IsStruckHeat(earlier) != IsStruckHeat(later))
        return IsStruckHeat(earlier);
    const uint32_t lapsEarlier = HeatLaps(earlier);
    const uint32_t lapsLater = HeatLaps(later);
    const bool reachedEarlier = lapsEarlier >= required;
    const bool reachedLater = lapsLater >= required;
    if (reachedEarlier != reachedLater)
        return reachedLater;
    if (reachedEarlier)
        return HeatBestNTime(later) < HeatBestNTime(earlier);
    if (lapsEarlier == 0 || lapsLater == 0)
        return lapsEarlier == 0 && lapsLater > 0;
    if (lapsEarlier != lapsLater)
        return lapsLater > lapsEarlier;
    return HeatBestNTime(later) < HeatBestNTime(earlier);
}
