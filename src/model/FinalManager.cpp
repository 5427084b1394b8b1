#include "model/FinalManager.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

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

