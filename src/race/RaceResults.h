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
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TQOR_Lap;
class TRace_Clock;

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

    void SetContext(TRace_ResultContext *context) { m_context = context; }
    TRace_ResultContext *GetContext() const { return m_context; }
    // The trend threshold in ms (the race configuration's TrendOffset).
    void SetTrendOffset(uint32_t offset) { m_trendOffset = offset; }
    uint32_t GetTrendOffset() const { return m_trendOffset; }

    // ---- Heat values ----
    uint8_t GetDisplayState() const { return m_displayState; }
    void SetDisplayState(uint8_t state) { m_displayState = state; }
    uint8_t GetTrend() const { return m_trend; }
    uint32_t GetExpectedLapTime() const { return m_expectedLapTime; }
    void SetExpectedLapTime(uint32_t ms) { m_expectedLapTime = ms; }
    TQOR_LapTime &ForecastTime() { return m_forecastTime; }
    const TQOR_LapTime &ForecastTime() const { return m_forecastTime; }
    int32_t GetTimeOffset() const { return m_timeOffset; }
    void SetTimeOffset(int32_t offset) { m_timeOffset = offset; }
    int32_t GetDelayOffset() const { return m_delayOffset; }
    void SetDelayOffset(int32_t offset) { m_delayOffset = offset; }
    uint64_t GetLastCountedTick() const { return m_lastCountedTick; }
    void SetLastCountedTick(uint64_t tick) { m_lastCountedTick = tick; }
    uint32_t GetLastUncountedAbsTime() const { return m_lastUncountedAbsTime; }
    void SetLastUncountedAbsTime(uint32_t ms) { m_lastUncountedAbsTime = ms; }
    bool IsOutOfRace() const { return m_outOfRace; }
    void SetOutOfRaceFlag(bool out) { m_outOfRace = out; }
    uint32_t GetOutOfRaceCount() const { return m_outOfRaceCount; }
    void SetOutOfRaceCount(uint32_t count) { m_outOfRaceCount = count; }
    uint32_t GetOutOfRaceAbsTime() const { return m_outOfRaceAbsTime; }
    void SetOutOfRaceAbsTime(uint32_t ms) { m_outOfRaceAbsTime = ms; }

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
    // km/h from the track length and the last lap (race states 0 and 1, with
    // more than one lap) or the best lap (race states 2, 3, 4 and 6), "%.2f"
    // in the local number format; "0.00" otherwise.
    QString GetSpeedText() const;
    // The arrow character the grid draws for the trend.
    QString GetTrendMark() const;
    // "mm:ss.zzz", or "ss.zzz" when the minutes are 0; hours are dropped.
    static QString FormatLapTime(uint32_t ms);

    // ---- Heat set-up and lap entry ----
    // Takes over the heat's settings (times in seconds) and starts the
    // driver's values afresh.
    void PrepareHeat(uint32_t raceSeconds, uint32_t afterSeconds, uint8_t raceType, uint8_t startMode, uint8_t endMode,
                     uint16_t lapLimit, uint32_t carNumber, uint32_t pilotNumber);
    // Enters a decoder passing of a single, delay or interval start (its
    // heat-clock time in the lap time): decides whether it counts, computes
    // its lap time and stores it as a laps row. The row is stored before the
    // driver's values change: should storing fail, the driver's values stay
    // as they were and the database error reaches the caller. False when
    // the race state takes no passings (nothing stored).
    bool AddLap(TQOR_Lap &passing);
    bool IsClockStarted() const { return m_clockStarted; }
    bool IsFinished() const { return m_finished; }
    bool IsClosed() const { return m_closed; }
    bool IsTimeUp() const { return m_timeUp; }
    bool IsInLockTime() const { return m_inLockTime; }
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

    // ---- What the race-type managers use at heat start and close ----
    // Takes over the heat's settings (times in seconds); with a start time
    // (group start) the driver's clock counts from it.
    void PrepareHeat(uint32_t raceSeconds, uint32_t startDelaySeconds, uint32_t afterSeconds, uint8_t raceType,
                     uint8_t startMode, uint8_t endMode, uint16_t lapLimit, uint32_t carNumber, uint32_t pilotNumber,
                     bool hasStartTime, const QDateTime &startTime);
    void SetStartTime(const QDateTime &time) { m_clockStart = time; }
    // The driver's clock starts now at the heat-clock offset; the second
    // also sets the driver's race time in ms.
    void StartClock(int32_t offsetMs);
    void StartClockWithTime(int32_t offsetMs, uint32_t raceTimeMs);
    // The last counted lap's time plus the time offset: the heat-clock time
    // of the driver's last counted passing.
    uint32_t LastPassingTime() const;
    // A decoder passing of a group start (the race's start is the clock's).
    bool AddGroupStartLap(TQOR_Lap &passing, uint8_t raceType);
    // Ends the off time at once (a changed off time takes effect).
    void ApplyLockTime();
    // Revalidates the laps by the race time and the off time; true when a
    // lap changed validity.
    bool RevalidateLaps(uint32_t raceSeconds);
    bool RevalidateLapsWithLockTime(uint32_t raceSeconds, uint32_t offTimeMs);
    // Stores the result under the heat's keys and the best-N setting.
    void SaveResult(uint32_t groupKey, uint32_t pilotKey, uint32_t heatNumber, bool training, uint8_t bestNCount,
                    uint8_t bestNMode);
    // No further passing counts.
    void MarkClosed() { m_closed = true; }
    // " X " clock not started, " ! " started without laps, the medium or lost
    // flag in those display states, else empty.
    QString GetStateMark() const;
    // The live rank the grid gives the driver.
    uint32_t GetPosition() const { return m_position; }
    void SetPosition(uint32_t position) { m_position = position; }
    // 1 for the driver the group marks, else 0.
    uint32_t GetMarker() const { return m_marker; }
    void SetMarker(uint32_t marker) { m_marker = marker; }
    // Of the last passing; "n/a" until a passing reports them.
    QString GetVoltageText() const { return m_voltageText; }
    QString GetTemperatureText() const { return m_temperatureText; }

    // The lap time of the passing (its heat-clock time P in its lap time),
    // measured from the reference point of the driver's last counted or
    // uncounted passing plus the deduction. A reference point after P gives
    // lap time 0 and moves the driver's time offset back by the difference.
    uint32_t ComputeLapTime(const TQOR_Lap &passing, uint32_t deduction, bool counted);

private:
    uint32_t OffTime() const;
    TRaceState RaceState() const;
    void LogInfo(const QString &line) const;

    // The driver's values a passing changes, kept to be put back when the
    // passing cannot be stored.
    struct TLiveValues;
    TLiveValues SaveValues() const;
    void RestoreValues(const TLiveValues &values);
    bool AcceptsPassings();
    void CheckLockTime(const TQOR_Lap &passing);
    void StartLockTime();
    void RecordUncounted(const TQOR_Lap &passing);
    void CheckTimeLimit(uint32_t endTime);
    void CheckLapLimit();
    void StoreLap(TQOR_Lap &passing, bool counted);

    TRace_ResultContext *m_context = nullptr;
    uint32_t m_raceTime = 0;
    uint32_t m_afterTime = 0;
    uint8_t m_raceTypeCode = 0;
    uint8_t m_endMode = 0;
    uint16_t m_lapLimit = 0;
    uint32_t m_carNumber = 0;
    uint32_t m_pilotNumber = 0;
    uint64_t m_timeUpTick = 0;
    uint64_t m_lockStartTick = 0;
    uint32_t m_lastUncountedLapTime = 0;
    uint32_t m_outOfRaceLapTime = 0;
    bool m_outByPunishment = false;
    bool m_clockStarted = false;
    bool m_firstPassingSeen = false;
    bool m_timeUp = false;
    bool m_finished = false;
    bool m_closed = false;
    bool m_inLockTime = false;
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
    QDateTime m_clockStart;
    uint32_t m_position = 0;
    uint32_t m_marker = 0;
    QString m_voltageText = QStringLiteral("n/a");
    QString m_temperatureText = QStringLiteral("n/a");
    bool m_outOfRace = false;
    uint32_t m_outOfRaceCount = 0;
    uint32_t m_outOfRaceAbsTime = 0;
};
