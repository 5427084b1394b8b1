#pragma once
// Damage to a database file as a failing disk leaves it: the file still
// opens, but one table's pages no longer make a tree.

#include "database/SqliteDb.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>

// Overwrites the head of the first page of the table in its file. The
// schema's own table, sqlite_master, has the file's first page, whose head
// follows the file header of 100 bytes: SQLite then finds the file damaged
// as soon as it reads the schema.
inline void DamageTable(const QString &file, const QString &table) {
    if (table == QLatin1String("sqlite_master")) {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damaged.seek(100));
        ASSERT_EQ(damaged.write(QByteArray(16, '\xff')), 16);
        return;
    }
    int64_t root = 0;
    int64_t pageSize = 0;
    {
        TSqliteDb db;
        db.Open(file);
        TSqliteStatement query = db.Prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?1"));
        query.BindText(1, table);
        ASSERT_TRUE(query.Step());
        root = query.ColumnInt(0);
        query = db.Prepare(QStringLiteral("PRAGMA page_size"));
        ASSERT_TRUE(query.Step());
        pageSize = query.ColumnInt(0);
    }
    ASSERT_GT(root, 1);
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(damaged.seek((root - 1) * pageSize));
    ASSERT_EQ(damaged.write(QByteArray(16, '\xff')), 16);
}
