/*
 * Keeps the event's sections in one list and runs operations over all of them: resetting, rule
 * checks, sorting and pilot numbers. The list holds plain pointers, while a second container holds
 * the sections that must be freed here, so each removal has to keep list, owner and active section
 * in step. Time-table entries and the active section are resolved to groups through the section's
 * phase managers.
 */
#include "race/SectionManager.h"

#include "model/Club.h"
#include "model/CountryGrouping.h"
#include "model/FinalLetters.h"
#include "model/Group.h"
#include "model/phases/SectionManagers.h"
#include "model/TimeTable.h"
#include "model/UserAdds.h"

#include <algorithm>
#include <exception>
#include <limits>

TRace_SectionManager::TRace_SectionManager(TNexus_ServerEngine &engine) : m_sections(engine) {}

TRace_SectionManager::~TRace_SectionManager()
{
    // The list would free every section it holds, borrowed ones too.
    m_sections.Clear();
}

void TRace_SectionManager::AddSection(TQOR_Section *section)
{
    // The qualified name calls the base list's Add directly, whatever the section list defines
    // itself.
    if (section)
        m_sections.TBaseList::Add(section);
}

TQOR_Section *TRace_SectionManager::AddOwnedSection(std::unique_ptr<TQOR_Section> section)
{
    if (!section)
        return nullptr;
    // Taken before the move below, which leaves the unique_ptr empty. A section added twice is
    // listed twice but owned once.
    TQOR_Section *added = section.get();
    if (!IsOwned(added))
        m_owned.push_back(std::move(section));
    else
        section.release(); // held already; a second owner would free it twice
    m_sections.TBaseList::Add(added);
    return added;
}

bool TRace_SectionManager::IsOwned(const TQOR_Section *section) const
{
    return section && std::any_of(m_owned.begin(), m_owned.end(),
                                  [section](const std::unique_ptr<TQOR_Section> &owned) { return owned.get() == section; });
}

// Must run after the removal from the list, because it looks there for further entries: a section
// listed at 0 and 3 stays owned and active when index 0 is deleted. The active pointer is cleared
// before the section is freed, so it does not dangle. For a borrowed section the erase matches
// nothing.
void TRace_SectionManager::ReleaseIfUnlisted(TQOR_Section *section)
{
    if (Contains(section))
        return;
    if (m_activeSection == section)
        m_activeSection = nullptr;
    std::erase_if(m_owned, [section](const std::unique_ptr<TQOR_Section> &owned) { return owned.get() == section; });
}

bool TRace_SectionManager::DeleteSection(int index)
{
    TQOR_Section *section = GetSection(index);
    if (!section)
        return true;
    try {
        // Reset comes first, so a failure leaves list, ownership and active section unchanged.
        section->Reset();
    } catch (const std::exception &) {
        return false;
    }
    m_sections.Remove(index);
    ReleaseIfUnlisted(section);
    return true;
}

void TRace_SectionManager::Clear(bool reset)
{
    m_activeSection = nullptr;
    if (reset) {
        // An exception from a reset reaches the caller with all sections still listed and owned,
        // but with none active any more.
        for (int i = 0; i < m_sections.Count(); ++i)
            m_sections.Item(i)->Reset();
    }
    // The list is emptied before the owned sections are freed, so that it does not hold pointers
    // to freed sections.
    m_sections.Clear();
    m_owned.clear();
}

bool TRace_SectionManager::ValidateRules(const TQOR_P_SchemeList &pointsSchemes) const
{
    for (int i = 0; i < m_sections.Count(); ++i) {
        // Stops at the first section that fails, so the later ones are not checked in that call.
        if (!m_sections.Item(i)->ValidateRuleConfiguration(pointsSchemes, true))
            return false;
    }
    return true;
}

void TRace_SectionManager::SelectRaceTypeForAll(TGroupType raceType) const
{
    for (int i = 0; i < m_sections.Count(); ++i)
        m_sections.Item(i)->SelectRaceType(raceType);
}

bool TRace_SectionManager::ActivateSection(uint32_t sectionKey)
{
    // An unknown key also deactivates the section that was active before.
    SetActiveSection(sectionKey);
    return m_activeSection != nullptr;
}

TQOR_Group *TRace_SectionManager::FindGroup(TGroupType raceType, const TQOR_TimeTableItem &entry) const
{
    const TQOR_Section *section = FindByKey(static_cast<uint32_t>(entry.GetSectionId()));
    if (!section)
        return nullptr;
    if (raceType == TGroupType::gtFinal)
        return section->GetFinalManager().Groups().FindFinalGroup(entry.GetSubFinalNr(),
                                                                   ParseFinalLetter(entry.GetFinalChar()));
    const TRace_GroupManager *manager = section->GetGroupManager(raceType);
    const uint32_t number = entry.GetGroupNr();
    // Entry numbers start at 1 and indexes at 0, so number 3 gives index 2. Number 0 would give
    // index -1, and one above the int range would not survive the cast.
    if (!manager || number == 0 || number > uint32_t(std::numeric_limits<int>::max()))
        return nullptr;
    return manager->GetGroup(static_cast<int>(number) - 1);
}

int TRace_SectionManager::MoveSection(const TQOR_Section *section, int newIndex)
{
    const int from = IndexOf(section);
    if (from < 0)
        return -1;
    // The section was found, so the list is not empty and the upper bound is at least 0. With 4
    // sections, 9 becomes 3 and -2 becomes 0.
    const int to = std::clamp(newIndex, 0, m_sections.Count() - 1);
    m_sections.Move(from, to);
    return to;
}

void TRace_SectionManager::SortAllFinals() const
{
    for (int i = 0; i < m_sections.Count(); ++i)
        m_sections.Item(i)->GetFinalManager().SortGroups();
}

uint32_t TRace_SectionManager::NextSortIndex() const
{
    uint32_t largest = 0;
    for (int i = 0; i < m_sections.Count(); ++i)
        largest = std::max(largest, m_sections.Item(i)->GetSortIndex());
    // Counts from the largest position and not from the number of sections: 10, 20 and 50 give 60.
    return largest + 10;
}

int TRace_SectionManager::GetActiveGroupNumber() const
{
    if (!m_activeSection)
        return -1;
    const TGroupType raceType = m_activeSection->GetCurrentRaceType();
    const TRace_PhaseManager *manager = m_activeSection->GetGroupManager(raceType);
    // Finals are reached through their own manager when the lookup by race type gives none.
    if (!manager && raceType == TGroupType::gtFinal)
        manager = &m_activeSection->GetFinalManager();
    if (!manager || !manager->GetCurrentGroup())
        return -1;
    const int index = manager->Groups().IndexOf(manager->GetCurrentGroup());
    // A current group that is not in the manager's list gives -1, not position 0.
    return index >= 0 ? index + 1 : -1;
}

bool TRace_SectionManager::AllPilotNumbersAssigned() const
{
    // Stays false when no section has participants, so an empty event does not count as numbered.
    bool any = false;
    for (int i = 0; i < m_sections.Count(); ++i) {
        const TRace_ParticipantManager &participants = m_sections.Item(i)->GetParticipantManager();
        for (int p = 0; p < participants.GetCount(); ++p) {
            if (participants.GetParticipant(p)->GetPilotNr() == 0)
                return false;
            any = true;
        }
    }
    return any;
}

bool TRace_SectionManager::AssignPilotNumbers(bool byNation, const TQOR_CountryList &masterCountries,
                                              const ITextSource &texts) const
{
    // Participants of all sections go into one list, so numbering runs on across sections: with 3
    // and 2 participants, the second section gets 4 and 5.
    std::vector<TQOR_UserAdds *> all;
    for (int i = 0; i < m_sections.Count(); ++i) {
        const TRace_ParticipantManager &participants = m_sections.Item(i)->GetParticipantManager();
        for (int p = 0; p < participants.GetCount(); ++p)
            all.push_back(participants.GetParticipant(p));
    }
    // Ordering by country replaces the list, so a participant it leaves out is not numbered below.
    if (byNation)
        all = OrderByCountry(m_sections.GetEngine(), all, masterCountries, texts);
    return NumberPilots(m_sections.GetEngine(), all, [](int i) { return uint32_t(i) + 1; });
}

void TRace_SectionManager::ResetPilotNumbers() const
{
    for (int i = 0; i < m_sections.Count(); ++i)
        m_sections.Item(i)->ClearParticipantNumbers();
}
