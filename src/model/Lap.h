#pragma once
// Laps (one row of table `laps` per counted passing) and the lap list of one
// pilot in one heat with its evaluation: best lap, best N laps (any or
// consecutive), medium time and lap numbering.
//
// The race engine creates a lap for every passing it counts, fills it and
// inserts it; the lap-list dialog edits, revalidates and deletes laps; the
// reports read lap lists. A lap list runs its evaluation for every passing,
// so the evaluation walks the list in place and allocates nothing.
//
// The first-lap rule: under group start (start mode 1) the track's general
// scheme may say that the first lap is not counted, for practice, training
// and qualifying by one switch, for finals by the other. The skip count is
// then 1, else 0. Best lap skips laps by their lap number, best N laps skip
// by position (the first of the time order or of the key order).
//
// Main thread only. Database errors reach the caller as TSqliteError.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class ITextSource;
class TQOR_Track;

// The skip count of the first-lap rule (see above): 1 under group start
// (start mode 1) when the track's scheme leaves the first lap out for the
// race type (practice, training and qualifying by one switch, finals by the
// other), else 0; 0 without track or scheme.
int FirstLapSkipCount(const TQOR_Track *track, TGroupType raceType, uint8_t startMode);

class TQOR_Lap;

// The order of the best-N evaluation, as mustPrecede(later, earlier): the
// valid laps before the invalid ones, the valid laps by lap time ascending
// when byLapTime, each part otherwise in order of arrival (key ascending).
// It is a strict weak order, so a stable sort reaches the very order that
// passes of neighbour swaps reach.
bool LapPrecedesForBestN(const TQOR_Lap &later, const TQOR_Lap &earlier, bool byLapTime);

// The laps a best-N evaluation counts: positions first to last - 1 of laps
// in the order above, and the sum of their lap times.
struct TBestNLaps {
    int first = 0;
    int last = 0;
    uint64_t sum = 0;
};
// Finds them over laps in that order (by lap time for kind 0, in order of
// arrival for kind 1), the valid ones at the head; lapTime(position) gives
// a lap time. Kind 0: the n fastest from the skip position on. Kind 1: the
// lowest sum of n laps in a row among the first windowLaps valid laps,
// starting at the skip position or later (the earliest of equal sums). With
// no more laps than n (of the valid laps, or for kind 1 of the window laps)
// it is the laps from the skip position to the last. n of 0 counts nothing.
TBestNLaps FindBestNLaps(const std::function<uint32_t(int)> &lapTime, int validLaps, int windowLaps, int n,
                         int skip, uint8_t kind);

// Kinds of the history bits of a lap (SetHistoryFlag, HasHistoryFlag).
namespace LapHistory {
constexpr int kTimeChanged = 0;     // the lap time was changed by hand
constexpr int kMadeInvalid = 1;     // made invalid by hand
constexpr int kMadeValid = 2;       // made valid by hand
constexpr int kPunishedZero = 3;    // made invalid by a punishment ...
constexpr int kPunishedFinal = 4;
constexpr int kPunishedExcluded = 5;
} // namespace LapHistory

// Decoder kinds of `AMBID_Source`; every other value is a manual lap.
namespace LapSource {
constexpr uint16_t kAMB20 = 0;
constexpr uint16_t kILapRC = 11;
constexpr uint16_t kManual = 12;
} // namespace LapSource

// Lap states, stored as state + 1 in `lap_classify`.
namespace LapState {
constexpr uint8_t kStart = 0;
constexpr uint8_t kInterrupt = 1;
constexpr uint8_t kNewStart = 2;
constexpr uint8_t kLock = 3;
constexpr uint8_t kDelete = 4;
} // namespace LapState

class TQOR_Lap : public TBaseObject {
public:
    explicit TQOR_Lap(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    // Every column at its default (receiving time now, state 0), not
    // changed, not marked best, no driver name. The receiving time's default
    // is taken from the wall clock when the time is first needed (asked
    // for, stored or copied), so that laps loaded from the database, which
    // read theirs, never look at the clock.
    void Clear() override;
    void Reset() override { Clear(); }

    // Appends the lap as a new row and returns its key. A row that cannot be
    // written leaves nothing behind: the error line naming group, pilot row,
    // heat and transponder goes to the message log, and the database error
    // reaches the caller, so that a counted passing is never lost unseen.
    uint32_t Insert() override;
    // Rewrites the stored row and clears the changed flag; false for a lap
    // never stored or a row no longer there.
    bool Update() override;
    // Deletes the stored row; false for a lap never stored.
    bool Delete() override;

    // A new lap with the key and every stored field, the state among them;
    // not the track condition, the best mark, the changed flag or the
    // driver name.
    std::unique_ptr<TQOR_Lap> Clone() const;

    // Valid, lap number, absolute time and lap time all 0.
    bool IsEmpty() const;
    bool IsValid() const { return m_validLap != 0; }

    void SetLapTime(uint32_t milliseconds) { m_lTime = milliseconds; }
    // Sets the position and, for a stored lap, its column.
    void SetLapPosition(uint32_t position);
    // Marks the lap changed, then sets (1) or clears (0) the kind's bit; any
    // other flag value, or an unknown kind, changes no bit.
    TQOR_Lap &SetHistoryFlag(int flag, int kind);
    bool HasHistoryFlag(int kind) const;

    // "AMB20" ... "I-LapRC" for the decoder kinds 0 to 11; "MANUAL" for a
    // manual lap and any other kind.
    QString GetDecoderName() const;
    // "OK" (1), "NOK" (0), "-" for any other value.
    QString GetValidText() const;
    // "Start", "Interrupt", "NewStart", "Lock", "Delete"; "-" otherwise.
    QString GetStateText() const;
    // The captions of the history bits set, in bit order, joined by ", ".
    QString GetHistoryText(const ITextSource &texts) const;
    // "12.3 V"; "n/a" for no voltage.
    QString GetVoltageText() const;
    // "25 °C" (stored plus 50); "n/a" below 1.
    QString GetTemperatureText() const;
    // Appends the part to the text, after ", " when the text is not empty.
    static void AppendText(QString &text, const QString &part);

    uint8_t GetHistory() const { return m_history; }
    void SetHistory(uint8_t history) { m_history = history; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    uint8_t GetValidLap() const { return m_validLap; }
    void SetValidLap(uint8_t valid) { m_validLap = valid; }
    uint32_t GetLapTime() const { return m_lTime; }
    bool IsManualLap() const { return m_manualLap; }
    void SetManualLap(bool manual) { m_manualLap = manual; }
    // A passing whose time lies off its device's clock (a damaged time, a
    // stale passing): the race stores it and counts it never; its race
    // time is where the heat clock stood when it came. In memory only.
    bool IsOffClock() const { return m_offClock; }
    void SetOffClock(bool offClock) { m_offClock = offClock; }
    // A decoder's passing timed while no heat ran. In memory only.
    bool IsTimedBeforeHeat() const { return m_timedBeforeHeat; }
    void SetTimedBeforeHeat(bool before) { m_timedBeforeHeat = before; }
    uint32_t GetGroupId() const { return m_groupId; }
    void SetGroupId(uint32_t key) { m_groupId = key; }
    uint32_t GetPilotId() const { return m_pilotId; }
    void SetPilotId(uint32_t key) { m_pilotId = key; }
    uint32_t GetHeatNr() const { return m_hNr; }
    void SetHeatNr(uint32_t heat) { m_hNr = heat; }
    bool IsTraining() const { return m_isTraining; }
    void SetTraining(bool training) { m_isTraining = training; }
    int32_t GetLapNr() const { return m_lapNr; }
    void SetLapNr(int32_t number) { m_lapNr = number; }
    uint32_t GetLapPosition() const { return m_lapPosition; }
    uint32_t GetSeqNr() const { return m_seqNr; }
    void SetSeqNr(uint32_t number) { m_seqNr = number; }
    const QString &GetTxNr() const { return m_txNr; }
    void SetTxNr(const QString &transponder) { m_txNr = transponder; }
    uint32_t GetCarId() const { return m_carId; }
    void SetCarId(uint32_t car) { m_carId = car; }
    int64_t GetDecoderTime() const { return m_decoderTime; }
    void SetDecoderTime(int64_t time) { m_decoderTime = time; }
    const QDateTime &GetReceivingTime() const;
    void SetReceivingTime(const QDateTime &time)
    {
        m_receivingTime = time;
        m_receivingTimeDue = false;
    }
    uint32_t GetLapTimeAbs() const { return m_lTimeAbs; }
    void SetLapTimeAbs(uint32_t milliseconds) { m_lTimeAbs = milliseconds; }
    int32_t GetHitNr() const { return m_hitNr; }
    void SetHitNr(int32_t hits) { m_hitNr = hits; }
    uint32_t GetStrengthNr() const { return m_strengthNr; }
    void SetStrengthNr(uint32_t strength) { m_strengthNr = strength; }
    int32_t GetBatteryLoop() const { return m_batteryLoop; }
    void SetBatteryLoop(int32_t battery) { m_batteryLoop = battery; }
    int32_t GetVoltage() const { return m_voltage; }
    void SetVoltage(int32_t tenthsOfVolt) { m_voltage = tenthsOfVolt; }
    int32_t GetTemperatur() const { return m_temperatur; }
    void SetTemperatur(int32_t value) { m_temperatur = value; }
    uint16_t GetAMBIDSource() const { return m_ambidSource; }
    void SetAMBIDSource(uint16_t source) { m_ambidSource = source; }
    uint8_t GetState() const { return m_state; }
    void SetState(uint8_t state) { m_state = state; }
    uint8_t GetTrackCondition() const { return m_trackCondition; }
    void SetTrackCondition(uint8_t condition) { m_trackCondition = condition; }
    bool IsBestLap() const { return m_best; }
    void SetBestLap(bool best) { m_best = best; }
    const QString &GetDriverName() const { return m_driverName; }
    void SetDriverName(const QString &name) { m_driverName = name; }

private:
    // For Clone: no defaults, which the copy overwrites anyway (the receiving
    // time's would read the wall clock at every stored passing).
    struct TUncleared {};
    TQOR_Lap(TNexus_ServerEngine &engine, TUncleared) : TBaseObject(engine, Columns()) { BindTable(Columns().GetTable()); }

    // Stored.
    uint32_t m_groupId{};
    uint32_t m_pilotId{};
    uint32_t m_hNr{};
    bool m_isTraining{};
    uint32_t m_lapPosition{};
    int32_t m_lapNr{};
    uint32_t m_seqNr{};
    QString m_txNr;
    uint32_t m_carId{};
    int64_t m_decoderTime{};
    // Until the default is taken (see Clear), m_receivingTimeDue is set and
    // the time empty.
    mutable QDateTime m_receivingTime;
    mutable bool m_receivingTimeDue{};
    uint32_t m_lTimeAbs{};
    uint32_t m_lTime{};
    int32_t m_hitNr{};
    uint32_t m_strengthNr{};
    int32_t m_batteryLoop{};
    int32_t m_voltage{};
    int32_t m_temperatur{};
    uint16_t m_ambidSource{};
    uint8_t m_trackCondition{};
    uint8_t m_validLap{};
    bool m_manualLap{};
    uint8_t m_history{};
    uint8_t m_state{}; // written as lap_classify, never read back
    // In memory only.
    bool m_changed{};
    bool m_offClock{};
    bool m_timedBeforeHeat{};
    bool m_best{};
    QString m_driverName;
};

// Values of the best-laps mode and the best-N kind of a lap list.
namespace BestLapsMode {
constexpr uint8_t kSingle = 0;
constexpr uint8_t kBestN = 1;
} // namespace BestLapsMode
namespace BestNKind {
constexpr uint8_t kAny = 0;
constexpr uint8_t kConsecutive = 1;
} // namespace BestNKind

// The kinds of SortByKey (and of the sort after MarkBestLaps).
namespace LapSort {
constexpr int kKeyAscending = 3;
constexpr int kKeyDescending = 4;
} // namespace LapSort

// The laps of one pilot in one heat; the list owns them.
class TQOR_LapList : public TBaseListOf<TQOR_Lap> {
public:
    // The result of GetBestLapTime when valid laps exist but none counts.
    static constexpr uint32_t kNoQualifyingLap = 99999999;
    // Pilot keys from here on are placeholder drivers without a pilot row.
    static constexpr uint32_t kPlaceholderPilotKey = 100000000;

    explicit TQOR_LapList(TNexus_ServerEngine &engine);

    // A list of its own with the same settings and a clone of every lap
    // (TQOR_Lap::Clone): evaluations that reorder or thin out a list run on
    // such a copy.
    std::unique_ptr<TQOR_LapList> Clone() const;

    // The list's table; shortest lap time 100000000, longest 0.
    void InitTable() override;

    // Appends the laps of the pilot in the heat, in key order, each as a new
    // lap (state 0), and keeps the settings given. A pilot key of 100000000
    // or more is a placeholder driver: its laps are selected without the
    // pilot row and the registration key is the pilot key; else the
    // registration key is the pilot row's. Returns how many laps it added.
    int Load(TQOR_Track *track, uint8_t startMode, bool validOnly, bool isTraining, uint32_t pilotKey,
             uint32_t heatNr, uint32_t groupKey, TGroupType raceType);

    // Appends the lap and keeps the shortest and longest lap time seen.
    int Add(std::unique_ptr<TQOR_Lap> lap);
    // The lap at the index; none past the end.
    TQOR_Lap *GetItem(int index) const { return Get(index); }
    // Takes the lap out of the list without freeing it; false when the list
    // does not hold it.
    bool Remove(TQOR_Lap *lap);
    using TBaseList::Remove;

    TQOR_Lap *GetFirst() const { return Get(0); }
    TQOR_Lap *GetLast() const { return Get(Count() - 1); }
    // The last valid lap of the current order, or none.
    TQOR_Lap *GetLastValid() const;
    int CountValidLaps() const;

    // 1 when the first lap does not count (see the head of this file), else 0.
    int GetSkipCount() const;

    // The lowest lap time of the valid laps that are longer than the lock
    // time and whose lap number is above the skip count; 0 without valid
    // laps, kNoQualifyingLap when none qualifies. Kept as the shortest lap
    // time.
    uint32_t GetBestLapTime();
    // Clears the best marks, marks by the best-laps mode, and with the sort
    // kind 3 orders the list by key ascending afterwards.
    void MarkBestLaps(int sortKind);
    void ClearBestMarks();
    // Marks the first of the fastest valid laps that are at least the lock
    // time long and whose lap number is above the skip count.
    void MarkBestLap();
    // Marks the laps GetBestNLapsSum adds up (in best-N mode only), leaving
    // the invalid laps in the list. Reorders the list: by lap time (any N)
    // or valid laps first in key order (consecutive).
    void MarkBestNLaps();
    // In best-N mode with valid laps: frees the invalid laps, then sums the
    // N fastest laps (any) or the fastest N consecutive laps, leaving out the
    // skipped position; with fewer laps, all there are. 0 otherwise.
    uint32_t GetBestNLapsSum();
    // The sum (freeing the invalid laps as it does) divided by the number of
    // laps it holds; 0 when it holds none.
    uint32_t GetBestNLapsAverage();
    // The integer average of the valid laps below six of them; from six on,
    // the lowest sum of four valid laps in a row (in the current order, not
    // starting at the first entry) divided by 4. 0 without valid laps.
    uint32_t GetMediumTime() const;

    // Orders newest first, then numbers the valid laps 1, 2, 3 ... from the
    // oldest; invalid laps get 0.
    void RenumberValidLaps();
    // Frees the invalid laps; mode 1 keeps the one at position 0.
    void DeleteInvalidLaps(int mode);

    // Passes of neighbour swaps; false when the pass cap ended a sort.
    bool SortByKey(int kind);
    // By key ascending, then the invalid laps behind the valid ones.
    bool SortValidFirst();
    // Valid first, the valid laps by lap time ascending.
    bool SortByLapTime();

    // Each of these orders the list newest first.
    // The next newer lap after the given one; none when the list does not
    // hold it or it is the newest.
    TQOR_Lap *GetFollowingLap(const TQOR_Lap *lap);
    TQOR_Lap *GetLatestValidLap();
    uint32_t GetLatestValidLapTime();
    uint32_t GetLastValidLapAbsTime();

    const QString &GetDriverName() const { return m_driverName; }
    void SetDriverName(const QString &name) { m_driverName = name; }
    uint32_t GetPilotKey() const { return m_pilotKey; }
    // The lap the last Load created, while the list holds it.
    TQOR_Lap *GetCurrentLap() const { return FindByKey(m_currentLapKey); }
    TQOR_Track *GetTrack() const { return m_track; }
    void SetTrack(TQOR_Track *track) { m_track = track; }
    uint32_t GetShortestLapTime() const { return m_shortestLapTime; }
    uint32_t GetLongestLapTime() const { return m_longestLapTime; }
    uint8_t GetBestLapsMode() const { return m_bestLapsMode; }
    void SetBestLapsMode(uint8_t mode) { m_bestLapsMode = mode; }
    uint8_t GetBestN() const { return m_bestN; }
    void SetBestN(uint8_t n) { m_bestN = n; }
    uint8_t GetBestNKind() const { return m_bestNKind; }
    void SetBestNKind(uint8_t kind) { m_bestNKind = kind; }
    TGroupType GetRaceType() const { return m_raceType; }
    void SetRaceType(TGroupType raceType) { m_raceType = raceType; }
    uint8_t GetStartMode() const { return m_startMode; }
    void SetStartMode(uint8_t startMode) { m_startMode = startMode; }
    uint32_t GetRegistrationKey() const { return m_registrationKey; }

private:
    // Orders the list for the best-N evaluation (by lap time for any N,
    // valid laps first in key order for consecutive laps) and finds the
    // laps it counts; false outside best-N mode or without valid laps.
    bool FindBestNLaps(TBestNLaps &range);
    // The same after freeing the invalid laps, as the sum and average do.
    bool EvaluateBestN(TBestNLaps &range);

    QString m_driverName;
    uint32_t m_pilotKey = 0;
    uint32_t m_currentLapKey = 0;
    TQOR_Track *m_track = nullptr;
    uint32_t m_shortestLapTime = 100000000;
    uint32_t m_longestLapTime = 0;
    uint8_t m_bestLapsMode = BestLapsMode::kSingle;
    uint8_t m_bestN = 1;
    uint8_t m_bestNKind = BestNKind::kAny;
    TGroupType m_raceType = TGroupType::gtNone;
    uint8_t m_startMode = 0;
    uint32_t m_registrationKey = 0;
};
