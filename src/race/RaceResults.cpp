#include "race/RaceResults.h"

#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"
#include "race/RaceClock.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

TCore_RaceResults::TCore_RaceResults(TNexus_ServerEngine &engine) : TQOR_LiveResult(engine) {}

TCore_RaceResults::~TCore_RaceResults() = default;

uint32_t TCore_RaceResults::OffTime() const
{
    const TQOR_Track *track = GetTrack();
    if (track == nullptr || track->GetGScheme() == nullptr)
        return 0;
    return track->GetGScheme()->GetOffTime();
}

TRaceState TCore_RaceResults::RaceState() const
{
    return m_context != nullptr ? m_context->RaceState() : TRaceState::rsStarted;
}

void TCore_RaceResults::LogInfo(const QString &line) const
{
    if (m_context != nullptr)
        m_context->LogInfo(line);
}

uint32_t TCore_RaceResults::ComputeMediumTime(int mode) const
{
    const uint32_t laps = GetLaps();
    const uint32_t end = EndTime().GetMilliseconds();
    if (mode == 1)
        return laps > 0 ? end / laps : 0;
    if (laps <= 1)
        return 0;
    uint32_t first = 0;
    const TQOR_LapList &list = GetLapList();
    for (int i = 0; i < list.Count(); ++i) {
        if (list.GetItem(i)->IsValid()) {
            first = list.GetItem(i)->GetLapTime();
            break;
        }
    }
    return (end - first) / (laps - 1);
}

uint32_t TCore_RaceResults::ComputeExpectedLapTime(uint32_t last, int mode) const
{
    if (mode == 0 && GetLaps() < 2)
        return last;
    uint64_t sum = last;
    uint32_t count = 1;
    const TQOR_LapList &list = GetLapList();
    for (int i = list.Count() - 1; i >= 0 && count < 4; --i) {
        const TQOR_Lap *lap = list.GetItem(i);
        if (!lap->IsValid() || (mode == 0 && lap->GetLapNr() == 1))
            continue;
        sum += lap->GetLapTime();
        ++count;
    }
    return static_cast<uint32_t>(sum / count);
}

void TCore_RaceResults::UpdateTrend(uint32_t expected, uint32_t last)
{
    const int64_t e = expected;
    const int64_t l = last;
    if (e + m_trendOffset < l)
        m_trend = trSlower;
    else if (e - m_trendOffset > l)
        m_trend = trFaster;
    else
        m_trend = trSteady;
}

int32_t TCore_RaceResults::ComputeForecast(int mode)
{
    if (m_context == nullptr)
        return GetForecast();
    const uint64_t target = uint64_t(mode == 0 ? m_context->ResultRaceSeconds() : m_context->ClockSeconds()) * 1000;
    const uint32_t end = EndTime().GetMilliseconds();
    if (m_expectedLapTime == 0 || target <= end)
        return GetForecast();
    m_lastForecastTick = m_context->NowTick();
    const uint64_t n = (target - end) / m_expectedLapTime + 1;
    m_forecastTime.SetMilliseconds(static_cast<uint32_t>(n * m_expectedLapTime + end));
    return static_cast<int32_t>(GetLaps() + n);
}

void TCore_RaceResults::UpdateForecast()
{
    if (m_context == nullptr || m_lastCountedTick == 0 || m_expectedLapTime == 0)
        return;
    const uint64_t now = m_context->NowTick();
    if (now - m_lastForecastTick <= uint64_t(m_expectedLapTime) + 1500)
        return;
    m_lastForecastTick = now;
    const uint64_t target =
        uint64_t(GetStartMode() == 3 ? m_context->ResultRaceSeconds() : m_context->ClockSeconds()) * 1000;
    const uint64_t elapsed = now - m_lastCountedTick;
    const uint64_t end = EndTime().GetMilliseconds();
    if (target <= end + elapsed)
        return;
    const uint64_t n = (target - elapsed - end) / m_expectedLapTime + 1;
    m_forecastTime.SetMilliseconds(static_cast<uint32_t>(n * m_expectedLapTime + end + elapsed));
    SetForecast(static_cast<int32_t>(GetLaps() + n));
}

QString TCore_RaceResults::GetForecastText()
{
    UpdateForecast();
    UpdateStandardDeviation();
    const QString time = m_forecastTime.GetMilliseconds() == 0 ? QStringLiteral("-") : m_forecastTime.ToShortHourText();
    return QStringLiteral("%1 %2").arg(GetForecast()).arg(time);
}

uint32_t TCore_RaceResults::ProgressPercent() const
{
    if (m_displayState == dsFinished)
        return 100;
    if (m_lastCountedTick == 0 || m_expectedLapTime == 0 || m_context == nullptr)
        return 0;
    const uint64_t elapsed = m_context->NowTick() - m_lastCountedTick;
    return static_cast<uint32_t>(std::min<uint64_t>(100, elapsed * 100 / m_expectedLapTime));
}

uint32_t TCore_RaceResults::StandardDeviationOf(const std::vector<const TQOR_Lap *> &laps, uint32_t offTime)
{
    std::vector<uint32_t> times;
    for (const TQOR_Lap *lap : laps)
        if (lap->IsValid() && lap->GetLapTime() > offTime)
            times.push_back(lap->GetLapTime());
    if (times.size() < 2)
        return 0;
    uint64_t sum = 0;
    for (uint32_t t : times)
        sum += t;
    const double mean = double(sum / times.size());
    double squares = 0;
    for (uint32_t t : times)
        squares += (t - mean) * (t - mean);
    return static_cast<uint32_t>(std::trunc(std::sqrt(squares / double(times.size() - 1))));
}

void TCore_RaceResults::UpdateStandardDeviation()
{
    std::vector<const TQOR_Lap *> laps;
    if (GetKey() != 0) {
        if (GetLaps() < 2 || StandardDeviation().GetMilliseconds() != 0)
            return;
        // The stored laps go into a list of their own: the live lap list
        // holds the heat's passings and must not change under the display.
        TQOR_LapList stored(GetEngine());
        stored.Load(GetTrack(), GetStartMode(), true, IsTraining(), GetPilotId(), GetHeatNumber(), GetGroupId(),
                    GetRaceType());
        for (int i = 0; i < stored.Count(); ++i)
            laps.push_back(stored.GetItem(i));
        StandardDeviation().SetMilliseconds(StandardDeviationOf(laps, OffTime()));
        Update();
        return;
    }
    const TQOR_LapList &list = GetLapList();
    for (int i = 0; i < list.Count(); ++i)
        laps.push_back(list.GetItem(i));
    StandardDeviation().SetMilliseconds(StandardDeviationOf(laps, OffTime()));
}

QString TCore_RaceResults::GetSpeedText() const
{
    const TQOR_Track *track = GetTrack();
    const int length = track != nullptr ? track->GetTrackLength() : 0;
    uint32_t time = 0;
    switch (RaceState()) {
    case TRaceState::rsStarted:
    case TRaceState::rsInterrupted:
        if (GetLaps() > 1)
            time = LastLapTime().GetMilliseconds();
        break;
    case TRaceState::rsAborted:
    case TRaceState::rsPrepared:
    case TRaceState::rsRaceOver:
    case TRaceState::rsIdle:
        time = BestTime().GetMilliseconds();
        break;
    default:
        break;
    }
    const double kmh = (length > 0 && time > 0) ? double(length) * 3600.0 / double(time) : 0.0;
    return QLocale().toString(kmh, 'f', 2);
}

QString TCore_RaceResults::GetTrendMark() const
{
    switch (m_trend) {
    case trFaster:
        return QString(QChar(0xE9));
    case trSlower:
        return QString(QChar(0xEA));
    default:
        return QString(QChar(0xE8));
    }
}

QString TCore_RaceResults::FormatLapTime(uint32_t ms)
{
    const uint32_t seconds = ms / 1000;
    const uint32_t minutes = (seconds / 60) % 60;
    const uint32_t secs = seconds % 60;
    const uint32_t millis = ms % 1000;
    if (minutes != 0)
        return QString::asprintf("%.2u:%.2u.%.3u", minutes, secs, millis);
    return QString::asprintf("%.2u.%.3u", secs, millis);
}

uint32_t TCore_RaceResults::ComputeLapTime(const TQOR_Lap &passing, uint32_t deduction, bool counted)
{
    const uint32_t p = passing.GetLapTime();
    const uint32_t offset = static_cast<uint32_t>(m_timeOffset);
    const uint32_t end = EndTime().GetMilliseconds();
    uint32_t r = 0;
    if (m_outOfRace) {
        if (counted && m_outOfRaceCount == 1)
            r = deduction + offset + static_cast<uint32_t>(m_delayOffset);
        else if (m_outOfRaceAbsTime != 0)
            r = m_outOfRaceAbsTime + deduction + offset;
        else
            r = end + deduction + offset;
    } else if (counted && GetLaps() == 1) {
        r = deduction + offset + static_cast<uint32_t>(m_delayOffset);
        LogInfo(QStringLiteral("DEBUG: Offset: %1 / FTimeOffset: %2 / "
                               "FDelayOffset: %3 / Deduction: %4")
                    .arg(deduction)
                    .arg(m_timeOffset)
                    .arg(m_delayOffset)
                    .arg(r));
    } else if (counted || end > m_lastUncountedAbsTime) {
        r = end + deduction + offset;
        LogInfo(QStringLiteral("DEBUG: AbsolutTime: %1 / Offset: %2 / FTimeOffset: "
                               "%3 / Deduction: %4")
                    .arg(end)
                    .arg(deduction)
                    .arg(m_timeOffset)
                    .arg(r));
    } else {
        r = m_lastUncountedAbsTime + deduction + offset;
        LogInfo(QStringLiteral("DEBUG: FInvalidAbsolutTime: %1 / Offset: %2 / "
                               "FTimeOffset: %3 / Deduction: %4")
                    .arg(m_lastUncountedAbsTime)
                    .arg(deduction)
                    .arg(m_timeOffset)
                    .arg(r));
    }
    if (r > p) {
        m_timeOffset = static_cast<int32_t>(offset - (r - p));
        LogInfo(QStringLiteral("ERROR: LapTime: 0 / QOR_Lap.LapTime: %1 / "
                               "Deduction: %2 / Correction: %3 / "
                               "FTimeOffset: %4")
                    .arg(p)
                    .arg(r)
                    .arg(r - p)
                    .arg(m_timeOffset));
        return 0;
    }
    LogInfo(QStringLiteral("DEBUG: LapTime: %1 / QOR_Lap.LapTime: %2 / Deduction: %3").arg(p - r).arg(p).arg(r));
    return p - r;
}

struct TCore_RaceResults::TLiveValues {
    uint32_t laps, endTime, lastLapTime, bestTime, mediumTime;
    int32_t forecast;
    uint32_t expected;
    uint8_t trend, displayState;
    uint32_t forecastTime;
    int32_t timeOffset, delayOffset;
    uint64_t lastCountedTick, lastForecastTick;
    uint32_t lastUncountedLapTime, lastUncountedAbsTime, outOfRaceCount, outOfRaceAbsTime, outOfRaceLapTime;
    bool clockStarted, firstPassingSeen, finished, closed, inLockTime, hasBestTime;
};

TCore_RaceResults::TLiveValues TCore_RaceResults::SaveValues() const
{
    return {GetLaps(),
            EndTime().GetMilliseconds(),
            LastLapTime().GetMilliseconds(),
            BestTime().GetMilliseconds(),
            MediumTime().GetMilliseconds(),
            GetForecast(),
            m_expectedLapTime,
            m_trend,
            m_displayState,
            m_forecastTime.GetMilliseconds(),
            m_timeOffset,
            m_delayOffset,
            m_lastCountedTick,
            m_lastForecastTick,
            m_lastUncountedLapTime,
            m_lastUncountedAbsTime,
            m_outOfRaceCount,
            m_outOfRaceAbsTime,
            m_outOfRaceLapTime,
            m_clockStarted,
            m_firstPassingSeen,
            m_finished,
            m_closed,
            m_inLockTime,
            m_hasBestTime};
}

void TCore_RaceResults::RestoreValues(const TLiveValues &v)
{
    SetLaps(v.laps);
    EndTime().SetMilliseconds(v.endTime);
    LastLapTime().SetMilliseconds(v.lastLapTime);
    BestTime().SetMilliseconds(v.bestTime);
    MediumTime().SetMilliseconds(v.mediumTime);
    SetForecast(v.forecast);
    m_expectedLapTime = v.expected;
    m_trend = v.trend;
    m_displayState = v.displayState;
    m_forecastTime.SetMilliseconds(v.forecastTime);
    m_timeOffset = v.timeOffset;
    m_delayOffset = v.delayOffset;
    m_lastCountedTick = v.lastCountedTick;
    m_lastForecastTick = v.lastForecastTick;
    m_lastUncountedLapTime = v.lastUncountedLapTime;
    m_lastUncountedAbsTime = v.lastUncountedAbsTime;
    m_outOfRaceCount = v.outOfRaceCount;
    m_outOfRaceAbsTime = v.outOfRaceAbsTime;
    m_outOfRaceLapTime = v.outOfRaceLapTime;
    m_clockStarted = v.clockStarted;
    m_firstPassingSeen = v.firstPassingSeen;
    m_finished = v.finished;
    m_closed = v.closed;
    m_inLockTime = v.inLockTime;
    m_hasBestTime = v.hasBestTime;
}

void TCore_RaceResults::PrepareHeat(uint32_t raceSeconds, uint32_t afterSeconds, uint8_t raceType, uint8_t startMode,
                                    uint8_t endMode, uint16_t lapLimit, uint32_t carNumber, uint32_t pilotNumber)
{
    m_outOfRace = m_inLockTime = m_timeUp = m_clockStarted = m_firstPassingSeen = m_finished = m_closed = false;
    m_raceTime = raceSeconds * 1000;
    m_afterTime = afterSeconds * 1000;
    m_raceTypeCode = raceType;
    SetStartMode(startMode);
    m_endMode = endMode;
    m_lapLimit = lapLimit;
    m_carNumber = carNumber;
    m_pilotNumber = pilotNumber;
    m_lastCountedTick = m_lastForecastTick = m_timeUpTick = m_lockStartTick = 0;
    m_hasBestTime = false;
    m_displayState = dsNotStarted;
    m_timeOffset = m_delayOffset = 0;
    m_lastUncountedLapTime = m_lastUncountedAbsTime = 0;
    m_outOfRaceCount = m_outOfRaceAbsTime = m_outOfRaceLapTime = 0;
    m_forecastTime.Clear();
}

void TCore_RaceResults::RaceTimeOver()
{
    m_timeUp = true;
    m_timeUpTick = m_context != nullptr ? m_context->NowTick() : 0;
}

void TCore_RaceResults::LockTimeOver()
{
    m_inLockTime = false;
    if (!m_outOfRace && !m_closed)
        m_displayState = dsRunning;
}

void TCore_RaceResults::SetOutOfRace(bool out, bool byPunishment)
{
    m_outOfRace = out;
    m_outByPunishment = out && byPunishment;
    m_displayState = out ? dsFinished : dsRunning;
}

bool TCore_RaceResults::AcceptsPassings()
{
    if (m_timeUp && m_afterTime > 0 && m_context != nullptr && m_context->NowTick() - m_timeUpTick > m_afterTime) {
        m_closed = true;
        return false;
    }
    return true;
}

void TCore_RaceResults::CheckLockTime(const TQOR_Lap &passing)
{
    if (GetLaps() == 0)
        return;
    const uint32_t p = passing.GetLapTime();
    const uint32_t offset = static_cast<uint32_t>(m_timeOffset);
    uint32_t gap = 0;
    if (!m_outOfRace)
        gap = p - EndTime().GetMilliseconds() - offset;
    else if (m_outOfRaceCount > 0)
        gap = p - m_outOfRaceAbsTime - offset;
    if (gap == 0)
        return;
    m_inLockTime = gap < OffTime();
}

void TCore_RaceResults::StartLockTime()
{
    m_inLockTime = true;
    m_lockStartTick = m_context != nullptr ? m_context->NowTick() : 0;
    if (!m_outOfRace)
        m_displayState = dsPassing;
}

void TCore_RaceResults::RecordUncounted(const TQOR_Lap &passing)
{
    m_lastUncountedLapTime = ComputeLapTime(passing, 0, false);
    m_lastUncountedAbsTime = passing.GetLapTime() - static_cast<uint32_t>(m_timeOffset);
}

void TCore_RaceResults::CheckTimeLimit(uint32_t endTime)
{
    if (m_endMode != 0 && m_endMode != 2)
        return;
    const uint64_t limit = uint64_t(m_raceTime) + (m_context != nullptr ? m_context->PausedMs() : 0);
    if (!m_finished && endTime > limit) {
        m_closed = m_finished = true;
        m_displayState = dsFinished;
    } else if (m_finished && GetStartMode() != 3 && endTime < limit) {
        m_finished = false;
        StartLockTime();
    }
}

void TCore_RaceResults::CheckLapLimit()
{
    if (m_endMode != 1 && m_endMode != 2)
        return;
    const bool winnerFinished = m_context != nullptr && m_context->WinnerFinished();
    if (GetLaps() != m_lapLimit && !winnerFinished)
        return;
    m_closed = m_finished = true;
    m_displayState = dsFinished;
    if (m_context != nullptr) {
        if (m_raceTypeCode == 4)
            m_context->SetWinnerFinished();
        m_context->RaceFinished(m_carNumber, m_pilotNumber);
    }
}

void TCore_RaceResults::StoreLap(TQOR_Lap &passing, bool counted)
{
    if (m_outOfRace) {
        passing.SetValidLap(0);
        passing.SetLapNr(static_cast<int32_t>(m_outOfRaceCount));
        passing.SetLapTime(counted ? m_outOfRaceLapTime : m_lastUncountedLapTime);
        passing.SetLapTimeAbs(counted ? m_outOfRaceAbsTime : m_lastUncountedAbsTime);
        if (counted)
            passing.SetHistoryFlag(1, m_outByPunishment ? LapHistory::kPunishedExcluded : LapHistory::kPunishedFinal);
    } else {
        passing.SetValidLap(counted ? 1 : 0);
        passing.SetLapNr(static_cast<int32_t>(GetLaps()));
        passing.SetLapTime(counted ? LastLapTime().GetMilliseconds() : m_lastUncountedLapTime);
        passing.SetLapTimeAbs(counted ? EndTime().GetMilliseconds() : m_lastUncountedAbsTime);
    }
    passing.Insert();
    AppendLap(passing.Clone());
    SaveUncorrectedValues();
}

bool TCore_RaceResults::AddLap(TQOR_Lap &passing)
{
    const TRaceState state = RaceState();
    if (state != TRaceState::rsStarted && state != TRaceState::rsRaceOver)
        return false;
    const TLiveValues before = SaveValues();
    bool finishedNow = false;
    bool restartClock = false;
    bool counted = false;
    try {
        const uint32_t p = passing.GetLapTime();
        if (!AcceptsPassings() || (m_timeUp && m_finished) || m_closed) {
            RecordUncounted(passing);
        } else if (!m_clockStarted) {
            if (GetLaps() == 0) {
                m_clockStarted = true;
                m_timeOffset = static_cast<int32_t>(p);
                StartLockTime();
                m_firstPassingSeen = true;
                RecordUncounted(passing);
                restartClock = GetStartMode() == 0 || GetStartMode() == 2;
            }
        } else {
            // An off time that ran out on the clock ends as its timer would.
            if (m_inLockTime && m_context != nullptr && m_context->NowTick() - m_lockStartTick >= OffTime())
                LockTimeOver();
            CheckLockTime(passing);
            if (m_inLockTime) {
                RecordUncounted(passing);
            } else {
                if (!m_outOfRace)
                    m_displayState = dsRunning;
                if (m_timeUp) {
                    m_finished = true;
                    if (!m_outOfRace)
                        m_displayState = dsFinished;
                } else {
                    StartLockTime();
                }
                if (!m_firstPassingSeen) {
                    m_delayOffset = static_cast<int32_t>(p - static_cast<uint32_t>(m_timeOffset));
                    m_firstPassingSeen = true;
                    RecordUncounted(passing);
                } else {
                    counted = true;
                }
            }
        }
        if (counted && m_outOfRace) {
            m_outOfRaceCount = m_outOfRaceCount != 0 ? m_outOfRaceCount + 1 : GetLaps() + 1;
            m_outOfRaceLapTime = ComputeLapTime(passing, 0, true);
            m_outOfRaceAbsTime = p - static_cast<uint32_t>(m_timeOffset);
        } else if (counted) {
            m_lastCountedTick = m_context != nullptr ? m_context->NowTick() : 0;
            SetLaps(GetLaps() + 1);
            LastLapTime().SetMilliseconds(ComputeLapTime(passing, 0, true));
            EndTime().SetMilliseconds(p - static_cast<uint32_t>(m_timeOffset));
            CheckTimeLimit(EndTime().GetMilliseconds());
            finishedNow = m_finished;
            const uint32_t last = LastLapTime().GetMilliseconds();
            if (!m_hasBestTime || last < BestTime().GetMilliseconds()) {
                BestTime().SetMilliseconds(last);
                m_hasBestTime = true;
            }
            MediumTime().SetMilliseconds(ComputeMediumTime(1));
            m_expectedLapTime = ComputeExpectedLapTime(last, 1);
            UpdateTrend(m_expectedLapTime, last);
            if (!m_timeUp)
                SetForecast(ComputeForecast(GetStartMode() == 3 ? 0 : 1));
        }
        StoreLap(passing, counted);
    } catch (...) {
        // The laps row was not stored: the driver's values stay as they
        // were, so the count never runs ahead of the table.
        RestoreValues(before);
        throw;
    }
    if (restartClock && m_context != nullptr)
        m_context->RestartRaceClock();
    if (finishedNow && m_context != nullptr)
        m_context->RaceFinished(m_carNumber, m_pilotNumber);
    if (counted)
        CheckLapLimit();
    return true;
}

void TCore_RaceResults::PrepareHeat(uint32_t raceSeconds, uint32_t, uint32_t afterSeconds, uint8_t raceType,
                                    uint8_t startMode, uint8_t endMode, uint16_t lapLimit, uint32_t carNumber,
                                    uint32_t pilotNumber, bool hasStartTime, const QDateTime &startTime)
{
    PrepareHeat(raceSeconds, afterSeconds, raceType, startMode, endMode, lapLimit, carNumber, pilotNumber);
    m_position = m_marker = 0;
    m_voltageText = m_temperatureText = QStringLiteral("n/a");
    m_clockStart = QDateTime();
    if (hasStartTime) {
        m_clockStart = startTime;
        m_clockStarted = true;
    }
}

void TCore_RaceResults::StartClock(int32_t offsetMs)
{
    m_clockStart = m_context != nullptr && m_context->Clock() != nullptr ? m_context->Clock()->Now() : QDateTime();
    m_timeOffset = offsetMs;
    m_clockStarted = true;
}

void TCore_RaceResults::StartClockWithTime(int32_t offsetMs, uint32_t raceTimeMs)
{
    StartClock(offsetMs);
    m_raceTime = raceTimeMs;
}

uint32_t TCore_RaceResults::LastPassingTime() const
{
    return LastLapTime().GetMilliseconds() + static_cast<uint32_t>(m_timeOffset);
}

bool TCore_RaceResults::AddGroupStartLap(TQOR_Lap &passing, uint8_t)
{
    const TRaceState state = RaceState();
    if (state != TRaceState::rsStarted && state != TRaceState::rsRaceOver)
        return false;
    m_clockStarted = true;
    m_firstPassingSeen = true;
    return AddLap(passing);
}

void TCore_RaceResults::ApplyLockTime() { LockTimeOver(); }

bool TCore_RaceResults::RevalidateLaps(uint32_t raceSeconds) { return RevalidateLapsWithLockTime(raceSeconds, OffTime()); }

bool TCore_RaceResults::RevalidateLapsWithLockTime(uint32_t, uint32_t) { return false; }

void TCore_RaceResults::SaveResult(uint32_t groupKey, uint32_t pilotKey, uint32_t heatNumber, bool training,
                                   uint8_t bestNCount, uint8_t bestNMode)
{
    SetGroupId(groupKey);
    SetPilotId(pilotKey);
    SetHeatNumber(heatNumber);
    SetTraining(training);
    SetBestNNumber(bestNCount);
    SetBestNMode(bestNMode);
    if (GetKey() != 0)
        Update();
    else
        Insert();
}

QString TCore_RaceResults::GetStateMark() const
{
    const uint8_t startMode = m_context != nullptr ? m_context->StartMode() : GetStartMode();
    if (startMode <= 3) {
        if (!m_clockStarted)
            return QStringLiteral(" X ");
        if (GetLaps() == 0)
            return QStringLiteral(" ! ");
    }
    const TRace_ResultSettings settings = m_context != nullptr ? m_context->Settings() : TRace_ResultSettings{};
    if (m_displayState == dsOverdue)
        return QStringLiteral(" ") + settings.mediumFlag.trimmed();
    if (m_displayState == dsLost)
        return QStringLiteral(" ") + settings.lostFlag.trimmed();
    return {};
}
