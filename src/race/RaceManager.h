#pragma once
// The race manager: the race state, the current event and the single lap
// entry for every passing.
//
// For now it holds what the program shell reads and switches: the race state
// (idle at creation), the current event (key 0 while no event is loaded), the
// section manager with the active section, and the transponder log. Counting
// laps, the race-type managers, the clock and the timers come with the race
// engine.
//
// Main thread only.

#include "model/CommonTypes.h"
#include "model/Event.h"
#include "race/SectionManager.h"

#include <cstdint>
#include <memory>

// The transponder log window as the race manager drives it; the window
// itself belongs to the dialogs, which hand it over at creation.
class IRace_TransponderLog {
public:
    virtual ~IRace_TransponderLog() = default;
    virtual bool IsVisible() const = 0;
    // Shows (true) or closes (false) the window.
    virtual void SetVisible(bool flag) = 0;
    // Forgets the counted laps and empties the window.
    virtual void Clear() = 0;
};

class TCore_RaceManager {
public:
    // The current event works on the engine, which outlives the race
    // manager. The race manager owns the transponder log for its lifetime;
    // without one there is no log to show.
    explicit TCore_RaceManager(TNexus_ServerEngine &engine, std::unique_ptr<IRace_TransponderLog> transponderLog = {})
        : m_currentEvent(engine), m_sectionManager(engine), m_transponderLog(std::move(transponderLog)) {}
    TCore_RaceManager(const TCore_RaceManager &) = delete;
    TCore_RaceManager &operator=(const TCore_RaceManager &) = delete;

    TRaceState GetRaceState() const { return m_raceState; }
    void SetRaceState(TRaceState state) { m_raceState = state; }

    // The current event: created with the race manager and never none; an
    // event is loaded while its key is not 0.
    TQOR_Event &GetCurrentEvent() { return m_currentEvent; }
    const TQOR_Event &GetCurrentEvent() const { return m_currentEvent; }
    bool IsEventLoaded() const { return m_currentEvent.GetKey() != 0; }

    // The sections of the open event.
    TRace_SectionManager &GetSectionManager() { return m_sectionManager; }
    const TRace_SectionManager &GetSectionManager() const { return m_sectionManager; }
    // The section whose heats run; none while none is active.
    TQOR_Section *GetActiveSection() const { return m_sectionManager.GetActiveSection(); }

    // Would ask the manager of the running race type to refresh the race
    // window; there is no race type manager yet.
    void RefreshRaceDisplay(bool flag) {}

    // Would store the decoder time taken as race start with the running
    // heat; no heat runs yet, so it stores nothing and gives false.
    bool StoreDecoderOffset(int64_t decoderOffset) { return false; }

    // The transponder log window.
    bool IsTransponderLogShown() const { return m_transponderLog && m_transponderLog->IsVisible(); }
    void ShowTransponderLog(bool show) {
        if (m_transponderLog)
            m_transponderLog->SetVisible(show);
    }
    void ClearTransponderLog() {
        if (m_transponderLog)
            m_transponderLog->Clear();
    }

private:
    TRaceState m_raceState = TRaceState::rsIdle;
    TQOR_Event m_currentEvent;
    TRace_SectionManager m_sectionManager;
    std::unique_ptr<IRace_TransponderLog> m_transponderLog;
};
