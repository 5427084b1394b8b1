#pragma once
// An event of many laps for the export figures and tests: the populated
// program's event with copies of its first lap added by one SQL statement
// (every column set, numbers, times and transponders varied from row to
// row), so that hundreds of thousands of laps cost a second.

#include "ExportFixture.h"

#include "database/SqliteDb.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

// The laps table's rows.
inline int64_t StoredLapCount(TExportProgram &program)
{
    TSqliteStatement count = program.Engine().GetDatabase().Prepare(
        QStringLiteral("SELECT count(*) FROM ") + program.Engine().FindTable(QStringLiteral("laps"))->GetQualifiedName());
    return count.Step() ? count.ColumnInt(0) : -1;
}

// Adds `extra` laps to the stored event, copies of its first lap with every
// column set (so that every value has its element in the document), their
// numbers, times and transponders varied from row to row. Answers the
// laps the table then holds.
inline int64_t AddCopiedLaps(TExportProgram &program, int64_t extra)
{
    TNexus_ServerEngine &engine = program.Engine();
    TSqliteDb &db = engine.GetDatabase();
    const TNexusTable *table = engine.FindTable(QStringLiteral("laps"));
    const QString laps = table->GetQualifiedName();
    QStringList columns;
    QStringList values;
    TSqliteStatement info = db.Prepare(QStringLiteral("SELECT name FROM pragma_table_info('laps', ?1)"));
    info.BindText(1, table->GetSchemaName());
    while (info.Step()) {
        const QString name = info.ColumnText(0);
        if (name == QLatin1String("key"))
            continue;
        columns << QuoteIdentifier(name);
        if (name == QLatin1String("lap_nr") || name == QLatin1String("seq_nr"))
            values << QStringLiteral("n.i");
        else if (name == QLatin1String("l_time"))
            values << QStringLiteral("15000 + (n.i * 7919) % 4000");
        else if (name == QLatin1String("l_time_abs"))
            values << QStringLiteral("n.i * 17000");
        else if (name == QLatin1String("decoder_time"))
            values << QStringLiteral("1700000000000 + n.i * 17123");
        else if (name == QLatin1String("tx_nr"))
            values << QStringLiteral("CAST(4000000 + n.i % 997 AS TEXT)");
        else
            values << QStringLiteral("coalesce(f.") + QuoteIdentifier(name) + QStringLiteral(", 0)");
    }
    if (columns.size() < 20)
        throw std::runtime_error("the laps table has too few columns");
    TSqliteTransaction transaction(db);
    TSqliteStatement insert = db.Prepare(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                           "INSERT INTO ")
                                         + laps + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ")
                                         + values.join(QStringLiteral(", ")) + QStringLiteral(" FROM (SELECT * FROM ") + laps
                                         + QStringLiteral(" ORDER BY key LIMIT 1) f, n"));
    insert.BindInt(1, extra);
    insert.Execute();
    transaction.Commit();
    return StoredLapCount(program);
}

