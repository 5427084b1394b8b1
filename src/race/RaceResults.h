#pragma once
// The live result of one driver in the heat being run: the data model's live
// result plus what the race needs while it runs (the driver's own clock
// offsets, the uncounted-passing values, the live display state) and the
// values shown live: medium and expected lap time, trend, forecast,
// progress, speed and standard deviation, with their text forms.
//
// The race manager tells the result the heat's clock, race state and "now"
// through TRace_ResultContext, so tests drive a heat without waiting.
//
// Main thread only.

#include "model/CommonTypes.h"
#include "model/LiveResult.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TQOR_Lap;
class TQOR_LapList;
class TRace_Clock;
class TRace_Timer;

// The race configuration's values a live result reads.
struct TRace_ResultSettings {
    uint32_t mediumTime = 3000;        // ms past the medium lap time until overdue
    QString mediumFlag = QStringLiteral("M");
    uint32_t lostTime = 60000;         // ms past overdue until lost; below 1000 never
    QString lostFlag = QStringLiteral("L");
    uint32_t trendOffset = 150;        // ms
    bool offtimeMessage = false;       // show text 11012 for a passing inside the off time
    uint32_t lockTime = 10000;         // the current off time in ms (the active track's)
};

// What a live result asks of the running heat. The race manager implements
// it; without one a result sees a started race and a stopped clock.
class TRace_ResultContext {
public:
    virtual ~TRace_ResultContext() = default;
    // Monotonic milliseconds.
    virtual uint64_t NowTick() const = 0;
    // Seconds the heat's clock has run.
    virtual uint32_t ClockSeconds() const = 0;
    // Seconds of race time the results are taken at.
    virtual uint32_t ResultRaceSeconds() const = 0;
    // The race manager's race state.
    virtual TRaceState RaceState() const = 0;
    // Writes an information line to the System log.
    virtual void LogInfo(const QString &line) { (void)line; }
    // Total interruption time of the heat, in ms.
    virtual uint32_t PausedMs() const { return 0; }
    // The heat's winner has finished (a final ends for every other driver
    // at its next counted passing).
    virtual bool WinnerFinished() const { return false; }
    virtual void SetWinnerFinished() {}
    // A driver took its finishing passing.
    virtual void RaceFinished(uint32_t carNumber, uint32_t pilotNumber)
    {
        (void)carNumber;
        (void)pilotNumber;
    }
    // The first passing of a single or delay start opened the driver's race.
    virtual void RestartRaceClock() {}
    // The clock the result's timers run on; none: the result keeps no
    // timers and reads "now" from NowTick only.
    virtual TRace_Clock *Clock() { return nullptr; }
    // The race manager's own time-up flag (its race clock ran out).
    virtual bool TimeUp() const { return false; }
    // The start mode of the heat, race-wide.
    virtual uint8_t StartMode() const { return 0; }
    // Asks the manager of the running race type to refresh the grid.
    virtual void RefreshRaceDisplay() {}
    // Posts a system message that closes itself after lifetimeMs.
    virtual void PostTimedText(int kind, const QString &title, const QString &text, int lifetimeMs)
    {
        (void)kind;
        (void)title;
        (void)text;
        (void)lifetimeMs;
    }
    // The texts of the user-interface language; none gives the English ones.
    virtual QString GetText(int textId, const QString &fallback) const
    {
        (void)textId;
        return fallback;
    }
    virtual TRace_ResultSettings Settings() const { return {}; }
};

class TCore_RaceResults : public TQOR_LiveResult {
public:
    enum TDisplayState : uint8_t {
        dsNotStarted = 0,
        dsRunning = 1,
        dsPassing = 2,
        dsFinished = 4,
        dsOverdue = 5,
        dsManager = 6,
        dsPassingMarkOver = 7,
        dsLost = 8,
    };
    enum TTrend : uint8_t { trSteady = 0, trFaster = 1, trSlower = 2 };

    explicit TCore_RaceResults(TNexus_ServerEngine &engine);
    ~TCore_RaceResults() override;

    // The running heat. The timers are made through its clock at the next
    // preparation; without a clock the result keeps none.
    void SetContext(TRace_ResultContext *context) { m_context = context; }
    TRace_ResultContext *GetContext() const { return m_context; }
    // The trend threshold in ms used without a context (with one, the race
    // configuration's TrendOffset counts).
    void SetTrendOffset(uint32_t offset) { m_trendOffset = offset; }
    uint32_t GetTrendOffset() const { return m_trendOffset; }

    // ---- Heat values ----
    uint8_t GetDisplayState() const { return m_displayState; }
    void SetDisplayState(uint8_t state) { m_displayState = state; }
    uint8_t GetTrend() const { return m_trend; }
    void SetExpectedLapTime(uint32_t ms) { m_expectedLapTime = ms; }
    TQOR_LapTime &ForecastTime() { return m_forecastTime; }
    const TQOR_LapTime &ForecastTime() const { return m_forecastTime; }
    int32_t GetTimeOffset() const { return m_timeOffset; }
    void SetTimeOffset(int32_t offset) { m_timeOffset = offset; }
    void SetDelayOffset(int32_t offset) { m_delayOffset = offset; }
    void SetLastCountedTick(uint64_t tick) { m_lastCountedTick = tick; }
    void SetLastUncountedAbsTime(uint32_t ms) { m_lastUncountedAbsTime = ms; }
    bool IsOutOfRace() const { return m_outOfRace; }
    // The live rank the race-type managers write when they refresh the grid.
    uint32_t GetPosition() const { return m_position; }
    void SetPosition(uint32_t position) { m_position = position; }
    // 1 for the one driver of a group that the group marks, else 0.
    uint32_t GetMarker() const { return m_marker; }
    void SetMarker(uint32_t marker) { m_marker = marker; }
    uint32_t GetCarNumber() const { return m_carNumber; }
    uint32_t GetPilotNumber() const { return m_pilotNumber; }
    // The driver a running result now belongs to (a placeholder's result
    // handed over to the driver it turned out to be).
    void SetCarNumber(uint32_t carNumber) { m_carNumber = carNumber; }
    void SetPilotNumber(uint32_t pilotNumber) { m_pilotNumber = pilotNumber; }
    // No best lap any more (a driver set to zero): the next counted lap is
    // the best again.
    void ClearBestTime()
    {
        BestTime().SetMilliseconds(0);
        m_hasBestTime = false;
    }
    uint32_t GetStartDelayMs() const { return m_startDelay; }
    uint32_t GetAfterTimeMs() const { return m_afterTime; }
    uint8_t GetEndMode() const { return m_endMode; }
    // Of the last stored passing: its car id and its voltage and
    // temperature texts ("n/a" after preparation).
    uint32_t GetLastCarId() const { return m_lastCarId; }
    const QString &GetVoltageText() const { return m_voltageText; }
    const QString &GetTemperatureText() const { return m_temperatureText; }
    // The wall-clock moment the driver's clock started (for display: the
    // driver's clock itself runs on the monotonic clock).
    const QDateTime &GetClockStart() const { return m_clockStart; }

    // ---- Derived values ----
    // Mode 1: end time div laps. Mode 0 (the first lap not counted in the
    // mean): (end time - the first valid lap's time) div (laps - 1), 0 below
    // two laps.
    uint32_t ComputeMediumTime(int mode) const;
    // The integer mean of last and the newest valid laps of the lap list,
    // four values at most; mode 0 leaves out laps numbered 1 and gives last
    // below two laps.
    uint32_t ComputeExpectedLapTime(uint32_t last, int mode) const;
    // Trend 2 (slower) when last exceeds expected by more than the trend
    // offset, 1 (faster) when it falls short by more, else 0.
    void UpdateTrend(uint32_t expected, uint32_t last);
    // The lap count the driver reaches by the end of the race time (mode 0)
    // or of the heat clock (mode 1); sets the forecast time. Without an
    // expected lap time or with the target passed, the current forecast.
    int32_t ComputeForecast(int mode);
    // Advances the forecast with the time since the last counted passing, at
    // most once per expected lap time plus 1.5 s.
    void UpdateForecast();
    // "<forecast> <forecast time>", or "<forecast> -" without a forecast
    // time.
    QString GetForecastText();
    // How far into the expected lap the driver is, 0..100; 100 when
    // finished.
    uint32_t ProgressPercent() const;
    // The standard deviation of the valid laps longer than the track's lock
    // time. A stored result reads its laps into a list of its own (the live
    // lap list is left alone) once, when it has two laps or more and no
    // deviation yet, and stores the value; an unstored result uses its lap
    // list.
    void UpdateStandardDeviation();
    // Pure computation over laps: 0 below two qualifying laps.
    static uint32_t StandardDeviationOf(const std::vector<const TQOR_Lap *> &laps, uint32_t offTime);
    // The medium lap time as the lap entry keeps it: the end time over the
    // laps; where the first lap runs from the start signal and stays out of
    // the mean (leaveOutFirst), the end time less that first lap over the
    // other laps, 0 below two laps.
    static uint32_t MediumTimeOf(uint32_t endTime, uint32_t laps, uint32_t firstLapTime, bool leaveOutFirst);
    // The values of a driver's heat that follow from its laps, worked out
    // as the lap entry works them out, under the list's track, race type
    // and start mode. A lap not counted adds to none of them.
    struct TLapValues {
        uint32_t laps = 0;               // counted laps
        uint32_t endTime = 0;            // absolute time of the newest counted lap
        uint32_t lastLapTime = 0;        // lap time of the newest counted lap
        uint32_t mediumTime = 0;
        uint32_t standardDeviation = 0;  // of the counted laps longer than the off time
    };
    // Works on a copy: the list keeps its order and its laps.
    static TLapValues LapValuesOf(const TQOR_LapList &laps);
    // km/h from the track length and the last lap (race states 0 and 1, with
    // more than one lap) or the best lap (race states 2, 3, 4 and 6), "%.2f"
    // in the local number format; "0.00" otherwise.
    QString GetSpeedText() const;
    // The arrow character the grid draws for the trend.
    QString GetTrendMark() const;
    // The grid's info column. Under start modes 0 to 3 (race-wide): " X "
    // before the driver's clock started, " ! " while it runs without a lap;
    // otherwise " " and the medium flag when overdue, " " and the lost flag
    // when lost, else empty.
    QString GetStateMark() const;
    // "mm:ss.zzz", or "ss.zzz" when the minutes are 0; hours are dropped.
    static QString FormatLapTime(uint32_t ms);
    // Ms the driver's clock has run (from its start to now, on the
    // monotonic clock) plus the time offset; before the start the time
    // offset under group start, else 0. The heat-clock time a hand-entered
    // passing gets.
    uint32_t CurrentRaceTime(uint8_t startMode) const;
    // The last lap time plus the time offset: where the first driver's
    // first lap ended on the heat clock.
    uint32_t LastPassingTime() const;
    // After a result was read from the database: display state 4 (finished)
    // when the laps reach the forecast, 5 (overdue) below it; nothing
    // without laps.
    void DeriveStateFromForecast();

    // ---- Heat set-up ----
    // Takes over the heat's settings (times in seconds) and starts the
    // driver's values afresh: makes the five timers through the context's
    // clock the first time, ends any off time (display state 1), clears the
    // flags and counters, takes the first-lap rule from the track's scheme
    // and, with a start time (group start), starts the driver's clock at it.
    // The start time is a moment of the clock's present (the heat's start
    // just taken): the driver's clock runs from the monotonic tick it
    // stands for now.
    void PrepareHeat(uint32_t raceSeconds, uint32_t startDelaySeconds, uint32_t afterSeconds, uint8_t raceType,
                     uint8_t startMode, uint8_t endMode, uint16_t lapLimit, uint32_t carNumber,
                     uint32_t pilotNumber, bool hasStartTime, const QDateTime &startTime);
    // The same without start delay and start time.
    void PrepareHeat(uint32_t raceSeconds, uint32_t afterSeconds, uint8_t raceType, uint8_t startMode, uint8_t endMode,
                     uint16_t lapLimit, uint32_t carNumber, uint32_t pilotNumber);
    // An aborted or cleared heat: the stored values reset (key 0; group,
    // pilot and heat stay), the heat values prepared afresh for the race
    // type with everything else 0, the laps freed.
    void ClearHeat(uint8_t raceType);
    // The moment the driver's clock started (group start): the wall-clock
    // moment and the monotonic tick it was taken at. The driver's clock
    // runs from the tick. Without a tick, the tick the moment stands for
    // on the clock now.
    void SetStartTime(const QDateTime &startTime, int64_t startTick);
    void SetStartTime(const QDateTime &startTime);
    // Starts the driver's clock now at heat-clock time offset; in end modes
    // 0 and 2 the race-time timer starts. The second form also sets the
    // driver's race time left (ms) as the race-time timer's interval.
    void StartClock(uint32_t offsetMs);
    void StartClockWithTime(uint32_t offsetMs, uint32_t raceTimeMs);
    // Takes the current off time as the lock timer's interval and ends the
    // running off time at once.
    void ApplyLockTime();
    // The lock, race-time, overdue and lost timers off.
    void StopTimers();
    // Frees the five timers (made again at the next preparation).
    void FreeTimers();
    bool HasTimers() const { return m_lockTimer != nullptr; }

    // ---- Lap entry ----
    // Each decides whether the passing (its heat-clock time in the lap time)
    // counts, computes its lap time and stores it as a laps row. The row is
    // stored before the driver's values change: should storing fail, the
    // driver's values stay as they were and the database error reaches the
    // caller. False when nothing was stored (a race state that takes no
    // passings; for a hand-entered passing also a closed driver).
    //
    // A decoder passing of a single, delay or interval start or of the free
    // race.
    bool AddLap(TQOR_Lap &passing);
    // A hand-entered passing of those start modes: no off time applies.
    bool AddManualLap(TQOR_Lap &passing);
    // A decoder passing of a group start; the race type (0 to 4) chooses the
    // scheme's first-lap switch.
    bool AddGroupStartLap(TQOR_Lap &passing, uint8_t raceType);
    // A hand-entered passing of a group start.
    bool AddGroupStartManualLap(TQOR_Lap &passing, uint8_t raceType);

    bool IsClockStarted() const { return m_clockStarted; }
    bool IsFinished() const { return m_finished; }
    bool IsClosed() const { return m_closed; }
    // No further passing counts (the heat's after time is over). A passing
    // that came before the mark and is entered after it (it waited to be
    // stored) still counts.
    void MarkClosed();
    bool IsTimeUp() const { return m_timeUp; }
    // The driver's race time is over (the race-time timer's work); the
    // after time runs from now.
    void RaceTimeOver();
    // The off time after a passing is over (the lock timer's work).
    void LockTimeOver();
    // Takes the driver out of the race (by the operator, or by a punishment
    // that excludes) or back in. While out, passings are numbered on from
    // the lap count and stored invalid with the history mark of the cause;
    // the driver's laps and times stay as they are.
    void SetOutOfRace(bool out, bool byPunishment = false);

    // The lap time of the passing (its heat-clock time P in its lap time),
    // measured from the reference point of the driver's last counted or
    // uncounted passing plus the deduction. A reference point after P gives
    // lap time 0 and moves the driver's time offset back by the difference.
    uint32_t ComputeLapTime(const TQOR_Lap &passing, uint32_t deduction, bool counted);

    // ---- Recomputation and storage ----
    // The laps of the lap list judged again, oldest first: each lap's time
    // runs from the previous valid lap, a lap shorter than the off time is
    // invalid and one at least as long valid, and in end modes 0 and 2
    // every valid lap after the one that reached the race time becomes
    // invalid. Laps made valid or invalid by hand or by a punishment keep
    // their validity. Changed laps are stored, the lap count and end time
    // follow. True when any lap changed validity. The first form takes the
    // current off time.
    bool RevalidateLaps(uint32_t raceSeconds);
    bool RevalidateLapsWithLockTime(uint32_t raceSeconds, uint32_t offTimeMs);
    // (The laps of the heat are read with LoadLaps: true for the valid ones
    // only, false for all; ClearLaps frees them.)
    // Stores the result under the heat's keys and the best-N settings:
    // rewrites its row, or inserts it when it has none. Database errors reach
    // the caller.
    bool SaveResult(uint32_t groupKey, uint32_t pilotKey, uint32_t heatNumber, bool training, uint16_t bestNCount,
                    uint16_t bestNMode);
    // Deletes the stored laps of the result's heat (group, pilot row, heat
    // number and warm-up flag). Database errors reach the caller.
    static void DeletePilotHeatLaps(const TQOR_Result &result);
    // Takes over a stored result: its values, the display state derived
    // from laps and forecast, the clock counted as started.
    void Assign(const TQOR_Result &other) override;
    // The driver's values and laps as they are now. A race-type manager
    // takes one before a passing whose laps row becomes durable only with a
    // later commit, and puts it back when that commit fails, so that the
    // lap count never runs ahead of the table.
    struct TSnapshot;
    std::shared_ptr<const TSnapshot> TakeSnapshot() const;
    // The values of the snapshot back; laps appended since are freed.
    void RestoreSnapshot(const TSnapshot &snapshot);
    // Hands the driver's counts, times, display state, marker and laps to
    // another result (the placeholder a driver's laps move to) and leaves
    // this one empty.
    void TransferTo(TCore_RaceResults &other);

private:
    enum class TEntry { Decoder, Manual };

    uint32_t OffTime() const;
    uint32_t CurrentLockTime() const;
    TRace_ResultSettings Settings() const;
    TRaceState RaceState() const;
    uint64_t Now() const;
    // The monotonic clock the driver's clock runs on: the context's; the
    // system's without one.
    int64_t TickNow() const;
    // The race-wide start mode; without a context the result's own.
    uint8_t RaceStartMode() const;
    // "Now" on the heat's clock; the system clock without one.
    QDateTime ClockNow() const;
    bool ManagerTimeUp() const;
    void LogInfo(const QString &line) const;
    void RefreshDisplay() const;

    // The driver's values a passing changes, kept to be put back when the
    // passing cannot be stored.
    struct TLiveValues;
    TLiveValues SaveValues() const;
    void RestoreValues(const TLiveValues &values);
    // Runs the entry of one passing in race states that take passings;
    // should it throw (the laps row not stored), the driver's values and the
    // passing are put back and the error goes on. Then does what waits for
    // the stored row.
    struct TAfterStore;
    bool Enter(TQOR_Lap &passing, const std::function<void(TAfterStore &)> &entry);
    bool EnterPassing(TQOR_Lap &passing, TEntry entry);
    bool EnterGroupStartPassing(TQOR_Lap &passing, uint8_t raceType, TEntry entry);
    bool AcceptsPassings();
    // Records the passing as uncounted and stores it.
    void StoreUncounted(TQOR_Lap &passing, TAfterStore &after);
    // A passing off its device's clock: stored uncounted, the driver's
    // values left as they were.
    void StoreOffClock(TQOR_Lap &passing, TAfterStore &after);
    // A passing that would count but lies at or before the reference point
    // of the lap it would close (its lap time would be 0 or less): no lap.
    // It is stored uncounted with lap time 0, and a reference after it
    // moves the driver's time offset back (logged), so that the next lap
    // runs from it as a clock that went back has it. True when it was such.
    bool StoreWhenBeforeReference(TQOR_Lap &passing, uint32_t deduction, TAfterStore &after);
    // A decoder passing inside the off time is stored uncounted: false
    // then. Otherwise the overdue timers stop and the passing gives its
    // display state, the finish once the time is up or (decoder passings) a
    // new off time.
    bool MarkPassing(TQOR_Lap &passing, bool manual, bool timeUp, TAfterStore &after);
    bool CountsFirstLap(uint8_t raceType) const;
    void ExpireLockTime();
    // Whether the passing lies inside the off time, judged by the passings'
    // own heat-clock times (the off time runs from the passing that opened
    // it, however late either reached the result).
    void CheckLockTime(const TQOR_Lap &passing);
    // Opens an off time at the heat-clock time of the passing that opens
    // it.
    void StartLockTime(uint32_t openedAt);
    void StartOverdueTimer(uint32_t mediumTime);
    void StopOverdueTimers();
    void RecordUncounted(const TQOR_Lap &passing);
    // Where a lap is measured from: the first lap of the driver (or of its
    // time out of the race) from where its race opened, later ones from the
    // last counted passing, uncounted ones from the later of the last
    // counted and the last uncounted passing; each plus the deduction and
    // the time offset, in unsigned 32-bit arithmetic.
    enum class TReference { FirstLap, OutOfRaceFirst, OutOfRaceLast, LastCounted, LastUncounted };
    TReference ReferenceOf(bool counted, bool firstCounted) const;
    uint32_t ReferencePoint(TReference reference, uint32_t deduction) const;
    // A counted passing: a lap of the driver, or while out of the race
    // numbered on and timed. The driver's first lap runs less the deduction.
    void CountPassing(const TQOR_Lap &passing, uint32_t firstLapDeduction, bool manual, TAfterStore &after);
    void TakeBestTime();
    // Medium and expected lap time by the mode of ComputeMediumTime, then
    // the overdue timer and the trend as asked.
    void TakeMeans(int mode, bool startOverdue, bool trend);
    void CheckTimeLimit(uint32_t endTime, bool manual);
    void CheckLapLimit(bool finishPosted);
    // Stores the passing as a laps row with the values it counted with and
    // keeps a copy in the lap list; marks the passing stored in after.
    void StoreLap(TQOR_Lap &passing, bool counted, TAfterStore &after);
    void PostOffTimeMessage() const;

    // The timers' handlers.
    void OnPassingMark();
    void OnOverdue();
    void OnLost();
    bool ShowsOverdue() const;

    TRace_ResultContext *m_context = nullptr;
    std::unique_ptr<TRace_Timer> m_raceTimeTimer;
    std::unique_ptr<TRace_Timer> m_lockTimer;
    std::unique_ptr<TRace_Timer> m_passingMarkTimer;
    std::unique_ptr<TRace_Timer> m_overdueTimer;
    std::unique_ptr<TRace_Timer> m_lostTimer;
    uint32_t m_raceTime = 0;
    uint32_t m_startDelay = 0;
    uint32_t m_afterTime = 0;
    uint8_t m_endMode = 0;
    uint16_t m_lapLimit = 0;
    uint32_t m_carNumber = 0;
    uint32_t m_pilotNumber = 0;
    uint32_t m_position = 0;
    QDateTime m_clockStart;
    // The monotonic tick the driver's clock started at (may lie before the
    // clock's zero).
    int64_t m_clockStartTick = 0;
    uint64_t m_timeUpTick = 0;
    uint64_t m_lockStartTick = 0;
    uint32_t m_lastUncountedLapTime = 0;
    uint32_t m_outOfRaceLapTime = 0;
    uint32_t m_firstCrossingTime = 0;
    bool m_outByPunishment = false;
    bool m_clockStarted = false;
    bool m_firstPassingSeen = false;
    bool m_firstLapHandled = false;
    bool m_timeUp = false;
    bool m_finished = false;
    bool m_closed = false;
    // Closed by MarkClosed (not by a passing), and when.
    bool m_closedByMark = false;
    uint64_t m_closedTick = 0;
    bool m_inLockTime = false;
    // The heat-clock time of the passing that opened the last off time
    // (when one was opened since the preparation).
    bool m_lockOpened = false;
    uint32_t m_lockOpenedAt = 0;
    bool m_hasBestTime = false;
    uint32_t m_trendOffset = 150;
    uint8_t m_displayState = dsNotStarted;
    uint8_t m_trend = trSteady;
    uint32_t m_expectedLapTime = 0;
    TQOR_LapTime m_forecastTime;
    int32_t m_timeOffset = 0;
    int32_t m_delayOffset = 0;
    uint64_t m_lastCountedTick = 0;
    uint64_t m_lastForecastTick = 0;
    uint32_t m_lastUncountedAbsTime = 0;
    bool m_outOfRace = false;
    uint32_t m_outOfRaceCount = 0;
    uint32_t m_outOfRaceAbsTime = 0;
    uint32_t m_marker = 0;
    uint32_t m_lastCarId = 0;
    QString m_voltageText = QStringLiteral("n/a");
    QString m_temperatureText = QStringLiteral("n/a");
    // The standard deviation of an unstored result is worked out again only
    // when its laps may have changed: the grid asks for it for every driver
    // at every refresh. m_lapsRevision counts the changes this class makes
    // to laps already in the list; the rest of the key tells appended,
    // removed or reloaded laps and another lock time, and a deviation set
    // from elsewhere is worked out again too.
    struct TDeviationKey {
        int count = -1;
        const TQOR_Lap *first = nullptr;
        const TQOR_Lap *last = nullptr;
        uint32_t lastLapTime = 0;
        bool lastValid = false;
        uint32_t offTime = 0;
        uint64_t revision = 0;
        bool operator==(const TDeviationKey &) const = default;
    };
    TDeviationKey DeviationKey() const;
    void LapsChanged() { ++m_lapsRevision; }
    uint64_t m_lapsRevision = 0;
    TDeviationKey m_deviationKey;
    uint32_t m_deviationMs = 0;
    // The speed text last given, with the speed and locale it was made for.
    mutable QString m_speedText;
    mutable double m_speedKmh = 0;
    mutable QLocale m_speedLocale;
};
