#pragma once
// The database schema: every table of qor.db and event.db as a fresh database
// has it at the current schema and event versions.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class TSqliteDb;

namespace Schema {

// Schema version of a fresh qor.db (the last step in its db_update journal)
// and data version of the events created by this program.
constexpr int kSchemaVersion = 105;
constexpr int kEventVersion = 34;

// Schema name under which event.db is attached to the qor.db connection.
inline const QString kEventSchema = QStringLiteral("event");

struct TTableDef {
    const char *name;
    bool eventTable;   // lives in event.db (race data of the open event)
    const char *sql;   // CREATE TABLE, and CREATE INDEX where the table has one
};

// The 48 tables in their fixed order.
const std::vector<TTableDef> &Tables();
QStringList TableNames();
QStringList EventTableNames();
bool IsEventTable(const QString &name);
// The CREATE statements of one table (unqualified names, for the main schema
// of a connection); empty for an unknown name.
QString CreateStatement(const QString &name);

// Fill an empty database file opened on its own connection, in one
// transaction: qor.db gets every table but the event tables, with the
// db_update journal holding one row per schema step up to kSchemaVersion
// (done at `now`); event.db gets the ten event tables.
void CreateMasterDatabase(TSqliteDb &db, const QDateTime &now = QDateTime::currentDateTime());
void CreateEventDatabase(TSqliteDb &db);

} // namespace Schema
