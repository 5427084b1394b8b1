#pragma once
// A section's free-race group, and the drivers made up for it.
//
// The free race (online race) of a section has one group with one heat.
// The online race window creates it when it opens a free race and deletes
// it when it closes. Drivers join by driving: a transponder nobody carries
// becomes a temporary driver, a person of its own with one registration,
// which belongs to no master data list. The online manager owns those
// persons (and through them their registrations) for as long as its group
// may list them: until the group is deleted or replaced, or the online
// manager ends.
//
// Main thread only.

#include "model/Group.h"
#include "model/User.h"

#include <cstdint>
#include <memory>
#include <vector>

class TNexus_ServerEngine;
class TQOR_Section;

class TRace_OnlineManager {
public:
    // The section the free race belongs to gives the group its track; none
    // allowed. The engine outlives the online manager.
    explicit TRace_OnlineManager(TNexus_ServerEngine &engine, TQOR_Section *section = nullptr);
    // The group goes first (it only lists its drivers), then the temporary
    // drivers.
    ~TRace_OnlineManager();
    TRace_OnlineManager(const TRace_OnlineManager &) = delete;
    TRace_OnlineManager &operator=(const TRace_OnlineManager &) = delete;

    TQOR_Group *GetGroup() const { return m_group.get(); }
    // Takes the group over; a group held before is freed with the temporary
    // drivers it listed.
    void SetGroup(std::unique_ptr<TQOR_Group> group);

    // A new free-race group (race type online) with its heat number 1, the
    // group row stored and its link-up row (event 0, section 0, stored as
    // qualifying) with it, in one transaction. A group held before is freed
    // with its temporary drivers. Database errors reach the caller, nothing
    // stored and no group then.
    TQOR_Group *CreateGroup();
    // Deletes the group's rows: its link-up and pilot rows with the group
    // row, in one transaction. Then the group lets its drivers and its heat
    // go and the temporary drivers are freed; the group object stays until
    // the next CreateGroup or the end of the online manager. True without a
    // group; false when the database failed, with nothing deleted and the
    // group as it was.
    bool DeleteGroup();

    // Takes over a person made up for a transponder nobody carries, with
    // its registration (the person's first). Gives the registration, none
    // for a person without one (then freed).
    TQOR_UserAdds *AdoptTemporaryDriver(std::unique_ptr<TQOR_User> person);
    int GetTemporaryDriverCount() const { return static_cast<int>(m_temporaryDrivers.size()); }
    // Whether the registration is one of the temporary drivers.
    bool IsTemporaryDriver(const TQOR_UserAdds *registration) const;

private:
    void FreeTemporaryDrivers();

    TNexus_ServerEngine &m_engine;
    TQOR_Section *m_section = nullptr;
    std::unique_ptr<TQOR_Group> m_group;
    std::vector<std::unique_ptr<TQOR_User>> m_temporaryDrivers;
};
