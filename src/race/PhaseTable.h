#pragma once
// The classification of practice, training and qualifying: one table class
// over a small traits table that says which phase it ranks (race type,
// scheme, heat lists, classification list and figures, punishments, the
// "include all pilots" switch and what the wet rating announces).
//
// A table lives for one build: the table manager creates it for a section,
// runs one build method chosen from the phase's scheme and frees it. What
// survives a build lives in the section and its registrations: the
// classification list, the figures (TQOR_ReportData) of the phase, each
// driver's heat order (best first), the heat marks (ranked, struck), the
// punishment amounts applied to a heat's result, the stored best-N times
// and, with the wet rating, the stored heat data.
//
// Builds without points: by counted heats (laps, then total time), by laps
// (heat by heat tie-breaks, total time plays no part) and by the best N laps.
// The points build (PhaseTablePoints.cpp) uses the same steps.
//
// Scope of a build: 0 all heats of the phase, 1 heat `heat` alone, 2 heats 1
// to `heat`. For scopes 1 and 2 every driver's heat order is first put back
// into heat-number order.
//
// A build answers false when one of its steps failed (a database error, a
// sort that did not settle): the classification list then holds what it held
// at that moment and must not be reported from; the failure is posted as a
// system message from "Report Manager".
//
// Best-heat punishments are given back by the amounts the last build applied
// (TQOR_Heat::GetLapsDeducted, GetTimeAdded), whatever the participation
// record says now, so lifting or changing a punishment between two builds
// leaves nothing behind.
//
// Headless: no widgets, no race manager. Main thread only.

#include "model/CommonTypes.h"
#include "model/Heat.h"
#include "race/BaseTable.h"

#include <cstdint>
#include <functional>

class TCore_RaceConfig;
class TQOR_Group;
class TQOR_HeatList;
class TQOR_P_Scheme;
class TQOR_P_SchemeList;
class TQOR_PhaseScheme;
class TQOR_ReportData;
class TQOR_Rule;
class TQOR_Section;
class TQOR_UserAdds;
class TQOR_UserAddsList;
class TRace_GroupManager;

// Build scopes.
namespace TableScope {
constexpr uint8_t kAllHeats = 0;
constexpr uint8_t kSingleHeat = 1;
constexpr uint8_t kHeatsUpTo = 2;
} // namespace TableScope

// What differs between the practice, training and qualifying tables.
struct TRace_PhaseTraits {
    // The race type of the phase (punishments, group positions, heat lists,
    // classification list, figures index raceType - 1).
    TGroupType raceType;
    // The phase's scheme of the rule; none when the rule has none.
    const TQOR_PhaseScheme *(*scheme)(const TQOR_Rule &rule);
    // The phase's "include all pilots" switch of the race configuration.
    bool TCore_RaceConfig::*includeAllPilots;
    // An excluded driver stays listed when it has a group position of this
    // race type.
    TGroupType keepExcludedWith;

    static const TRace_PhaseTraits &Practice();
    static const TRace_PhaseTraits &Training();
    static const TRace_PhaseTraits &Qualifying();
    // The traits of practice, training or qualifying; none otherwise.
    static const TRace_PhaseTraits *Of(TGroupType phase);
};

class TRace_PhaseTable : public TRace_BaseTable {
public:
    // The section, the race configuration (wet rating, the comparison mode
    // of counted heats, the phase's "include all pilots") and the master
    // data's point schemes (none: every point scheme is missing) outlive
    // the table.
    TRace_PhaseTable(TQOR_Section &section, const TRace_PhaseTraits &traits, const TCore_RaceConfig &config,
                     const TQOR_P_SchemeList *pointSchemes);

    const TRace_PhaseTraits &Traits() const { return m_traits; }
    TGroupType RaceType() const { return m_traits.raceType; }

    // ---- Builds ----
    // By laps and total time of the counted heats; equal figures by the best
    // heat that did not count.
    bool BuildByCountedHeats(uint8_t scope, uint8_t heat, uint8_t counted);
    // By laps of the counted heats, then heat by heat.
    bool BuildByLaps(uint8_t scope, uint8_t heat, uint8_t counted);
    // By the best N laps (consecutive or not) of the counted heats; a driver
    // who reached N x counted laps ranks ahead of one who did not. The last
    // argument is accepted and not used.
    bool BuildByBestLaps(uint8_t scope, uint8_t heat, uint8_t n, uint8_t consecutive, uint8_t counted,
                         uint8_t flag = 0);
    // By points per heat (rating 0 counted heats, 1 best N laps), in the
    // point order 0 descending, 1 ascending, 2 from the point scheme.
    bool BuildByPoints(uint8_t scope, uint8_t heat, uint8_t n, uint8_t consecutive, uint8_t counted, uint8_t rating,
                       uint8_t order);

    // ---- Steps shared by every build ----
    // Every heat of every group member of the phase: ranked, not struck.
    void ResetHeatMarks();
    // With the wet rating on and a group whose started heats all ran wet:
    // every started, dry, counted heat of every group stops counting (stored
    // at once) and so does the same heat of every member; a change is
    // announced through the heat-state hook. False when storing failed.
    bool ApplyWetRating();
    // Whether a group of the phase started a heat and ran every started one
    // wet.
    bool HasAllWetGroup() const;
    // Counted-heat and laps builds: gives back the applied punishments,
    // sorts each member's heat order, strikes and punishes the best heat.
    bool PrepareHeats(uint8_t scope, uint8_t heat);
    // Best-N builds: renews outdated best-N times (stored), gives back the
    // applied time punishment, sorts by best-N rules, strikes and punishes.
    bool PrepareBestLapHeats(uint8_t scope, uint8_t heat, uint8_t n, uint8_t consecutive);
    // Fills the classification list: the section's drivers with a group
    // position of the phase, without the excluded ones and, unless all
    // pilots are included, without those who have no counted heat with laps.
    bool CollectParticipants();
    void RemoveExcluded();
    void RemoveWithoutResults();
    // The figures of one driver from its heat order.
    void SumCountedHeats(TQOR_UserAdds &participant, uint8_t scope, uint8_t heat, uint8_t counted);
    void SumBestLaps(TQOR_UserAdds &participant, uint8_t scope, uint8_t heat, uint8_t n, uint8_t counted);
    // The counted heats bold, the others in brackets; marks the heats it
    // lists as counted or not.
    void BuildCountedHeatText(TQOR_UserAdds &participant, uint8_t scope, uint8_t heat, uint8_t counted);
    // Unless all pilots are included: drivers whose figures hold no laps
    // leave the list.
    void RemoveWithoutLaps();
    // Every listed driver's heat rows (placeholders have none) and position.
    void AddHeatRowsAndPositions();
    // Every member's heat order back into heat-number order.
    void SortHeatsByNumber();
    // Sorts the front of a heat order (the extent of the scope): counted
    // heats ahead, struck ones behind, more laps ahead, then the lower end
    // time; the best-N form by the required laps and best-N times.
    bool SortParticipantHeats(TQOR_HeatEntryList &order, uint8_t scope, uint8_t heat);
    bool SortParticipantHeatsBestLaps(TQOR_HeatEntryList &order, uint8_t scope, uint8_t heat, uint32_t required);

    // ---- Points build (PhaseTablePoints.cpp) ----
    // Orders the classification list by each driver's heat h (1-based).
    bool SortByHeat(uint32_t h);
    bool SortByHeatBestLaps(uint32_t h, uint8_t n);
    // Points of every listed driver in heat h.
    void AwardHeatPoints(uint32_t h, uint8_t order);
    // Per driver: heats ordered by points, sums, heat texts.
    void SumPointsByCountedHeats(uint8_t scope, uint8_t heat, uint8_t order, uint8_t counted);
    void SumPointsByBestLaps(uint8_t scope, uint8_t heat, uint8_t order, uint8_t counted, uint8_t n);
    // Orders the list by summed points, equal sums by the tie-break chain.
    bool SortByPoints(uint8_t scope, uint8_t heat, uint8_t counted, uint8_t chain, uint8_t order);
    // 1 when b goes ahead of a.
    int ComparePointsTieBreak(TQOR_UserAdds &a, TQOR_UserAdds &b, uint8_t counted, uint8_t chain, uint8_t order);
    // Members of the driver's group of the phase listed before it.
    int GetGroupRank(const TQOR_UserAdds &participant) const;
    // Heat h of any group of the phase was started.
    bool IsHeatStarted(uint32_t h) const;
    // Ascending points of rank `count`.
    uint16_t GetWorstAscendingPoints(int count) const;

    // ---- What the steps read ----
    // The phase's scheme; none without rule or scheme.
    const TQOR_PhaseScheme *Scheme() const;
    TQOR_Section &Section() const { return m_phaseSection; }
    TRace_GroupManager *Groups() const;
    TQOR_UserAddsList &List() const;
    // The driver's figures of the phase.
    TQOR_ReportData &Figures(const TQOR_UserAdds &participant) const;
    // The driver's heat order and heat list of the phase.
    TQOR_HeatEntryList &HeatOrder(TQOR_UserAdds &participant) const;
    TQOR_HeatList *Heats(const TQOR_UserAdds &participant) const;
    // The group's heat list of the phase.
    TQOR_HeatList &GroupHeats(TQOR_Group &group) const;
    bool IncludeAllPilots() const;
    // 1 when a best-N classification leaves each heat's first lap out of
    // the laps it counts, else 0 (see the implementation).
    uint8_t FirstLapsLeftOut() const;
    // The point scheme of the phase's scheme, or none.
    const TQOR_P_Scheme *PointScheme() const;

    // Orders the classification list by neighbour swaps: mustSwap(a, b) when
    // b, the later one, goes ahead of a. False when the pass cap ended it.
    bool SortList(const std::function<bool(TQOR_UserAdds &, TQOR_UserAdds &)> &mustSwap);

    // Posts the failure of the build (system message from "Report Manager")
    // and gives false.
    bool Failed(const char *step) const;

    // Calls action(group, member) for every member of every group of the
    // phase, group by group in member order; false when an exception ended
    // the walk.
    bool ForEachMember(const std::function<void(TQOR_Group &, TQOR_UserAdds &)> &action) const;

private:
    // The course of the builds without points: marks, wet rating, the
    // preparation of the heats, the collection, every driver's figures, the
    // ranking, and the drivers without laps dropped.
    bool BuildWithoutPoints(const std::function<bool()> &prepare, const std::function<void(TQOR_UserAdds &)> &sum,
                            const std::function<bool(TQOR_UserAdds &, TQOR_UserAdds &)> &mustSwap);
    // The builds by counted heats and by laps: the figures of the counted
    // heats, ranked as mustSwap says.
    bool BuildByCountedFigures(uint8_t scope, uint8_t heat, uint8_t counted,
                               const std::function<bool(TQOR_UserAdds &, TQOR_UserAdds &)> &mustSwap);
    // Gives back the punishment amounts the last build applied to the
    // member's heats of the phase: laps, and time on the end time or the
    // best-N time, whichever it went to.
    void UndoPunishments(TQOR_UserAdds &member) const;

    TQOR_Section &m_phaseSection;
    const TRace_PhaseTraits &m_traits;
    const TQOR_P_SchemeList *m_pointSchemes;
};

// The three phase tables under their own names.
class TRace_PracticeTable : public TRace_PhaseTable {
public:
    TRace_PracticeTable(TQOR_Section &section, const TCore_RaceConfig &config, const TQOR_P_SchemeList *pointSchemes)
        : TRace_PhaseTable(section, TRace_PhaseTraits::Practice(), config, pointSchemes)
    {
    }
};

class TRace_TrainingTable : public TRace_PhaseTable {
public:
    TRace_TrainingTable(TQOR_Section &section, const TCore_RaceConfig &config, const TQOR_P_SchemeList *pointSchemes)
        : TRace_PhaseTable(section, TRace_PhaseTraits::Training(), config, pointSchemes)
    {
    }
};

class TRace_QualyTable : public TRace_PhaseTable {
public:
    TRace_QualyTable(TQOR_Section &section, const TCore_RaceConfig &config, const TQOR_P_SchemeList *pointSchemes)
        : TRace_PhaseTable(section, TRace_PhaseTraits::Qualifying(), config, pointSchemes)
    {
    }
};
