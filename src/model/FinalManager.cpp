#include "model/FinalManager.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Rule.h"

void TRace_FinalManager::Clear(bool deleteStored)
{
    if (deleteStored) {
        TNexus_ServerEngine &engine = m_groups.GetEngine();
        TSqliteTransaction transaction(engine.GetDatabase());
        for (int i = 0; i < m_groups.Count(); ++i) {
            const uint32_t key = m_groups[i]->GetKey();
            if (key == 0)
                continue;
            for (const auto &[table, column] : {std::pair{"heat_data", "group_id"}, std::pair{"pilot", "group_id"},
                                                std::pair{"groups", "key"}, std::pair{"linkup", "group_id"}}) {
                const TNexusTable *stored = engine.FindTable(QString::fromLatin1(table));
                if (!stored)
                    continue;
                TQueryGuard query(engine);
                query->SetSQL(QStringLiteral("DELETE FROM ") + stored->GetQualifiedName() + QStringLiteral(" WHERE ")
                              + QuoteIdentifier(QString::fromLatin1(column)) + QStringLiteral(" = ?1"));
                query->Params().BindInt(1, key);
                query->ExecSQL();
            }
        }
        transaction.Commit();
    }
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
    m_groups.SortLettersWithinLevels(startWithA != extended);
}
