#include "race/RaceResults.h"

#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

TCore_RaceResults::TCore_RaceResults(TNexus_ServerEngine &engine)
    : TQOR_LiveResult(engine) {}

TCore_RaceResults::~TCore_RaceResults() = default;

uint32_t TCore_RaceResults::OffTime() const {
  const TQOR_Track *track = GetTrack();
  if (track == nullptr || track->GetGScheme() == nullptr)
    return 0;
  return track->GetGScheme()->GetOffTime();
}

uint8_t TCore_RaceResults::RaceState() const {
  return m_context != nullptr ? m_context->RaceState() : 0;
}

void TCore_RaceResults::LogInfo(const QString &line) const {
  if (m_context != nullptr)
    m_context->LogInfo(line);
}

uint32_t TCore_RaceResults::ComputeMediumTime(int mode) const {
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

uint32_t TCore_RaceResults::ComputeExpectedLapTime(uint32_t last,
                                                   int mode) const {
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

void TCore_RaceResults::UpdateTrend(uint32_t expected, uint32_t last) {
  const int64_t e = expected;
  const int64_t l = last;
  if (e + m_trendOffset < l)
    m_trend = trSlower;
  else if (e - m_trendOffset > l)
    m_trend = trFaster;
  else
    m_trend = trSteady;
}

int32_t TCore_RaceResults::ComputeForecast(int mode) {
  if (m_context == nullptr)
    return GetForecast();
  const uint64_t target = uint64_t(mode == 0 ? m_context->ResultRaceSeconds()
                                             : m_context->ClockSeconds()) *
                          1000;
  const uint32_t end = EndTime().GetMilliseconds();
  if (m_expectedLapTime == 0 || target <= end)
    return GetForecast();
  m_lastForecastTick = m_context->NowTick();
  const uint64_t n = (target - end) / m_expectedLapTime + 1;
  m_forecastTime.SetMilliseconds(
      static_cast<uint32_t>(n * m_expectedLapTime + end));
  return static_cast<int32_t>(GetLaps() + n);
}

void TCore_RaceResults::UpdateForecast() {
  if (m_context == nullptr || m_lastCountedTick == 0 || m_expectedLapTime == 0)
    return;
  const uint64_t now = m_context->NowTick();
  if (now - m_lastForecastTick <= uint64_t(m_expectedLapTime) + 1500)
    return;
  m_lastForecastTick = now;
  const uint64_t target =
      uint64_t(GetStartMode() == 3 ? m_context->ResultRaceSeconds()
                                   : m_context->ClockSeconds()) *
      1000;
  const uint64_t elapsed = now - m_lastCountedTick;
  const uint64_t end = EndTime().GetMilliseconds();
  if (target <= end + elapsed)
    return;
  const uint64_t n = (target - elapsed - end) / m_expectedLapTime + 1;
  m_forecastTime.SetMilliseconds(
      static_cast<uint32_t>(n * m_expectedLapTime + end + elapsed));
  SetForecast(static_cast<int32_t>(GetLaps() + n));
}

QString TCore_RaceResults::GetForecastText() {
  UpdateForecast();
  UpdateStandardDeviation();
  const QString time = m_forecastTime.GetMilliseconds() == 0
                           ? QStringLiteral("-")
                           : m_forecastTime.ToShortHourText();
  return QStringLiteral("%1 %2").arg(GetForecast()).arg(time);
}

uint32_t TCore_RaceResults::ProgressPercent() const {
  if (m_displayState == dsFinished)
    return 100;
  if (m_lastCountedTick == 0 || m_expectedLapTime == 0 || m_context == nullptr)
    return 0;
  const uint64_t elapsed = m_context->NowTick() - m_lastCountedTick;
  return static_cast<uint32_t>(
      std::min<uint64_t>(100, elapsed * 100 / m_expectedLapTime));
}

uint32_t TCore_RaceResults::StandardDeviationOf(
    const std::vector<const TQOR_Lap *> &laps, uint32_t offTime) {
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
  return static_cast<uint32_t>(
      std::trunc(std::sqrt(squares / double(times.size() - 1))));
}

void TCore_RaceResults::UpdateStandardDeviation() {
  std::vector<const TQOR_Lap *> laps;
  if (GetKey() != 0) {
    if (GetLaps() < 2 || StandardDeviation().GetMilliseconds() != 0)
      return;
    // The stored laps go into a list of their own: the live lap list
    // holds the heat's passings and must not change under the display.
    TQOR_LapList stored(GetEngine());
    stored.Load(GetTrack(), GetStartMode(), true, IsTraining(), GetPilotId(),
                GetHeatNumber(), GetGroupId(), GetRaceType());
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

QString TCore_RaceResults::GetSpeedText() const {
  const TQOR_Track *track = GetTrack();
  const int length = track != nullptr ? track->GetTrackLength() : 0;
  uint32_t time = 0;
  switch (RaceState()) {
  case 0:
  case 1:
    if (GetLaps() > 1)
      time = LastLapTime().GetMilliseconds();
    break;
  case 2:
  case 3:
  case 4:
  case 6:
    time = BestTime().GetMilliseconds();
    break;
  default:
    break;
  }
  const double kmh =
      (length > 0 && time > 0) ? double(length) * 3600.0 / double(time) : 0.0;
  return QLocale().toString(kmh, 'f', 2);
}

QString TCore_RaceResults::GetTrendMark() const {
  switch (m_trend) {
  case trFaster:
    return QString(QChar(0xE9));
  case trSlower:
    return QString(QChar(0xEA));
  default:
    return QString(QChar(0xE8));
  }
}

QString TCore_RaceResults::FormatLapTime(uint32_t ms) {
  const uint32_t seconds = ms / 1000;
  const uint32_t minutes = (seconds / 60) % 60;
  const uint32_t secs = seconds % 60;
  const uint32_t millis = ms % 1000;
  if (minutes != 0)
    return QString::asprintf("%.2u:%.2u.%.3u", minutes, secs, millis);
  return QString::asprintf("%.2u.%.3u", secs, millis);
}

uint32_t TCore_RaceResults::ComputeLapTime(const TQOR_Lap &passing,
                                           uint32_t deduction, bool counted) {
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
  LogInfo(
      QStringLiteral("DEBUG: LapTime: %1 / QOR_Lap.LapTime: %2 / Deduction: %3")
          .arg(p - r)
          .arg(p)
          .arg(r));
  return p - r;
}
