#pragma once
// What a section keeps for the race engine while an event is loaded: its
// participants, its free-race group, the groups of practice, training and
// qualifying, and its final groups.
//
// These are the parts of the race engine's managers that the section
// creates, wires and clears; seeding, finals building and racing build on
// them in the race engine. Every section owns one participant manager, one
// online manager, three group managers (practice, training, qualifying) and
// one final manager.
//
// Ownership: registrations belong to their persons (the master data); the
// participant list and the ranking and qualified lists only refer to them.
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
class TQOR_Rule;
class TQOR_Section;
class TQOR_Track;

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

protected:
    // Frees the groups, forgets the current group, not built.
    void DropGroups();

    TQOR_GroupList m_groups;
    TQOR_Group *m_currentGroup = nullptr;
    bool m_built = false;

private:
    TQOR_Rule *m_rule = nullptr;
    TQOR_Track *m_track = nullptr;
};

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

// Whether the registration is in any practice, training, qualifying or final
// group of the section or, when the section's event data name a parent
// section that the race engine holds, of that parent (not of the parent's
// own parent). False for none.
bool IsParticipantInGroups(const TQOR_UserAdds *registration, const TQOR_Section *section);
