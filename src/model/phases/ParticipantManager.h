#pragma once
// The participants of a section: the registrations taking part in its races,
// and the routines that keep them consistent between a section and the
// section it is linked to (the members of a combined section and the
// combining section), that manage the in-use marks of persons and sections,
// and that give the texts of a participant's punishment state.
//
// Main thread only.

#include "model/UserAdds.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class ITextSource;
class TCore_MasterData;
class TCountryList;
class TQOR_CountryList;
class TNexus_ServerEngine;
class TQOR_Section;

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
    // Empties the list and leaves the registrations as they are (their race
    // state and combination values stay).
    void Release() { m_participants.Clear(); }

    // Appends the registration unless a registration of the same person
    // (user_id; registrations without person never clash) is a participant
    // already; gives its index, or -1 when it was refused
    // (also for none). The registration takes the combination key and, as
    // its combination flag, whether it was added.
    int AddParticipant(TQOR_UserAdds *registration, uint32_t combinationKey);

    // Reads the participant rows of the loaded event (RaceServices()) and
    // the section in key order. Each row whose registration the master data
    // hold (RaceServices().FindRegistration) and that is not a participant
    // yet is added with the section key, takes the row as its participation
    // record and the row's combi_key and combi_item as its combination key
    // and flag; it and its person are marked in use. Rows of registrations
    // the master data do not hold are skipped. Nothing without a loaded
    // event. Database errors reach the caller.
    void LoadParticipants(uint32_t sectionKey);
    // Adds the registration with the section key and gives it its stored
    // participant row: the row becomes its participation record, the row's
    // combi_key and combi_item its combination key and flag; it and its
    // person are marked in use.
    void TakeParticipantRow(TQOR_UserAdds &registration, std::unique_ptr<TQOR_Participant> row,
                            uint32_t sectionKey);

    // Moves the entry at `from` to the index `to`, the others shifting;
    // nothing when either index is outside the list.
    void MoveParticipant(int from, int to);
    // Takes the registration out of the list (it is not freed) and clears
    // its combination key and flag. With deleteRow its participant row of
    // the loaded event and the section is deleted first; a database error
    // then reaches the caller and the registration stays listed. Nothing
    // for a registration not listed (with deleteRow, its row still goes).
    void RemoveParticipant(TQOR_UserAdds *registration, uint32_t sectionKey, bool deleteRow);
    // The same for the entry at the index; nothing past either end.
    void RemoveAt(int index, uint32_t sectionKey, bool deleteRow);

    // Orders the participants by their persons' display names, letter case
    // ignored character by character (a name that begins another comes
    // first; a registration without person counts as an empty name), by
    // passes of neighbour swaps: equal names keep their order.
    void SortByName();

    // A new country list of the participants (GroupByCountry): persons
    // without country under the text 12500 of the texts, countries resolved
    // by code or name in the master countries and matched without regard to
    // letter case, the groups by name and each group's registrations by
    // display name. Participants without a person are left out.
    std::unique_ptr<TCountryList> GetCountries(const TQOR_CountryList &masterCountries,
                                               const ITextSource &texts) const;

    int GetCount() const { return m_participants.Count(); }
    // The participant at the index; none past either end.
    TQOR_UserAdds *GetParticipant(int index) const { return m_participants.GetItem(index); }
    bool Contains(const TQOR_UserAdds *registration) const { return IndexOf(registration) >= 0; }
    int IndexOf(const TQOR_UserAdds *registration) const { return m_participants.IndexOf(registration); }

    const TQOR_UserAddsList &Participants() const { return m_participants; }

private:
    TQOR_UserAddsList m_participants;
};

// ---- Linked sections ------------------------------------------------------------

// Called after a registration joined a section, to show the new participant
// (the participants dialog refills its participant tree).
using TParticipantsChanged = std::function<void(TQOR_Section &section)>;

// Adds the registration to the section's participants (AddParticipant with
// the section key) and calls `changed` when given. When the section is a
// member of a combined section (auxiliary kind 3 or 4) whose parent the race
// engine holds, the registration joins the parent's participants too, with
// the parent's key. False, with nothing done, when the registration is a
// participant of the section already (or for none); true otherwise, also
// when AddParticipant refused a second registration of the same person.
bool AddParticipantToSection(TQOR_Section &section, TQOR_UserAdds *registration,
                             const TParticipantsChanged &changed = {});

// Takes a combined registration out of the participants of the section's
// parent (only when the race engine holds the parent and the registration's
// combination flag is set; no row is deleted). When the person has another
// registration in use with the same combination key, that partner takes its
// place in the parent's participants and its participation record is stored
// with combi_item 1. Database errors reach the caller.
void RemoveFromLinkedSection(const TQOR_Section &section, TQOR_UserAdds *registration);

// For a combining section (rule type index 2 or 3): its participants become
// those of its member sections held by the race engine (section data naming
// it as parent) whose combination flag is set, member section by member
// section; a second registration of the same person is refused and loses its
// combination flag. The registrations listed before are not reset. Nothing
// for any other section.
void CopyLinkedSectionParticipants(TQOR_Section &section);
// CopyLinkedSectionParticipants for every section the race engine holds, in
// order.
void CopyAllLinkedSectionParticipants();

// ---- In-use marks ----------------------------------------------------------------

// Every person of the master data and its registrations are marked not in
// use; every section, its rule and its track too.
void ResetSectionsInMemory(TCore_MasterData &masterData);
// The registration is marked not in use, and its person too when none of
// the person's registrations is in use any more. Nothing for none.
void UpdateUserVisibility(TQOR_UserAdds *registration);

// ---- Punishment texts ----------------------------------------------------------------

// The phase of the first punishment set of the participation record
// (practice, training, qualifying, final) that holds the punishment kind
// (6, 10, 11 or 12): texts 16027, 10341, 10342 or 10343; "<!>" when none
// does, for another kind and without a record.
QString GetParticipantStateText(const TQOR_UserAdds *registration, uint8_t kind, const ITextSource &texts);
// For a registration excluded (punishment kind 6) in a phase: the
// punishment text of its first heat of that phase whose result carries
// kind 6 (finals: every heat of every final group, group after group);
// "<!>" otherwise.
QString GetParticipantMarkText(const TQOR_UserAdds *registration);
