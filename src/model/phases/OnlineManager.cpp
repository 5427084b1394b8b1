#include "model/phases/OnlineManager.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/LinkUp.h"
#include "model/Section.h"

#include <algorithm>

TRace_OnlineManager::TRace_OnlineManager(TNexus_ServerEngine &engine, TQOR_Section *section)
    : m_engine(engine), m_section(section)
{
}

TRace_OnlineManager::~TRace_OnlineManager()
{
    m_group.reset();
    FreeTemporaryDrivers();
}

void TRace_OnlineManager::SetGroup(std::unique_ptr<TQOR_Group> group)
{
    m_group = std::move(group);
    FreeTemporaryDrivers();
}

TQOR_Group *TRace_OnlineManager::CreateGroup()
{
    SetGroup(nullptr);
    auto group = std::make_unique<TQOR_Group>(m_engine);
    group->SetRaceType(TGroupType::gtOnline);
    group->SetSection(m_section);
    if (m_section)
        group->SetTrack(m_section->GetTrack());
    {
        TSqliteTransaction transaction(m_engine.GetDatabase());
        group->Insert();
        TQOR_LinkUp link(m_engine);
        // The free race's link-up is stored as qualifying, as its pilot rows are.
        link.SetLink(0, 0, TGroupType::gtQualy, group->GetKey());
        link.Insert();
        transaction.Commit();
    }
    // The heat takes the group's key, which the insert gave.
    group->CreateOnlineHeat();
    m_group = std::move(group);
    return m_group.get();
}

bool TRace_OnlineManager::DeleteGroup()
{
    if (!m_group)
        return true;
    const int64_t groupKey = m_group->GetKey();
    try {
        TSqliteDb &db = m_engine.GetDatabase();
        TSqliteTransaction transaction(db);
        // The rows go only while the group row is still the free race's (it
        // has no race type): after another event came into the event tables
        // while the window stayed open, the key may be one of its groups.
        bool ownRow = false;
        {
            TSqliteStatement own(db, QStringLiteral(R"sql(SELECT 1 FROM "groups" WHERE "key" = ?1 AND "g_type" IS NULL)sql"));
            own.BindInt(1, groupKey);
            ownRow = own.Step();
        }
        if (ownRow) {
            const auto remove = [&db, groupKey](const char *sql) {
                TSqliteStatement statement(db, QString::fromLatin1(sql));
                statement.BindInt(1, groupKey);
                statement.Execute();
            };
            remove(R"sql(DELETE FROM "pilot" WHERE "group_id" = ?1)sql");
            remove(R"sql(DELETE FROM "linkup" WHERE "group_id" = ?1)sql");
            remove(R"sql(DELETE FROM "groups" WHERE "key" = ?1)sql");
        }
        transaction.Commit();
    } catch (const std::exception &) {
        return false;
    }
    // The group lets its drivers and its heat go before the temporary
    // drivers are freed, so that it never lists a freed registration.
    m_group->Reset();
    FreeTemporaryDrivers();
    return true;
}

TQOR_UserAdds *TRace_OnlineManager::AdoptTemporaryDriver(std::unique_ptr<TQOR_User> person)
{
    if (!person || person->GetPilotCount() == 0)
        return nullptr;
    TQOR_UserAdds *registration = person->GetPilot(0);
    m_temporaryDrivers.push_back(std::move(person));
    return registration;
}

bool TRace_OnlineManager::IsTemporaryDriver(const TQOR_UserAdds *registration) const
{
    return registration && std::any_of(m_temporaryDrivers.begin(), m_temporaryDrivers.end(),
                                       [registration](const std::unique_ptr<TQOR_User> &person) {
                                           for (int i = 0; i < person->GetPilotCount(); ++i)
                                               if (person->GetPilot(i) == registration)
                                                   return true;
                                           return false;
                                       });
}

void TRace_OnlineManager::FreeTemporaryDrivers() { m_temporaryDrivers.clear(); }
