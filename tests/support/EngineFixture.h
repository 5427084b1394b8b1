#pragma once
// A database engine open on a fresh program folder in a temporary folder,
// and a look at single stored values and at the audit lines.

#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

class TEngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        engine_ = std::make_unique<TNexus_ServerEngine>(folder_.path());
        engine_->Open(true);
    }

    TSqliteDb &Db() { return engine_->GetDatabase(); }

    // The stored value of a column of the row with that key, as text;
    // "<no row>" when the table has no such row.
    QString Stored(const QString &table, uint32_t key, const QString &column)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT ") + QuoteIdentifier(column) + QStringLiteral(" FROM ")
                      + QuoteIdentifier(table) + QStringLiteral(" WHERE key = ?1"));
        query->Params().BindInt(1, key);
        query->Open();
        return query->Eof() ? QStringLiteral("<no row>") : query->FieldText(0);
    }

    // The texts of the message log in their order, each checked to be an
    // audit line: information from the data manager.
    QStringList AuditLines()
    {
        QStringList texts;
        for (const auto &row : LoadEntities<TEventLog>(*engine_)) {
            EXPECT_EQ(row->GetMsgType(), EventLogType::kInformation);
            EXPECT_EQ(row->GetMsgSource(), EventLogSource::kDataManager);
            texts << row->GetMsg();
        }
        return texts;
    }

    // Stores a new entity that setup(entity) has filled and gives its key.
    template <class Entity, class Setup>
    uint32_t Store(Setup setup)
    {
        Entity entity(*engine_);
        setup(entity);
        return entity.Insert();
    }

    // The keys of a list's entities, in list order.
    static std::vector<uint32_t> ListKeys(const TBaseList &list)
    {
        std::vector<uint32_t> keys;
        for (int i = 0; i < list.Count(); ++i)
            keys.push_back(list.Get(i)->GetKey());
        return keys;
    }

    QTemporaryDir folder_;
    std::unique_ptr<TNexus_ServerEngine> engine_;
};
