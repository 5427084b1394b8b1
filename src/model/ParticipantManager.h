#pragma once
// The participants of a section: the registrations taking part in its races.
//
// Main thread only.

#include "model/UserAdds.h"

#include <cstdint>
#include <memory>

class TNexus_ServerEngine;

// The participants of one section: registrations taking part in the event's
// races of the section. The list never frees a registration.
class TRace_ParticipantManager {
public:
    explicit TRace_ParticipantManager(TNexus_ServerEngine &engine) : m_participants(engine, false) {}
    TRace_ParticipantManager(const TRace_ParticipantManager &) = delete;
    TRace_ParticipantManager &operator=(const TRace_ParticipantManager &) = delete;

    // Resets every participant (its race state goes) and empties the list;
    // the registrations stay with their persons.
    void Clear();

    // Appends the registration unless a registration of the same person
    // (user_id; registrations without person never clash) is a participant
    // already; gives its index, or -1 when it was refused
    // (also for none). The registration takes the combination key and, as
    // its combination flag, whether it was added.
    int AddParticipant(TQOR_UserAdds *registration, uint32_t combinationKey);

    int GetCount() const { return m_participants.Count(); }
    // The participant at the index; none past either end.
    TQOR_UserAdds *GetParticipant(int index) const { return m_participants.GetItem(index); }
    bool Contains(const TQOR_UserAdds *registration) const { return IndexOf(registration) >= 0; }
    int IndexOf(const TQOR_UserAdds *registration) const { return m_participants.IndexOf(registration); }

    const TQOR_UserAddsList &Participants() const { return m_participants; }

private:
    TQOR_UserAddsList m_participants;
};
