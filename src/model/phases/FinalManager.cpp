#include "model/phases/FinalManager.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Rule.h"

void TRace_FinalManager::Clear(bool deleteStored)
{
    if (deleteStored) {
        TNexus_ServerEngine &engine = m_groups.GetEngine();
        TSqliteTransaction transaction(engine.GetDatabase());
        for (int i = 0; i < m_groups.Count(); ++i)
            DeleteGroupRows(m_groups[i]->GetKey());
        transaction.Commit();
    }
    // Every member leaves its final before the groups are freed.
    DropGroupsFrom(0);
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
    m_groups.SortLettersWithinLevels(startWithA != extended);
}
