#pragma once
// A section's free-race group.
//
// Main thread only.

#include "model/Group.h"

#include <cstdint>
#include <memory>

// The holder of a section's free-race (online) group, which it owns; none
// until the online race creates it.
class TRace_OnlineManager {
public:
    TRace_OnlineManager() = default;
    TRace_OnlineManager(const TRace_OnlineManager &) = delete;
    TRace_OnlineManager &operator=(const TRace_OnlineManager &) = delete;

    TQOR_Group *GetGroup() const { return m_group.get(); }
    // Takes the group over; a group held before is freed.
    void SetGroup(std::unique_ptr<TQOR_Group> group) { m_group = std::move(group); }

private:
    std::unique_ptr<TQOR_Group> m_group;
};
