#pragma once
// What the group managers of a section's phases share: the rule, the track,
// the groups of the phase and the group open in the race window.
//
// The group lists own their groups: clearing a manager frees the groups it
// held, so that no group outlives its phase unowned.
//
// Main thread only.

#include "model/CommonTypes.h"
#include "model/Group.h"
#include "model/UserAdds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TNexus_ServerEngine;
class TQOR_ErrorMsgList;
class TQOR_Rule;
class TQOR_Section;
class TQOR_Track;

// What the group managers of practice, training and qualifying and the final
// manager share: the section's rule and track, the groups of the phase with
// the group the race window has open, and whether the phase is built.
class TRace_PhaseManager {
public:
    // The groups are given the section (through which they reach its rule)
    // and the track.
    TRace_PhaseManager(TNexus_ServerEngine &engine, TQOR_Section *section);
    virtual ~TRace_PhaseManager() = default;
    TRace_PhaseManager(const TRace_PhaseManager &) = delete;
    TRace_PhaseManager &operator=(const TRace_PhaseManager &) = delete;

    // Stores the section's rule; the groups reach it through the section.
    void SetSection(TQOR_Rule *rule);
    TQOR_Rule *GetRule() const { return m_rule; }
    // Stores the track and gives it to the groups.
    void SetTrack(TQOR_Track *track);
    TQOR_Track *GetTrack() const { return m_track; }

    int GetGroupCount() const { return m_groups.Count(); }
    // The group at the index; none past either end.
    TQOR_Group *GetGroup(int index) const { return m_groups.Get(index); }
    // Whether any group of the phase holds the registration.
    bool ContainsParticipant(const TQOR_UserAdds *registration) const;
    // Appends a group read from the database (the manager owns it from now
    // on) and marks the phase as built.
    TQOR_Group *AddLoadedGroup(std::unique_ptr<TQOR_Group> group);

    // The group open in the race window; none when none is.
    TQOR_Group *GetCurrentGroup() const { return m_currentGroup; }
    void SetCurrentGroup(TQOR_Group *group) { m_currentGroup = group; }
    bool IsBuilt() const { return m_built; }
    // Forgets the rule and the track (the groups' too) and marks the phase
    // as not built; the groups themselves stay.
    void Reset();

    TQOR_GroupList &Groups() { return m_groups; }
    const TQOR_GroupList &Groups() const { return m_groups; }

    int GetLargestGroupSize() const;

    // ---- Conflicts and pilot numbers over the groups of the phase ----
    // (GroupPlacement.cpp: the group managers and the final manager share
    // them.)
    // Every conflict inside the groups, each pair once, with the manager's
    // track for the frequency distance and the lock list.
    std::unique_ptr<TQOR_ErrorMsgList> BuildConflictList() const;
    // Every member of the groups (of this phase; in every loaded section)
    // has a pilot number, and there is at least one member.
    bool AllPilotNumbersAssigned() const;
    bool AllPilotNumbersAssignedInAllSections() const;
    // Consecutive: offset + 1, offset + 2 ... in group and position order.
    // Else by group: position p of group g gets (p mod b) + g * b, b being
    // 100 when the largest group has more than 10 members, else 10. Every
    // changed registration is stored, all in one transaction: false, with
    // the numbers as they were, on a database error.
    bool AssignPilotNumbers(bool consecutive, uint32_t offset);
    // Pilot number 0 for every member, stored likewise.
    bool ResetPilotNumbers();

protected:
    // Frees the groups, forgets the current group, not built.
    void DropGroups();
    // The manager of the same phase in another section; none by default.
    virtual TRace_PhaseManager *SamePhaseIn(const TQOR_Section &section) const { return nullptr; }
    // The managers of this phase in the loaded sections, in order; this one
    // first when its section is not among them.
    std::vector<TRace_PhaseManager *> ManagersOfAllSections() const;
    // Every member of the given managers' groups in group and position order.
    static std::vector<TQOR_UserAdds *> MembersOf(const std::vector<TRace_PhaseManager *> &managers);
    // Gives member i the number number(i) and stores each changed one, as
    // one operation; false, with the numbers put back, on a database error.
    bool NumberPilots(const std::vector<TQOR_UserAdds *> &members, const std::function<uint32_t(int)> &number);

    TQOR_GroupList m_groups;
    TQOR_Group *m_currentGroup = nullptr;
    bool m_built = false;

private:
    TQOR_Rule *m_rule = nullptr;
    TQOR_Track *m_track = nullptr;
};
