#pragma once
// Heats and their stored data.
//
// A heat is one run of a group: a numbered race heat or a warm-up heat. As
// a heat of a group it owns its heat data (one row of table `heat_data`:
// start and end time and mode, rating, the running, started, confirmed and
// counted flags, a note and the decoder time at the start). As a heat of
// one driver it holds the driver's live result of that heat, which the race
// engine creates (RaceServices().CreateLiveResult) and which the heat frees
// unless it was handed over to another owner.
//
// A heat list holds the heats of one group or one driver for one phase and
// frees them when it owns them; a final heat list holds one heat list per
// final group.

#include "database/BaseObject.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ITextSource;
class TQOR_LiveResult;
class TQOR_Track;

// Kinds of heat in the look-ups of the heat lists.
namespace HeatKind {
constexpr int kWarmUp = 0;
constexpr int kRace = 1;
} // namespace HeatKind

// The stored data of a group's heat. Goes by its key alone: Update of a
// heat data without key first finds its row by f_key, or appends one.
class TQOR_HeatData : public TBaseObject {
public:
    explicit TQOR_HeatData(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }
    // Without key: ResolveKey first. Then rewrites the row (f_key stays);
    // false when the row is gone.
    bool Update() override;

    // Finds the key of a heat data that has none: by f_key when it has one
    // (the key stays 0 when no row has it), else by appending its row with
    // a new f_key. True when the heat data has a key afterwards.
    bool ResolveKey();
    // Rating 0, counted, not running, not started, not confirmed.
    void ResetStatus();
    void SetIdentity(uint32_t groupKey, uint32_t heatNumber, bool warmUp);
    // Start modes 0..3 and end modes 0..2 are taken; others leave the
    // field as it is.
    void SetModes(uint8_t startMode, uint8_t endMode);
    // Takes group, number and warm-up flag, then the first row of that heat
    // with every column; false, the rest left as it was, when there is none.
    // Database errors reach the caller.
    bool LoadByHeat(uint32_t groupKey, uint32_t heatNumber, bool warmUp);

    // Report-language texts: rating 0 "dry" (12398), 1 "wet" (12399), else
    // empty; start mode 0 (12400), 1 (12401), else empty.
    QString GetRatingText(const ITextSource &texts) const;
    QString GetStartModeText(const ITextSource &texts) const;

    uint32_t GetGroupId() const { return m_groupId; }
    uint32_t GetHeatNumber() const { return m_heatNumber; }
    bool IsTraining() const { return m_isTraining; }
    uint8_t GetEndMode() const { return m_endMode; }
    uint8_t GetStartMode() const { return m_startMode; }
    const QDateTime &GetStartTime() const { return m_startTime; }
    void SetStartTime(const QDateTime &time) { m_startTime = time; }
    const QDateTime &GetEndTime() const { return m_endTime; }
    void SetEndTime(const QDateTime &time) { m_endTime = time; }
    uint8_t GetRating() const { return m_rating; }
    void SetRating(uint8_t rating) { m_rating = rating; }
    bool IsRunning() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }
    bool IsStarted() const { return m_started; }
    void SetStarted(bool started) { m_started = started; }
    bool IsConfirmed() const { return m_confirmed; }
    void SetConfirmed(bool confirmed) { m_confirmed = confirmed; }
    bool IsCounted() const { return m_counted; }
    void SetCounted(bool counted) { m_counted = counted; }
    const QString &GetNote() const { return m_note; }
    void SetNote(const QString &note) { m_note = note; }
    int64_t GetDecoderTime() const { return m_decoderTime; }
    void SetDecoderTime(int64_t time) { m_decoderTime = time; }

private:
    uint32_t m_groupId{};
    uint32_t m_heatNumber{};
    uint8_t m_endMode{};
    uint8_t m_startMode{};
    QDateTime m_startTime;
    QDateTime m_endTime;
    uint8_t m_rating{};
    bool m_running{};
    bool m_started{};
    bool m_confirmed{};
    bool m_isTraining{};
    bool m_counted{};
    QString m_note;
    int64_t m_decoderTime{};
};

class TQOR_Heat : public TBaseObject {
public:
    // A heat of a group, with a new heat data.
    explicit TQOR_Heat(TNexus_ServerEngine &engine);
    // A heat of a driver, with a new live result of the race engine and the
    // group key (a final's driver heats carry their final group's key).
    static std::unique_ptr<TQOR_Heat> CreateWithResult(TNexus_ServerEngine &engine, uint32_t groupKey);
    ~TQOR_Heat() override;

    // The heat's own values to their start: counted, ranked, not started,
    // not struck, mark value 0. The heat data and the live result stay, and
    // so does who owns the live result.
    void Clear() override;
    void Reset() override { Clear(); }
    // Gives the heat data the heat's group, number and warm-up flag and
    // stores it as a new row; its key, 0 for a heat without heat data.
    uint32_t Insert() override;
    bool Update() override { return false; }
    bool Delete() override { return false; }

    // The track, also given to the live result; not owned.
    void SetTrack(TQOR_Track *track);
    TQOR_Track *GetTrack() const { return m_track; }
    // Ranked, not struck.
    void ResetRunFlags();
    // Heat number, started and counted from the heat data.
    void ApplyHeatData(const TQOR_HeatData &data);
    // Loads the heat data of the group with the heat's number and warm-up
    // flag; false when the heat has none or no row was found.
    bool LoadHeatData(uint32_t groupKey);

    TQOR_HeatData *GetHeatData() const { return m_heatData.get(); }
    TQOR_LiveResult *GetLiveResult() const { return m_liveResult; }
    // Whether the heat frees its live result.
    bool GetOwnsResult() const { return m_ownedResult != nullptr; }
    // Hands the live result over to the caller, who frees it from now on;
    // the heat keeps using it. None when the heat does not own one.
    std::unique_ptr<TQOR_LiveResult> ReleaseLiveResult();
    // Takes the live result in place of the one it uses (freeing the one it
    // owns) and gives it the heat's track; none leaves the heat without one.
    void SetLiveResult(std::unique_ptr<TQOR_LiveResult> result);

    uint8_t GetWarmUp() const { return m_warmUp; }
    void SetWarmUp(uint8_t warmUp) { m_warmUp = warmUp; }
    bool IsWarmUp() const { return m_warmUp != 0; }
    uint32_t GetGroupKey() const { return m_groupKey; }
    void SetGroupKey(uint32_t key) { m_groupKey = key; }
    uint32_t GetHeatNumber() const { return m_heatNumber; }
    void SetHeatNumber(uint32_t number) { m_heatNumber = number; }
    uint8_t GetCounted() const { return m_counted; }
    void SetCounted(uint8_t counted) { m_counted = counted; }
    uint8_t GetStarted() const { return m_started; }
    void SetStarted(uint8_t started) { m_started = started; }
    uint8_t GetRanked() const { return m_ranked; }
    void SetRanked(uint8_t ranked) { m_ranked = ranked; }
    uint8_t GetStruck() const { return m_struck; }
    void SetStruck(uint8_t struck) { m_struck = struck; }
    int16_t GetMarkValue() const { return m_markValue; }
    void SetMarkValue(int16_t value) { m_markValue = value; }
    // The points of the driver in this heat, which a points classification
    // gives: the mark value, read as 16-bit unsigned.
    uint16_t GetPoints() const { return static_cast<uint16_t>(m_markValue); }
    void SetPoints(uint16_t points) { m_markValue = static_cast<int16_t>(points); }
    // The best-heat punishments a classification applied to this heat's
    // result and must give back before it applies them again: the laps it
    // took off and the milliseconds it added (to the end time, or to the
    // best-N time in a best-N classification). 0 when none is applied.
    // Neither Clear nor ResetRunFlags touches them: only the classification
    // that applied an amount takes it back.
    uint16_t GetLapsDeducted() const { return m_lapsDeducted; }
    void SetLapsDeducted(uint16_t laps) { m_lapsDeducted = laps; }
    int64_t GetTimeAdded() const { return m_timeAdded; }
    void SetTimeAdded(int64_t milliseconds) { m_timeAdded = milliseconds; }
    // Whether the time added went to the best-N time (else the end time),
    // so that it is taken back from there whichever build runs next.
    bool GetTimeAddedToBestN() const { return m_timeAddedToBestN; }
    void SetTimeAddedToBestN(bool bestN) { m_timeAddedToBestN = bestN; }
    // The time the result held once the classification had added its
    // amount. A result that holds another time now was written anew since
    // (the race engine sets end and best-N times whole), so it holds no
    // added time any more and none is taken back.
    uint32_t GetTimeAfterAdding() const { return m_timeAfterAdding; }
    void SetTimeAfterAdding(uint32_t milliseconds) { m_timeAfterAdding = milliseconds; }
    // Applies a best-heat punishment to the heat's result and keeps the
    // amount: laps taken off, or milliseconds added to the end time (to the
    // best-N time with bestN). Nothing without a result.
    void DeductLaps(uint16_t laps);
    void AddTime(int64_t milliseconds, bool bestN);
    // Gives back what the last classification applied (the time only where
    // the result still holds it) and keeps no amount any more.
    void GiveBackPunishments();
    // Values kept for the race engine and the race dialogs.
    uint8_t GetFirstValue() const { return m_firstValue; }
    void SetFirstValue(uint8_t value) { m_firstValue = value; }
    uint8_t GetSecondValue() const { return m_secondValue; }
    void SetSecondValue(uint8_t value) { m_secondValue = value; }
    uint8_t GetThirdValue() const { return m_thirdValue; }
    void SetThirdValue(uint8_t value) { m_thirdValue = value; }
    uint8_t GetFourthValue() const { return m_fourthValue; }
    void SetFourthValue(uint8_t value) { m_fourthValue = value; }
    uint8_t GetFifthValue() const { return m_fifthValue; }
    void SetFifthValue(uint8_t value) { m_fifthValue = value; }

private:
    TQOR_Heat(TNexus_ServerEngine &engine, std::unique_ptr<TQOR_LiveResult> result, uint32_t groupKey);

    uint8_t m_firstValue = 16;
    uint8_t m_warmUp = 0;
    uint32_t m_groupKey = 0;
    uint8_t m_secondValue = 5;
    uint8_t m_thirdValue = 17;
    uint32_t m_heatNumber = 0;
    uint8_t m_counted = 1;
    uint8_t m_started = 0;
    uint8_t m_ranked = 1;
    uint8_t m_struck = 0;
    int16_t m_markValue = 0;
    uint16_t m_lapsDeducted = 0;
    int64_t m_timeAdded = 0;
    bool m_timeAddedToBestN = false;
    uint32_t m_timeAfterAdding = 0;
    uint8_t m_fourthValue = 0;
    uint8_t m_fifthValue = 0;
    TQOR_Track *m_track = nullptr;
    std::unique_ptr<TQOR_HeatData> m_heatData;
    // The live result the heat uses, and the one it frees (the same, until
    // it is handed over).
    TQOR_LiveResult *m_liveResult = nullptr;
    std::unique_ptr<TQOR_LiveResult> m_ownedResult;
};

// A driver's heats of one phase in an order of their own (the driver's heat
// order): the classification tables sort it best first, while the heat list
// keeps heat-number order. Refers to the heats only.
using TQOR_HeatEntryList = QList<TQOR_Heat *>;

// The heats of one group or one driver. A list that owns its heats (the
// default) frees them with the list; one that does not only refers to them.
class TQOR_HeatList : public TBaseListOf<TQOR_Heat> {
public:
    explicit TQOR_HeatList(TNexus_ServerEngine &engine, bool owns = true);
    ~TQOR_HeatList() override;

    // Owns its heats again; no group, value or track.
    void InitTable() override;
    // Empties the list, freeing the heats when it owns them.
    void ClearAndFree() override;

    bool GetOwns() const { return m_owns; }
    // Only while the list is empty; a list holding heats keeps its rule.
    bool SetOwns(bool owns);

    // Appends the heat, numbering a heat without number count + 1; gives
    // its index. A list that owns its heats frees it; -1 for none.
    int Add(TQOR_Heat *heat);
    int Add(std::unique_ptr<TQOR_Heat> heat);
    // Takes the heat at the index out, freeing it when the list owns it.
    void DeleteAt(int index);
    // The base's forms would free heats the list may not own.
    void DeleteItem(TQOR_Heat *) = delete;
    bool DeleteByKey(uint32_t) = delete;
    bool RemoveByKey(uint32_t) = delete;

    // The first heat with the number, of any kind.
    TQOR_Heat *FindByNumber(uint32_t number) const;
    // The first heat with the number of the kind (HeatKind).
    TQOR_Heat *FindByNumberAndKind(uint32_t number, int kind) const;
    int CountByKind(int kind) const;
    // A heat whose heat data is started.
    bool AnyStarted() const;
    // Every race heat's heat data is started and confirmed; warm-up heats
    // are not looked at, and a race heat without heat data is not confirmed.
    bool AllConfirmed() const;
    // A race heat whose live result has laps.
    bool AnyResults() const;
    // The list's track and every heat's.
    void SetTrack(TQOR_Track *track);
    TQOR_Track *GetTrack() const { return m_track; }

    uint32_t GetGroupKey() const { return m_groupKey; }
    void SetGroupKey(uint32_t key) { m_groupKey = key; }
    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

private:
    bool m_owns = true;
    // Heats handed over as unique_ptr to a list that does not own its
    // heats: kept here, freed with the list or when taken out.
    std::vector<std::unique_ptr<TQOR_Heat>> m_adopted;
    uint32_t m_groupKey = 0;
    int32_t m_value = 0;
    TQOR_Track *m_track = nullptr;
};

// One heat list per final group, created as heats of the group are added
// and owned by this list; each takes this list's own rule of owning heats.
class TQOR_FinalHeatList {
public:
    explicit TQOR_FinalHeatList(TNexus_ServerEngine &engine, bool owns = true);
    TQOR_FinalHeatList(const TQOR_FinalHeatList &) = delete;
    TQOR_FinalHeatList &operator=(const TQOR_FinalHeatList &) = delete;

    // Empties the list; owns heats again; no track.
    void InitTable();
    // Frees every heat list (and with them the heats they own).
    void ClearAndFree();

    bool GetOwns() const { return m_owns; }
    // The rule handed to the heat lists created from now on.
    void SetOwns(bool owns) { m_owns = owns; }

    // Adds the heat to the group's heat list, created with the group key,
    // the value and this list's rule when there is none yet; gives its
    // index there, -1 for no heat.
    int AddHeat(uint32_t groupKey, int32_t value, TQOR_Heat *heat);
    int AddHeat(uint32_t groupKey, int32_t value, std::unique_ptr<TQOR_Heat> heat);
    int Count() const { return static_cast<int>(m_lists.size()); }
    // The heat list at the index; none outside the list.
    TQOR_HeatList *Get(int index) const;
    // The group's first heat list, or none.
    TQOR_HeatList *FindList(uint32_t groupKey) const;

    // The heat count of the group's first list; 0 when it has none.
    int GetHeatCountOfGroup(uint32_t groupKey) const;
    // Race heats over all lists of the group.
    int CountRaceHeatsOfGroup(uint32_t groupKey) const;
    // Moves the heat at `from` to `to` in every list of the group; indices
    // outside a list change nothing there.
    void MoveHeat(uint32_t groupKey, int from, int to);
    // The heat at the index of the group's first list, or none.
    TQOR_Heat *GetHeatOfGroup(uint32_t groupKey, int index) const;
    // The first heat of the group with the number of the kind, or none.
    TQOR_Heat *FindHeat(uint32_t groupKey, uint32_t number, int kind) const;
    TQOR_Heat *FindHeatEntry(uint32_t groupKey, uint32_t number, int kind) const
    {
        return FindHeat(groupKey, number, kind);
    }

    // Its track and every heat list's.
    void SetTrack(TQOR_Track *track);
    TQOR_Track *GetTrack() const { return m_track; }

    // How many heats each heat list holds, in list order: a mark to take
    // back against the heats and lists added since (heats are only ever
    // appended to a list, and lists to this one).
    std::vector<int> HeatCounts() const;
    // Whether the heat was added after the mark.
    bool AddedSince(const std::vector<int> &counts, const TQOR_Heat *heat) const;
    // Takes out the heats and heat lists added after the mark, freeing the
    // heats the lists own.
    void TakeBackTo(const std::vector<int> &counts);

private:
    TQOR_HeatList &ListOf(uint32_t groupKey, int32_t value);
    // Calls action for every heat list of the group.
    template <class Action>
    void ForEachListOf(uint32_t groupKey, Action action) const
    {
        for (const auto &list : m_lists) {
            if (list->GetGroupKey() == groupKey)
                action(*list);
        }
    }

    TNexus_ServerEngine &m_engine;
    bool m_owns = true;
    TQOR_Track *m_track = nullptr;
    std::vector<std::unique_ptr<TQOR_HeatList>> m_lists;
};
