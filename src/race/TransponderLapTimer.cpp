/*
 * Gives the gap between successive passings, never below 0: passings at 5000 and 17000 give 12000.
 * The lap start is set by the first passing alone.
 */
#include "race/TransponderLapTimer.h"

int64_t TLapTime::AddPassing(int64_t lapTime, TRaceStart startMode, int64_t passingTime, bool raceStarted,
                             bool countFirst)
{
    int64_t result = 0;
    if (m_lastPassing > 0) {
        ++m_count;
        result = passingTime > m_lastPassing ? passingTime - m_lastPassing : 0;
    } else if (countFirst) {
        ++m_count;
        m_lapStart = passingTime - lapTime;
        result = lapTime;
    } else if (startMode == TRaceStart::rsGroupStart) {
        m_lapStart = raceStarted ? passingTime - lapTime : passingTime;
    } else {
        m_lapStart = passingTime;
    }
    // Stored even when the passing is earlier, so the next gap counts from it.
    m_lastPassing = passingTime;
    return result;
}
