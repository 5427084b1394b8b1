#pragma once
// The final classification of a section: the participants in the order of
// the finals (main final first, then the finals of each lower level), inside
// a final by their result, with placeholder rows for the seats of finals not
// run yet and, when the final scheme asks for it, the qualified participants
// who reached no final at the end.
//
// The table manager creates the table for a section and runs Build with the
// kind the final scheme's final mode gives: 0 finals by levels (modes 0 and
// 1), 2 finals by letters (the extended mode), 3 nothing to build. The table
// builds the section's qualifying classification first (through the table
// manager) and reads the final groups of the section's final manager.
//
// What the build leaves behind lives in the section and its registrations:
// the final classification list, every listed participant's final figures
// (report data index 3, with one heat row per race heat and one extra row
// per lower final driven), each participant's final heat order per group
// (best first), the heat marks and points, and the punishment amounts
// applied to a heat's result (given back by exactly those amounts at the
// next build). Placeholders are reduced copies owned by the section until
// its next FreeTemporaryPilots.
//
// A linked member section (section data auxiliary 3 or 4) whose parent rule
// runs the finals on the parent takes the parent's final classification
// over: Build then answers TakenOver, which is a success of its own kind and
// must be told apart from a failure.
//
// Headless: no widgets, no race manager. Main thread only.

#include "race/BaseTable.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

class TCore_RaceConfig;
class TQOR_F_Scheme;
class TQOR_Group;
class TQOR_Heat;
class TQOR_HeatList;
class TQOR_P_Scheme;
class TQOR_P_SchemeList;
class TQOR_ReportData;
class TQOR_Section;
class TQOR_UserAdds;
class TQOR_UserAddsList;
class TRace_FinalManager;

// Builds the qualifying classification of a section (the table manager's
// qualifying build); false when that build failed.
using TRace_QualifyingBuild = std::function<bool(TQOR_Section &section)>;

// How a build of the final classification ended.
enum class TFinalTableResult {
    // The classification was built (or there was nothing to build).
    Built,
    // A linked member section took its parent's final classification over.
    TakenOver,
    // A step failed: the classification list holds what it held at that
    // moment and must not be reported from.
    Failed,
};

class TRace_FinalTable : public TRace_BaseTable {
public:
    // Kinds of Build.
    static constexpr uint8_t kByLevels = 0;
    static constexpr uint8_t kByLetters = 2;
    static constexpr uint8_t kNothing = 3;

    // How a participant entered the final classification (final figures).
    static constexpr uint8_t kWithGroup = 0;
    static constexpr uint8_t kPlaceByPlace = 1;
    static constexpr uint8_t kWithoutFinal = 2;

    // Which finals AwardFinalHeatPoints gives points to: the finals and the
    // mix finals of the extended mode, the finals of the extended mode when
    // every group is one, the finals by levels.
    static constexpr int kAwardFinals = 0;
    static constexpr int kAwardMixFinals = 1;
    static constexpr int kAwardOneRange = 2;
    static constexpr int kAwardByLevels = 3;

    // The section, the race configuration and the master data's point
    // schemes (none: every point scheme is missing) outlive the table.
    // buildQualifying builds a section's qualifying classification before
    // the finals are ranked; without one it stays as it is.
    TRace_FinalTable(TQOR_Section &section, const TCore_RaceConfig &config, const TQOR_P_SchemeList *pointSchemes,
                     TRace_QualifyingBuild buildQualifying = {});

    // The final classification of the section with the kind its final
    // scheme's mode gives: modes 0 and 1 by levels, 2 by letters; mode 3,
    // any other mode, no section, rule or final scheme build nothing.
    static TFinalTableResult BuildSection(TQOR_Section *section, const TCore_RaceConfig &config,
                                          const TQOR_P_SchemeList *pointSchemes,
                                          const TRace_QualifyingBuild &buildQualifying, const TQOR_Group *lowest,
                                          uint32_t combinedKey);

    // ---- Builds ----
    // Takes a linked member section's classification over, or resets the
    // final heat marks and builds by the kind (kByLevels, kByLetters; any
    // other kind builds nothing). The lowest final group limits the points
    // and sums of the build by levels to its level and the levels below
    // (none: every group); a combined section key limits the points to
    // participants with a combined registration in that section (0:
    // everybody).
    TFinalTableResult Build(uint8_t kind, const TQOR_Group *lowest, uint32_t combinedKey);
    // Finals by levels (final modes 0 and 1).
    bool BuildByLevels(const TQOR_Group *lowest, uint32_t combinedKey);
    // Finals by letters (the extended mode); the lowest group plays no part.
    bool BuildByLetters(const TQOR_Group *lowest, uint32_t combinedKey);

    // ---- Orderings ----
    // Orders registrations with final figures by their final points; pairs
    // of real registrations at the same level only: two main-final entries
    // of different letters by the letter alone, then excluded participants
    // last, then the points in the final scheme's point order, equal points
    // by the tie-break chain of the scheme. False when the pass cap ended
    // the sort.
    bool SortClassificationByPoints(QList<TQOR_UserAdds *> &list) const;
    bool SortClassificationByPoints(TQOR_UserAddsList &list) const;
    // Orders the final classification list without points: per level by
    // laps and total time, drivers without laps by their lower finals and
    // their qualifying position. False when the pass cap ended the sort.
    bool SortClassification();
    // The equal-points tie-break (chain 0 to 4) on the heat orders of the
    // final groups both participants are listed with; 1 puts B ahead.
    int ComparePointsTieBreak(TQOR_UserAdds &a, TQOR_UserAdds &b, int order, int chain, int counted) const;
    // 1 puts B ahead, -1 neither drove a lower final with laps, 0 A stays:
    // by laps and time of the first final of each at a level number from
    // `fromLevel` on.
    int CompareLowerFinals(TQOR_UserAdds &a, TQOR_UserAdds &b, uint32_t fromLevel);

    // ---- Steps ----
    // Every heat of every member of every final group: ranked, not struck.
    void ResetFinalHeatMarks();
    // Whether the group ran a race heat that counts, started one, ran one
    // in the wet.
    static bool HasRunRaceHeat(const TQOR_Group &group);
    static bool HasStartedRaceHeat(const TQOR_Group &group);
    static bool HasWetRaceHeat(const TQOR_Group &group);
    // Whether the group counts for the classification: all but the age-group
    // final beside the main final.
    bool CountsForClassification(const TQOR_Group &group) const;
    // Points of every member in each race heat of the group; the start
    // points are the first points the extended mode hands out; mode
    // kAward...; order 0 descending, 1 ascending, 2 from the point scheme.
    void AwardFinalHeatPoints(TQOR_Group &group, uint32_t startPoints, uint32_t combinedKey, int mode, int order);
    // The final figures of every member from the points of its best counted
    // heats of the group (order 0 more points are better, 1 fewer).
    void SumFinalPoints(TQOR_Group &group, int counted, int order);
    // The final figures of every member from laps and total time of its
    // best counted heats of the group, after the punishments.
    void SumFinalHeats(TQOR_Group &group, int counted);
    // Gives back the punishment amounts the last build applied to the
    // member's heats of the group, orders them best first, then strikes and
    // punishes as the participation record says now.
    void PreparePunishments(TQOR_UserAdds &member, const TQOR_Group &group);
    void UndoPunishments(TQOR_UserAdds &member, const TQOR_Group &group);
    void ApplyPunishments(TQOR_UserAdds &member, const TQOR_Group &group);
    // Orders the member's heat order of the group: counted heats ahead,
    // struck ones behind, more laps, then the lower end time.
    bool SortParticipantHeats(TQOR_UserAdds &member, const TQOR_Group &group);
    // Laps and total time (ms) of the registration's best counted heats of
    // the group, as many as count for its level; orders its heat order of
    // the group best first.
    std::pair<uint32_t, uint32_t> SumGroupHeats(const TQOR_Group &group, TQOR_UserAdds &registration);

    // The fills: false when a step failed.
    bool FillByGroups();
    bool FillByLevelsWet();
    // Seats of a final not run that its placeholders stand for.
    int GetPlaceholderCount(const TQOR_Group &group) const;
    // Appends the registration (or placeholder) to the final classification
    // under the group (none: without final), with its heat rows, its lower
    // finals as extra rows and, without final points, its championship
    // total as points.
    void AddParticipant(TQOR_UserAdds &registration, const TQOR_Group *group, uint8_t kind);
    // The same for the extended mode: placeholders take the kind too; no
    // lower-final rows, no championship points.
    void AppendEntry(TQOR_UserAdds &registration, const TQOR_Group *group, uint8_t kind);
    // One extra row per lower final the registration drove.
    void AddLowerFinalRows(TQOR_UserAdds &registration, const TQOR_Group &group);
    // The best member of the group not listed yet: laps, then the lower
    // total time, excluded ones last; none.
    TQOR_UserAdds *GetBestUnlistedMember(const TQOR_Group &group) const;
    // Positions of the final classification: rule 0 by list index, rule 1
    // with the place-by-place entries of a wet level sharing one position.
    void SetPositions(int rule);
    // The qualified participants in no final group, at the end.
    void AddNonFinalists();

    // The extended mode's orderings of a group's or a range's members.
    bool SortGroupByPoints(QList<TQOR_UserAdds *> &members, int order, int chain, int counted) const;
    bool SortGroupByLaps(QList<TQOR_UserAdds *> &members) const;
    bool SortRangeByLaps(QList<TQOR_UserAdds *> &members) const;
    bool SortRangeWithTieBreaks(QList<TQOR_UserAdds *> &members, int counted) const;
    // The final group the registration is listed with (by its figures), or
    // else the first that holds it; none.
    const TQOR_Group *FindFinalGroupOf(const TQOR_UserAdds &registration) const;

    // The section's final manager and final scheme.
    TRace_FinalManager &Finals() const;
    const TQOR_F_Scheme *Scheme() const;
    // The final classification list.
    TQOR_UserAddsList &List() const;
    // The registration's final figures.
    static TQOR_ReportData &Figures(const TQOR_UserAdds &registration);

private:
    using TMemberOrder = std::function<bool(TQOR_UserAdds &earlier, TQOR_UserAdds &later)>;

    // One range of groups of the extended mode: finals or mix finals.
    struct TLetterRange {
        QList<TQOR_Group *> groups;
        int counted = 0;
        int pointMode = 0;
        int awardMode = kAwardFinals;
        uint32_t schemeKey = 0;
        // The point order of the sums; -1 without points.
        int sumOrder = -1;
    };

    bool BuildQualifying(TQOR_Section &section);
    TFinalTableResult TakeOverParent(TQOR_Section &parent);
    // The registration's heat order of the group (race heats, best first
    // once sorted); none for a placeholder or a driver without heats there.
    static TQOR_HeatList *HeatOrderOf(const TQOR_UserAdds &registration, const TQOR_Group &group);
    static TRace_HeatEntries EntriesOf(const TQOR_UserAdds &registration, const TQOR_Group &group);
    // The first final group (in the final manager's order) at a level number
    // from `fromLevel` on that holds the registration; none.
    const TQOR_Group *FirstGroupOf(const TQOR_UserAdds &registration, uint32_t fromLevel = 0) const;
    const TQOR_P_Scheme *PointScheme(uint32_t key) const;
    // The point order of `f_p_incr` for awarding (0, 1, 2), for summing
    // (the point scheme's order with 2) and for comparing the sums.
    int AwardOrder() const;
    int SumOrder(int awardOrder, uint32_t schemeKey) const;
    int ComparisonOrder() const;
    // The index in the qualifying classification; behind everybody for none.
    int QualyIndex(const TQOR_UserAdds &registration) const;
    uint16_t ChampionshipPoints(const TQOR_UserAdds &registration) const;
    // Whether a race heat of a group of the level ran in the wet.
    bool IsLevelWet(uint32_t level) const;
    void ClearListedMarks();
    void Enter(TQOR_UserAdds &registration, const TQOR_Group *group, uint8_t kind, bool extended);
    // A new placeholder, owned by the section with its final classification.
    void AddPlaceholder(const TQOR_Group &group, uint8_t kind, bool extended);
    void AddPlaceholders(const TQOR_Group &group, uint8_t kind);
    // A run group's members in its ranking order; one listed from a higher
    // final already only gets the listed-above mark.
    void AddMembers(const TQOR_Group &group, uint8_t kind);
    // The run groups of a wet level, place by place.
    void AddPlaceByPlace(const QList<const TQOR_Group *> &groups, int places);
    static bool BetterByLapsAndTime(const TQOR_UserAdds &a, const TQOR_UserAdds &b);
    bool SortFinalList();
    bool SortList(const TMemberOrder &mustSwap);
    static bool SortRegistrations(QList<TQOR_UserAdds *> &list, const TMemberOrder &mustSwap);
    // One pair of SortClassification and SortClassificationByPoints; true
    // puts B ahead.
    bool MustSwapByLaps(TQOR_UserAdds &a, TQOR_UserAdds &b);
    bool MustSwapByPoints(TQOR_UserAdds &a, TQOR_UserAdds &b) const;
    // A pair without laps: listed-above marks, lower finals, qualifying
    // positions; `stayOnEqual` keeps A when the lower finals are equal.
    bool MustSwapWithoutLaps(TQOR_UserAdds &a, TQOR_UserAdds &b, int32_t level, bool stayOnEqual);
    // Whether both are real registrations listed at the same level: the
    // only pairs the whole-list sorts compare.
    static bool AtSameLevel(const TQOR_UserAdds &a, const TQOR_UserAdds &b);
    // Excluded participants last, more laps ahead, both without laps by the
    // qualifying position: 1 puts B ahead, -1 keeps A, 0 equal laps above 0.
    int CompareByLaps(const TQOR_UserAdds &a, const TQOR_UserAdds &b) const;
    bool MustSwapByLapsInRange(TQOR_UserAdds &a, TQOR_UserAdds &b) const;
    void BuildRange(TLetterRange &range, uint32_t combinedKey);
    void FillRange(const TLetterRange &range);
    // The labelled heat text of SumFinalPoints.
    static void BuildPointsHeatText(TQOR_ReportData &figures, TQOR_HeatList &order, int counted);

    const TQOR_P_SchemeList *m_pointSchemes;
    TRace_QualifyingBuild m_buildQualifying;
};
