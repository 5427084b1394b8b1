#pragma once
// The master data kept in memory: the scheme lists, the associations, the
// organisers with their tracks, the transponder sets and the events; the
// other lists come with the data model.

#include "model/Block.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Transponder.h"

class TCore_MasterData : private ITrackSchemes {
public:
    explicit TCore_MasterData(TNexus_ServerEngine &engine)
        : m_events(engine), m_chSchemes(engine), m_fSchemes(engine), m_gSchemes(engine), m_hSchemes(engine),
          m_tSchemes(engine), m_eSchemes(engine), m_pSchemes(engine), m_transponderSets(engine), m_blocks(engine),
          m_hosts(engine), m_rules(engine), m_sections(engine) {
        m_hosts.SetTrackSchemes(this);
    }
    TCore_MasterData(const TCore_MasterData &) = delete;
    TCore_MasterData &operator=(const TCore_MasterData &) = delete;

    // Loads every list from the open database, the schemes first (the tracks
    // tie their track schemes while they load), then the rules (each tied to
    // its five schemes, the missing ones stored), the associations with their
    // event types, the organisers with their tracks, the transponder sets
    // (with their series and transponders), the events and the sections
    // (each tied to its rule).
    // The lists are not emptied first. Database errors reach the caller.
    void LoadAll() {
        LoadSchemes();
        m_rules.Load({m_eSchemes, m_tSchemes, m_hSchemes, m_fSchemes, m_chSchemes});
        m_blocks.LoadAll();
        m_hosts.LoadAll();
        m_transponderSets.LoadAll();
        m_events.LoadAll();
        for (int i = 0; i < m_events.Count(); ++i)
            m_events.Item(i)->BindHost(m_hosts);
        m_sections.LoadAll(m_rules);
    }

    TQOR_EventList &Events() { return m_events; }
    const TQOR_EventList &Events() const { return m_events; }

    TQOR_CH_SchemeList &ChampionshipSchemes() { return m_chSchemes; }
    TQOR_F_SchemeList &FinalSchemes() { return m_fSchemes; }
    TQOR_G_SchemeList &TrackSchemes() { return m_gSchemes; }
    TQOR_H_SchemeList &HeatSchemes() { return m_hSchemes; }
    TQOR_T_SchemeList &TrainingSchemes() { return m_tSchemes; }
    TQOR_E_SchemeList &PracticeSchemes() { return m_eSchemes; }
    TQOR_P_SchemeList &PointsSchemes() { return m_pSchemes; }
    const TQOR_P_SchemeList &PointsSchemes() const { return m_pSchemes; }

    TQOR_TransponderSetList &TransponderSets() { return m_transponderSets; }
    const TQOR_TransponderSetList &TransponderSets() const { return m_transponderSets; }
    TQOR_BlockList &Blocks() { return m_blocks; }
    const TQOR_BlockList &Blocks() const { return m_blocks; }
    TQOR_HostList &Hosts() { return m_hosts; }
    const TQOR_HostList &Hosts() const { return m_hosts; }
    // The rules, each tied to its five schemes.
    TQOR_RuleList &Rules() { return m_rules; }
    const TQOR_RuleList &Rules() const { return m_rules; }
    // The sections that are not virtual, each bound to its rule.
    TQOR_SectionList &Sections() { return m_sections; }
    const TQOR_SectionList &Sections() const { return m_sections; }
    // The track of that key, organiser by organiser; none for 0.
    TQOR_Track *FindTrack(uint32_t key) const { return m_hosts.FindTrack(key); }

private:
    // Championship, final, track, qualifying, training and practice schemes,
    // then the points schemes with their items.
    void LoadSchemes() {
        m_chSchemes.Load();
        m_fSchemes.Load();
        m_gSchemes.Load();
        m_hSchemes.Load();
        m_tSchemes.Load();
        m_eSchemes.Load();
        m_pSchemes.Load();
    }

    // The tracks' view of the track schemes.
    TQOR_G_Scheme *FindTrackScheme(uint32_t trackKey) override { return m_gSchemes.FindByTrack(trackKey); }
    TQOR_G_Scheme *CreateOnlineTrackScheme(uint32_t trackKey) override;

    TQOR_EventList m_events;
    TQOR_CH_SchemeList m_chSchemes;
    TQOR_F_SchemeList m_fSchemes;
    TQOR_G_SchemeList m_gSchemes;
    TQOR_H_SchemeList m_hSchemes;
    TQOR_T_SchemeList m_tSchemes;
    TQOR_E_SchemeList m_eSchemes;
    TQOR_P_SchemeList m_pSchemes;
    TQOR_TransponderSetList m_transponderSets;
    TQOR_BlockList m_blocks;
    TQOR_HostList m_hosts;
    TQOR_RuleList m_rules;
    TQOR_SectionList m_sections;
};
