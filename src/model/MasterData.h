#pragma once
// The master data kept in memory.
//
// For now it holds the event list, which the printed page header reads; the
// other lists come with the data model.

#include "model/Block.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/Transponder.h"

class TCore_MasterData {
public:
    explicit TCore_MasterData(TNexus_ServerEngine &engine)
        : m_events(engine), m_transponderSets(engine), m_blocks(engine), m_hosts(engine) {}
    TCore_MasterData(const TCore_MasterData &) = delete;
    TCore_MasterData &operator=(const TCore_MasterData &) = delete;

    // Loads every list from the open database: the associations, the
    // organisers with their tracks, the transponder sets (with their series
    // and transponders), then the events. The lists are not emptied first.
    // Database errors reach the caller.
    void LoadAll() {
        m_blocks.LoadAll();
        m_hosts.LoadAll();
        m_transponderSets.LoadAll();
        m_events.LoadAll();
    }

    TQOR_EventList &Events() { return m_events; }
    const TQOR_EventList &Events() const { return m_events; }

    TQOR_TransponderSetList &TransponderSets() { return m_transponderSets; }
    const TQOR_TransponderSetList &TransponderSets() const { return m_transponderSets; }
    TQOR_BlockList &Blocks() { return m_blocks; }
    const TQOR_BlockList &Blocks() const { return m_blocks; }
    TQOR_HostList &Hosts() { return m_hosts; }
    const TQOR_HostList &Hosts() const { return m_hosts; }
    // The track of that key, organiser by organiser; none for 0.
    TQOR_Track *FindTrack(uint32_t key) const { return m_hosts.FindTrack(key); }

private:
    TQOR_EventList m_events;
    TQOR_TransponderSetList m_transponderSets;
    TQOR_BlockList m_blocks;
    TQOR_HostList m_hosts;
};
