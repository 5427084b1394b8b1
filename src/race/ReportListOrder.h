#pragma once
// The order of a heat page written from stored results: the group's report
// list (TQOR_Group::ReportList) filled with the heat's drivers and ordered
// by their results of that heat, as the rebuild of the reports writes every
// started heat again.
//
// Each driver's result of the heat is the live result of the driver's own
// heat that matches the group's heat (TQOR_Group::FindDriverHeat): of a
// practice, training or qualifying group by the heat's number, of a final
// by group, number and race or warm-up kind. A pair of neighbours where
// either result is missing is left as it stands.
//
// Both orders are passes of neighbour swaps: the comparisons are no strict
// weak order (a pair without result is never swapped, whatever its
// neighbours), so a stable sort would not reach the same order. The passes
// are bounded by the length of the list.
//
// Main thread only.

#include <cstdint>

class TQOR_Group;
class TQOR_Heat;
class TQOR_LiveResult;
class TQOR_UserAdds;

namespace ReportListOrder {

// The punishment of the event that puts a driver behind every other.
constexpr uint8_t kExcludedPunishment = 6;
// The punishment of a result that puts a driver without laps behind one
// without it.
constexpr int kNoLapsPunishment = 5;

// The driver's result of the group's heat; none when the driver has no such
// heat or the heat no result.
TQOR_LiveResult *HeatResultOf(const TQOR_Group &group, const TQOR_Heat &heat, const TQOR_UserAdds &registration);

// The report list := the first n drivers of the group in start order, n the
// number the group lists for the heat (TQOR_Group::GetListedCount: every
// driver for a race heat, only the direct qualifiers in the warm-up of a
// main final under final mode 0). Gives n.
int FillReportList(TQOR_Group &group, const TQOR_Heat &heat);

// Orders the report list by laps and time:
//   1. a driver carrying the event's punishment 6 after one who does not;
//   2. more laps first;
//   3. equal laps above zero: the smaller end time first;
//   4. both without laps: a result punished with kind 5 after one that is
//      not.
// Ties keep their order. False when the pass bound ended the order.
bool OrderByLapsAndTime(TQOR_Group &group, const TQOR_Heat &heat);

// What OrderByBestLaps did beyond ordering.
struct TBestLapsUpdate {
    // Results whose laps were read because their stored best-N time was
    // out of date for N and the mode.
    int lapsLoaded = 0;
    // Of those, the results whose best-N figures changed and were stored.
    int stored = 0;
    // The pass bound ended the order.
    bool unsettled = false;
};

// Orders the report list by the best n laps (consecutive: the fastest n in
// a row), the group's phase scheme deciding n and the mode:
//
// First every result of the list gets its best-N average (in memory): with
// valid laps in memory from its best-N time as it stands; otherwise, when
// its stored best-N time is out of date (TQOR_LiveResult::BestLapsOutdated),
// its laps are read, the time is computed again (ComputeBestLapsTime over
// the race services) and the laps released again. Every result whose
// best-N time, n or mode changed is stored, all in one transaction: a
// database error rolls it back and reaches the caller (the figures in
// memory are then the new ones; nothing stored is lost), and the list is
// left unordered. A second order of the same heat reads no laps.
//
// Then neighbours A (first) and B are swapped when
//   - B does not carry the event's punishment 6 and A does;
//   - otherwise A has fewer than n laps and B at least n;
//   - both have at least n laps and B the smaller best-N time;
//   - both fewer than n: A has no laps and B has; with equal laps B has the
//     smaller best-N time; else B has more laps.
// n here counts the laps the result needs to hold n counted laps: one more
// where the first lap is left out (the live ranking of the heat counts so).
TBestLapsUpdate OrderByBestLaps(TQOR_Group &group, const TQOR_Heat &heat);

// The gaps of the report list's results, to the leader and to the driver
// listed just before, in the list's order: as the live ranking computes
// them on its view (TQOR_Group::CalculateGaps). Gaps are not stored, so a
// page written from stored results needs them computed again once the list
// is ordered.
void CalculateGaps(const TQOR_Group &group, const TQOR_Heat &heat);

} // namespace ReportListOrder
