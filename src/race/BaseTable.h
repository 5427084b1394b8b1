#pragma once
// What every classification table shares: the section it ranks, the race
// configuration it reads, and the comparisons of two drivers' heat orders
// that break ties between drivers with equal figures.
//
// A heat order is a plain list of a driver's heats of one phase (not owned),
// which the tables reorder best first. Two marks of each heat steer the
// comparisons: the in-table mark (the heat is one of the heats counted in
// the current build) and the struck mark (a best-heat punishment took the
// heat away). Entries are looked up in one of two ways:
//   - counted (kCountedEntries): the n-th heat whose in-table mark is set;
//   - rest (kRestEntries): the heat at position n among the heats that are
//     not struck, but only when its in-table mark is clear. With the heat
//     order sorted best first and the first heats marked, positions from the
//     number of counted heats onwards are the heats that did not count.
//
// Every comparison answers for two neighbouring drivers A (ranked ahead so
// far) and B: 1 puts B ahead of A, -1 keeps A ahead (or decides nothing),
// 0 (where it occurs) means equal so far.
//
// A table lives for one build; main thread only.

#include <QList>

#include <cstdint>

class TCore_RaceConfig;
class TQOR_Heat;
class TQOR_Section;

using TRace_HeatEntries = QList<TQOR_Heat *>;

// The punishment kinds the classification tables apply: time added to and
// laps taken from the best heat, best heats struck, a heat without laps
// ranked behind (finals), and the event-wide exclusion.
namespace PunishmentKind {
constexpr uint8_t kTimeOnBestHeat = 2;
constexpr uint8_t kLapsOnBestHeat = 3;
constexpr uint8_t kBestHeatStruck = 4;
constexpr uint8_t kNoLapsBehind = 5;
constexpr uint8_t kExcluded = 6;
} // namespace PunishmentKind

class TRace_BaseTable {
public:
    // How GetEntry counts.
    static constexpr int kCountedEntries = 0;
    static constexpr int kRestEntries = 1;

    // Neither is owned; both outlive the table. The section may be none.
    TRace_BaseTable(TQOR_Section *section, const TCore_RaceConfig &config);
    virtual ~TRace_BaseTable();
    TRace_BaseTable(const TRace_BaseTable &) = delete;
    TRace_BaseTable &operator=(const TRace_BaseTable &) = delete;

    TQOR_Section *GetSection() const { return m_section; }
    const TCore_RaceConfig &GetConfig() const { return m_config; }

    // The n-th entry (from 0) as the mode counts (see above); none when
    // there is no such entry.
    static TQOR_Heat *GetEntry(const TRace_HeatEntries &entries, int n, int mode);
    // The list index of that entry; -1 when there is none.
    static int GetEntryIndex(const TRace_HeatEntries &entries, int n, int mode);
    // A new plain list of the same heats.
    static TRace_HeatEntries CopyEntryList(const TRace_HeatEntries &entries) { return entries; }

    // Orders the first count + 1 marked entries among themselves, best
    // first: a counted heat ahead of a heat that does not count, a heat not
    // struck ahead of a struck one, then more laps, then the lower end time.
    // Entries that are not marked keep their places. False when the pass cap
    // ended the sort.
    static bool SortCountedEntries(TRace_HeatEntries &entries, int count);

    // Heat by heat over the first `count` marked entries: more laps of B
    // gives 1, of A -1; equal laps go on (answer 0). Pairs where one heat
    // does not count are passed over. When an entry is missing: 1 when only
    // B has one, else the answer so far (-1 before any equal pair).
    static int CompareCountedLaps(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int count);
    // The same over the rest entries from position `first`; -1 when A has
    // no more than `first` heats.
    static int CompareRestLaps(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int first);

    // The first pair of counted heats among the first `count` marked
    // entries decides: more laps ahead, equal laps by the lower end time
    // (1 only when A's is greater). A missing entry decides at once: 1 when
    // only B has one, else -1. Nothing decided: -1. Unless the race
    // configuration compares by points (CompareByPointsMode not 0), the
    // entries are first put best first on copies of both lists.
    int CompareBestCountedHeat(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int count) const;
    // The same over the rest entries from position `first`, unsorted; -1
    // when A has no more than `first` heats.
    static int CompareBestRestHeat(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int first);

    // Heat by heat over the first `count` marked entries by points: equal
    // points go on; different points decide (order 0: more points ahead,
    // order 1: fewer points ahead, any other order: -1). A missing entry
    // decides: 1 when only B has one, else -1. Whatever decides clears
    // `undecided`; when all pairs are equal the answer is -1 and `undecided`
    // stays as the caller set it.
    static int CompareCountedPoints(bool &undecided, const TRace_HeatEntries &a, const TRace_HeatEntries &b, int count,
                                    int order);
    static int CompareCountedPoints(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int count, int order);
    // The same over the rest entries from position `first`; -1 when `first`
    // is not below A's number of heats.
    static int CompareRestPoints(bool &undecided, const TRace_HeatEntries &a, const TRace_HeatEntries &b, int first,
                                 int order);
    static int CompareRestPoints(const TRace_HeatEntries &a, const TRace_HeatEntries &b, int first, int order);

    // A heat's laps and end time (ms) of its result; 0 for a heat without
    // result.
    static uint32_t HeatLaps(const TQOR_Heat &heat);
    static uint32_t HeatEndTime(const TQOR_Heat &heat);
    // The same for a heat that may be none (0), and its best-N time.
    static uint32_t HeatLaps(const TQOR_Heat *heat) { return heat ? HeatLaps(*heat) : 0; }
    static uint32_t HeatEndTime(const TQOR_Heat *heat) { return heat ? HeatEndTime(*heat) : 0; }
    static uint32_t HeatBestNTime(const TQOR_Heat *heat);
    // Whether the heat counts at all, whether it is struck; false for none.
    static bool IsCountedHeat(const TQOR_Heat *heat);
    static bool IsStruckHeat(const TQOR_Heat *heat);

    // How two heats rank against each other (a driver's heats, or two
    // drivers' heats of one number): true when `later` goes ahead of
    // `earlier`. A counted heat goes ahead of one that does not count (or
    // of none), a heat not struck ahead of a struck one, then more laps,
    // then the lower end time.
    static bool HeatGoesAhead(const TQOR_Heat *earlier, const TQOR_Heat *later);
    // The same by best N laps: among counted heats, not struck ahead of
    // struck, then a heat that reached `required` laps ahead of one that did
    // not; both reached: the lower best-N time; neither: a heat without laps
    // behind one with laps, then more laps, then the lower best-N time.
    static bool HeatGoesAheadByBestLaps(const TQOR_Heat *earlier, const TQOR_Heat *later, uint32_t required);

private:
    TQOR_Section *m_section;
    const TCore_RaceConfig &m_config;
};
