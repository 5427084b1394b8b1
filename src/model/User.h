#pragma once
// A person of the master data.
//
// For now the person holds what the race state reads of it: its key and its
// registrations, one per section, which it owns. The entity with its table,
// names, licence and pictures comes with the data model's persons.

#include "model/UserAdds.h"

#include <cstdint>
#include <memory>

class TQOR_User {
public:
    explicit TQOR_User(TNexus_ServerEngine &engine) : m_registrations(engine) {}
    TQOR_User(const TQOR_User &) = delete;
    TQOR_User &operator=(const TQOR_User &) = delete;

    uint32_t GetKey() const { return m_key; }
    void SetKey(uint32_t key) { m_key = key; }

    // Makes the person the registration's user and appends it; the person
    // owns it from now on. Gives its index.
    int AddPilot(std::unique_ptr<TQOR_UserAdds> registration);
    // Takes the registration out of the person's list without freeing it.
    void RemovePilot(TQOR_UserAdds *registration) { m_registrations.Remove(registration); }
    int GetPilotCount() const { return m_registrations.Count(); }
    // The registration at the index; none past either end.
    TQOR_UserAdds *GetPilot(int index) const { return m_registrations.GetItem(index); }
    TQOR_UserAdds *FindPilotByKey(uint32_t key) const { return m_registrations.FindByKey(key); }
    TQOR_UserAdds *FindPilotOfSection(uint32_t sectionKey) const { return m_registrations.FindBySection(sectionKey); }

private:
    uint32_t m_key = 0;
    TQOR_UserAddsList m_registrations;
};
