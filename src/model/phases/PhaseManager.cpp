/*
 * Passes the track on to the group list, but keeps the rule here, as the list gets its section
 * once, at construction. Loading a group marks the phase as built; dropping the groups undoes
 * this, while a reset leaves the groups and the current group in place.
 */
#include "model/phases/PhaseManager.h"

#include <algorithm>

TRace_PhaseManager::TRace_PhaseManager(TNexus_ServerEngine &engine, TQOR_Section *section) : m_groups(engine)
{
    m_groups.SetSection(section);
}

void TRace_PhaseManager::SetSection(TQOR_Rule *rule)
{
    m_rule = rule;
}

void TRace_PhaseManager::SetTrack(TQOR_Track *track)
{
    m_track = track;
    m_groups.SetTrack(track);
}

void TRace_PhaseManager::Reset()
{
    SetSection(nullptr);
    SetTrack(nullptr);
    m_built = false;
}

bool TRace_PhaseManager::ContainsParticipant(const TQOR_UserAdds *registration) const
{
    return m_groups.FindFirst([registration](const TQOR_Group &group) {
               return group.ContainsParticipant(registration);
           }) != nullptr;
}

TQOR_Group *TRace_PhaseManager::AddLoadedGroup(std::unique_ptr<TQOR_Group> group)
{
    m_built = true;
    return m_groups.AddGroup(std::move(group));
}

int TRace_PhaseManager::GetLargestGroupSize() const
{
    int largest = 0;
    for (int i = 0; i < m_groups.Count(); ++i)
        largest = std::max(largest, m_groups[i]->GetParticipantCount());
    return largest;
}

void TRace_PhaseManager::DropGroups()
{
    // The list owns the groups, so this pointer would dangle once they are cleared.
    m_currentGroup = nullptr;
    m_groups.Clear();
    m_built = false;
}

