#pragma once
// The lap timer of one transponder in the transponder log: turns the
// successive passing times of the transponder into lap times. It stands
// apart from the laps the race counts; the log keeps one per transponder it
// sees.
//
// Times are milliseconds.

#include "model/CommonTypes.h"

#include <QString>

#include <cstdint>

class TLapTime {
public:
    // No passing counted yet.
    explicit TLapTime(const QString &transponder) : m_transponder(transponder) {}

    // Takes the next passing of the transponder and gives its lap time:
    // - after an earlier passing: counted; the time since that passing, 0
    //   when this one is not later;
    // - a first passing that counts as a lap (countFirst): counted; the lap
    //   started lapTime before it and the lap time is lapTime;
    // - a first passing in group start: the lap started lapTime before it
    //   when the race has started, else at the passing; 0;
    // - any other first passing: the lap starts at the passing; 0.
    // lapTime is the lap time the race gave the passing, passingTime the
    // decoder time of the passing.
    int64_t AddPassing(int64_t lapTime, TRaceStart startMode, int64_t passingTime, bool raceStarted, bool countFirst);
    // The time since the lap count started: last passing - lap start.
    int64_t GetLapTime() const { return m_lastPassing - m_lapStart; }

    int GetCount() const { return m_count; }
    int64_t GetLapStart() const { return m_lapStart; }
    // 0 before the first passing.
    int64_t GetLastPassing() const { return m_lastPassing; }
    const QString &GetTransponder() const { return m_transponder; }

private:
    int m_count = 0;
    int64_t m_lapStart = 0;
    int64_t m_lastPassing = 0;
    QString m_transponder;
};
