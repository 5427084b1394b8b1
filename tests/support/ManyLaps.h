#pragma once
// Many laps in the live event database, made by one SQL statement (half a
// million cost about a second and 43 MB of database): twenty groups of two
// hundred drivers, every lap with its transponder, decoder time, time stamp,
// times, hits and strength varied from row to row as a long event gives
// them. Lap i (from 1) has the lap time GeneratedLapTime(i), so a test can
// sum what it stored without asking the database.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QString>

#include <cstdint>

inline int64_t GeneratedLapTime(int64_t i)
{
    return 15000 + (i * 7919) % 4000;
}

// Adds `count` laps in one transaction.
inline void AddGeneratedLaps(TNexus_ServerEngine &engine, int64_t count)
{
    TSqliteDb &db = engine.GetDatabase();
    TSqliteTransaction transaction(db);
    TSqliteStatement insert = db.Prepare(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) INSERT INTO ")
        + engine.FindTable(QStringLiteral("laps"))->GetQualifiedName()
        + QStringLiteral(" (group_id, pilot_id, h_nr, lap_nr, seq_nr, tx_nr, decoder_time, receiving_time, "
                         "l_time_abs, l_time, hit_nr, strength_nr, valid_lap) "
                         "SELECT 1 + i % 20, 1 + i % 200, 1, i / 200, i, CAST(4000000 + i % 997 AS TEXT), "
                         "1700000000000 + i * 17123, 46000.5 + i / 86400.0, i * 17000, 15000 + (i * 7919) % 4000, "
                         "i % 40, 100 + i % 50, 1 FROM n"));
    insert.BindInt(1, count);
    insert.Execute();
    transaction.Commit();
}
