/*
 * Fills, searches and empties the participant list of a section and the groups of its race phases.
 * Registrations are only referred to, while the phases own their groups, so emptying the finals
 * first takes back what the groups left on their members. Adding a loaded group marks its phase as
 * built, and dropping the groups undoes that. The last function asks the phases of a section, then
 * those of its direct parent, whether a registration has a place in a group.
 */
#include "model/SectionManagers.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"

// ---- TRace_ParticipantManager -------------------------------------------------------

void TRace_ParticipantManager::Clear()
{
    // The reset comes before the list is emptied: afterwards the list no longer leads to the
    // registrations.
    for (int i = 0; i < m_participants.Count(); ++i)
        m_participants.GetItem(i)->Reset();
    m_participants.Clear();
}

int TRace_ParticipantManager::AddParticipant(TQOR_UserAdds *registration, uint32_t combinationKey)
{
    if (!registration)
        return -1;
    // A registration without person is nobody's second registration.
    const uint32_t person = registration->GetUserId();
    const bool samePerson = person != 0 && m_participants.FindFirst([&](const TQOR_UserAdds &participant) {
                                               return participant.GetUserId() == person;
                                           }) != nullptr;
    // Both values are set before the outcome is returned, so a refused registration carries the
    // new key too. With person 7 in the list, another registration of person 7 takes the key, gets
    // the flag false and returns -1.
    registration->SetCombinationKey(combinationKey);
    registration->SetCombinationFlag(!samePerson);
    return samePerson ? -1 : m_participants.Add(registration);
}

// ---- TRace_PhaseManager -------------------------------------------------------------

TRace_PhaseManager::TRace_PhaseManager(TNexus_ServerEngine &engine, TQOR_Section *section) : m_groups(engine)
{
    m_groups.SetSection(section);
}

void TRace_PhaseManager::SetSection(TQOR_Rule *rule)
{
    m_rule = rule;
}

void TRace_PhaseManager::SetTrack(TQOR_Track *track)
{
    m_track = track;
    m_groups.SetTrack(track);
}

bool TRace_PhaseManager::ContainsParticipant(const TQOR_UserAdds *registration) const
{
    return m_groups.FindFirst([registration](const TQOR_Group &group) {
               return group.ContainsParticipant(registration);
           }) != nullptr;
}

TQOR_Group *TRace_PhaseManager::AddLoadedGroup(std::unique_ptr<TQOR_Group> group)
{
    m_built = true;
    return m_groups.AddGroup(std::move(group));
}

void TRace_PhaseManager::DropGroups()
{
    // This pointer refers to a group the list owns and would dangle once the list is cleared.
    m_currentGroup = nullptr;
    m_groups.Clear();
    m_built = false;
}

// ---- TRace_FinalManager -------------------------------------------------------------

void TRace_FinalManager::Clear(bool deleteStored)
{
    if (deleteStored) {
        TNexus_ServerEngine &engine = m_groups.GetEngine();
        TSqliteTransaction transaction(engine.GetDatabase());
        for (int i = 0; i < m_groups.Count(); ++i) {
            const uint32_t key = m_groups[i]->GetKey();
            // A group with key 0 has no row of its own, and deleting by 0 would hit rows whose
            // group_id is 0.
            if (key == 0)
                continue;
            for (const auto &[table, column] : {std::pair{"heat_data", "group_id"}, std::pair{"pilot", "group_id"},
                                                std::pair{"groups", "key"}, std::pair{"linkup", "group_id"}}) {
                const TNexusTable *stored = engine.FindTable(QString::fromLatin1(table));
                if (!stored)
                    continue;
                TQueryGuard query(engine);
                // Table and column names cannot be bound as parameters, so they come from the
                // fixed list above and only the key is bound.
                query->SetSQL(QStringLiteral("DELETE FROM ") + stored->GetQualifiedName() + QStringLiteral(" WHERE ")
                              + QuoteIdentifier(QString::fromLatin1(column)) + QStringLiteral(" = ?1"));
                query->Params().BindInt(1, key);
                query->ExecSQL();
            }
        }
        transaction.Commit();
    }
    // The members are updated while the groups still exist, because the final level and the letter
    // index are read from the group.
    for (int i = 0; i < m_groups.Count(); ++i) {
        const TQOR_Group *group = m_groups[i];
        for (int j = 0; j < group->GetParticipantCount(); ++j) {
            TQOR_UserAdds *member = group->GetParticipant(j);
            member->SetGroupPosition(0, TGroupType::gtFinal);
            member->SetPilotKeyFull(0, group->GetFinalLevel(), TGroupType::gtFinal, group->GetLetterIndex());
        }
    }
    DropGroups();
    m_placed = 0;
}

void TRace_FinalManager::SortGroups()
{
    const TQOR_F_Scheme *scheme = GetRule() ? GetRule()->GetFinalScheme() : nullptr;
    if (!scheme)
        return;
    // The extended mode letters its finals the other way round.
    constexpr uint8_t kExtendedMode = 2;
    const bool startWithA = scheme->GetStartWithA() == 1;
    const bool extended = scheme->GetFinalMode() == kExtendedMode;
    // The two flags work as an exclusive or: starting with A in mode 2 gives true != true, so
    // false and descending letters; starting with A in another mode gives true and ascending ones.
    m_groups.SortLettersWithinLevels(startWithA != extended);
}

// ---- Groups of a section and its parent ---------------------------------------------

bool IsParticipantInGroups(const TQOR_UserAdds *registration, const TQOR_Section *section)
{
    if (!registration || !section)
        return false;
    const auto inGroups = [registration](const TQOR_Section &candidate) {
        for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
            if (candidate.GetGroupManager(raceType)->ContainsParticipant(registration))
                return true;
        }
        return candidate.GetFinalManager().ContainsParticipant(registration);
    };
    // The section's own groups are asked first, so the parent is looked up only when they do not
    // hold the registration.
    if (inGroups(*section))
        return true;
    const uint32_t parentKey = section->GetSectionData().GetParentId();
    const TQOR_Section *parent = parentKey != 0 ? RaceServices().FindSection(parentKey) : nullptr;
    return parent && inGroups(*parent);
}
