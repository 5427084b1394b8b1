#pragma once
// The master data kept in memory.
//
// It holds the event list and the scheme lists; the other lists come with
// the data model.

#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"

class TCore_MasterData {
public:
    explicit TCore_MasterData(TNexus_ServerEngine &engine)
        : m_events(engine), m_chSchemes(engine), m_fSchemes(engine), m_gSchemes(engine), m_hSchemes(engine),
          m_tSchemes(engine), m_eSchemes(engine), m_pSchemes(engine)
    {
    }
    TCore_MasterData(const TCore_MasterData &) = delete;
    TCore_MasterData &operator=(const TCore_MasterData &) = delete;

    // Loads every list from the open database, the schemes first: the rules
    // tie their schemes and the tracks their track schemes while they load.
    // The lists are not emptied first. Database errors reach the caller.
    void LoadAll()
    {
        LoadSchemes();
        m_events.LoadAll();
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

private:
    // Championship, final, track, qualifying, training and practice schemes,
    // then the points schemes with their items.
    void LoadSchemes()
    {
        m_chSchemes.Load();
        m_fSchemes.Load();
        m_gSchemes.Load();
        m_hSchemes.Load();
        m_tSchemes.Load();
        m_eSchemes.Load();
        m_pSchemes.Load();
    }

    TQOR_EventList m_events;
    TQOR_CH_SchemeList m_chSchemes;
    TQOR_F_SchemeList m_fSchemes;
    TQOR_G_SchemeList m_gSchemes;
    TQOR_H_SchemeList m_hSchemes;
    TQOR_T_SchemeList m_tSchemes;
    TQOR_E_SchemeList m_eSchemes;
    TQOR_P_SchemeList m_pSchemes;
};
