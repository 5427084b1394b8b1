#pragma once
// Writes made to fail as a full disk would, through SQLite's own error path:
// a trigger that raises on every write of one kind to one table.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QString>

namespace FailingWrites {

// Every write of that kind (INSERT, UPDATE or DELETE) to the table fails
// while the SQL condition holds ("1": always).
inline void Fail(TNexus_ServerEngine &engine, const char *table, const char *operation, const char *when = "1") {
    engine.GetDatabase().Exec(QStringLiteral("CREATE TRIGGER \"fail_%1_%2\" BEFORE %2 ON \"%1\" WHEN %3 "
                                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                                  .arg(QString::fromLatin1(table), QString::fromLatin1(operation),
                                       QString::fromUtf8(when)));
}

// Such writes succeed again.
inline void Allow(TNexus_ServerEngine &engine, const char *table, const char *operation) {
    engine.GetDatabase().Exec(QStringLiteral("DROP TRIGGER \"fail_%1_%2\"")
                                  .arg(QString::fromLatin1(table), QString::fromLatin1(operation)));
}

} // namespace FailingWrites
