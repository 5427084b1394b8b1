#pragma once
// The master data kept in memory.
//
// For now it holds the event list, which the printed page header reads; the
// other lists come with the data model.

#include "model/Event.h"

class TCore_MasterData {
public:
    explicit TCore_MasterData(TNexus_ServerEngine &engine) : m_events(engine) {}
    TCore_MasterData(const TCore_MasterData &) = delete;
    TCore_MasterData &operator=(const TCore_MasterData &) = delete;

    // Loads every list from the open database: the events. The lists are
    // not emptied first. Database errors reach the caller.
    void LoadAll() { m_events.LoadAll(); }

    TQOR_EventList &Events() { return m_events; }
    const TQOR_EventList &Events() const { return m_events; }

private:
    TQOR_EventList m_events;
};
