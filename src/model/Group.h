#pragma once
// Race groups: one group of a section in one phase (practice, training,
// qualifying) or one final, one row of table `groups`, and the groups of one
// section and phase.
//
// A group holds its drivers (registrations owned elsewhere) in start order,
// a ranking view of the same drivers that the ranking sorts reorder, its
// heats per phase with the heat now selected, and its track. It writes its
// drivers' start positions into their pilot rows, ranks them for the live
// tables, computes gaps, lists frequency and mechanic conflicts, and gives
// the captions and report keys under which its heats appear.
//
// Stored forms: the race type goes into g_type as practice 3, training 0,
// qualifying 1, final 2 (model/RaceTypes.h); online, all and none leave the
// column empty, and an empty or unknown g_type keeps the race type a group
// had when it is read. The final letter goes into g_f_char as "A".."Z", "-"
// for none. A row's g_type and g_f_char are written back as they were read
// until the race type or letter is set. No audit lines.
//
// A group holds at most kMaxDrivers drivers; only AppendParticipant with
// force goes beyond.
//
// Main thread only. Database errors reach the caller, except in LoadByKey.

#include "common/NeighbourSort.h"
#include "database/BaseObject.h"
#include "model/Club.h"
#include "model/CommonTypes.h"
#include "model/Heat.h"
#include "model/UserAdds.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class ITextSource;
class TQOR_ConflictMsgList;
class TQOR_F_Scheme;
class TQOR_LiveResult;
class TQOR_Rule;
class TQOR_Section;
class TQOR_Track;

// Modes of SortPilots and Sort.
namespace RankingSort {
constexpr int kStartPosition = 0;
constexpr int kResult = 1;
constexpr int kBestN = 2;
} // namespace RankingSort

// Kinds of report key (GetReportKey, GetHeatReportKey).
namespace ReportKeyKind {
constexpr int kLevelAndLetter = 0;
constexpr int kLevelAndLetterToo = 1;
constexpr int kLetter = 2;
constexpr int kNone = 3;
} // namespace ReportKeyKind

class TQOR_Group : public TBaseObject {
public:
    // The most drivers a group takes.
    static constexpr int kMaxDrivers = 30;

    explicit TQOR_Group(TNexus_ServerEngine &engine);
    ~TQOR_Group() override;

    static const TColumnMap &Columns();

    // Clear (the base's): the base fields, name, number and index cleared;
    // race type none, letter none, final level 1, final number 1. Heats and
    // drivers stay.
    // Frees the heats of all four phases and the online heat, empties the
    // drivers and the ranking view; no current heat.
    void Reset() override;

    // Reads the row with the key into the group (no other field changes).
    // A key of 0 reads nothing and gives true; a key without row reads
    // nothing and gives true too. False only when the database failed.
    bool LoadByKey(uint32_t key);

    // ---- Stored fields ----
    const QString &GetName() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    // The group number, 1-based within its list.
    int32_t GetNumber() const { return m_number; }
    void SetNumber(int32_t number) { m_number = number; }
    // The group index across the sections; 0 for none.
    uint32_t GetGroupId() const { return m_groupId; }
    void SetGroupId(uint32_t id) { m_groupId = id; }
    TGroupType GetRaceType() const { return m_raceType; }
    // Also the stored code: none (an empty g_type) for online, all, none.
    void SetRaceType(TGroupType raceType);
    // 0..25 for "A".."Z", 26 for none.
    uint8_t GetLetterIndex() const { return m_letterIndex; }
    // Also the stored letter.
    void SetLetterIndex(uint8_t index);
    // 1 the main final, 2 semi-finals, 4 quarter-finals ... 65536.
    uint32_t GetFinalLevel() const { return m_finalLevel; }
    void SetFinalLevel(uint32_t level) { m_finalLevel = level; }
    uint16_t GetFinalNumber() const { return m_finalNumber; }
    void SetFinalNumber(uint16_t number) { m_finalNumber = number; }

    // ---- Owner, track, heat ----
    TQOR_Section *GetSection() const { return m_section; }
    void SetSection(TQOR_Section *section) { m_section = section; }
    TQOR_Track *GetTrack() const { return m_track; }
    // The track, also of the four heat lists and their heats.
    void SetTrack(TQOR_Track *track);
    // The heat now selected; none before a heat is selected.
    TQOR_Heat *GetCurrentHeat() const { return m_currentHeat; }
    void SetCurrentHeat(TQOR_Heat *heat) { m_currentHeat = heat; }

    // ---- Drivers ----
    int GetParticipantCount() const { return m_participants.Count(); }
    // The driver at the index in start order; none outside the list.
    TQOR_UserAdds *GetParticipant(int index) const { return m_participants.Get(index); }
    bool ContainsParticipant(const TQOR_UserAdds *registration) const;
    TQOR_UserAdds *FindParticipantByKey(uint32_t key) const { return m_participants.FindByKey(key); }
    // The driver a passing of the transponder belongs to, by the rule of
    // TQOR_UserAddsList::FindByTransponder (the car number only decides
    // between drivers sharing the number); the driver found takes the
    // number as its current transponder.
    TQOR_UserAdds *FindParticipantByTransponder(const QString &number, uint16_t carNumber)
    {
        return m_participants.FindByTransponder(number, carNumber);
    }
    // The driver whose grid number in this group (GetGridNumber) is the
    // position, or none.
    TQOR_UserAdds *FindByPosition(uint8_t position) const;
    // The driver's grid number (car number) in this group. A registration
    // keeps one position per race type, which the group last seated him in
    // wrote; a driver who moved up drives two finals, so in a final the
    // number is his seat in this group's start order (from 1, placeholders
    // counted). 0 when he is not in the group.
    uint8_t GetGridNumber(const TQOR_UserAdds &registration) const;
    // The driver's start position for this group: his grid number here, or,
    // when he is not in the group (yet), the position his registration keeps
    // for the group's race type.
    uint8_t GetStartPosition(const TQOR_UserAdds &registration) const
    {
        const uint8_t seat = GetGridNumber(registration);
        return seat != 0 ? seat : registration.GetGroupPosition(m_raceType);
    }
    // The index of the first driver marked as placeholder; -1 for none.
    int FindPlaceholderIndex() const;
    // The drivers marked as placeholder, in start order.
    QList<TQOR_UserAdds *> GetPlaceholders() const;

    // Adds the driver: at the index (0 or more), or for a negative index at
    // the place of the first placeholder (which moves down one place), else
    // at the end. Then renumbers, records the pilot row key in the
    // registration for the group (0 removes it) and saves the positions
    // when asked. False for a driver already in the group, for none, and at
    // kMaxDrivers (with the system message).
    bool AddParticipant(int index, TQOR_UserAdds *registration, bool save, uint32_t pilotKey);
    // Appends the driver with the group's track and position count; its
    // index. Without force, -1 at kMaxDrivers (with the system message).
    int AppendParticipant(TQOR_UserAdds *registration, bool force);
    // Inserts the driver at the index (held to 0..count) with the group's
    // track and renumbers 1..n. False at kMaxDrivers (with the system
    // message) and for none.
    bool InsertParticipantAt(int index, TQOR_UserAdds *registration);
    // Moves the driver at `from` before the driver at `to` (so to index
    // to - 1 when moving down), renumbers and saves when asked; indices
    // outside the list change nothing.
    void MoveParticipant(int from, int to, bool save);
    // Position 0 for the driver at the index, out of the ranking view and
    // the drivers; nothing outside the list.
    void RemoveParticipantAt(int index);
    // Takes the driver out (position 0, its pilot row key for the group
    // removed from the registration), renumbers, saves when asked; the
    // pilot row key it had, 0 for a driver not in the group.
    uint32_t RemoveParticipant(TQOR_UserAdds *registration, bool save);
    // Positions 1..n in start order for the group's race type.
    void RenumberPositions();
    // Writes every driver's position into its pilot row, finding or
    // creating the row first; a driver left without row gets system
    // message 21001 and the next driver goes on.
    void SavePositions();
    // Every driver has a pilot number; with the option the race
    // configuration's pilot-number switch must be on too.
    bool AllHavePilotNumbers(bool withOption) const;
    // No current transponder and car number for any driver.
    void ClearCurrentTransponders();
    // The focus mark of every driver's live result cleared, then set on the
    // given driver's (none: cleared only).
    void MarkFocusPilot(const TQOR_UserAdds *registration);

    // The key of the driver's pilot row for this group (race type, and for
    // finals level and letter); 0 when it has none recorded.
    uint32_t GetPilotRowKey(const TQOR_UserAdds &registration) const;

    // ---- Heats ----
    TQOR_HeatList &GetPracticeHeats() { return m_practiceHeats; }
    TQOR_HeatList &GetTrainingHeats() { return m_trainingHeats; }
    TQOR_HeatList &GetQualyHeats() { return m_qualyHeats; }
    TQOR_HeatList &GetFinalHeats() { return m_finalHeats; }
    const TQOR_HeatList &GetPracticeHeats() const { return m_practiceHeats; }
    const TQOR_HeatList &GetTrainingHeats() const { return m_trainingHeats; }
    const TQOR_HeatList &GetQualyHeats() const { return m_qualyHeats; }
    const TQOR_HeatList &GetFinalHeats() const { return m_finalHeats; }
    int GetPracticeHeatCount() const { return m_practiceHeats.Count(); }
    int GetTrainingHeatCount() const { return m_trainingHeats.Count(); }
    int GetQualyHeatCount() const { return m_qualyHeats.Count(); }
    int GetFinalHeatCount() const { return m_finalHeats.Count(); }
    // Grows the phase's heats to n on the group's track and every driver's
    // heats of the phase with them; never shrinks.
    void SetPracticeHeatCount(int n);
    void SetTrainingHeatCount(int n);
    void SetQualyHeatCount(int n);
    // New final heats: a warm-up heat 1 when asked, then race heats 1..n;
    // every driver gets the matching heats. No current heat afterwards
    // unless it was another phase's.
    void SetFinalHeats(int n, bool withWarmUp);
    // The n-th heat (from 1) current, and heat n in every driver; none
    // outside the list.
    void SelectPracticeHeat(int number);
    void SelectTrainingHeat(int number);
    void SelectQualyHeat(int number);
    // The final heat of that number and kind (HeatKind) current, and the
    // matching heat in every driver.
    void SelectFinalHeat(int number, int kind);
    // A new heat with number 1 becomes the current heat (the group keeps
    // it until the next one or Reset).
    TQOR_Heat *CreateOnlineHeat();
    // The heat's data: start time now, started, stored; every driver's
    // matching heat started. Nothing for none.
    void MarkHeatStarted(TQOR_Heat *heat);
    // The driver's own heat that matches the group's heat: of the phase at
    // number - 1 (online as qualifying), of a final by group, number and
    // kind. None when the driver has none.
    TQOR_Heat *FindDriverHeat(const TQOR_UserAdds &registration, const TQOR_Heat &groupHeat) const;

    // ---- Ranking ----
    // The drivers in ranking order.
    const QList<TQOR_UserAdds *> &GetRankingView() const { return m_ranking; }
    // Puts the ranking view in an order of the caller's (a classification's):
    // passes of neighbour swaps, mustSwap(earlier, later) true when the later
    // driver goes first. False when the pass cap ended the sort.
    template <class MustSwap>
    bool ReorderRanking(MustSwap mustSwap)
    {
        return NeighbourSwapSort(m_ranking, mustSwap);
    }
    // The teams of the group's drivers, which the team rankings fill; the
    // group owns them.
    TQOR_TeamList &Teams() { return m_teams; }
    const TQOR_TeamList &Teams() const { return m_teams; }
    // The drivers the start-list reports show; the report builders fill it.
    QList<TQOR_UserAdds *> &StartListView() { return m_startList; }
    // The drivers a heat page written from stored results lists, in the
    // order the rebuild of the reports fills it; the group does not own them.
    QList<TQOR_UserAdds *> &ReportList() { return m_reportList; }
    const QList<TQOR_UserAdds *> &ReportList() const { return m_reportList; }

    // Mode 0 start position, 1 result, 2 best N of the scheme.
    void SortPilots(int mode, bool recompute);
    // Mode 0 and 1 as SortPilots, 2 best N with the given N and kind.
    void Sort(int mode, uint8_t n, uint8_t kind, bool recompute);
    // By the race configuration's ranking mode: 0 result; 1 forecast while
    // the rating is best N laps, else result; other modes leave the order.
    void SortByConfiguredRanking();
    void SortByStartPosition();
    void SortByResult();
    void SortByForecast();
    void SortByBestNLaps(uint8_t n, uint8_t kind, bool recompute);
    void SortByBestNOfScheme(bool recompute);
    void ReverseRanking();
    // Gap times and lap differences to the leader and to the driver ranked
    // just before, on every live result of the ranking view.
    void CalculateGaps();
    // The same on results given in ranking order (the first leads); an
    // entry without result (none) gets no gaps and leaves its follower
    // without a gap to the previous driver, a leader without result leaves
    // every driver without a gap to the leader. The live ranking and a heat
    // page written again from stored results both compute their gaps here.
    static void CalculateGaps(const QList<TQOR_LiveResult *> &ranked);
    // All: the size of the ranking view. Otherwise for a main final under
    // final mode 0 whose scheme lists only the direct qualifiers in the
    // warm-up, their number (never more than the view holds); else the
    // size of the ranking view.
    int GetListedCount(bool all) const;
    // The start mode of the scheme of the group's race type: practice,
    // training, qualifying 1..3 (else 0), final 0..3 (else 4); 0 without
    // section or rule and for other race types.
    uint8_t GetStartMode() const;
    // N and the kind of best-N laps the scheme of the race type sets, and
    // the first laps left out (0 or 1).
    struct TBestNSetting {
        uint8_t n = 0;
        uint8_t kind = 0;
        uint8_t skip = 0;
    };
    TBestNSetting GetBestNSetting() const;

    // ---- Conflicts ----
    // Whether the frequency conflicts for the driver: none, locked for the
    // track's organiser, or the same as, too close to, or an image of
    // another taking-part driver's frequency.
    bool HasFrequencyConflict(const TQOR_UserAdds *registration, uint32_t frequency) const;
    // Appends the frequency and mechanic conflicts of the group, each once.
    void BuildConflictList(TQOR_ConflictMsgList &list) const;
    std::unique_ptr<TQOR_ConflictMsgList> BuildConflictList() const;

    // ---- Captions and keys ----
    // Practice, training, qualifying: the name when set and the group has
    // no index, else "Group <index or number>"; finals the final name;
    // other race types nothing.
    QString GetDisplayName(const ITextSource &texts) const;
    // "<level caption> - <letter>"; level 0: text 12524 with the letter.
    QString GetFinalName(const ITextSource &texts) const;
    QString GetFinalLevelName(const ITextSource &texts) const;
    // Kinds 0, 1 "h<letter>_s<level>", 2 "h<letter>", 3 and others empty.
    QString GetHeatReportKey(int kind) const;
    // Kinds 0, 1 "Main" for levels 0 and 1, else "g<letter>_s<level>";
    // 2 "g<letter>"; 3 "g"; others empty.
    QString GetReportKey(int kind) const;

private:
    TQOR_Rule *GetRule() const;
    TQOR_F_Scheme *GetFinalScheme() const;
    // Posts the message of a full group.
    static void ReportGroupFull();
    bool IsFull() const { return m_participants.Count() >= kMaxDrivers; }
    // The grid number of the driver at that index of the start order.
    uint8_t SeatAt(int index, const TQOR_UserAdds &registration) const;
    void SetPilotRowKey(TQOR_UserAdds &registration, uint32_t key) const;
    // The stored pilot row of the driver for this group's race type, found
    // in the table; for a final only a row of this very group.
    uint32_t FindOwnPilotRow(const TQOR_UserAdds &driver) const;
    // The driver's live result of the current heat, or none.
    static TQOR_LiveResult *CurrentResult(const TQOR_UserAdds *registration);
    // Sorts the ranking view by passes of neighbour swaps; mustSwap(earlier,
    // later). Drivers punished with kind 6 for the event go behind the
    // others first when asked.
    template <class MustSwap>
    void SortRanking(bool punishedBehind, MustSwap mustSwap);
    // Brings the best-N time and average of every driver's heat of the
    // current heat number up to date.
    void UpdateBestNResults(const TBestNSetting &setting, bool recompute);
    void SortByBestNThreshold(uint32_t threshold);
    // Grows the heats to n, then calls ensure(driver) for every driver.
    template <class Ensure>
    void GrowHeats(TQOR_HeatList &heats, int n, Ensure ensure);
    // Heat `number` of the list current, then select(driver) for every
    // driver.
    template <class Select>
    void SelectPhaseHeat(TQOR_HeatList &heats, int number, Select select);
    // A taking-part driver's frequency: the active one for selector 1..4.
    static bool TakesPart(const TQOR_UserAdds &registration);
    uint32_t FrequencyDistance() const;
    bool IsLockedAtTrack(uint32_t frequency) const;

    QString m_name;
    int32_t m_number{};
    uint32_t m_groupId{};
    uint8_t m_letterIndex{};
    QString m_storedLetter;
    uint32_t m_finalLevel{};
    uint16_t m_finalNumber{};
    TGroupType m_raceType = TGroupType::gtNone;
    int32_t m_storedRaceType = -1;

    // Not stored.
    TQOR_Section *m_section = nullptr;
    TQOR_Track *m_track = nullptr;
    TQOR_Heat *m_currentHeat = nullptr;
    TQOR_UserAddsList m_participants;
    QList<TQOR_UserAdds *> m_ranking;
    QList<TQOR_UserAdds *> m_startList;
    QList<TQOR_UserAdds *> m_reportList;
    TQOR_TeamList m_teams;
    TQOR_HeatList m_practiceHeats;
    TQOR_HeatList m_trainingHeats;
    TQOR_HeatList m_qualyHeats;
    TQOR_HeatList m_finalHeats;
    std::unique_ptr<TQOR_Heat> m_onlineHeat;
};

// The groups of one section and phase; owns them.
class TQOR_GroupList : public TBaseListOf<TQOR_Group> {
public:
    using TBaseListOf::TBaseListOf;

    // Frees the groups.
    void Clear() { ClearAndFree(); }

    // Longer than n: frees the groups from the end down to n, then resets
    // every group that stays. Shorter: appends groups numbered count + 1
    // with the race type. Stores nothing.
    void SetGroupCount(int n, TGroupType raceType);
    // Gives the group the list's section and track and appends it.
    TQOR_Group *AddGroup(std::unique_ptr<TQOR_Group> group);
    // The final group of that level and letter, or none.
    TQOR_Group *FindFinalGroup(uint32_t finalLevel, uint8_t letterIndex) const;
    // Passes of neighbour swaps that put the groups of one final level into
    // letter order, ascending or descending; groups of different levels
    // keep their order.
    void SortLettersWithinLevels(bool ascending);
    // Moves the group numbered `from` to number `to` (both from 1) and
    // numbers all groups 1..n, storing those whose number changed when
    // asked. Numbers outside the list change nothing.
    void MoveGroup(int from, int to, bool save);

    // What the list gives its groups, also those it holds now.
    TQOR_GroupList &SetSection(TQOR_Section *section);
    TQOR_GroupList &SetTrack(TQOR_Track *track);
    TQOR_Section *GetSection() const { return m_section; }
    TQOR_Track *GetTrack() const { return m_track; }

private:
    TQOR_Section *m_section = nullptr;
    TQOR_Track *m_track = nullptr;
};
