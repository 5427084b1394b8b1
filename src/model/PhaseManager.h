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
#include <memory>

class TNexus_ServerEngine;
class TQOR_ConflictMsgList;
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

    TQOR_GroupList &Groups() { return m_groups; }
    const TQOR_GroupList &Groups() const { return m_groups; }

    // ---- Conflicts and pilot numbers over the groups of the phase ----
    // (PhaseNumbering.cpp; the group managers and the final manager share
    // them.)
    // The frequency and mechanic conflicts of every group in order, each
    // pair once, with the manager's track for the distance and locks.
    std::unique_ptr<TQOR_ConflictMsgList> BuildConflictList() const;
    // Every member of every group has a pilot number, and there is one.
    bool AllPilotNumbersAssigned() const;
    // The same over this phase of every loaded section.
    bool AllPilotNumbersAssignedInAllSections() const;
    // Consecutive: offset + 1, offset + 2 ... in group and position order.
    // By group: position p of group g (both from 1) gets p mod b + g x b,
    // b 100 when the largest group holds more than 10, else 10. Every
    // changed registration is stored, all in one transaction: false, with
    // the numbers as they were, on a database error.
    bool AssignPilotNumbers(bool consecutive, uint32_t offset);
    // Pilot number 0 for every member, stored likewise.
    bool ResetPilotNumbers();

protected:
    // Frees the groups, forgets the current group, not built.
    void DropGroups();
    // The manager of the same phase in another section; none by default.
    virtual const TRace_PhaseManager *SamePhaseIn(const TQOR_Section &section) const { return nullptr; }

    TQOR_GroupList m_groups;
    TQOR_Group *m_currentGroup = nullptr;
    bool m_built = false;

private:
    TQOR_Rule *m_rule = nullptr;
    TQOR_Track *m_track = nullptr;
};
