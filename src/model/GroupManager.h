#pragma once
// The groups of a section in practice, training or qualifying.
//
// Main thread only.

#include "model/ParticipantManager.h"
#include "model/PhaseManager.h"

#include <cstdint>
#include <memory>

// The groups of one section in practice (race type 1), training (2) or
// qualifying (3).
class TRace_GroupManager : public TRace_PhaseManager {
public:
    TRace_GroupManager(TNexus_ServerEngine &engine, TQOR_Section *section, TGroupType raceType)
        : TRace_PhaseManager(engine, section), m_raceType(raceType) {}

    TGroupType GetRaceType() const { return m_raceType; }

    // Frees every group of the phase, forgets the current group and marks
    // the phase as not built.
    void Clear() { DropGroups(); }

    // The section's participants, which the phase seeds from.
    void SetParticipants(TRace_ParticipantManager *participants) { m_participants = participants; }
    TRace_ParticipantManager *GetParticipants() const { return m_participants; }
    // The section's ranking of the phase before, for result-based seeding.
    void SetRankingList(const TQOR_UserAddsList *list) { m_rankingList = list; }
    const TQOR_UserAddsList *GetRankingList() const { return m_rankingList; }

private:
    const TGroupType m_raceType;
    TRace_ParticipantManager *m_participants = nullptr;
    const TQOR_UserAddsList *m_rankingList = nullptr;
};
