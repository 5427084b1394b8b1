#pragma once
// The championship points of a section for the event: attendance points
// for taking part and rank points from points schemes by the qualifying
// order and by the final order, one entry per driver in the section's
// ranking list (TQOR_RankingList). The final table shows the entries'
// totals as the points of a final classification without final points, the
// ranking report prints the list.
//
// The table reads what the qualifying and final tables left in the
// sections' classification lists and figures: build those first. The
// championship scheme (TQOR_CH_Scheme) of the section's rule says which
// points are given:
//   - qualifying attendance: per qualifying heat with laps (mode 1) or once
//     per listed driver (mode 2), by the points per attendance;
//   - final attendance: per final group whose heats hold results (mode 1)
//     or once per listed driver (mode 2);
//   - rank points, when switched on, from the qualifying points scheme for
//     the qualifying order and from a final points scheme for the final
//     order; with graded final points the scheme depends on the size of the
//     final classification (the third below the third limit, else the
//     second below the second limit, else the first).
//
// Top and Plus sections (virtual sections derived from a parent) take the
// scheme the parent's rule names for their ranking list (the parent's for a
// common list, their own for separate lists) and, for a phase the parent
// runs together, the parent's classification; a Plus section ranks a phase
// it runs on its own from the Top section's driver count + 1 on.
//
// A build ranks every driver of the section, or only the licensed ones, the
// unlicensed ones, or the drivers of one level (filter). Drivers that the
// filter leaves out get no entry at all, neither attendance nor rank points.
//
// Rank points. The qualifying order gives ranks 1, 2, 3 ... to the drivers
// the build ranks, in list order. The final order does the same over the
// drivers with a result. A seat of a final not run yet (a placeholder row)
// scores nothing; when all drivers are ranked it keeps its rank, so that the
// drivers below it are not ranked above the seats still to be raced, and
// drivers whose final positions are equal (finals run in the wet) share the
// rank of the first of them. A points scheme that is missing gives no rank
// points for that phase and an error message (text 21011); a scheme with
// fewer ranks than the phase asks for (the rank offset plus the length of
// the classification) gives none either, and a warning (text 21024). Both
// messages are system messages titled "Report Manager"; the build goes on.
//
// Points are 16-bit: sums that would pass 65535 stay at 65535.
//
// Main thread only. The single steps let exceptions reach the caller; Build
// answers false on one and keeps what it added until then.

#include <cstdint>
#include <unordered_set>
#include <vector>

class TQOR_CH_Scheme;
class TQOR_P_Scheme;
class TQOR_P_SchemeList;
class TQOR_Points;
class TQOR_Ranking;
class TQOR_RankingList;
class TQOR_Section;
class TQOR_UserAdds;
class TQOR_UserAddsList;

// Which drivers a championship ranking ranks.
namespace RankingFilter {
constexpr uint8_t kAll = 0;
constexpr uint8_t kLicensed = 1;
constexpr uint8_t kUnlicensed = 2;
// Only the drivers of the level asked (any level for 0 or less).
constexpr uint8_t kLevel = 3;
} // namespace RankingFilter

class TRace_RankingTable {
public:
    // The points schemes (the master data's) the championship schemes name.
    explicit TRace_RankingTable(const TQOR_P_SchemeList &pointSchemes);
    TRace_RankingTable(const TRace_RankingTable &) = delete;
    TRace_RankingTable &operator=(const TRace_RankingTable &) = delete;

    // The whole ranking of the section: its ranking list emptied, then the
    // qualifying and the final points added and the list sorted. False when
    // a step failed; the list keeps what was added until then.
    bool Build(TQOR_Section &section, uint8_t filter, int32_t level);
    // Takes the section for the following steps, ranks every driver and
    // empties the section's ranking list.
    void Reset(TQOR_Section &section);

    // The qualifying attendance and rank points of the section's drivers
    // that the section's championship scheme gives, taken from the
    // qualifying classification of the source (the section itself for
    // none), ranks counted from rankOffset + 1. They go into the ranking
    // list of the section taken by Reset or Build (the section's own before
    // either).
    void AddQualyPoints(const TQOR_Section *source, const TQOR_Section &section, int rankOffset);
    void AddQualyPointsOf(const TQOR_Section &section, int rankOffset) { AddQualyPoints(nullptr, section, rankOffset); }
    // The same for the final classification.
    void AddFinalPoints(const TQOR_Section *source, const TQOR_Section &section, int rankOffset);
    void AddFinalPointsOf(const TQOR_Section &section, int rankOffset) { AddFinalPoints(nullptr, section, rankOffset); }

    // Orders the ranking list of the section taken (nothing without one),
    // or of the given section: more total points first (TQOR_RankingList).
    void Sort();
    static void SortSection(TQOR_Section &section);

    // The drivers of the section that may score: a Top or Plus section
    // whose parent runs qualifying and finals together takes its share of
    // the parent's final classification (Top the first `top count` entries,
    // Plus the rest); another derived section the members of its qualifying
    // groups, or without any those of its final groups; any other section
    // its participants.
    void CollectEligible(const TQOR_Section &section);
    const std::vector<TQOR_UserAdds *> &GetEligible() const { return m_eligible; }

    // The registration's entry in the ranking list the points go to, added
    // when it has none.
    TQOR_Ranking &GetRanking(TQOR_UserAdds &registration);

    // Whether the registration drove at all: a final race heat, or a
    // qualifying or training heat with laps.
    static bool HasAnyResult(const TQOR_UserAdds &registration);

private:
    // Attendance when the scheme's attendance mode is set, rank points when
    // they are switched on.
    void AddQualyPart(const TQOR_CH_Scheme &scheme, const TQOR_Section &source, int rankOffset);
    void AddFinalPart(const TQOR_CH_Scheme &scheme, const TQOR_Section &source, int rankOffset);
    // The part under the section's own scheme, for the section's eligible
    // drivers, from the source's classification.
    using TPart = void (TRace_RankingTable::*)(const TQOR_CH_Scheme &, const TQOR_Section &, int);
    void AddPartOf(TPart part, const TQOR_Section *source, const TQOR_Section &section, int rankOffset);
    void AwardQualyAttendance(const TQOR_CH_Scheme &scheme, const TQOR_Section &source);
    void AwardFinalAttendance(const TQOR_CH_Scheme &scheme, const TQOR_Section &source);
    // The points to every ranked real driver of the list: per run that
    // countRuns finds (mode 1) or once (mode 2), into the record of the
    // phase.
    using TRecordOf = TQOR_Points &(TQOR_Ranking::*)();
    void AwardAttendance(const TQOR_UserAddsList &list, uint8_t mode, uint32_t points,
                         int (*countRuns)(const TQOR_UserAdds &), TRecordOf record);
    void AwardQualyRankPoints(const TQOR_CH_Scheme &scheme, const TQOR_Section &source, int rankOffset);
    void AwardFinalRankPoints(const TQOR_CH_Scheme &scheme, const TQOR_Section &source, int rankOffset);
    // The points scheme of the key when it reaches rank `ranksNeeded`;
    // none, with its message posted, when it is missing or too short.
    const TQOR_P_Scheme *UsableScheme(uint32_t key, bool known, int ranksNeeded) const;

    // Eligible and passing the filter.
    bool Ranks(const TQOR_UserAdds *registration) const;
    bool PassesFilter(const TQOR_UserAdds &registration) const;
    // The championship scheme of the section's rule; none without.
    static const TQOR_CH_Scheme *OwnScheme(const TQOR_Section &section);
    // Attendance points added, or rank points set, so that the entry's
    // total stays within 16 bits.
    static void AddAttendance(TQOR_Ranking &entry, TQOR_Points &record, uint64_t points);
    static void SetRankPoints(TQOR_Ranking &entry, TQOR_Points &record, uint32_t points, int rank);

    const TQOR_P_SchemeList &m_pointSchemes;
    // The level filter kLevel asks for; 0 or less for any.
    int32_t m_level = 0;
    std::vector<TQOR_UserAdds *> m_eligible;
    std::unordered_set<const TQOR_UserAdds *> m_eligibleSet;
    // The section the eligible drivers were collected for.
    const TQOR_Section *m_eligibleOf = nullptr;
    // The ranking list the points go to: the section's of Reset or Build;
    // none before.
    TQOR_RankingList *m_rankings = nullptr;
    uint8_t m_filter = RankingFilter::kAll;
};
