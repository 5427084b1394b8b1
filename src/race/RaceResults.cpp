/*
 * Keeps one driver's live result through a heat: it turns passings into counted or uncounted laps
 * and derives best time, means, forecast, trend and display state from them. PrepareHeat sets the
 * state and must run before passings come in. The four Add methods lead through Enter, which saves
 * the live values, runs the entry for the start mode and puts the values back if the row cannot be
 * stored. Passings carry the heat's time; a driver's absolute times are that time less
 * m_timeOffset. Clock, settings and notices come from m_context, which may be null, so the helpers
 * at the top supply fallbacks.
 */
#include "race/RaceResults.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Track.h"
#include "race/RaceClock.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
// A lap whose validity or time the operator or a punishment set: the
// revalidation leaves it as it is.
bool IsFixedLap(const TQOR_Lap &lap)
{
    for (int kind : {LapHistory::kTimeChanged, LapHistory::kMadeInvalid, LapHistory::kMadeValid,
                     LapHistory::kPunishedZero, LapHistory::kPunishedFinal, LapHistory::kPunishedExcluded})
        if (lap.HasHistoryFlag(kind))
            return true;
    return false;
}

// A null timer is normal here: PrepareHeat makes none without a race clock, and FreeTimers drops
// them. The lap entry then works from ticks alone.
void SetTimer(TRace_Timer *timer, bool on)
{
    if (timer != nullptr)
        timer->SetEnabled(on);
}
} // namespace

TCore_RaceResults::TCore_RaceResults(TNexus_ServerEngine &engine) : TQOR_LiveResult(engine) {}

TCore_RaceResults::~TCore_RaceResults() = default;

// The track scheme's off time wins over the setting. With neither a scheme nor a context the
// result is 0, and CheckLockTime then finds no passing inside the off time.
uint32_t TCore_RaceResults::OffTime() const
{
    const TQOR_Track *track = GetTrack();
    if (track != nullptr && track->GetGScheme() != nullptr)
        return track->GetGScheme()->GetOffTime();
    return m_context != nullptr ? m_context->Settings().lockTime : 0;
}

// Reversed precedence to OffTime: the context's setting comes first and the scheme only stands in
// without a context. The lock timer and RevalidateLaps take this value, while CheckLockTime judges
// by OffTime.
uint32_t TCore_RaceResults::CurrentLockTime() const
{
    return m_context != nullptr ? m_context->Settings().lockTime : OffTime();
}

// Without a context the driver's own m_trendOffset is the one setting carried over; the others
// keep their defaults.
TRace_ResultSettings TCore_RaceResults::Settings() const
{
    if (m_context != nullptr)
        return m_context->Settings();
    TRace_ResultSettings settings;
    settings.trendOffset = m_trendOffset;
    return settings;
}

// Reads as started without a context, so that Enter still takes passings for a result used on its
// own.
TRaceState TCore_RaceResults::RaceState() const
{
    return m_context != nullptr ? m_context->RaceState() : TRaceState::rsStarted;
}

// Stays at 0 without a context. Tick fields use 0 for "has not happened", so the tick-based steps
// then see no time pass.
uint64_t TCore_RaceResults::Now() const
{
    return m_context != nullptr ? m_context->NowTick() : 0;
}

// Unlike Now, this falls back to the system race clock, because CurrentRaceTime and SetStartTime
// need time that really runs even without a context.
int64_t TCore_RaceResults::TickNow() const
{
    return static_cast<int64_t>(m_context != nullptr ? m_context->NowTick() : SystemRaceClock().NowTick());
}

uint8_t TCore_RaceResults::RaceStartMode() const
{
    return m_context != nullptr ? m_context->StartMode() : GetStartMode();
}

QDateTime TCore_RaceResults::ClockNow() const
{
    TRace_Clock *clock = m_context != nullptr ? m_context->Clock() : nullptr;
    return clock != nullptr ? clock->Now() : QDateTime::currentDateTime();
}

bool TCore_RaceResults::ManagerTimeUp() const
{
    return m_context != nullptr && m_context->TimeUp();
}

void TCore_RaceResults::LogInfo(const QString &line) const
{
    if (m_context != nullptr)
        m_context->LogInfo(line);
}

void TCore_RaceResults::RefreshDisplay() const
{
    if (m_context != nullptr)
        m_context->RefreshRaceDisplay();
}

// With an end time of 95000, 4 laps and a first lap of 20000, leaving out the first gives (95000 -
// 20000) / 3 = 25000; taking all gives 23750. The guards keep the divisor above 0: no lap, or one
// lap that is left out, has the mean 0.
uint32_t TCore_RaceResults::MediumTimeOf(uint32_t endTime, uint32_t laps, uint32_t firstLapTime, bool leaveOutFirst)
{
    if (!leaveOutFirst)
        return laps > 0 ? endTime / laps : 0;
    if (laps <= 1)
        return 0;
    return (endTime - firstLapTime) / (laps - 1);
}

namespace {
// The lap time of the first valid lap in the list's order; 0 without one.
uint32_t FirstValidLapTime(const TQOR_LapList &list)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (list.GetItem(i)->IsValid())
            return list.GetItem(i)->GetLapTime();
    }
    return 0;
}
} // namespace

// Mode 0 leaves the first lap out. During a lap entry this runs after CountPassing and before
// StoreLap, so count and end time already hold the new lap while the list does not. At lap 1 the
// list may have no valid lap yet, which does no harm since the mean is 0 there.
uint32_t TCore_RaceResults::ComputeMediumTime(int mode) const
{
    return MediumTimeOf(EndTime().GetMilliseconds(), GetLaps(), mode == 0 ? FirstValidLapTime(GetLapList()) : 0,
                        mode == 0);
}

TCore_RaceResults::TLapValues TCore_RaceResults::LapValuesOf(const TQOR_LapList &laps)
{
    TLapValues values;
    // Sorting works on a clone, so the caller's list keeps its order. The order matters below, as
    // the first valid lap in it supplies the time left out of the mean.
    std::unique_ptr<TQOR_LapList> list = laps.Clone();
    list->SortByKey(LapSort::kKeyAscending);
    values.laps = uint32_t(list->CountValidLaps());
    if (values.laps == 0)
        return values;
    const TQOR_Track *track = list->GetTrack();
    const TQOR_G_Scheme *scheme = track != nullptr ? track->GetGScheme() : nullptr;
    const uint32_t offTime = scheme != nullptr ? scheme->GetOffTime() : RaceServices().GetLockTime();
    std::vector<const TQOR_Lap *> counted;
    for (int i = 0; i < list->Count(); ++i)
        counted.push_back(list->GetItem(i));
    // The deviation takes in the first lap even where the mean leaves it out; StandardDeviationOf
    // only drops invalid laps and those not above the off time.
    values.standardDeviation = StandardDeviationOf(counted, offTime);
    // Under group start with the first lap run from the start signal, the
    // lap entry leaves that lap out of the mean.
    const bool leaveOutFirst = FirstLapSkipCount(track, list->GetRaceType(), list->GetStartMode()) != 0;
    const uint32_t firstLapTime = FirstValidLapTime(*list);
    values.endTime = list->GetLastValidLapAbsTime();
    values.lastLapTime = list->GetLatestValidLapTime();
    values.mediumTime = MediumTimeOf(values.endTime, values.laps, firstLapTime, leaveOutFirst);
    return values;
}

// Mean of the last lap and up to three valid laps before it, newest first: 20000 with 21000, 22000
// and 25000 gives 88000 / 4 = 22000. The last lap is passed in because the list does not hold it
// yet. Mode 0 skips lap 1, and with fewer than two laps it returns the last time as it is.
uint32_t TCore_RaceResults::ComputeExpectedLapTime(uint32_t last, int mode) const
{
    if (mode == 0 && GetLaps() < 2)
        return last;
    // Summed in 64 bits, so that four 32-bit times cannot overflow.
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

// Within the offset on either side the trend is steady. With an expected time of 20000 and an
// offset of 200, a last lap of 20150 is steady, 20201 slower and 19799 faster.
void TCore_RaceResults::UpdateTrend(uint32_t expected, uint32_t last)
{
    // Signed 64-bit values, since an offset larger than the expected time would wrap an unsigned
    // difference and show a false trend.
    const int64_t e = expected;
    const int64_t l = last;
    const int64_t offset = Settings().trendOffset;
    if (e + offset < l)
        m_trend = trSlower;
    else if (e - offset > l)
        m_trend = trFaster;
    else
        m_trend = trSteady;
}

// Counts the laps that still start before the race time ends. At 10 laps, an end time of 250000, a
// race of 300 s and an expected lap of 20000, n is 50000 / 20000 + 1 = 3: forecast 13 laps,
// finishing at 310000. Only the forecast time is set here; the caller stores the returned lap
// count.
int32_t TCore_RaceResults::ComputeForecast(int mode)
{
    if (m_context == nullptr)
        return GetForecast();
    const uint64_t target = uint64_t(mode == 0 ? m_context->ResultRaceSeconds() : m_context->ClockSeconds()) * 1000;
    const uint32_t end = EndTime().GetMilliseconds();
    // An expected time of 0 would divide by zero, and a target not beyond the end time would wrap
    // the unsigned difference; both keep the forecast as it stands.
    if (m_expectedLapTime == 0 || target <= end)
        return GetForecast();
    // Restarts the wait in UpdateForecast, so that a fresh lap's forecast is not aged at once.
    m_lastForecastTick = m_context->NowTick();
    const uint64_t n = (target - end) / m_expectedLapTime + 1;
    m_forecastTime.SetMilliseconds(static_cast<uint32_t>(n * m_expectedLapTime + end));
    return static_cast<int32_t>(GetLaps() + n);
}

// Ages the forecast of a driver who is late, driven by the display rather than by a passing.
// Nothing happens until more than the expected lap time plus 1500 ms have gone by since the last
// forecast, so a driver on pace keeps the one made at its last lap.
void TCore_RaceResults::UpdateForecast()
{
    if (m_context == nullptr || m_lastCountedTick == 0 || m_expectedLapTime == 0)
        return;
    const uint64_t now = m_context->NowTick();
    if (now - m_lastForecastTick <= uint64_t(m_expectedLapTime) + 1500)
        return;
    // Taken before the target is checked, so a driver with no time left for another lap is also
    // looked at once per wait and not at every refresh.
    m_lastForecastTick = now;
    const uint64_t target =
        uint64_t(GetStartMode() == 3 ? m_context->ResultRaceSeconds() : m_context->ClockSeconds()) * 1000;
    const uint64_t elapsed = now - m_lastCountedTick;
    const uint64_t end = EndTime().GetMilliseconds();
    if (target <= end + elapsed)
        return;
    // The time since the last counted lap is treated as lost. With a target of 300000, an end time
    // of 250000, 25000 elapsed and an expected lap of 20000, n is 25000 / 20000 + 1 = 2 and the
    // forecast time 40000 + 250000 + 25000 = 315000.
    const uint64_t n = (target - elapsed - end) / m_expectedLapTime + 1;
    m_forecastTime.SetMilliseconds(static_cast<uint32_t>(n * m_expectedLapTime + end + elapsed));
    SetForecast(static_cast<int32_t>(GetLaps() + n));
}

// Asking for the text also brings forecast and deviation up to date, and for a stored result
// UpdateStandardDeviation may write the row. Callers should not take it for a plain getter.
QString TCore_RaceResults::GetForecastText()
{
    UpdateForecast();
    UpdateStandardDeviation();
    QString text;
    text.reserve(32);
    text += QString::number(GetForecast());
    text += u' ';
    if (m_forecastTime.GetMilliseconds() == 0)
        text += u'-';
    else
        m_forecastTime.AppendShortHourText(text);
    return text;
}

// Share of the expected lap time gone since the last counted lap: 5000 of 20000 ms gives 25. A
// late driver stays at 100, as does a finished one; before the first counted lap it is 0.
uint32_t TCore_RaceResults::ProgressPercent() const
{
    if (m_displayState == dsFinished)
        return 100;
    if (m_lastCountedTick == 0 || m_expectedLapTime == 0 || m_context == nullptr)
        return 0;
    const uint64_t elapsed = m_context->NowTick() - m_lastCountedTick;
    return static_cast<uint32_t>(std::min<uint64_t>(100, elapsed * 100 / m_expectedLapTime));
}

// Sample deviation with n - 1 as divisor: 20000, 21000 and 22000 have the mean 21000 and squares
// of 2000000, over 2 the root is 1000. Laps invalid or not above offTime are left out, and fewer
// than two remaining laps give 0, which also keeps the divisor from being 0.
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
    // The mean is cut to whole milliseconds by the integer division before it becomes a double; a
    // rounded or fractional mean could change the result slightly.
    const double mean = double(sum / times.size());
    double squares = 0;
    for (uint32_t t : times)
        squares += (t - mean) * (t - mean);
    return static_cast<uint32_t>(std::trunc(std::sqrt(squares / double(times.size() - 1))));
}

// Works in two ways. A result with a row key loads its laps from the database and fills the
// deviation in once, while a live one recomputes from the lap list whenever DeviationKey differs
// from the last one.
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
        // Below two laps past the lock time the deviation stays 0, as the
        // row holds it: the grid asks again at every refresh, and a row
        // rewritten each time would cost a commit per driver.
        if (const uint32_t deviation = StandardDeviationOf(laps, OffTime()); deviation != 0) {
            StandardDeviation().SetMilliseconds(deviation);
            Update();
        }
        return;
    }
    // The value is compared as well as the key, because the field can be changed from elsewhere,
    // as TransferTo does when it clears it, while the laps look the same.
    const TDeviationKey key = DeviationKey();
    if (key == m_deviationKey && StandardDeviation().GetMilliseconds() == m_deviationMs)
        return;
    const TQOR_LapList &list = GetLapList();
    laps.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        laps.push_back(list.GetItem(i));
    m_deviationMs = StandardDeviationOf(laps, OffTime());
    StandardDeviation().SetMilliseconds(m_deviationMs);
    m_deviationKey = key;
}

// A cheap fingerprint of the lap list, so that the grid's refreshes need not walk all laps. A
// change to a lap in the middle leaves count, ends and last lap time alike, so only m_lapsRevision
// can reveal it.
TCore_RaceResults::TDeviationKey TCore_RaceResults::DeviationKey() const
{
    const TQOR_LapList &list = GetLapList();
    TDeviationKey key;
    key.count = list.Count();
    if (key.count > 0) {
        key.first = list.GetItem(0);
        key.last = list.GetLast();
        key.lastLapTime = key.last->GetLapTime();
        key.lastValid = key.last->IsValid();
    }
    key.offTime = OffTime();
    key.revision = m_lapsRevision;
    return key;
}

// While the race runs or is interrupted the speed is that of the last lap, from the second lap on;
// in the over, aborted, prepared and idle states it is that of the best lap. A missing track,
// length or time gives 0.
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
    // Metres per millisecond times 3600 are km/h: a 300 m track in 20000 ms is 300 * 3600 / 20000
    // = 54.
    const double kmh = (length > 0 && time > 0) ? double(length) * 3600.0 / double(time) : 0.0;
    // Formatting in the local number format is costly and the grid asks
    // at every refresh: the text is kept for the speed and locale it shows.
    const QLocale locale;
    if (m_speedText.isNull() || kmh != m_speedKmh || locale != m_speedLocale) {
        m_speedText = locale.toString(kmh, 'f', 2);
        m_speedKmh = kmh;
        m_speedLocale = locale;
    }
    return m_speedText;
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

// Minutes appear only when there are some: 83456 becomes "01:23.456" and 59999 becomes "59.999".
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

// Picks the moment a lap is measured from. The first counted lap runs from the start of the
// driver's race, later ones from the last counted passing. An uncounted passing runs from
// whichever came later, the last counted or the last uncounted one. Out of the race a separate
// absolute time takes over as soon as there is one, so the frozen end time is not moved.
TCore_RaceResults::TReference TCore_RaceResults::ReferenceOf(bool counted, bool firstCounted) const
{
    if (m_outOfRace) {
        if (counted && firstCounted)
            return TReference::OutOfRaceFirst;
        if (m_outOfRaceAbsTime != 0)
            return TReference::OutOfRaceLast;
        return TReference::LastCounted;
    }
    if (counted && firstCounted)
        return TReference::FirstLap;
    if (counted || EndTime().GetMilliseconds() > m_lastUncountedAbsTime)
        return TReference::LastCounted;
    return TReference::LastUncounted;
}

// Turns the chosen reference into heat time, to be compared with a passing directly. Absolute
// times have the offset taken off, so it is added back: with an end time of 60000 and an offset of
// 5000 the reference is 65000, and a passing at 85000 closes a lap of 20000.
uint32_t TCore_RaceResults::ReferencePoint(TReference reference, uint32_t deduction) const
{
    // The offset may be negative. Unsigned arithmetic wraps, so adding the cast value still
    // subtracts correctly as long as the true sum is not below 0.
    const uint32_t offset = static_cast<uint32_t>(m_timeOffset);
    switch (reference) {
    case TReference::FirstLap:
    case TReference::OutOfRaceFirst:
        return deduction + offset + static_cast<uint32_t>(m_delayOffset);
    case TReference::OutOfRaceLast:
        return m_outOfRaceAbsTime + deduction + offset;
    case TReference::LastCounted:
        return EndTime().GetMilliseconds() + deduction + offset;
    case TReference::LastUncounted:
        return m_lastUncountedAbsTime + deduction + offset;
    }
    return 0;
}

// Subtracts the reference from the passing's heat time. The caller must have raised the lap count
// and must not yet have replaced the end time, as both decide the reference. It can also move
// m_timeOffset, so absolute times are worked out only after this call.
uint32_t TCore_RaceResults::ComputeLapTime(const TQOR_Lap &passing, uint32_t deduction, bool counted)
{
    const uint32_t p = passing.GetLapTime();
    const uint32_t offset = static_cast<uint32_t>(m_timeOffset);
    const uint32_t end = EndTime().GetMilliseconds();
    // The laps (or the count out of the race) are counted already.
    const bool first = m_outOfRace ? m_outOfRaceCount == 1 : GetLaps() == 1;
    const TReference reference = ReferenceOf(counted, first);
    const uint32_t r = ReferencePoint(reference, deduction);
    switch (reference) {
    case TReference::FirstLap:
        LogInfo(QStringLiteral("DEBUG: Offset: %1 / FTimeOffset: %2 / "
                               "FDelayOffset: %3 / Deduction: %4")
                    .arg(deduction)
                    .arg(m_timeOffset)
                    .arg(m_delayOffset)
                    .arg(r));
        break;
    case TReference::LastCounted:
        if (m_outOfRace)
            break;
        LogInfo(QStringLiteral("DEBUG: AbsolutTime: %1 / Offset: %2 / FTimeOffset: "
                               "%3 / Deduction: %4")
                    .arg(end)
                    .arg(deduction)
                    .arg(m_timeOffset)
                    .arg(r));
        break;
    case TReference::LastUncounted:
        LogInfo(QStringLiteral("DEBUG: FInvalidAbsolutTime: %1 / Offset: %2 / "
                               "FTimeOffset: %3 / Deduction: %4")
                    .arg(m_lastUncountedAbsTime)
                    .arg(deduction)
                    .arg(m_timeOffset)
                    .arg(r));
        break;
    case TReference::OutOfRaceFirst:
    case TReference::OutOfRaceLast:
        break;
    }
    // A passing before its reference gets a lap time of 0 and pulls the offset back, so that
    // absolute time does not run backwards. With a reference of 60000, a passing at 59900 and an
    // offset of 0, the offset becomes -100 and the passing's absolute time 59900 + 100 = 60000.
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

// Earlier marks win: in start modes 0 to 3 a driver whose clock has not started, or who has no lap
// yet, shows that before overdue or lost is considered. Higher modes go straight to the display
// state.
QString TCore_RaceResults::GetStateMark() const
{
    const uint8_t startMode = RaceStartMode();
    if (startMode <= 3) {
        if (!m_clockStarted)
            return QStringLiteral(" X ");
        if (GetLaps() == 0)
            return QStringLiteral(" ! ");
    }
    if (m_displayState == dsOverdue)
        return QStringLiteral(" ") + Settings().mediumFlag.trimmed();
    if (m_displayState == dsLost)
        return QStringLiteral(" ") + Settings().lostFlag.trimmed();
    return {};
}

uint32_t TCore_RaceResults::CurrentRaceTime(uint8_t startMode) const
{
    const uint32_t offset = static_cast<uint32_t>(m_timeOffset);
    // A driver not yet started shows 0, except in start mode 1, where the offset alone is shown.
    if (!m_clockStarted)
        return startMode == 1 ? offset : 0;
    // On the monotonic clock: a step of the wall clock moves no lap.
    const int64_t elapsed = TickNow() - m_clockStartTick;
    return static_cast<uint32_t>(std::max<int64_t>(0, elapsed)) + offset;
}

uint32_t TCore_RaceResults::LastPassingTime() const
{
    return LastLapTime().GetMilliseconds() + static_cast<uint32_t>(m_timeOffset);
}

// Stands in for the timers when a result is copied from a stored one: laps at or above the
// forecast mean finished, fewer mean overdue. Without laps the state is left as it was.
void TCore_RaceResults::DeriveStateFromForecast()
{
    if (GetLaps() == 0)
        return;
    // Compared as signed 64-bit values, since mixing the unsigned lap count with a negative
    // forecast would turn the forecast into a huge number.
    m_displayState = int64_t(GetLaps()) >= int64_t(GetForecast()) ? dsFinished : dsOverdue;
}

// ---- Heat set-up and timers ----

void TCore_RaceResults::PrepareHeat(uint32_t raceSeconds, uint32_t startDelaySeconds, uint32_t afterSeconds,
                                    uint8_t raceType, uint8_t startMode, uint8_t endMode, uint16_t lapLimit,
                                    uint32_t carNumber, uint32_t pilotNumber, bool hasStartTime,
                                    const QDateTime &startTime)
{
    // The timers are made once and reused by later heats until FreeTimers drops them; m_lockTimer
    // stands for all five in this test. Their callbacks hold this object's address, so they must
    // not outlive it.
    TRace_Clock *clock = m_context != nullptr ? m_context->Clock() : nullptr;
    if (m_lockTimer == nullptr && clock != nullptr) {
        m_raceTimeTimer = clock->CreateTimer([this] { RaceTimeOver(); });
        m_lockTimer = clock->CreateTimer([this] { LockTimeOver(); });
        m_passingMarkTimer = clock->CreateTimer([this] { OnPassingMark(); });
        m_overdueTimer = clock->CreateTimer([this] { OnOverdue(); });
        m_lostTimer = clock->CreateTimer([this] { OnLost(); });
    }

    // These flags must be down before ApplyLockTime is reached: LockTimeOver reads m_outOfRace and
    // m_closed, and an old value would steer the new heat.
    m_outOfRace = m_outByPunishment = m_inLockTime = m_timeUp = false;
    m_clockStarted = m_firstPassingSeen = m_finished = m_closed = m_closedByMark = false;
    m_closedTick = 0;
    m_marker = 0;
    m_lastCarId = 0;
    m_voltageText = m_temperatureText = QStringLiteral("n/a");

    m_raceTime = raceSeconds * 1000;
    m_startDelay = startDelaySeconds * 1000;
    m_afterTime = afterSeconds * 1000;
    // A race type above 4 becomes gtNone, so no value outside the enumeration is stored.
    SetRaceType(raceType <= 4 ? static_cast<TGroupType>(raceType) : TGroupType::gtNone);
    SetStartMode(startMode);
    m_endMode = endMode;
    m_lapLimit = lapLimit;
    m_carNumber = carNumber;
    m_pilotNumber = pilotNumber;
    // For these ticks 0 means that the event has not come yet; ProgressPercent and UpdateForecast
    // rely on it for the last counted lap.
    m_lastCountedTick = m_lastForecastTick = m_timeUpTick = m_lockStartTick = 0;
    m_lockOpened = false;
    m_lockOpenedAt = 0;

    // The interval is laid down but the timer stays off; StartClock turns it on.
    if (m_raceTimeTimer != nullptr) {
        m_raceTimeTimer->SetEnabled(false);
        m_raceTimeTimer->SetInterval(m_raceTime);
    }
    // Ends any lock time too, which sets the display state to running. The reset to not started
    // therefore has to come after this call.
    ApplyLockTime();
    SetTimer(m_lockTimer.get(), false);
    if (m_passingMarkTimer != nullptr) {
        m_passingMarkTimer->SetEnabled(false);
        m_passingMarkTimer->SetInterval(1000);
    }
    StopOverdueTimers();

    m_hasBestTime = false;
    m_displayState = dsNotStarted;
    m_trend = trSteady;
    m_expectedLapTime = 0;
    m_position = 0;
    m_timeOffset = m_delayOffset = 0;
    m_lastUncountedLapTime = m_lastUncountedAbsTime = 0;
    m_firstCrossingTime = 0;
    m_outOfRaceCount = m_outOfRaceAbsTime = m_outOfRaceLapTime = 0;
    m_forecastTime.Clear();

    // When the scheme counts the first lap, there is no first crossing to wait for, and the first
    // passing after the signal already closes lap 1. Otherwise EnterGroupStartPassing uses up one
    // passing to open it.
    m_firstLapHandled = CountsFirstLap(raceType);
    m_clockStart = QDateTime();
    m_clockStartTick = 0;
    // A driver joining a heat already under way gets its start moment here and so skips the
    // passing that would start its clock.
    if (hasStartTime) {
        SetStartTime(startTime);
        m_clockStarted = true;
    }
}

void TCore_RaceResults::SetStartTime(const QDateTime &startTime, int64_t startTick)
{
    m_clockStart = startTime;
    m_clockStartTick = startTick;
}

// Translates a wall-clock moment into a tick, because CurrentRaceTime counts in ticks. A start 30
// s ago gives the current tick less 30000; an invalid time counts as now.
void TCore_RaceResults::SetStartTime(const QDateTime &startTime)
{
    // How long ago the moment was, read off both clocks at once.
    const qint64 ago = startTime.isValid() ? startTime.msecsTo(ClockNow()) : 0;
    SetStartTime(startTime, TickNow() - ago);
}

void TCore_RaceResults::PrepareHeat(uint32_t raceSeconds, uint32_t afterSeconds, uint8_t raceType, uint8_t startMode,
                                    uint8_t endMode, uint16_t lapLimit, uint32_t carNumber, uint32_t pilotNumber)
{
    PrepareHeat(raceSeconds, 0, afterSeconds, raceType, startMode, endMode, lapLimit, carNumber, pilotNumber, false,
                QDateTime());
}

// Empties result, heat state and laps together. The heat values are all zero, but the race type is
// still handed on, since it decides how the first lap is treated.
void TCore_RaceResults::ClearHeat(uint8_t raceType)
{
    Reset();
    PrepareHeat(0, 0, 0, raceType, 0, 0, 0, 0, 0, false, QDateTime());
    ClearLaps();
    LapsChanged();
}

// The offset is the heat time at which the driver's own time begins. EnterPassing hands in the
// starting passing's time, so after a start at 5000 a passing at 25000 has the absolute time
// 20000.
void TCore_RaceResults::StartClock(uint32_t offsetMs)
{
    m_clockStart = ClockNow();
    m_clockStartTick = TickNow();
    m_timeOffset = static_cast<int32_t>(offsetMs);
    m_clockStarted = true;
    // Only end modes 0 and 2 are bounded by time; in the others the race time timer stays off and
    // cannot set m_timeUp.
    if (m_endMode == 0 || m_endMode == 2)
        SetTimer(m_raceTimeTimer.get(), true);
}

// The interval has to be set before StartClock, which is what enables the timer.
void TCore_RaceResults::StartClockWithTime(uint32_t offsetMs, uint32_t raceTimeMs)
{
    if (m_raceTimeTimer != nullptr)
        m_raceTimeTimer->SetInterval(raceTimeMs);
    StartClock(offsetMs);
}

// Besides taking the current interval it ends a lock time in progress, so the driver's next off
// time is the first to run with the new length.
void TCore_RaceResults::ApplyLockTime()
{
    if (m_lockTimer != nullptr)
        m_lockTimer->SetInterval(CurrentLockTime());
    LockTimeOver();
}

void TCore_RaceResults::StopTimers()
{
    SetTimer(m_lockTimer.get(), false);
    SetTimer(m_raceTimeTimer.get(), false);
    StopOverdueTimers();
}

// The next PrepareHeat with a clock makes the timers anew, as it looks for a null m_lockTimer.
// Until then the lap entry runs without them.
void TCore_RaceResults::FreeTimers()
{
    m_raceTimeTimer.reset();
    m_lockTimer.reset();
    m_passingMarkTimer.reset();
    m_overdueTimer.reset();
    m_lostTimer.reset();
}

// Only the first mark takes the tick, and none is taken when a limit had closed the driver
// already. Enter uses m_closedByMark to lift just this kind of closing for a passing that came
// earlier but is entered late.
void TCore_RaceResults::MarkClosed()
{
    if (!m_closed) {
        m_closedByMark = true;
        m_closedTick = Now();
    }
    m_closed = true;
}

// Time up does not finish the driver: its next passing still counts and MarkPassing makes that the
// finishing one. The tick taken here starts the after time that AcceptsPassings measures.
void TCore_RaceResults::RaceTimeOver()
{
    SetTimer(m_raceTimeTimer.get(), false);
    m_timeUp = true;
    m_timeUpTick = Now();
}

// Called both by the timer and directly from ApplyLockTime. A driver out of the race or closed
// keeps its display state, so a late timer does not show it as running again.
void TCore_RaceResults::LockTimeOver()
{
    SetTimer(m_lockTimer.get(), false);
    m_inLockTime = false;
    if (!m_outOfRace && !m_closed) {
        m_displayState = dsRunning;
        RefreshDisplay();
    }
}

void TCore_RaceResults::OnPassingMark()
{
    SetTimer(m_passingMarkTimer.get(), false);
    if (!m_outOfRace && !m_closed) {
        m_displayState = dsPassingMarkOver;
        RefreshDisplay();
    }
}

// Start mode 1 goes by the race manager's time-up, modes 0, 2 and 3 by the driver's own. Late
// marks end only when time is up, the driver has finished and it is closed; with one of these
// missing it can still be shown as overdue.
bool TCore_RaceResults::ShowsOverdue() const
{
    const TRaceState state = RaceState();
    if (m_outOfRace || (state != TRaceState::rsStarted && state != TRaceState::rsRaceOver))
        return false;
    const uint8_t startMode = RaceStartMode();
    if (startMode > 3)
        return false;
    const bool timeUp = startMode == 1 ? ManagerTimeUp() : m_timeUp;
    return !(timeUp && m_finished && m_closed);
}

// First of two stages: the overdue timer fires once and arms the lost timer, so the lost time runs
// from the moment the driver became overdue. The lost timer is armed even when the mark itself is
// not shown, and OnLost asks ShowsOverdue again.
void TCore_RaceResults::OnOverdue()
{
    SetTimer(m_overdueTimer.get(), false);
    const uint32_t lostTime = Settings().lostTime;
    // A lost time below 1000 ms turns the second stage off.
    if (lostTime >= 1000 && m_lostTimer != nullptr) {
        m_lostTimer->SetEnabled(false);
        m_lostTimer->SetInterval(lostTime);
        m_lostTimer->SetEnabled(true);
    }
    if (ShowsOverdue() && m_displayState != dsFinished) {
        m_displayState = dsOverdue;
        RefreshDisplay();
    }
}

void TCore_RaceResults::OnLost()
{
    SetTimer(m_lostTimer.get(), false);
    if (ShowsOverdue() && m_displayState != dsFinished) {
        m_displayState = dsLost;
        RefreshDisplay();
    }
}

// openedAt is the passing's own heat time, while m_lockStartTick is when the program got to it.
// CheckLockTime measures from the first where there is no counted passing, ExpireLockTime from the
// second.
void TCore_RaceResults::StartLockTime(uint32_t openedAt)
{
    // Each counted passing opens its own off time and passing mark.
    for (TRace_Timer *timer : {m_lockTimer.get(), m_passingMarkTimer.get()}) {
        // Off and then on, so that a timer still running from the passing before starts over.
        SetTimer(timer, false);
        SetTimer(timer, true);
    }
    m_inLockTime = true;
    m_lockStartTick = Now();
    m_lockOpened = true;
    m_lockOpenedAt = openedAt;
    if (!m_outOfRace)
        m_displayState = dsPassing;
}

// The limit is the mean lap plus the allowance in the settings: a mean of 20000 with an allowance
// of 5000 marks the driver overdue after 25000 ms. Any earlier overdue or lost timer is stopped
// first, also when no new one can be started.
void TCore_RaceResults::StartOverdueTimer(uint32_t mediumTime)
{
    StopOverdueTimers();
    if (m_overdueTimer == nullptr)
        return;
    m_overdueTimer->SetInterval(mediumTime + Settings().mediumTime);
    m_overdueTimer->SetEnabled(true);
}

void TCore_RaceResults::StopOverdueTimers()
{
    SetTimer(m_overdueTimer.get(), false);
    SetTimer(m_lostTimer.get(), false);
}

// m_outByPunishment can only be set together with m_outOfRace. StoreLap picks the history flag of
// later passings by it.
void TCore_RaceResults::SetOutOfRace(bool out, bool byPunishment)
{
    m_outOfRace = out;
    m_outByPunishment = out && byPunishment;
    m_displayState = out ? dsFinished : dsRunning;
}

// ---- Lap entry ----

struct TCore_RaceResults::TLiveValues {
    // Holds what a lap entry may change before its row is stored. A new member that an entry
    // touches belongs here and in SaveValues and RestoreValues, or a failed insert would leave it
    // changed.
    uint32_t laps, endTime, lastLapTime, bestTime, mediumTime;
    int32_t forecast;
    uint32_t expected;
    uint8_t trend, displayState;
    uint32_t forecastTime;
    int32_t timeOffset, delayOffset;
    uint64_t lastCountedTick, lastForecastTick, timeUpTick, lockStartTick;
    uint32_t lastUncountedLapTime, lastUncountedAbsTime, outOfRaceCount, outOfRaceAbsTime, outOfRaceLapTime;
    uint32_t firstCrossingTime;
    int64_t clockStartTick;
    bool lockOpened;
    uint32_t lockOpenedAt;
    bool clockStarted, firstPassingSeen, firstLapHandled, timeUp, finished, closed, inLockTime, hasBestTime;
    QDateTime clockStart;
    // An entry stops and rearms timers, so their switch and interval are saved too. How much of an
    // interval had already run is not kept.
    struct TTimerState {
        bool enabled;
        uint32_t interval;
    };
    TTimerState timers[5];
};

TCore_RaceResults::TLiveValues TCore_RaceResults::SaveValues() const
{
    // Named, so that no value lands in a neighbour of the same type.
    TLiveValues v{.laps = GetLaps(),
                  .endTime = EndTime().GetMilliseconds(),
                  .lastLapTime = LastLapTime().GetMilliseconds(),
                  .bestTime = BestTime().GetMilliseconds(),
                  .mediumTime = MediumTime().GetMilliseconds(),
                  .forecast = GetForecast(),
                  .expected = m_expectedLapTime,
                  .trend = m_trend,
                  .displayState = m_displayState,
                  .forecastTime = m_forecastTime.GetMilliseconds(),
                  .timeOffset = m_timeOffset,
                  .delayOffset = m_delayOffset,
                  .lastCountedTick = m_lastCountedTick,
                  .lastForecastTick = m_lastForecastTick,
                  .timeUpTick = m_timeUpTick,
                  .lockStartTick = m_lockStartTick,
                  .lastUncountedLapTime = m_lastUncountedLapTime,
                  .lastUncountedAbsTime = m_lastUncountedAbsTime,
                  .outOfRaceCount = m_outOfRaceCount,
                  .outOfRaceAbsTime = m_outOfRaceAbsTime,
                  .outOfRaceLapTime = m_outOfRaceLapTime,
                  .firstCrossingTime = m_firstCrossingTime,
                  .clockStartTick = m_clockStartTick,
                  .lockOpened = m_lockOpened,
                  .lockOpenedAt = m_lockOpenedAt,
                  .clockStarted = m_clockStarted,
                  .firstPassingSeen = m_firstPassingSeen,
                  .firstLapHandled = m_firstLapHandled,
                  .timeUp = m_timeUp,
                  .finished = m_finished,
                  .closed = m_closed,
                  .inLockTime = m_inLockTime,
                  .hasBestTime = m_hasBestTime,
                  .clockStart = m_clockStart,
                  .timers = {}};
    // The saved states are matched by index alone, so this order must be the one in RestoreValues.
    const TRace_Timer *timers[5] = {m_raceTimeTimer.get(), m_lockTimer.get(), m_passingMarkTimer.get(),
                                    m_overdueTimer.get(), m_lostTimer.get()};
    for (int i = 0; i < 5; ++i)
        v.timers[i] = {timers[i] != nullptr && timers[i]->IsEnabled(),
                       timers[i] != nullptr ? timers[i]->GetInterval() : 0};
    return v;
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
    m_timeUpTick = v.timeUpTick;
    m_lockStartTick = v.lockStartTick;
    m_lastUncountedLapTime = v.lastUncountedLapTime;
    m_lastUncountedAbsTime = v.lastUncountedAbsTime;
    m_outOfRaceCount = v.outOfRaceCount;
    m_outOfRaceAbsTime = v.outOfRaceAbsTime;
    m_outOfRaceLapTime = v.outOfRaceLapTime;
    m_firstCrossingTime = v.firstCrossingTime;
    m_clockStartTick = v.clockStartTick;
    m_lockOpened = v.lockOpened;
    m_lockOpenedAt = v.lockOpenedAt;
    m_clockStarted = v.clockStarted;
    m_firstPassingSeen = v.firstPassingSeen;
    m_firstLapHandled = v.firstLapHandled;
    m_timeUp = v.timeUp;
    m_finished = v.finished;
    m_closed = v.closed;
    m_inLockTime = v.inLockTime;
    m_hasBestTime = v.hasBestTime;
    m_clockStart = v.clockStart;
    TRace_Timer *timers[5] = {m_raceTimeTimer.get(), m_lockTimer.get(), m_passingMarkTimer.get(),
                              m_overdueTimer.get(), m_lostTimer.get()};
    for (int i = 0; i < 5; ++i) {
        if (timers[i] == nullptr)
            continue;
        // Timers are put back last, once the values their callbacks work on are right again. A
        // timer that did not exist when the values were saved is restored as off.
        if (timers[i]->GetInterval() != v.timers[i].interval)
            timers[i]->SetInterval(v.timers[i].interval);
        timers[i]->SetEnabled(v.timers[i].enabled);
    }
}

// Covers more than TLiveValues: the stored result fields, place, marker and last decoder data as
// well. Of the laps only the count is kept, so a snapshot can undo appended laps but not changes
// made to earlier ones.
struct TCore_RaceResults::TSnapshot {
    TLiveValues live;
    std::unique_ptr<TQOR_Result> stored;
    int lapCount = 0;
    uint32_t position = 0;
    uint32_t marker = 0;
    uint32_t lastCarId = 0;
    QString voltageText;
    QString temperatureText;
};

std::shared_ptr<const TCore_RaceResults::TSnapshot> TCore_RaceResults::TakeSnapshot() const
{
    auto snapshot = std::make_shared<TSnapshot>(TSnapshot{.live = SaveValues(),
                                                          .stored = std::make_unique<TQOR_Result>(GetEngine()),
                                                          .lapCount = GetLapList().Count(),
                                                          .position = m_position,
                                                          .marker = m_marker,
                                                          .lastCarId = m_lastCarId,
                                                          .voltageText = m_voltageText,
                                                          .temperatureText = m_temperatureText});
    // Copied into a plain TQOR_Result, which holds the stored fields but none of the live heat
    // state; that part is in live.
    snapshot->stored->Assign(*this);
    return snapshot;
}

void TCore_RaceResults::RestoreSnapshot(const TSnapshot &snapshot)
{
    // The stored values (best-N time and the values before correction
    // included) without the state a stored result would derive.
    TQOR_Result::Assign(*snapshot.stored);
    // Has to follow the assignment, which carries only the stored values; this call then sets the
    // live ones and the timers.
    RestoreValues(snapshot.live);
    m_position = snapshot.position;
    m_marker = snapshot.marker;
    m_lastCarId = snapshot.lastCarId;
    m_voltageText = snapshot.voltageText;
    m_temperatureText = snapshot.temperatureText;
    TQOR_LapList &laps = GetLapList();
    // Laps beyond the saved count are taken from the end, which relies on new laps having been
    // appended there. The unique_ptr frees each one after it has left the list.
    while (laps.Count() > snapshot.lapCount) {
        std::unique_ptr<TQOR_Lap> lap(laps.GetLast());
        laps.Remove(lap.get());
    }
    GetLapView(); // taken anew from the list
    LapsChanged();
}

// What a passing leaves to do once its row is stored.
struct TCore_RaceResults::TAfterStore {
    // Stays false when the entry drops the passing, as for a hand-entered one of a closed driver;
    // Enter then answers false and posts nothing.
    bool stored = false;
    bool counted = false;
    // The flags only note what is due. The calls to the outside wait until the insert has
    // succeeded, because a restarted clock or a posted finish could not be taken back.
    bool restartClock = false;
    bool finished = false;
    bool offTimeMessage = false;
};

// Common frame of the lap entries: save, run the entry, restore on an exception, then send out
// what is due. True means that a row was stored, even for an uncounted passing; false means the
// race was not running or the passing was dropped. A failed insert comes out as the exception.
bool TCore_RaceResults::Enter(TQOR_Lap &passing, const std::function<void(TAfterStore &)> &entry)
{
    // Race over is accepted too, as finishing passings come in after the race time has ended.
    const TRaceState state = RaceState();
    if (state != TRaceState::rsStarted && state != TRaceState::rsRaceOver)
        return false;
    const TLiveValues before = SaveValues();
    // A passing entered after it came (it waited to be stored) is taken as
    // of its coming: the driver's time-up and the heat's closing mark that
    // came later are put back for it, and hold again behind it.
    const uint64_t now = Now();
    // With the time-up at tick 5000 and Now answering 4900 for the passing being entered, the
    // time-up is lifted for this entry and the lap counts as one driven in time.
    const bool timeUpLater = m_timeUp && m_timeUpTick > now;
    const bool closedLater = m_closed && m_closedByMark && m_closedTick > now;
    if (timeUpLater)
        m_timeUp = false;
    if (closedLater)
        m_closed = false;
    // Sets the flags but clears none, so a driver whom the entry itself finished or closed stays
    // that way.
    const auto holdAgain = [&] {
        if (timeUpLater)
            m_timeUp = true;
        if (closedLater)
            m_closed = true;
    };
    // StoreLap overwrites these fields with the lap's values before the insert. Without the
    // originals a second attempt would read a lap time where the heat time is expected.
    const uint32_t heatTime = passing.GetLapTime();
    const uint32_t absTime = passing.GetLapTimeAbs();
    const uint8_t valid = passing.GetValidLap();
    const int32_t number = passing.GetLapNr();
    const uint8_t history = passing.GetHistory();
    TAfterStore after;
    try {
        if (passing.IsOffClock())
            StoreOffClock(passing, after);
        else
            entry(after);
    } catch (...) {
        // The laps row was not stored: the driver's values stay as they
        // were, so the count never runs ahead of the table, and the passing
        // can be entered again.
        RestoreValues(before);
        holdAgain();
        passing.SetLapTime(heatTime);
        passing.SetLapTimeAbs(absTime);
        passing.SetValidLap(valid);
        passing.SetLapNr(number);
        passing.SetHistory(history);
        throw;
    }
    holdAgain();
    if (!after.stored)
        return false;
    if (after.offTimeMessage)
        PostOffTimeMessage();
    if (after.restartClock && m_context != nullptr)
        m_context->RestartRaceClock();
    if (after.finished && m_context != nullptr)
        m_context->RaceFinished(m_carNumber, m_pilotNumber);
    // Runs on the final counts and only for counted laps. It is told whether the finish was posted
    // above, so that it is not posted twice.
    if (after.counted)
        CheckLapLimit(after.finished);
    return true;
}

// The passing arrives with its heat time in the lap time field. Once stored, the same object
// carries the lap time, absolute time, number and validity.
bool TCore_RaceResults::AddLap(TQOR_Lap &passing)
{
    return EnterPassing(passing, TEntry::Decoder);
}

// The flag has to be set before the entry, since StoreLap reads it to mark the result as
// corrected. Hand-entered passings also skip the off time check and open no off time.
bool TCore_RaceResults::AddManualLap(TQOR_Lap &passing)
{
    passing.SetManualLap(true);
    return EnterPassing(passing, TEntry::Manual);
}

bool TCore_RaceResults::AddGroupStartLap(TQOR_Lap &passing, uint8_t raceType)
{
    return EnterGroupStartPassing(passing, raceType, TEntry::Decoder);
}

bool TCore_RaceResults::AddGroupStartManualLap(TQOR_Lap &passing, uint8_t raceType)
{
    passing.SetManualLap(true);
    return EnterGroupStartPassing(passing, raceType, TEntry::Manual);
}

// Entry for the starts in which each driver's clock begins with a passing or a start time of its
// own. A passing is, in this order, refused, taken as the clock's start, set aside as not after
// its reference, held by the off time, taken as the opening of the race, or counted.
bool TCore_RaceResults::EnterPassing(TQOR_Lap &passing, TEntry entry)
{
    const bool manual = entry == TEntry::Manual;
    return Enter(passing, [&](TAfterStore &after) {
        const uint32_t p = passing.GetLapTime();
        if (!AcceptsPassings() || (m_timeUp && m_finished) || m_closed) {
            // A hand-entered passing of a closed driver is not stored.
            if (!manual)
                StoreUncounted(passing, after);
            return;
        }
        if (!m_clockStarted) {
            // The passing that starts the driver's clock.
            if (GetLaps() == 0) {
                // Must precede RecordUncounted: with the offset at p, a fresh driver's starting
                // passing comes out with the lap time 0 and the absolute time 0.
                StartClock(p);
                if (!manual)
                    StartLockTime(p);
                m_firstPassingSeen = true;
                RecordUncounted(passing);
                // Only noted here; Enter has the race clock restarted once the row is stored.
                after.restartClock = GetStartMode() == 0 || GetStartMode() == 2;
            }
            StoreLap(passing, false, after);
            return;
        }
        // Checked before MarkPassing, so that a passing which cannot close a lap neither finishes
        // the driver nor opens an off time.
        if (m_firstPassingSeen && StoreWhenBeforeReference(passing, 0, after))
            return;
        if (!MarkPassing(passing, manual, m_timeUp, after))
            return;
        if (!m_firstPassingSeen) {
            // The passing that opens the driver's race (delay and interval
            // start): its laps run from here.
            m_delayOffset = static_cast<int32_t>(p - static_cast<uint32_t>(m_timeOffset));
            m_firstPassingSeen = true;
            StoreUncounted(passing, after);
            return;
        }
        CountPassing(passing, 0, manual, after);
        if (!m_outOfRace) {
            TakeBestTime();
            TakeMeans(1, !m_timeUp, !manual);
            // Needs the expected lap time that TakeMeans has just set. Once time is up the
            // forecast is left alone.
            if (!m_timeUp)
                SetForecast(ComputeForecast(GetStartMode() == 3 ? 0 : 1));
        }
        // Last on purpose: StoreLap appends the lap to the list, and ComputeExpectedLapTime, which
        // adds the last lap on its own, would otherwise take it twice.
        StoreLap(passing, true, after);
    });
}

// Entry for the start on one common signal. The race manager's time-up decides here, and the
// driver's clock counts as started with whatever passing comes first.
bool TCore_RaceResults::EnterGroupStartPassing(TQOR_Lap &passing, uint8_t raceType, TEntry entry)
{
    const bool manual = entry == TEntry::Manual;
    // Cleared up front because only a lap that goes into the means sets the trend again; an older
    // one would otherwise stay on display.
    if (!manual)
        m_trend = trSteady;
    return Enter(passing, [&](TAfterStore &after) {
        const bool managerTimeUp = ManagerTimeUp();
        if ((managerTimeUp && m_finished) || m_closed) {
            // A hand-entered passing of a closed driver is not stored.
            if (!manual)
                StoreUncounted(passing, after);
            return;
        }
        m_clockStarted = true;
        // The deduction of the first lap when it runs from the first
        // crossing.
        const uint32_t deduction = CountsFirstLap(raceType) ? 0 : m_firstCrossingTime;
        if (m_firstLapHandled && StoreWhenBeforeReference(passing, deduction, after))
            return;
        if (!MarkPassing(passing, manual, managerTimeUp, after))
            return;
        if (!m_firstLapHandled) {
            // The first crossing after the start signal, when the scheme
            // does not count the first lap: lap 1 runs from here.
            m_firstLapHandled = true;
            RecordUncounted(passing);
            // With a first crossing at 3000 and the next passing at 23000, lap 1 takes 23000 -
            // 3000 = 20000, while the end time stays 23000, counted from the signal.
            if (GetLaps() == 0)
                m_firstCrossingTime = m_lastUncountedLapTime;
            StoreLap(passing, false, after);
            return;
        }
        const bool countFirst = CountsFirstLap(raceType);
        const bool timeUp = m_timeUp || managerTimeUp;
        CountPassing(passing, countFirst ? 0 : m_firstCrossingTime, manual, after);
        if (!m_outOfRace) {
            // With the first lap counted, its time (from the start signal)
            // stays out of the means.
            const bool means = manual ? GetLaps() > 1 : (!countFirst || GetLaps() >= 2);
            // A counted first lap runs from the start signal and is no lap
            // time of the driver's; otherwise lap 1 runs from the first
            // crossing and is a lap like the others, as the lap list and the
            // best-N times take it.
            if (GetLaps() > 1 || !countFirst)
                TakeBestTime();
            if (means)
                TakeMeans(countFirst ? 0 : 1, !managerTimeUp, !manual);
            // A hand-entered lap gives a forecast only if it went into the means. For a decoder
            // passing the mean must exceed 10 ms, which rules out one that is still 0.
            if (manual ? (means && !timeUp) : (!timeUp && MediumTime().GetMilliseconds() > 10))
                SetForecast(ComputeForecast(1));
        }
        StoreLap(passing, true, after);
    });
}

// RecordUncounted fills the two m_lastUncounted fields from which StoreLap then writes the row, so
// the order cannot be turned round.
void TCore_RaceResults::StoreUncounted(TQOR_Lap &passing, TAfterStore &after)
{
    RecordUncounted(passing);
    StoreLap(passing, false, after);
}

void TCore_RaceResults::StoreOffClock(TQOR_Lap &passing, TAfterStore &after)
{
    // Kept as an uncounted passing is, for the lap list to count by hand;
    // it counts nothing and starts nothing, and the passings after it run
    // as if it had not come (timing it may move the time offset, should it
    // lie before the reference).
    const int32_t timeOffset = m_timeOffset;
    const uint32_t lapTime = m_lastUncountedLapTime;
    const uint32_t absTime = m_lastUncountedAbsTime;
    StoreUncounted(passing, after);
    m_timeOffset = timeOffset;
    m_lastUncountedLapTime = lapTime;
    m_lastUncountedAbsTime = absTime;
}

// Answers true when the passing was not after its reference and has been stored uncounted; the
// caller must then stop. An equal time is included, as it would make a lap of 0 ms.
bool TCore_RaceResults::StoreWhenBeforeReference(TQOR_Lap &passing, uint32_t deduction, TAfterStore &after)
{
    // The reference of the lap the passing would close: the count is not
    // yet raised.
    const bool first = m_outOfRace ? m_outOfRaceCount == 0 && GetLaps() == 0 : GetLaps() == 0;
    const uint32_t r = ReferencePoint(ReferenceOf(true, first), first ? deduction : 0);
    const uint32_t p = passing.GetLapTime();
    if (r < p)
        return false;
    // A lap of 0 ms or less (a passing that came late, a clock that went
    // back) would count a lap nobody drove and become the best time.
    const uint32_t correction = r - p;
    // Moving the offset makes the next lap run from this passing. With an end time of 60000, an
    // offset of 5000 and a passing at 64900, the offset becomes 4900; a passing at 84900 then
    // closes a lap of 84900 - 64900 = 20000.
    m_timeOffset = static_cast<int32_t>(static_cast<uint32_t>(m_timeOffset) - correction);
    LogInfo(QStringLiteral("ERROR: LapTime: 0 / QOR_Lap.LapTime: %1 / "
                           "Deduction: %2 / Correction: %3 / "
                           "FTimeOffset: %4 / not counted")
                .arg(p)
                .arg(r)
                .arg(correction)
                .arg(m_timeOffset));
    m_lastUncountedLapTime = 0;
    m_lastUncountedAbsTime = p - static_cast<uint32_t>(m_timeOffset);
    StoreLap(passing, false, after);
    return true;
}

// Decides whether a passing may count and updates the driver's state for it. On false it has
// stored the passing as uncounted itself, so the caller only returns.
bool TCore_RaceResults::MarkPassing(TQOR_Lap &passing, bool manual, bool timeUp, TAfterStore &after)
{
    if (!manual) {
        // First the clock may end the off time, then the passings' own times confirm or overrule
        // that in either direction. The reverse order would let the clock undo the finer
        // judgement.
        ExpireLockTime();
        CheckLockTime(passing);
        if (m_inLockTime) {
            StoreUncounted(passing, after);
            after.offTimeMessage = Settings().offtimeMessage;
            return false;
        }
    }
    // The driver has come by, so the late marks are called off; TakeMeans starts them again when
    // the lap is counted in time.
    StopOverdueTimers();
    if (!m_outOfRace)
        m_displayState = manual && m_inLockTime ? dsPassing : dsRunning;
    // The first passing after time is up finishes the driver and opens no off time. CheckTimeLimit
    // may take the finish back if the passing's own time lies before the limit.
    if (timeUp) {
        m_finished = true;
        if (!m_outOfRace)
            m_displayState = dsFinished;
    } else if (!manual) {
        StartLockTime(passing.GetLapTime());
    }
    return true;
}

// Race types up to 3 and type 4 have separate switches in the track scheme. Any other type, or a
// track without a scheme, does not count the first lap.
bool TCore_RaceResults::CountsFirstLap(uint8_t raceType) const
{
    const TQOR_Track *track = GetTrack();
    const TQOR_G_Scheme *scheme = track != nullptr ? track->GetGScheme() : nullptr;
    if (scheme == nullptr)
        return false;
    if (raceType <= 3)
        return scheme->GetCountFirstLapQT();
    return raceType == 4 && scheme->GetCountFirstLapF();
}

// More than a question: it can set the driver's time-up and close the driver.
bool TCore_RaceResults::AcceptsPassings()
{
    // In an interval start the race manager's clock ends every driver's
    // race time.
    if (!m_timeUp && GetStartMode() == 3 && ManagerTimeUp())
        RaceTimeOver();
    // With an after time of 30000, a passing exactly 30000 ms after time-up is still taken, and
    // one at 30001 closes the driver. An after time of 0 sets no limit.
    if (m_timeUp && m_afterTime > 0 && Now() - m_timeUpTick > m_afterTime) {
        m_closed = true;
        return false;
    }
    return true;
}

void TCore_RaceResults::ExpireLockTime()
{
    // An off time that ran out on the clock ends here. Without timers this is
    // the only place; with them, the lock timer's event may still wait behind
    // this passing when the main thread was busy. Whether the passing itself
    // lies inside the off time CheckLockTime then judges from the passings'
    // own times.
    if (!m_inLockTime || m_context == nullptr)
        return;
    // With timers the length is the one ApplyLockTime gave the timer, so both ways of ending
    // agree; without them the scheme's off time applies.
    const uint32_t lockTime = m_lockTimer != nullptr ? CurrentLockTime() : OffTime();
    if (Now() - m_lockStartTick < lockTime)
        return;
    SetTimer(m_lockTimer.get(), false);
    m_inLockTime = false;
    if (!m_outOfRace && !m_closed)
        m_displayState = dsRunning;
}

void TCore_RaceResults::CheckLockTime(const TQOR_Lap &passing)
{
    // Signed: a passing before the last one lies inside no off time (the
    // lap entry does not count it as a lap either).
    const int64_t p = passing.GetLapTime();
    const int64_t offset = m_timeOffset;
    int64_t gap = 0;
    if (GetLaps() > 0 && !m_outOfRace)
        gap = p - int64_t(EndTime().GetMilliseconds()) - offset;
    else if (GetLaps() > 0 && m_outOfRaceCount > 0)
        gap = p - int64_t(m_outOfRaceAbsTime) - offset;
    else if (m_lockOpened)
        // No counted passing to measure from (the passing that opened the
        // driver's race, or the first while out of the race): from the
        // passing that opened the off time, where it was made. The program
        // may have got to either passing seconds late.
        gap = p - int64_t(m_lockOpenedAt);
    // Nothing to measure from, or a passing not after the last one: the state that the clock left
    // is kept.
    if (gap <= 0)
        return;
    // With an off time of 5000 and a last counted passing at 60000, one at 63000 is held back even
    // if the timer has already run out, and one at 66000 counts even if the timer is still on. A
    // gap equal to the off time counts.
    if (gap >= int64_t(OffTime())) {
        SetTimer(m_lockTimer.get(), false);
        m_inLockTime = false;
    } else {
        m_inLockTime = true;
    }
}

// The lap time comes first, because ComputeLapTime still needs the previous m_lastUncountedAbsTime
// and may move the offset used in the second line.
void TCore_RaceResults::RecordUncounted(const TQOR_Lap &passing)
{
    m_lastUncountedLapTime = ComputeLapTime(passing, 0, false);
    m_lastUncountedAbsTime = passing.GetLapTime() - static_cast<uint32_t>(m_timeOffset);
}

// Raises the count and takes over the times of a passing that closes a lap. Out of the race a
// count of its own goes on, and the result's laps and times stay frozen.
void TCore_RaceResults::CountPassing(const TQOR_Lap &passing, uint32_t firstLapDeduction, bool manual,
                                     TAfterStore &after)
{
    // The time offset is read after the lap time: a passing before its
    // reference point moves it.
    if (m_outOfRace) {
        // Numbering goes on from the laps driven: a driver taken out after 7 laps gets 8 next. The
        // first-lap deduction thus applies only to one taken out without a lap.
        m_outOfRaceCount = m_outOfRaceCount != 0 ? m_outOfRaceCount + 1 : GetLaps() + 1;
        m_outOfRaceLapTime = ComputeLapTime(passing, m_outOfRaceCount == 1 ? firstLapDeduction : 0, true);
        m_outOfRaceAbsTime = passing.GetLapTime() - static_cast<uint32_t>(m_timeOffset);
        return;
    }
    m_lastCountedTick = Now();
    // The count is raised before ComputeLapTime, which takes a count of 1 as the first lap, and
    // the end time is replaced after it, since the old one is the reference.
    SetLaps(GetLaps() + 1);
    LastLapTime().SetMilliseconds(ComputeLapTime(passing, GetLaps() == 1 ? firstLapDeduction : 0, true));
    EndTime().SetMilliseconds(passing.GetLapTime() - static_cast<uint32_t>(m_timeOffset));
    CheckTimeLimit(EndTime().GetMilliseconds(), manual);
    after.finished = m_finished;
}

void TCore_RaceResults::TakeBestTime()
{
    const uint32_t last = LastLapTime().GetMilliseconds();
    // A lap of 0 ms is no time anybody drove.
    if (last == 0)
        return;
    // m_hasBestTime tells whether BestTime holds a time of this heat, so the first real lap is
    // taken without comparing it with whatever stood there.
    if (!m_hasBestTime || last < BestTime().GetMilliseconds()) {
        BestTime().SetMilliseconds(last);
        m_hasBestTime = true;
    }
}

// Mean first, then the expected time, on which the trend and the later forecast rest. Mode 0
// leaves the first lap out of both.
void TCore_RaceResults::TakeMeans(int mode, bool startOverdue, bool trend)
{
    const uint32_t last = LastLapTime().GetMilliseconds();
    MediumTime().SetMilliseconds(ComputeMediumTime(mode));
    m_expectedLapTime = ComputeExpectedLapTime(last, mode);
    if (startOverdue)
        StartOverdueTimer(MediumTime().GetMilliseconds());
    if (trend)
        UpdateTrend(m_expectedLapTime, last);
}

// Judges by the passing's own time, which may differ from when the program got to it. A pause
// lengthens the limit by its duration.
void TCore_RaceResults::CheckTimeLimit(uint32_t endTime, bool manual)
{
    if (m_endMode != 0 && m_endMode != 2)
        return;
    const uint64_t limit = uint64_t(m_raceTime) + (m_context != nullptr ? m_context->PausedMs() : 0);
    // A lap ending beyond the limit still counts, but it is the driver's last even when no time-up
    // has been flagged yet.
    if (!m_finished && endTime > limit) {
        m_closed = m_finished = true;
        m_displayState = dsFinished;
    } else if (m_finished && GetStartMode() != 3 && endTime < limit) {
        m_finished = false;
        if (!manual)
            StartLockTime(endTime + static_cast<uint32_t>(m_timeOffset));
    }
}

// In end modes 1 and 2 a driver finishes on reaching the lap limit, or with its next counted lap
// once a winner has finished. In a final, whoever finishes here sets that winner mark for the
// others.
void TCore_RaceResults::CheckLapLimit(bool finishPosted)
{
    if (m_endMode != 1 && m_endMode != 2)
        return;
    const bool winnerFinished = m_context != nullptr && m_context->WinnerFinished();
    if (GetLaps() != m_lapLimit && !winnerFinished)
        return;
    m_closed = m_finished = true;
    m_displayState = dsFinished;
    StopOverdueTimers();
    if (m_context != nullptr) {
        if (GetRaceType() == TGroupType::gtFinal)
            m_context->SetWinnerFinished();
        if (!finishPosted)
            m_context->RaceFinished(m_carNumber, m_pilotNumber);
    }
}

// Writes the values worked out before into the passing, inserts it and only then updates list and
// result. An uncounted passing carries the number of laps counted so far; out of the race every
// passing is stored as invalid.
void TCore_RaceResults::StoreLap(TQOR_Lap &passing, bool counted, TAfterStore &after)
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
    // The step that may throw. Nothing below it has happened then, so Enter need not take a lap
    // back out of the list.
    passing.Insert();
    after.stored = true;
    after.counted = counted;
    m_lastCarId = passing.GetCarId();
    m_voltageText = passing.GetVoltageText();
    m_temperatureText = passing.GetTemperatureText();
    // The list owns a clone; the passing itself remains the caller's.
    AppendLap(passing.Clone());
    if (passing.IsManualLap())
        SetCorrectionFlag(true, CorrectionKind::kLaps);
    else
        SaveUncorrectedValues();
}

void TCore_RaceResults::PostOffTimeMessage() const
{
    if (m_context == nullptr)
        return;
    // A message is a courtesy: nothing it does may disturb the lap entry.
    try {
        const QString text = m_context->GetText(
            TextId(11012), QStringLiteral("Car %d: a passing inside the off time was not counted (%s)"));
        m_context->PostTimedText(2, QStringLiteral("Race Manager"),
                                 FillPlaceholders(text, {m_carNumber, FormatLapTime(m_lastUncountedLapTime)}), 20000);
    } catch (const std::exception &) {
    }
}

// ---- Recomputation and storage ----

bool TCore_RaceResults::RevalidateLaps(uint32_t raceSeconds)
{
    return RevalidateLapsWithLockTime(raceSeconds, CurrentLockTime());
}

// Works out lap times and validity again from the stored absolute times. True means that some lap
// changed its validity; a lap whose time alone changed does not count for that.
bool TCore_RaceResults::RevalidateLapsWithLockTime(uint32_t raceSeconds, uint32_t offTimeMs)
{
    struct TChange {
        TQOR_Lap *lap;
        uint32_t lapTime;
        uint8_t valid;
    };
    std::vector<TChange> changes;
    // The first lap runs from where the driver's race opened: the passing
    // after the delay, or under group start the first crossing when the
    // first lap does not count.
    uint32_t reference = static_cast<uint32_t>(m_delayOffset);
    if (GetStartMode() == 1 && !CountsFirstLap(static_cast<uint8_t>(GetRaceType())))
        reference += m_firstCrossingTime;
    const TQOR_Lap *previousValid = nullptr;
    bool pastFinish = false;
    // Signed, so that taking away more laps than were counted gives a negative number, which is
    // cut to 0 below, instead of wrapping.
    int64_t laps = GetLaps();
    bool validityChanged = false;
    const TQOR_LapList &list = GetLapList();
    for (int i = 0; i < list.Count(); ++i) {
        TQOR_Lap *lap = list.GetItem(i);
        const bool wasValid = lap->IsValid();
        if (IsFixedLap(*lap)) {
            // A fixed lap is not judged, but if valid it still is the start of the next lap and
            // can end the race time. An invalid one is passed over.
            if (wasValid) {
                previousValid = lap;
                if (m_endMode == 0 || m_endMode == 2)
                    pastFinish = uint64_t(raceSeconds) * 1000 <= lap->GetLapTimeAbs();
            }
            continue;
        }
        uint32_t lapTime = lap->GetLapTime();
        bool valid = wasValid;
        // The first valid lap at or beyond the race time is the last to count. In a race of 300 s
        // with laps ending at 290000, 311000 and 332000, the one at 311000 stays valid and the one
        // at 332000 does not, though it keeps its lap time.
        if (pastFinish) {
            valid = false;
        } else {
            // Measured from the last valid lap, so the time of a rejected one goes to the next.
            // With an off time of 5000 and passings at 20000, 23000 and 41000, the second is
            // invalid at 3000 and the third takes 21000.
            const uint32_t start = previousValid != nullptr ? previousValid->GetLapTimeAbs() : reference;
            lapTime = lap->GetLapTimeAbs() > start ? lap->GetLapTimeAbs() - start : 0;
            valid = lapTime > 0 && lapTime >= offTimeMs;
            if (valid) {
                previousValid = lap;
                if (m_endMode == 0 || m_endMode == 2)
                    pastFinish = uint64_t(raceSeconds) * 1000 <= lap->GetLapTimeAbs();
            }
        }
        if (valid != wasValid) {
            laps += valid ? 1 : -1;
            validityChanged = true;
        }
        if (valid != wasValid || lapTime != lap->GetLapTime())
            changes.push_back({lap, lapTime, static_cast<uint8_t>(valid ? 1 : 0)});
    }
    if (!changes.empty()) {
        // The changed laps are stored together before the result follows
        // them: a failed write leaves laps and result as they were.
        std::vector<TChange> old;
        // The old values are noted first, since a failed transaction brings back the rows but not
        // the lap objects in memory.
        for (const TChange &change : changes)
            old.push_back({change.lap, change.lap->GetLapTime(), change.lap->GetValidLap()});
        try {
            TSqliteTransaction transaction(GetEngine().GetDatabase());
            for (const TChange &change : changes) {
                change.lap->SetLapTime(change.lapTime);
                change.lap->SetValidLap(change.valid);
                // A lap without a key has no row yet and is changed in memory only.
                if (change.lap->GetKey() != 0)
                    change.lap->Update();
            }
            transaction.Commit();
        } catch (...) {
            for (const TChange &change : old) {
                change.lap->SetLapTime(change.lapTime);
                change.lap->SetValidLap(change.valid);
            }
            LapsChanged();
            throw;
        }
        LapsChanged();
    }
    SetLaps(static_cast<uint32_t>(std::max<int64_t>(0, laps)));
    // The end time follows the last lap that is still valid. If none is left, it keeps its old
    // value.
    if (previousValid != nullptr && EndTime().GetMilliseconds() != previousValid->GetLapTimeAbs())
        EndTime().SetMilliseconds(previousValid->GetLapTimeAbs());
    return validityChanged;
}

// The keys go in before saving, as they are part of the row. A result that already has a row key
// is updated, any other is inserted.
bool TCore_RaceResults::SaveResult(uint32_t groupKey, uint32_t pilotKey, uint32_t heatNumber, bool training,
                                   uint16_t bestNCount, uint16_t bestNMode)
{
    SetGroupId(groupKey);
    SetPilotId(pilotKey);
    SetHeatNumber(heatNumber);
    SetTraining(training);
    SetBestNNumber(bestNCount);
    SetBestNMode(bestNMode);
    if (GetKey() != 0)
        return Update();
    return Insert() != 0;
}

// Removes the rows only; a lap list already loaded keeps its laps. The training flag is part of
// the condition, so training and race laps of the same heat number are kept apart.
void TCore_RaceResults::DeletePilotHeatLaps(const TQOR_Result &result)
{
    TQueryGuard query(result.GetEngine());
    query->SetSQL(QStringLiteral("DELETE FROM \"laps\" WHERE \"group_id\" = ?1 AND \"h_nr\" = ?2 "
                                 "AND \"pilot_id\" = ?3 AND \"is_training\" = ?4"));
    query->Params()
        .BindInt(1, result.GetGroupId())
        .BindInt(2, result.GetHeatNumber())
        .BindInt(3, result.GetPilotId())
        .BindInt(4, result.IsTraining() ? 1 : 0);
    query->ExecSQL();
}

// A stored result brings no live state, so one is derived from its laps and forecast. The clock
// counts as started, or GetStateMark would show the driver as still waiting.
void TCore_RaceResults::Assign(const TQOR_Result &other)
{
    TQOR_Result::Assign(other);
    DeriveStateFromForecast();
    m_clockStarted = true;
}

// Moves a driver's result, clock values and laps to another result object and empties this one.
// Handing over to itself is refused, since each value is cleared after it is copied and would be
// lost.
void TCore_RaceResults::TransferTo(TCore_RaceResults &other)
{
    if (&other == this)
        return;
    other.SetLaps(GetLaps());
    other.SetForecast(GetForecast());
    other.m_forecastTime.SetMilliseconds(m_forecastTime.GetMilliseconds());
    const auto move = [](TQOR_LapTime &from, TQOR_LapTime &to) {
        to.SetMilliseconds(from.GetMilliseconds());
        from.Clear();
    };
    move(EndTime(), other.EndTime());
    move(BestTime(), other.BestTime());
    move(BestNTime(), other.BestNTime());
    move(BestNAverage(), other.BestNAverage());
    move(FurtherTime(), other.FurtherTime());
    move(MediumTime(), other.MediumTime());
    move(LastLapTime(), other.LastLapTime());
    move(GapToPrevious(), other.GapToPrevious());
    move(GapToLeader(), other.GapToLeader());
    move(StandardDeviation(), other.StandardDeviation());
    other.m_displayState = m_displayState;
    other.m_marker = m_marker;
    other.m_lastCountedTick = m_lastCountedTick;
    // The driver's clock goes along, so that its next passing is timed
    // from its last one and its best lap is kept.
    other.m_hasBestTime = m_hasBestTime;
    other.m_expectedLapTime = m_expectedLapTime;
    other.m_timeOffset = m_timeOffset;
    other.m_delayOffset = m_delayOffset;
    other.m_clockStart = m_clockStart;
    other.m_clockStarted = m_clockStarted;
    other.m_firstPassingSeen = m_firstPassingSeen;
    other.m_firstLapHandled = m_firstLapHandled;
    other.m_firstCrossingTime = m_firstCrossingTime;
    other.m_lastUncountedLapTime = m_lastUncountedLapTime;
    other.m_lastUncountedAbsTime = m_lastUncountedAbsTime;

    TQOR_LapList &laps = GetLapList();
    // Taking the first lap each time keeps the order in the other list. A lap leaves this list
    // before the unique_ptr takes it, so it has one owner at a time.
    while (laps.Count() > 0) {
        TQOR_Lap *lap = laps.GetItem(0);
        laps.Remove(lap);
        other.AppendLap(std::unique_ptr<TQOR_Lap>(lap));
    }
    ClearLaps();
    LapsChanged();
    other.LapsChanged();

    SetLaps(0);
    SetForecast(0);
    m_forecastTime.Clear();
    m_displayState = dsNotStarted;
    m_marker = 0;
    m_lastCountedTick = 0;
    m_hasBestTime = false;
    m_expectedLapTime = 0;
    // The timers stay with this object, so the late ones are stopped; they would otherwise mark an
    // emptied result as overdue or lost.
    StopOverdueTimers();
}
