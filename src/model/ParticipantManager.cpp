/*
 * Collects registrations so that each known person is listed once; a further registration of a
 * listed person is still marked with the combination key but not added.
 */
#include "model/ParticipantManager.h"

void TRace_ParticipantManager::Clear()
{
    // Resets the registrations while the list can still reach them.
    for (int i = 0; i < m_participants.Count(); ++i)
        m_participants.GetItem(i)->Reset();
    m_participants.Clear();
}

int TRace_ParticipantManager::AddParticipant(TQOR_UserAdds *registration, uint32_t combinationKey)
{
    if (!registration)
        return -1;
    // A registration without person is nobody's second registration.
    const uint32_t person = registration->GetUserId();
    const bool samePerson = person != 0 && m_participants.FindFirst([&](const TQOR_UserAdds &participant) {
                                               return participant.GetUserId() == person;
                                           }) != nullptr;
    registration->SetCombinationKey(combinationKey);
    // True for a person's first registration, false for a later one.
    registration->SetCombinationFlag(!samePerson);
    return samePerson ? -1 : m_participants.Add(registration);
}

