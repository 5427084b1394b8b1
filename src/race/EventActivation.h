#pragma once
// Activating an event as the race engine takes it: the transponder manager
// gets the event's club set, the race manager's current event a copy.

#include "model/Event.h"
#include "race/RaceManager.h"
#include "race/TxManager.h"

class TRace_EventActivation final : public IQOR_EventActivation {
public:
    TRace_EventActivation(TCore_RaceManager &raceManager, TCore_TxManager &txManager)
        : m_raceManager(raceManager), m_txManager(txManager) {}

    void SetActiveTransponderSet(TQOR_TransponderSet *set) override { m_txManager.SetTransponderSet(set); }
    TQOR_Event &CurrentEvent() override { return m_raceManager.GetCurrentEvent(); }

private:
    TCore_RaceManager &m_raceManager;
    TCore_TxManager &m_txManager;
};
