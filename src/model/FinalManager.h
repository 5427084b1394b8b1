#pragma once
// The final groups of a section.
//
// Main thread only.

#include "model/PhaseManager.h"

#include <cstdint>
#include <memory>

// The final groups of one section.
class TRace_FinalManager : public TRace_PhaseManager {
public:
    using TRace_PhaseManager::TRace_PhaseManager;

    // With deleteStored, first deletes every final group's stored rows (heat
    // data, pilot rows, the group, its link-ups; all groups in one
    // transaction). Then every member leaves the final (position 0, its
    // pilot key for that final dropped), the groups are freed, no group is
    // current, nobody is placed and the finals are not built. Database
    // errors reach the caller, with nothing deleted and the groups kept.
    void Clear(bool deleteStored);

    // Puts the groups of each final level into letter order: ascending
    // (A, B, C) when the final scheme starts with A outside the extended
    // mode, or does not start with A in the extended mode; descending
    // otherwise. Groups of different levels keep their order. Nothing
    // without rule or final scheme.
    void SortGroups();

    // The section's qualified participants, best first.
    void SetQualifiedList(const TQOR_UserAddsList *list) { m_qualifiedList = list; }
    const TQOR_UserAddsList *GetQualifiedList() const { return m_qualifiedList; }
    void SetSectionKey(uint32_t key) { m_sectionKey = key; }
    uint32_t GetSectionKey() const { return m_sectionKey; }
    // Qualified drivers placed while building.
    int GetPlaced() const { return m_placed; }

private:
    const TQOR_UserAddsList *m_qualifiedList = nullptr;
    uint32_t m_sectionKey = 0;
    int m_placed = 0;
};
