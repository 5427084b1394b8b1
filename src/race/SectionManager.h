#pragma once
// The sections (car classes) of the open event in their display order, and
// the active section, whose heats the race engine runs.
//
// The race manager owns the section manager; the event loader fills it.
//
// Ownership: a section added with AddSection is borrowed (the master data's
// sections); one added with AddOwnedSection (the derived sections the event
// loader makes) belongs to the manager, which frees it when it is deleted,
// cleared away or when the manager ends. The manager never frees a borrowed
// section.
//
// Main thread only. Database errors reach the caller unless said otherwise.

#include "model/CommonTypes.h"
#include "model/Section.h"

#include <cstdint>
#include <memory>
#include <vector>

class ITextSource;
class TQOR_CountryList;
class TQOR_Group;
class TQOR_P_SchemeList;
class TQOR_TimeTableItem;

class TRace_SectionManager {
public:
    explicit TRace_SectionManager(TNexus_ServerEngine &engine);
    // Frees the sections the manager owns; borrowed ones stay as they are.
    ~TRace_SectionManager();
    TRace_SectionManager(const TRace_SectionManager &) = delete;
    TRace_SectionManager &operator=(const TRace_SectionManager &) = delete;

    // The section at the index; none past either end.
    TQOR_Section *GetSection(int index) const { return m_sections.Get(index); }
    int GetSectionCount() const { return m_sections.Count(); }
    // Appends a section the caller keeps owning.
    void AddSection(TQOR_Section *section);
    // Appends a section the manager owns from now on, and gives it.
    TQOR_Section *AddOwnedSection(std::unique_ptr<TQOR_Section> section);
    // Whether the manager owns the section.
    bool IsOwned(const TQOR_Section *section) const;
    // Resets the section at the index and takes it out of the list; an
    // owned section is freed then. True also past either end; false when a
    // step failed (the section then stays listed).
    bool DeleteSection(int index);
    // With reset, every section is reset first. Then the owned sections are
    // freed and the list is emptied; no section is active any more.
    void Clear(bool reset);

    // Whether the rule configuration of every section can be raced (the
    // checks that fail post their messages); true for no sections.
    bool ValidateRules(const TQOR_P_SchemeList &pointsSchemes) const;
    // Makes the race type the current one of every section.
    void SelectRaceTypeForAll(TGroupType raceType) const;

    // The active section := the section with the key; none when no section
    // has it.
    void SetActiveSection(uint32_t sectionKey) { m_activeSection = FindByKey(sectionKey); }
    // The same; true when a section has the key.
    bool ActivateSection(uint32_t sectionKey);
    TQOR_Section *GetActiveSection() const { return m_activeSection; }

    // The first section with the key; none for key 0 or an unknown key.
    TQOR_Section *FindByKey(uint32_t key) const { return m_sections.FindByKey(key); }
    // The group a time-table entry names for the race type: for practice,
    // training and qualifying the group numbered by the entry (from 1) among
    // the phase's groups of the entry's section; for finals the final group
    // of the entry's level and letter. None for other race types, an unknown
    // section or a group that is not there.
    TQOR_Group *FindGroup(TGroupType raceType, const TQOR_TimeTableItem &entry) const;
    bool Contains(const TQOR_Section *section) const { return IndexOf(section) >= 0; }
    // The index of the section; -1 when absent.
    int IndexOf(const TQOR_Section *section) const { return m_sections.IndexOf(section); }
    // Moves the section to the index (kept inside the list) and gives the
    // index it ends at; -1 when the section is absent.
    int MoveSection(const TQOR_Section *section, int newIndex);
    // By the sections' sort positions, equal positions by name.
    void Sort() { m_sections.Sort(); }
    // Puts the final groups of every section into their letter order.
    void SortAllFinals() const;
    // The largest sort position of the sections plus 10; 10 for none.
    uint32_t NextSortIndex() const;

    // The position (from 1) of the active section's current group among the
    // groups of its current race type (practice to final); -1 without
    // active section or current group, and for other race types.
    int GetActiveGroupNumber() const;

    // True when there is at least one participant in all sections and every
    // one has a pilot number.
    bool AllPilotNumbersAssigned() const;
    // Numbers the participants of all sections 1, 2, 3 ... in section and
    // participant order; by nation, country group by country group in the
    // order of GroupByCountry (a person without country under text 12500 of
    // the texts; participants without a person get no number then). The
    // numbers are stored in one transaction: false, with every participant
    // keeping its number from before, when that fails.
    bool AssignPilotNumbers(bool byNation, const TQOR_CountryList &masterCountries, const ITextSource &texts) const;
    // Pilot number 0 for every participant of every section, each stored.
    void ResetPilotNumbers() const;

private:
    // Frees the section when the manager owns it and no longer lists it.
    void ReleaseIfUnlisted(TQOR_Section *section);

    // Lists the sections but never frees them: the owned ones are held in
    // m_owned, and the list is emptied before it ends.
    TQOR_SectionList m_sections;
    std::vector<std::unique_ptr<TQOR_Section>> m_owned;
    TQOR_Section *m_activeSection = nullptr;
};
