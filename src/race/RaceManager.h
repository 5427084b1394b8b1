#pragma once
// The race manager: the race state, the current event and the single lap
// entry for every passing.
//
// For now it holds what the program shell reads and switches: the race state
// (idle at creation), the current event (key 0 while no event is loaded), the
// active section (none), and whether the transponder log is shown. Counting
// laps, the race-type managers, the clock and the timers come with the race
// engine.
//
// Main thread only.

#include "model/CommonTypes.h"
#include "model/Event.h"

#include <cstdint>

class TQOR_Section;

class TCore_RaceManager {
public:
    TCore_RaceManager() = default;
    TCore_RaceManager(const TCore_RaceManager &) = delete;
    TCore_RaceManager &operator=(const TCore_RaceManager &) = delete;

    TRaceState GetRaceState() const { return m_raceState; }
    void SetRaceState(TRaceState state) { m_raceState = state; }

    // The current event: created with the race manager and never none; an
    // event is loaded while its key is not 0.
    TQOR_Event &GetCurrentEvent() { return m_currentEvent; }
    const TQOR_Event &GetCurrentEvent() const { return m_currentEvent; }
    bool IsEventLoaded() const { return m_currentEvent.GetKey() != 0; }

    // The section whose heat runs; none while no event is loaded.
    TQOR_Section *GetActiveSection() const { return nullptr; }

    // Asks the manager of the running race type to refresh the race window.
    void RefreshRaceDisplay(bool flag) {}

    // Copies the decoder time taken as race start into the heat data of the
    // running heat and stores them; false when no heat runs.
    bool StoreDecoderOffset(int64_t decoderOffset) { return GetActiveSection() != nullptr; }

    // The transponder log window.
    bool IsTransponderLogShown() const { return m_transponderLogShown; }
    void ShowTransponderLog(bool show) { m_transponderLogShown = show; }
    void ClearTransponderLog() {}

private:
    TRaceState m_raceState = rsIdle;
    TQOR_Event m_currentEvent;
    bool m_transponderLogShown = false;
};
