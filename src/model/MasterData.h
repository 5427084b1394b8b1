#pragma once
// The master data kept in memory: the scheme lists, the associations, the
// organisers with their tracks, the transponder sets and the events; the
// other lists come with the data model.

#include "model/Block.h"
#include "model/Championship.h"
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
          m_hosts(engine), m_rules(engine), m_sections(engine), m_championships(engine) {
        m_hosts.SetTrackSchemes(this);
    }
    TCore_MasterData(const TCore_MasterData &) = delete;
    TCore_MasterData &operator=(const TCore_MasterData &) = delete;

    // Loads every list from the open database, the schemes first (the tracks
    // tie their track schemes while they load), then the rules (each tied to
    // its five schemes, the missing ones stored), the associations with their
    // event types, the organisers with their tracks, the transponder sets
    // (with their series and transponders), the events, the sections (each
    // tied to its rule) and the championships (bare: their events and
    // standings load on first use).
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
        m_championships.Load();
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
    TQOR_ChampionshipList &Championships() { return m_championships; }
    const TQOR_ChampionshipList &Championships() const { return m_championships; }
    // The track of that key, organiser by organiser; none for 0.
    TQOR_Track *FindTrack(uint32_t key) const { return m_hosts.FindTrack(key); }

    // ---- Look-ups -------------------------------------------------------------
    // Texts compare by name equality (NamesEqual): without blanks at both
    // ends, letter case ignored unit by unit. Every look-up gives an empty
    // text or 0 for key, sync key or text 0 or empty, or when nothing
    // matches; the first match in list order wins.

    QString GetEventName(uint32_t key) const;
    QString GetHostName(uint32_t key) const;
    QString GetTransponderSetName(uint32_t key) const;
    QString GetRuleName(uint32_t key) const;
    QString GetBlockName(uint32_t key) const;

    uint32_t FindRuleByName(const QString &name) const;
    uint32_t FindHostByName(const QString &name) const;
    // Host by host, track by track.
    uint32_t FindTrackByName(const QString &name) const;
    uint32_t FindPointsSchemeByName(const QString &name) const;
    uint32_t FindTransponderSetByName(const QString &name) const;
    // Set by set: the first set with a series of that name gives its key.
    uint32_t FindSerieByName(const QString &name) const;

    uint32_t FindBlockBySyncKey(int32_t syncKey) const;
    uint32_t FindRuleBySyncKey(int32_t syncKey) const;
    uint32_t FindHostBySyncKey(int32_t syncKey) const;
    uint32_t FindPointsSchemeBySyncKey(int32_t syncKey) const;
    uint32_t FindTransponderSetBySyncKey(int32_t syncKey) const;
    // The tracks of every host, the series of every transponder set.
    uint32_t FindTrackBySyncKey(int32_t syncKey) const;
    uint32_t FindSerieBySyncKey(int32_t syncKey) const;

    // The key of the block of that name; when none has it and create is
    // set, a new block of that name is stored, listed (the list sorts) and
    // its key given. 0 for an empty name. Database errors reach the caller.
    uint32_t FindOrCreateBlock(const QString &name, bool create);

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
    TQOR_ChampionshipList m_championships;
};
