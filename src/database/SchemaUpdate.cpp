/*
 * Brings an older database up to the current schema by running numbered steps in order and
 * recording each one in the db_update journal. Run takes the highest recorded version and passes
 * each following number to ProcessUpdate, which looks up the step's actions and lets RunActions
 * carry them out through the table operations of TCore_BaseUpdate. Changing a column's stored type
 * or removing a column goes through RebuildTable, which copies the whole table. Failing operations
 * return false and leave the reason in lastError_, from which BuildFailureMessage makes its text.
 * Attach must come before Run, because the connection is reached through engine_.
 */
#include "database/SchemaUpdate.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QTime>

#include <algorithm>
#include <optional>

// ---- TCore_BaseUpdate ---------------------------------------------------------

namespace {

// Decodes the literal as UTF-8, so descriptions such as "Training in Finalläufen" keep their
// umlauts; read as Latin-1, each umlaut would turn into two characters.
QString u8s(const char *text)
{
    return QString::fromUtf8(text);
}

// Quotes the two parts separately and joins them with a dot. Quoting "schema.name" in one go would
// make SQLite look for a single table with a dot in its name.
QString Qualified(const QString &schema, const QString &name)
{
    return QuoteIdentifier(schema) + QLatin1Char('.') + QuoteIdentifier(name);
}

// A day number as a literal that reads back as the same double.
QString DayNumberLiteral(double value)
{
    // Seventeen significant digits are enough for any double to survive the way through text and
    // back; Qt's default of six would shift times, for example 0.00694444 instead of
    // 0.0069444444444444441.
    return QString::number(value, 'g', 17);
}

// PRAGMA "schema".pragma("argument"): the table and index facts SQLite keeps.
QString PragmaSql(const QString &schema, const char *pragma, const QString &argument)
{
    return QStringLiteral("PRAGMA ") + QuoteIdentifier(schema) + QLatin1Char('.') + QLatin1String(pragma)
           + QLatin1Char('(') + QuoteIdentifier(argument) + QLatin1Char(')');
}

} // namespace

// Maps a field type to the type declared in the file. Several field types share one SQL type, and
// ChangeField relies on that: it compares these names to find out whether the file has to be
// touched at all.
QString TCore_BaseUpdate::SqlType(TFieldType type)
{
    switch (type) {
    // Dates and times are stored as day numbers with the time of day as the fraction, hence REAL.
    case TFieldType::Extended:
    case TFieldType::DateTime:
        return QStringLiteral("REAL");
    case TFieldType::ShortString:
    case TFieldType::WideString:
        return QStringLiteral("TEXT");
    // Booleans, bytes, words and the auto-increment key all end up here, as SQLite stores whole
    // numbers without a declared width.
    default:
        return QStringLiteral("INTEGER");
    }
}

// Turns the default written in a step or column list into an SQL literal for the DEFAULT clause.
// An empty result means the column has no default, and ColumnDefinition then leaves the clause
// out. The text is trimmed first, so a default cannot begin or end with blanks.
QString TCore_BaseUpdate::SqlDefault(const TFieldDef &field)
{
    const QString text = field.defaultValue.trimmed();
    if (text.isEmpty())
        return {};
    switch (field.type) {
    case TFieldType::Boolean:
        // "False" becomes 0 and "True" becomes 1; text that TextToBool cannot read falls back to
        // the false passed here.
        return TextToBool(text, false) ? QStringLiteral("1") : QStringLiteral("0");
    case TFieldType::DateTime: {
        // A time of day is the fraction of a day, a date its day number.
        const QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
        // The time format is tried first, and a date such as "2012-01-01" does not match it, so it
        // falls through to the date branch. Example: "00:10:00" is 600000 ms, and 600000 /
        // 86400000 gives 0.00694..., the day fraction stored for ten minutes.
        if (time.isValid())
            return DayNumberLiteral(time.msecsSinceStartOfDay() / 86400000.0);
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        // A date default stands for midnight at its start, so the day number carries no time
        // fraction.
        return DayNumberLiteral(DateTimeToDayNumber(QDateTime(date, QTime(0, 0))));
    }
    case TFieldType::ShortString:
    case TFieldType::WideString:
        // This marker is handed on as it stands. An empty defaultValue already means "no default"
        // above, so a column needing an explicit default of this kind has to use the marker, and
        // the quoting below must not be applied to it.
        if (text == kEmptyTextDefault)
            return kEmptyTextDefault;
        // Inside an SQL text literal a single quote is written twice, so O'Neil becomes 'O''Neil'.
        // Without the doubling the literal would end early and the statement would be refused.
        return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    case TFieldType::Extended:
        return DayNumberLiteral(text.toDouble());
    default:
        return QString::number(text.toLongLong());
    }
}

// Required columns are not declared NOT NULL: the schema never declared it,
// and the entities always write them.
QString TCore_BaseUpdate::ColumnDefinition(const TFieldDef &field)
{
    // SQLite accepts AUTOINCREMENT only on a column declared exactly INTEGER PRIMARY KEY, so the
    // key gets its own fixed text and any defaultValue it has is ignored.
    if (field.type == TFieldType::AutoInc)
        return QuoteIdentifier(field.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    // Only name, type and default reach the file; size and description stay in the program.
    // Example: t_nrofmaxdrin as a Byte with default "10" gives the quoted name followed by INTEGER
    // DEFAULT 10.
    QString definition = QuoteIdentifier(field.name) + QLatin1Char(' ') + SqlType(field.type);
    const QString defaultSql = SqlDefault(field);
    if (!defaultSql.isEmpty())
        definition += QStringLiteral(" DEFAULT ") + defaultSql;
    return definition;
}

// Dereferences engine_ without a test, so an engine must have been attached before any operation
// that touches the database.
TSqliteDb &TCore_BaseUpdate::Db()
{
    return engine_->GetDatabase();
}

// Keeps the text and returns false, so that callers can write "return Fail(...)". A later success
// does not clear lastError_; Run empties it when it starts.
bool TCore_BaseUpdate::Fail(const QString &error)
{
    lastError_ = error;
    return false;
}

// Runs one statement and turns a TSqliteError into a false result with its message kept, which
// lets RunAction treat plain SQL and table creation like the other actions.
bool TCore_BaseUpdate::TryExec(const QString &sql)
{
    try {
        Db().Exec(sql);
        return true;
    } catch (const TSqliteError &error) {
        return Fail(error.GetMessage());
    }
}

// Does what Fail does for a known table, and makes sure the message begins with the label of the
// file the table lives in, so the user can tell qor.db from event.db.
bool TCore_BaseUpdate::FailOn(const TNexusTable &table, const TSqliteError &error)
{
    // SQLite cannot always tell the file of a statement it refused (a column
    // added twice is refused before it looks at the table's schema).
    const QString file = Db().FileLabelOf(table.GetSchemaName()) + QStringLiteral(": ");
    const QString message = error.GetMessage();
    // When the message already carries the label it is kept as it is, otherwise the label would
    // appear twice.
    return Fail(message.startsWith(file) ? message : file + message);
}

// Looks the table up in the engine and records "no such table" when it is unknown. Callers test
// the pointer before going on (object && ...), so a null result becomes their false with
// lastError_ already set.
TNexusTable *TCore_BaseUpdate::RequireTable(const QString &table)
{
    TNexusTable *object = engine_->FindTable(table);
    if (!object)
        Fail(QStringLiteral("no such table: ") + table);
    return object;
}

// Tells which attached file a table belongs to. A table the engine does not know is taken to be in
// main, which also gives CreateTable a place for it.
QString TCore_BaseUpdate::SchemaOf(const QString &table) const
{
    const TNexusTable *object = engine_->FindTable(table);
    return object ? object->GetSchemaName() : QStringLiteral("main");
}

// Reads the declared columns in table order, which RebuildTable keeps. The list is complete and
// the statement has gone out of scope on return; an open read on the table would make SQLite
// refuse to drop it during a rebuild.
QList<TFieldInfo> TCore_BaseUpdate::ReadFields(const TNexusTable &table)
{
    QList<TFieldInfo> fields;
    TSqliteStatement info = Db().Prepare(PragmaSql(table.GetSchemaName(), "table_info", table.GetTableName()));
    while (info.Step()) {
        TFieldInfo field;
        field.name = info.ColumnText(1);
        field.type = info.ColumnText(2);
        field.notNull = info.ColumnBool(3);
        field.defaultSql = info.IsNull(4) ? QString() : info.ColumnText(4);
        field.primaryKey = info.ColumnInt(5) > 0;
        fields << field;
    }
    return fields;
}

// Resolves the name and leaves the work to the overload below; a table unknown to the engine
// counts as having no such field, and no error is recorded.
bool TCore_BaseUpdate::FieldExists(const QString &table, const QString &field)
{
    TNexusTable *object = engine_->FindTable(table);
    return object && FieldExists(*object, field);
}

// Answers false both when the column is absent and when the table cannot be read, without setting
// lastError_. After SkipWhenExists that is harmless for reporting, since the Add that follows
// meets the same trouble and records it.
bool TCore_BaseUpdate::FieldExists(TNexusTable &table, const QString &field)
{
    try {
        for (const TFieldInfo &info : ReadFields(table)) {
            if (info.name == field)
                return true;
        }
    } catch (const TSqliteError &) {
    }
    return false;
}

// The overload by name finds the table, the one by object does the work; ChangeField and
// RemoveField are split the same way. A failed lookup has already stored its message in
// RequireTable.
bool TCore_BaseUpdate::AddField(const QString &table, const TFieldDef &field)
{
    TNexusTable *object = RequireTable(table);
    return object && AddField(*object, field);
}

bool TCore_BaseUpdate::AddField(TNexusTable &table, const TFieldDef &field)
{
    // SQLite compares column names without regard to case; the test for an
    // existing column stays exact, as the stored format's was.
    try {
        // ADD COLUMN does not rewrite the rows: existing ones read the declared default, or NULL
        // when there is none. That is why step 51 fills fe_aftertime with an update of its own
        // after adding it without a default.
        Db().Exec(QStringLiteral("ALTER TABLE ") + table.GetQualifiedName() + QStringLiteral(" ADD COLUMN ")
                  + ColumnDefinition(field));
        return true;
    } catch (const TSqliteError &error) {
        return FailOn(table, error);
    }
}

bool TCore_BaseUpdate::ChangeField(const QString &table, const QString &field, TFieldType type, int size)
{
    TNexusTable *object = RequireTable(table);
    return object && ChangeField(*object, field, type, size);
}

// Changes a column's declared type while keeping its name, place, default and constraints. SQLite
// has no ALTER statement for this, so the column list is edited in memory and the table is built
// anew from it. The size argument has no effect on the file.
bool TCore_BaseUpdate::ChangeField(TNexusTable &table, const QString &field, TFieldType type, int size)
{
    try {
        QList<TFieldInfo> fields = ReadFields(table);
        for (TFieldInfo &info : fields) {
            if (info.name != field)
                continue;
            // A new size, or a type stored the same way (a wider integer),
            // changes nothing in the file.
            const QString sqlType = SqlType(type);
            // Compares the declared type with the wanted one. Word16 to Word32 is INTEGER against
            // INTEGER and returns here without a rebuild; temp_transponder in step 76 goes from a
            // number to TEXT and needs one.
            if (info.type.compare(sqlType, Qt::CaseInsensitive) == 0)
                return true;
            // The rebuilt table's column affinity converts every stored value
            // on the copy (integer 1234 becomes the text "1234", and back).
            info.type = sqlType;
            // info refers into fields, so the list passed on already holds the new type; the loop
            // ends here, since a table has one column of that name.
            RebuildTable(table, fields);
            return true;
        }
    } catch (const TSqliteError &error) {
        return FailOn(table, error);
    }
    // Reached only when no column matched. A step that must tolerate a missing column uses
    // ChangeWhenExists instead.
    return Fail(QStringLiteral("no such column: ") + table.GetTableName() + u'.' + field);
}

bool TCore_BaseUpdate::RemoveField(const QString &table, const QString &field)
{
    TNexusTable *object = RequireTable(table);
    return object && RemoveField(*object, field);
}

// Drops the column by rebuilding the table from the remaining ones. Its values are lost, and so is
// every index that includes it, because RebuildTable recreates an index only when all its columns
// are still there.
bool TCore_BaseUpdate::RemoveField(TNexusTable &table, const QString &field)
{
    try {
        QList<TFieldInfo> fields = ReadFields(table);
        // remove_if keeps the other columns in their order, so the rebuilt table has the same
        // layout minus this one.
        const auto removed = std::remove_if(fields.begin(), fields.end(),
                                            [&](const TFieldInfo &info) { return info.name == field; });
        // A missing column is an error and not a silent success, and it is noticed before the
        // costly copy starts.
        if (removed == fields.end())
            return Fail(QStringLiteral("no such column: ") + table.GetTableName() + u'.' + field);
        fields.erase(removed, fields.end());
        // ALTER TABLE DROP COLUMN refuses indexed columns; a rebuild serves
        // every column alike.
        RebuildTable(table, fields);
        return true;
    } catch (const TSqliteError &error) {
        return FailOn(table, error);
    }
}

// Replaces a table by a copy with the given columns: it notes what DROP TABLE would destroy
// (indexes, key sequence), creates a second table, copies the rows, drops the old table, renames
// the new one and puts back what it noted. The columns must be a subset of the table's own, since
// the copy selects them by name. Failures leave as TSqliteError, which ChangeField and RemoveField
// turn into a false result.
void TCore_BaseUpdate::RebuildTable(const TNexusTable &table, const QList<TFieldInfo> &columns)
{
    TSqliteDb &db = Db();
    const QString schema = table.GetSchemaName();
    const QString name = table.GetTableName();
    const QString master = QuoteIdentifier(schema) + QStringLiteral(".sqlite_master");
    // Everything up to Commit belongs together. Between DROP and RENAME the rows exist only under
    // the temporary name, and stopping there for good would leave the database without the table.
    TSqliteTransaction transaction(db);

    bool autoIncrement = false;
    {
        // The braces end this statement before the table is dropped, as SQLite refuses to drop a
        // table while a read is still open; the blocks further down do the same.
        TSqliteStatement sql = db.Prepare(QStringLiteral("SELECT sql FROM ") + master
                                          + QStringLiteral(" WHERE type = 'table' AND name = ?1"));
        sql.BindText(1, name);
        if (!sql.Step())
            throw TSqliteError(1, QStringLiteral("no such table: ") + name);
        autoIncrement = sql.ColumnText(0).contains(QStringLiteral("AUTOINCREMENT"), Qt::CaseInsensitive);
    }

    // The indexes to build again: those whose columns all remain.
    struct TIndex {
        QString name;
        bool unique;
        QStringList columns;
    };
    // Filled from index_list with names and the unique flag; the columns are still empty here and
    // are added by the filter below.
    std::vector<TIndex> indexes;
    {
        TSqliteStatement list = db.Prepare(PragmaSql(schema, "index_list", name));
        while (list.Step()) {
            // Column 3 is the origin of the index: "c" stands for one made by CREATE INDEX. Those
            // are the ones that need a CREATE statement of their own later.
            if (list.ColumnText(3) != QLatin1String("c"))
                continue;   // made by a constraint, comes back with the table
            indexes.push_back({list.ColumnText(1), list.ColumnBool(2), {}});
        }
    }
    QStringList remaining;
    for (const TFieldInfo &column : columns)
        remaining << column.name;
    // The test does two jobs: it fills index.columns, which the CREATE INDEX loop near the end
    // depends on, and it reports whether to discard the index. This has to happen before the DROP,
    // because the index facts disappear with the table.
    std::erase_if(indexes, [&](TIndex &index) {
        TSqliteStatement info = db.Prepare(PragmaSql(schema, "index_info", index.name));
        while (info.Step())
            index.columns << info.ColumnText(2);
        // One missing column is enough to discard the index. With an index on (a, b) and b
        // removed, an index on a alone would be a different one, and for a unique index it could
        // reject rows that were valid before.
        for (const QString &column : index.columns) {
            if (!remaining.contains(column))
                return true;
        }
        return false;
    });

    // The key sequence, so that keys of deleted rows are never given again.
    std::optional<int64_t> sequence;
    const QString sequenceTable = QuoteIdentifier(schema) + QStringLiteral(".sqlite_sequence");
    // SQLite creates sqlite_sequence in a file with its first AUTOINCREMENT table, so reading it
    // without this test could fail.
    if (autoIncrement && db.HasTable(schema, QStringLiteral("sqlite_sequence"))) {
        TSqliteStatement seq = db.Prepare(QStringLiteral("SELECT seq FROM ") + sequenceTable
                                          + QStringLiteral(" WHERE name = ?1"));
        seq.BindText(1, name);
        // A table that has never had a row may have no entry here; sequence then stays empty and
        // nothing is restored at the end.
        if (seq.Step())
            sequence = seq.ColumnInt(0);
    }

    // The copy needs a name of its own while the old table still exists. A table already carrying
    // the _rebuild name would make the CREATE below fail.
    const QString buildName = name + QStringLiteral("_rebuild");
    QStringList definitions;
    QStringList quoted;
    // Puts each column's declaration together from what ReadFields found, in the order SQLite's
    // grammar needs: name, type, key, NOT NULL, default. The quoted names are gathered in parallel
    // for the copy.
    for (const TFieldInfo &column : columns) {
        QString definition = QuoteIdentifier(column.name);
        if (!column.type.isEmpty())
            definition += QLatin1Char(' ') + column.type;
        // The stored type comes before this text, so an auto-increment key reads INTEGER PRIMARY
        // KEY AUTOINCREMENT again, the one form SQLite accepts.
        if (column.primaryKey)
            definition += autoIncrement ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" PRIMARY KEY");
        if (column.notNull)
            definition += QStringLiteral(" NOT NULL");
        // The declared default comes without the parentheses it was
        // declared in; an expression needs them.
        if (!column.defaultSql.isEmpty())
            definition += QStringLiteral(" DEFAULT (") + column.defaultSql + QLatin1Char(')');
        definitions << definition;
        quoted << QuoteIdentifier(column.name);
    }
    db.Exec(QStringLiteral("CREATE TABLE ") + Qualified(schema, buildName) + QStringLiteral(" (")
            + definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));
    // Both column lists are written out in the same order, so values are matched by name and a
    // removed column is simply not selected. The key is copied too, which keeps references from
    // other tables valid.
    db.Exec(QStringLiteral("INSERT INTO ") + Qualified(schema, buildName) + QStringLiteral(" (")
            + quoted.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") + quoted.join(QStringLiteral(", "))
            + QStringLiteral(" FROM ") + Qualified(schema, name));
    // The old table must go before the rename, because the new one takes over its name. The drop
    // also removes its indexes, which frees their names for the CREATE INDEX statements, and its
    // row in sqlite_sequence, which is why the sequence was read earlier.
    db.Exec(QStringLiteral("DROP TABLE ") + Qualified(schema, name));
    // The new name stands without a schema, since SQLite's RENAME TO takes a bare name and keeps
    // the table in its file.
    db.Exec(QStringLiteral("ALTER TABLE ") + Qualified(schema, buildName) + QStringLiteral(" RENAME TO ")
            + QuoteIdentifier(name));
    // Built after the copy, so the rows go in without index upkeep. In CREATE INDEX the schema
    // belongs to the index name and the table name stays bare; SQLite looks for the table in the
    // index's own file.
    for (const TIndex &index : indexes) {
        QStringList indexColumns;
        for (const QString &column : index.columns)
            indexColumns << QuoteIdentifier(column);
        db.Exec(QString::fromLatin1(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ")
                + Qualified(schema, index.name) + QStringLiteral(" ON ") + QuoteIdentifier(name)
                + QStringLiteral(" (") + indexColumns.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    // The copy set the sequence to the highest key still present, which can be too low. If keys 1
    // to 10 were given out and row 10 was deleted, the copy leaves 9 and the next insert would get
    // key 10 again; writing back the noted 10 makes it 11.
    if (sequence) {
        // sqlite_sequence has no unique constraint on the name, so the row made by the copy is
        // deleted first; inserting alone would leave two rows for the table.
        TSqliteStatement clear = db.Prepare(QStringLiteral("DELETE FROM ") + sequenceTable
                                            + QStringLiteral(" WHERE name = ?1"));
        clear.BindText(1, name).Execute();
        TSqliteStatement store = db.Prepare(QStringLiteral("INSERT INTO ") + sequenceTable
                                            + QStringLiteral(" (name, seq) VALUES (?1, ?2)"));
        store.BindText(1, name).BindInt(2, *sequence).Execute();
    }
    // Leaving the function by an exception skips this line, so none of the rebuild is committed.
    transaction.Commit();
}

// Appends one column to a list. The parameters come in a different order from the members of
// TFieldDef (default and required before size and type), so the two must not be mixed up when
// columns are added.
void TCore_BaseUpdate::AddFieldDef(QList<TFieldDef> &dictionary, const QString &name, const QString &defaultValue,
                                   bool required, int size, TFieldType type, const QString &description)
{
    dictionary << TFieldDef{name, type, size, defaultValue, required, description};
}

// A database error counts as "not there" and leaves lastError_ alone; a CREATE that follows then
// meets the problem itself and reports it.
bool TCore_BaseUpdate::TableExists(const QString &table)
{
    try {
        return Db().HasTable(SchemaOf(table), table);
    } catch (const TSqliteError &) {
        return false;
    }
}

// Creates the table from a column list in the order given, in the file SchemaOf names. It does not
// test for an existing table; RunAction does that before calling.
bool TCore_BaseUpdate::CreateTable(const QString &table, const QList<TFieldDef> &dictionary)
{
    QStringList definitions;
    for (const TFieldDef &field : dictionary)
        definitions << ColumnDefinition(field);
    return TryExec(QStringLiteral("CREATE TABLE ") + Qualified(SchemaOf(table), table) + QStringLiteral(" (")
                             + definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

// Runs a step's actions in order and stops at the first failure, whose reason is then in
// lastError_. Undoing what earlier actions did is left to the caller's transaction, which Run
// provides.
bool TCore_BaseUpdate::RunActions(const std::vector<TSchemaAction> &actions, bool *skipped)
{
    for (const TSchemaAction &action : actions) {
        bool skipRest = false;
        if (!RunAction(action, skipRest))
            return false;
        // A skip ends the list but counts as success, so Run still writes the step to the journal.
        // The flag is only ever set to true here, so a caller that passes one has to initialise
        // it.
        if (skipRest) {
            if (skipped)
                *skipped = true;
            break;
        }
    }
    return true;
}

// Carries out one action. The result says whether the step may go on; skipRest is set only by
// SkipWhenExists and tells RunActions to leave out the remaining actions.
bool TCore_BaseUpdate::RunAction(const TSchemaAction &action, bool &skipRest)
{
    bool done = false;
    switch (action.kind) {
    // Plain SQL names no table in the action, so it returns here and does not reach TableChanged
    // below.
    case TSchemaAction::Sql:
        return TryExec(action.sql);
    // One column stands for the whole rest of the step. In step 102, finding flag in events also
    // skips adding it to sections, host and track.
    case TSchemaAction::SkipWhenExists:
        skipRest = FieldExists(action.table, action.field.name);
        return true;
    case TSchemaAction::Add:
        done = AddField(action.table, action.field);
        break;
    case TSchemaAction::ChangeWhenExists:
        // A missing column is a success with nothing to do; an existing one falls through to the
        // ordinary change.
        if (!FieldExists(action.table, action.field.name))
            return true;
        [[fallthrough]];
    case TSchemaAction::Change:
        done = ChangeField(action.table, action.field.name, action.field.type, action.field.size);
        break;
    case TSchemaAction::Remove:
        done = RemoveField(action.table, action.field.name);
        break;
    // An existing table is left as it is, whatever its columns, and a failed creation fails the
    // step.
    case TSchemaAction::CreateWhenMissing:
        if (TableExists(action.table))
            return true;
        done = CreateTable(action.table, action.columns);
        break;
    // Differs from CreateWhenMissing in one point: the result of CreateTable is not taken into
    // account, so the step goes on and is recorded even when the table could not be made.
    // lastError_ may then hold a text although the step succeeded.
    case TSchemaAction::CreateUncounted:
        if (TableExists(action.table))
            return true;
        CreateTable(action.table, action.columns);
        done = true;
        break;
    }
    // Called after every action that tried to alter or create a table, whether it worked or not;
    // the cases that returned earlier had left the table untouched or were plain SQL.
    TableChanged(action.table);
    return done;
}

// ---- The schema steps -----------------------------------------------------------

namespace MigrationActions {

// These helpers keep the step table readable by filling TSchemaAction in its member order: kind,
// table, field, SQL, columns. Members an action does not use stay empty. An added column is never
// marked as required, and its default is text that SqlDefault converts later.
TSchemaAction Add(const char *table, const char *name, TFieldType type, int size, const char *defaultValue,
                  const char *description)
{
    return {TSchemaAction::Add, u8s(table), {u8s(name), type, size, u8s(defaultValue), false, u8s(description)}, {}, {}};
}

// Carries no default, because ChangeField keeps the one the table already declares.
TSchemaAction Change(const char *table, const char *name, TFieldType type, int size)
{
    return {TSchemaAction::Change, u8s(table), {u8s(name), type, size, {}, false, {}}, {}, {}};
}

TSchemaAction ChangeWhenExists(const char *table, const char *name, TFieldType type, int size)
{
    TSchemaAction action = Change(table, name, type, size);
    action.kind = TSchemaAction::ChangeWhenExists;
    return action;
}

// Only the name of the field counts here; type and size are fillers that RemoveField never
// receives.
TSchemaAction Remove(const char *table, const char *name)
{
    return {TSchemaAction::Remove, u8s(table), {u8s(name), {}, 0, {}, false, {}}, {}, {}};
}

TSchemaAction Sql(const char *sql)
{
    return {TSchemaAction::Sql, {}, {}, u8s(sql), {}};
}

// Has to stand before the actions it guards, since RunActions leaves out only what follows it.
TSchemaAction SkipWhenExists(const char *table, const char *name)
{
    return {TSchemaAction::SkipWhenExists, u8s(table), {u8s(name), {}, 0, {}, false, {}}, {}, {}};
}

TSchemaAction CreateWhenMissing(const char *table, const QList<TFieldDef> &columns)
{
    return {TSchemaAction::CreateWhenMissing, u8s(table), {}, {}, columns};
}

TSchemaAction CreateUncounted(const char *table, const QList<TFieldDef> &columns)
{
    return {TSchemaAction::CreateUncounted, u8s(table), {}, {}, columns};
}

} // namespace MigrationActions

namespace {

// The columns of e_scheme as step 86 creates it. The list is built on the first call and shared
// afterwards. No later step alters this table, so a column added here would reach only databases
// that have not yet passed step 86; others need a step of their own.
const QList<TFieldDef> &ESchemeColumns()
{
    static const QList<TFieldDef> columns = [] {
        QList<TFieldDef> c;
        TCore_BaseUpdate::AddFieldDef(c, "key", "", true, 0, TFieldType::AutoInc, u8s("Primary Key"));
        TCore_BaseUpdate::AddFieldDef(c, "sync_key", "", true, 0, TFieldType::Word32, u8s("Primary Key for Sync"));
        TCore_BaseUpdate::AddFieldDef(c, "f_key", "", true, 20, TFieldType::ShortString, u8s(""));
        TCore_BaseUpdate::AddFieldDef(c, "rules_id", "", true, 10, TFieldType::Word32, u8s("Referenz auf Key (Name der Regel) aus Tabelle Rules"));
        TCore_BaseUpdate::AddFieldDef(c, "t_nrofmaxdrin", "10", false, 0, TFieldType::Byte, u8s("Anzahl Fahrer pro Training"));
        TCore_BaseUpdate::AddFieldDef(c, "t_yn", "1", false, 0, TFieldType::Byte, u8s("0=Mit;1=Ohne Training"));
        TCore_BaseUpdate::AddFieldDef(c, "t_endmode", "0", false, 0, TFieldType::Byte, u8s("0=Zeit;1=Runden;2=Zeit oder Runden"));
        TCore_BaseUpdate::AddFieldDef(c, "t_startmode", "0", false, 0, TFieldType::Byte, u8s("0=Einzelstart;1=Gruppenstart"));
        TCore_BaseUpdate::AddFieldDef(c, "t_reseedingmode", "0", false, 0, TFieldType::Byte, u8s("Reseeding Mode"));
        TCore_BaseUpdate::AddFieldDef(c, "t_use_bl", "0", false, 0, TFieldType::Byte, u8s("0=Runden und Zeit;1=Bestzeiten"));
        TCore_BaseUpdate::AddFieldDef(c, "t_use_points", "0", false, 0, TFieldType::Byte, u8s("0 = No Points; 1 = Use Points"));
        TCore_BaseUpdate::AddFieldDef(c, "t_useforseats", "0", false, 0, TFieldType::Byte, u8s("0=Nein;1=Ja (Umverteilung für Vorläufe)"));
        TCore_BaseUpdate::AddFieldDef(c, "t_racetime", "", false, 0, TFieldType::DateTime, u8s("RaceTimePractise - Dauer des Trainings"));
        TCore_BaseUpdate::AddFieldDef(c, "t_aftertime", "", false, 0, TFieldType::DateTime, u8s("Aftertime"));
        TCore_BaseUpdate::AddFieldDef(c, "t_countdown", "0", false, 0, TFieldType::Word32, u8s("Variabler Countdown (Länge)"));
        TCore_BaseUpdate::AddFieldDef(c, "t_nroflaps", "", false, 10, TFieldType::Word32, u8s("Maximal zufahrende Runden"));
        TCore_BaseUpdate::AddFieldDef(c, "t_nrofpractise", "", false, 0, TFieldType::Word32, u8s("Anzahl Trainingsläufe"));
        TCore_BaseUpdate::AddFieldDef(c, "t_nrofcountedpractice", "", false, 0, TFieldType::Word32, u8s("Anzahl gewertete Trainingsläufe"));
        TCore_BaseUpdate::AddFieldDef(c, "t_nrofblaps", "", false, 0, TFieldType::Word32, u8s("Anzahl Bestzeiten"));
        TCore_BaseUpdate::AddFieldDef(c, "t_blapscoherent", "0", false, 0, TFieldType::Byte, u8s("0=nicht aufeinanderfolgend;1=aufeinanderfolgend"));
        TCore_BaseUpdate::AddFieldDef(c, "t_blapscalculate", "1", false, 0, TFieldType::Byte, u8s("0=sum;1=avarage"));
        TCore_BaseUpdate::AddFieldDef(c, "t_p_assignment", "0", false, 0, TFieldType::Byte, u8s("Point Assignment Mode"));
        TCore_BaseUpdate::AddFieldDef(c, "t_p_incr", "1", false, 0, TFieldType::Byte, u8s("Ascending or Descending Points"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pcalcnotcountedpractice", "0", false, 0, TFieldType::Byte, u8s("Calculate not counted Practices"));
        TCore_BaseUpdate::AddFieldDef(c, "t_calcparticauto", "0", false, 0, TFieldType::Byte, u8s("Point calculation mode for Rank 1"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pointscheme_id", "0", false, 0, TFieldType::Word32, u8s("Point Scheme Key for Practice"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pforrank1", "0", false, 0, TFieldType::Word32, u8s("Number of Point for Rank 1"));
        TCore_BaseUpdate::AddFieldDef(c, "t_poffset", "0", false, 0, TFieldType::Word32, u8s("Point Offset for Rank 1"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pdelta12", "1", false, 0, TFieldType::Word32, u8s("Delta point of Rank 1 and 2"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pdelta23", "1", false, 0, TFieldType::Word32, u8s("Delta point of Rank 2 and 3"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pdelta34", "1", false, 0, TFieldType::Word32, u8s("Delta point of Rank 3 and 4"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pdelta45", "1", false, 0, TFieldType::Word32, u8s("Delta point of Rank 4 and 5"));
        TCore_BaseUpdate::AddFieldDef(c, "t_pdelta5f", "1", false, 0, TFieldType::Word32, u8s("Delta point of Rank 5 and ..."));
        TCore_BaseUpdate::AddFieldDef(c, "t_delaytime", "", false, 0, TFieldType::DateTime, u8s("Delaytime for single start"));
        TCore_BaseUpdate::AddFieldDef(c, "t_intervalltime", "", false, 0, TFieldType::DateTime, u8s("Single start between intervall time for eg 5 min."));
        TCore_BaseUpdate::AddFieldDef(c, "t_use_startorder", "0", false, 0, TFieldType::Byte, u8s("Startreihenfolge: 0=normal 1=vorheriger Lauf 2=gem. Rangliste"));
        TCore_BaseUpdate::AddFieldDef(c, "locked", "False", false, 0, TFieldType::Boolean, u8s("Record Locked"));
        return c;
    }();
    return columns;
}

} // namespace

// The columns of timetable_config as step 99 creates it, built once on the first call. As with the
// list above, databases already past that step do not see changes made here.
const QList<TFieldDef> &TimetableConfigFields()
{
    static const QList<TFieldDef> columns = [] {
        QList<TFieldDef> c;
        TCore_BaseUpdate::AddFieldDef(c, "key", "", true, 0, TFieldType::AutoInc, u8s("Primary Key"));
        TCore_BaseUpdate::AddFieldDef(c, "f_key", "", false, 20, TFieldType::ShortString, u8s("Primary Key"));
        TCore_BaseUpdate::AddFieldDef(c, "sync_key", "", false, 0, TFieldType::Word32, u8s("Primary Key for Sync"));
        TCore_BaseUpdate::AddFieldDef(c, "timetable_id", "", true, 0, TFieldType::Word32, u8s("Foreign Key to TimeTable"));
        TCore_BaseUpdate::AddFieldDef(c, "section_id", "", true, 0, TFieldType::Word32, u8s("Foreign Key to Section"));
        TCore_BaseUpdate::AddFieldDef(c, "participants", "", false, 0, TFieldType::Word16, u8s("Estimated number of participants"));
        TCore_BaseUpdate::AddFieldDef(c, "p_timedelay", "", false, 0, TFieldType::Word32, u8s("Time delay to previous group Practice"));
        TCore_BaseUpdate::AddFieldDef(c, "t_timedelay", "", false, 0, TFieldType::Word32, u8s("Time delay to previous group Training"));
        TCore_BaseUpdate::AddFieldDef(c, "q_timedelay", "", false, 0, TFieldType::Word32, u8s("Time delay to previous group Qualy"));
        TCore_BaseUpdate::AddFieldDef(c, "f_timedelay", "", false, 0, TFieldType::Word32, u8s("Time delay to previous group Final"));
        return c;
    }();
    return columns;
}

// Type changes: SQLite keeps no sizes and stores every whole number alike, so
// a new size or a wider integer (100, 101) is done without touching the
// file; numbers that become texts (076, 081) are converted in place.
// Columns are removed by name, not by their place in the old file format.
const std::map<int, std::vector<TSchemaAction>> &TCore_DatabaseUpdate::Steps()
{
    using namespace MigrationActions;
    // Maps a step number to its actions. Numbers without an entry, such as those below 50, pass
    // with just a journal row. The order within a step matters: step 87 adds zovov_tx_required,
    // copies tx_required into it and only then removes the old column; step 86 deletes rows by
    // type before removing type. Many updates must not run twice (step 72 multiplies off_time by
    // 1000), which the journal ensures. A new step goes at the end, with the target version raised
    // to match, because Run stops at kTargetVersion.
    static const std::map<int, std::vector<TSchemaAction>> steps = {
        {50, {
            Add("t_scheme", "t_pointscheme_id", TFieldType::Word32, 0, "0", "Point Scheme Key for Practice"),
            Add("h_scheme", "h_pointscheme_id", TFieldType::Word32, 0, "0", "Point Scheme Key for Qualy"),
        }},
        {51, {
            Add("f_scheme", "fe_training", TFieldType::Boolean, 0, "False", "Training in Finalläufen"),
            Add("f_scheme", "fe_trainingmix", TFieldType::Boolean, 0, "False", "Training in Finalläufen (Mix)"),
            Add("f_scheme", "fe_aftertime", TFieldType::DateTime, 0, "", "Nachlaufzeit Finalläufen"),
            Add("f_scheme", "fe_trainingtime", TFieldType::DateTime, 0, "00:10:00", "Trainingsdauer Finalläufen"),
            Sql(R"(update f_scheme set fe_aftertime = f_aftertime)"),
        }},
        {52, {
            Add("user_adds", "level", TFieldType::Byte, 0, "0", "Skill Level"),
            Add("ch_championship", "level", TFieldType::Byte, 0, "0", "Skill Level"),
        }},
        {53, {
            Add("h_scheme", "h_reseedingmode", TFieldType::Byte, 0, "0", "Reseeding Mode"),
            Add("h_scheme", "h_nrofblocks", TFieldType::Byte, 0, "2", "Numer of Block for Reseeding"),
        }},
        {54, {
            Add("h_scheme", "h_nrofpilotsblock1", TFieldType::Byte, 0, "60", "Numer of Pilots of 1th Block"),
            Add("h_scheme", "h_nrofpilotsblock2", TFieldType::Byte, 0, "20", "Numer of Pilots of 2th Block"),
            Add("h_scheme", "h_nrofpilotsblock3", TFieldType::Byte, 0, "20", "Numer of Pilots of 3th Block"),
            Add("h_scheme", "h_nrofpilotsblock4", TFieldType::Byte, 0, "20", "Numer of Pilots of 4th Block"),
            Add("h_scheme", "h_nrofpilotsblockN", TFieldType::Byte, 0, "20", "Numer of Pilots of Nth Block"),
        }},
        {55, {
            Add("ch_championship", "lic_required", TFieldType::Boolean, 0, "False", "Licence required"),
        }},
        {56, {
            Add("f_scheme", "fe_final_pointscheme_id", TFieldType::Word32, 0, "0", "Punktescheam Final"),
            Add("f_scheme", "fe_finalmix_pointscheme_id", TFieldType::Word32, 0, "0", "Mix-Finalgruppen optimieren"),
            Add("user_adds", "registered", TFieldType::Boolean, 0, "False", "Pilot has been at registration office"),
        }},
        {57, {
            Add("g_scheme", "start_delay", TFieldType::DateTime, 0, "00:02:00", "Start Delay"),
        }},
        {58, {
            Add("rules", "cb_section_1_id", TFieldType::Word32, 0, "0", "Combination Section 1"),
            Add("rules", "cb_section_2_id", TFieldType::Word32, 0, "0", "Combination Section 2"),
            Add("rules", "cb_section_3_id", TFieldType::Word32, 0, "0", "Combination Section 3"),
            Add("rules", "cb_section_4_id", TFieldType::Word32, 0, "0", "Combination Section 4"),
            Add("rules", "cb_section_5_id", TFieldType::Word32, 0, "0", "Combination Section 5"),
            Add("rules", "cb_section_6_id", TFieldType::Word32, 0, "0", "Combination Section 6"),
        }},
        {59, {
            Add("h_scheme", "h_rankinglist_mode", TFieldType::Byte, 0, "0", "Rankinglist Mode"),
            Add("h_scheme", "h_rankinglist_rule_id", TFieldType::Word32, 0, "0", "Rule Key"),
        }},
        {60, {
            Add("events", "logo", TFieldType::Boolean, 0, "False", "Override default Logo"),
            Add("events", "filename", TFieldType::ShortString, 255, "", "Filename of the Logo"),
        }},
        {61, {
            Add("t_scheme", "t_countdown", TFieldType::Word32, 0, "0", "Variabler Countdown (Länge)"),
            Add("h_scheme", "h_countdown", TFieldType::Word32, 0, "0", "Variabler Countdown (Länge)"),
            Add("f_scheme", "f_countdown", TFieldType::Word32, 0, "0", "Variabler Countdown (Länge)"),
            Add("f_scheme", "fe_countdown", TFieldType::Word32, 0, "0", "Variabler Countdown (Länge)"),
        }},
        {62, {
            Add("f_scheme", "f_trainingfinalAmode", TFieldType::Byte, 0, "0", "Modus Training in Finalläufen"),
        }},
        {63, {
            Add("events", "race_director", TFieldType::ShortString, 255, "", "Rennleitung"),
            Add("events", "timekeeper", TFieldType::ShortString, 255, "", "Zeitnahme"),
            Add("events", "sport_commission", TFieldType::ShortString, 255, "", "Sportkomission"),
            Add("events", "technical_inspector", TFieldType::ShortString, 255, "", "Technische Abnahme"),
        }},
        {64, {
            Add("f_scheme", "f_arrangementmode", TFieldType::Byte, 0, "0", "Einteilung der Subfinal"),
            Add("f_scheme", "f_rankinglistmode", TFieldType::Byte, 0, "0", "Modus der Finalendrangliste"),
        }},
        {65, {
            Add("f_scheme", "fe_finalrankingmode", TFieldType::Byte, 0, "0", "Modus der Finalendrangliste"),
        }},
        {66, {
            Add("f_scheme", "fe_usenroffinaldrivers", TFieldType::Boolean, 0, "False", "Seperate Anzahl Fahrer für Finale"),
            Add("f_scheme", "fe_nroffinaldrivers", TFieldType::Word32, 0, "10", "Anzahl Fahrer für Finale"),
            Add("f_scheme", "fe_usenrofmixdrivers", TFieldType::Boolean, 0, "False", "Seperate Anzahl Fahrer für Mix-Finale"),
            Add("f_scheme", "fe_nrofmixdrivers", TFieldType::Word32, 0, "10", "Anzahl Fahrer für Mix-Finale"),
        }},
        {67, {
            Add("f_scheme", "f_endmode", TFieldType::Byte, 0, "0", "0=Zeit;1=Runden:2=Zeit oder Runden"),
            Add("f_scheme", "f_nrofmaxlapsA", TFieldType::Word16, 0, "60", "Maximal zu fahrende Runden (A Final)"),
            Add("f_scheme", "f_nrofmaxlaps2", TFieldType::Word16, 0, "60", "Maximal zu fahrende Runden (1/2 Final)"),
            Add("f_scheme", "f_nrofmaxlaps4", TFieldType::Word16, 0, "60", "Maximal zu fahrende Runden (1/4 Final)"),
            Add("f_scheme", "f_nrofmaxlaps8andff", TFieldType::Word16, 0, "60", "Maximal zu fahrende Runden (1/8 Final)"),
            Add("f_scheme", "f_nrofmaxlapsmix", TFieldType::Word16, 0, "60", "Maximal zu fahrende Runden (Mix Final)"),
            Add("f_scheme", "fe_nrofmaxfinallaps", TFieldType::Word16, 0, "60", "Maximal zu fahrende Runden (Final)"),
            Add("f_scheme", "fe_nrofmaxfinallapsmix", TFieldType::Word16, 0, "60", "Maximal zu fahrende Runden (Final Mix)"),
        }},
        {68, {
            Add("events", "registration", TFieldType::Boolean, 0, "False", "Registration activated"),
            Add("events", "open_registration", TFieldType::DateTime, 0, "", "Open Registration Date"),
            Add("events", "close_registration", TFieldType::DateTime, 0, "", "Close Registration Date"),
            Add("events", "transfer_clubs", TFieldType::Boolean, 0, "False", "Transfer local Clubs"),
            Add("events", "transfer_teams", TFieldType::Boolean, 0, "False", "Transfer local Teams"),
            Add("events", "waitinglist", TFieldType::Boolean, 0, "False", "Activate Waitinglist"),
            Add("events", "show_waitinglist", TFieldType::Boolean, 0, "False", "Show Link to Waitinglist"),
            Add("events", "max_registrations", TFieldType::Word16, 0, "120", "Max Registrations"),
            Add("events", "account_required", TFieldType::Boolean, 0, "False", "Account is required"),
        }},
        {69, {
            Add("clubs", "zovov", TFieldType::Boolean, 0, "True", "Club used on ZoVOV"),
            Add("team", "number", TFieldType::Word32, 0, "0", "Teamnumber"),
            Add("team", "zovov", TFieldType::Boolean, 0, "True", "Team used on ZoVOV"),
        }},
        {70, {
            Add("record", "lap_nr", TFieldType::Word16, 0, "0", "Rundennummer der Bestzeit"),
        }},
        {71, {
            Add("ch_championship", "calculation_mode", TFieldType::Byte, 0, "0", "Rankinglit Calculation Mode"),
            Add("ch_championship", "equal_rankings", TFieldType::Boolean, 0, "False", "Assign same rank if equal points"),
            Add("ch_championship", "recalculate", TFieldType::Boolean, 0, "True", "Force recalculation of Rankinglist"),
            Add("ch_results", "counted", TFieldType::Boolean, 0, "True", "Result is counted for Rankinglist"),
        }},
        {72, {
            Sql(R"(update g_scheme set off_time = off_time * 1000)"),
        }},
        {73, {
            Add("events", "limit_by_section", TFieldType::Boolean, 0, "False", "Participant Limit by Section"),
        }},
        {74, {
            Add("users", "zovov_id", TFieldType::Word32, 0, "0", "Key of Useraccount on ZoVOV"),
        }},
        {75, {
            Add("sections", "voice_profile_id_t", TFieldType::Word32, 0, "1", "Voice Profile Key for Training"),
            Add("sections", "voice_profile_id_q", TFieldType::Word32, 0, "1", "Voice Profile Key for Qualy"),
            Add("sections", "voice_profile_id_f", TFieldType::Word32, 0, "1", "Voice Profile Key for Final"),
        }},
        {76, {
            Change("user_adds", "temp_transponder", TFieldType::ShortString, 50),
        }},
        {77, {
            Add("ch_championship", "zovov", TFieldType::Boolean, 0, "False", "Upload Championship to ZoVOV"),
        }},
        {78, {
            Add("sections", "tx_required", TFieldType::Boolean, 0, "False", "Is transponder required in section assignment"),
        }},
        {79, {
            Sql(R"(update users set picture_file = '' where instr(picture_file, '.') <= 5)"),
            Sql(R"(update users set picture_file = substr(picture_file, instr(picture_file, 'Images\')) where instr(picture_file, '.') > 5)"),
            Sql(R"(update users set picture_file = substr(picture_file, instr(picture_file, '\')) where instr(picture_file, '.') > 5)"),
            Sql(R"(update users set picture_file = ltrim(picture_file, '\') where instr(picture_file, '\') > 0)"),
            Sql(R"(update user_adds set picture_file = '' where instr(picture_file, '.') <= 5)"),
            Sql(R"(update user_adds set picture_file = substr(picture_file, instr(picture_file, 'Images\')) where instr(picture_file, '.') > 5)"),
            Sql(R"(update user_adds set picture_file = substr(picture_file, instr(picture_file, '\')) where instr(picture_file, '.') > 5)"),
            Sql(R"(update user_adds set picture_file = ltrim(picture_file, '\') where instr(picture_file, '\') > 0)"),
        }},
        {80, {
            Add("users", "voice_key", TFieldType::Word32, 0, "0", "Key of voice file"),
        }},
        {81, {
            Change("user_adds", "transponder_id1", TFieldType::ShortString, 50),
            Change("user_adds", "transponder_id2", TFieldType::ShortString, 50),
            Change("user_adds", "transponder_id3", TFieldType::ShortString, 50),
            Change("user_adds", "transponder_id4", TFieldType::ShortString, 50),
            Change("transponder", "tx_number", TFieldType::ShortString, 50),
        }},
        {82, {
            Sql(R"(update user_adds set transponder_id1 = '' where transponder_id1 = '0')"),
            Sql(R"(update user_adds set transponder_id2 = '' where transponder_id2 = '0')"),
            Sql(R"(update user_adds set transponder_id3 = '' where transponder_id3 = '0')"),
            Sql(R"(update user_adds set transponder_id4 = '' where transponder_id4 = '0')"),
            Sql(R"(update user_adds set temp_transponder = '' where temp_transponder = '0')"),
        }},
        {83, {
            Add("rules", "tp_practice_mode", TFieldType::Word16, 0, "1", "Practice Mode"),
            Add("t_scheme", "type", TFieldType::Byte, 0, "0", "Training or Practice Scheme"),
        }},
        {84, {
            Sql(R"(update t_scheme set t_use_startorder = t_use_startorder + 1 where t_use_startorder >= 2)"),
            Sql(R"(update h_scheme set h_use_startorder = h_use_startorder + 1 where h_use_startorder >= 2)"),
            Sql(R"(update h_scheme set h_reseedingmode = h_reseedingmode + 1 where h_reseedingmode >= 1)"),
            Add("t_scheme", "t_reseedingmode", TFieldType::Byte, 0, "0", "Reseeding Mode"),
        }},
        {85, {
            Add("t_scheme", "t_p_assignment", TFieldType::Byte, 0, "0", "Point Assignment Mode"),
            Add("h_scheme", "h_p_assignment", TFieldType::Byte, 0, "0", "Point Assignment Mode"),
        }},
        {86, {
            Sql(R"(delete from t_scheme where type = 1)"),
            Remove("t_scheme", "type"),
            CreateUncounted("e_scheme", ESchemeColumns()),
        }},
        {87, {
            Add("rules", "validfrom", TFieldType::DateTime, 0, "2012-01-01", "From valid date of Rule"),
            Add("rules", "validto", TFieldType::DateTime, 0, "2012-12-31", "To valid date of Rule"),
            Add("f_scheme", "f_usepoints", TFieldType::Byte, 0, "0", "Use Points for SubFinal Rankinglist"),
            Add("sections", "zovov_tx_required", TFieldType::Boolean, 0, "False", "Is transponder required on ZoVOV registration page"),
            Add("sections", "zovov_lic_required", TFieldType::Boolean, 0, "False", "Is license required on ZoVOV registration page"),
            Sql(R"(update sections set zovov_tx_required = tx_required)"),
            Remove("sections", "tx_required"),
        }},
        {88, {
            Add("f_scheme", "f_p_incr", TFieldType::Byte, 0, "1", "Ascending or Descending Points"),
            Add("f_scheme", "f_pcalcnotcountedfinal", TFieldType::Byte, 0, "0", "Calculate not counted SubFinal"),
            Add("f_scheme", "f_calcparticauto", TFieldType::Byte, 0, "0", "Point calculation mode for Rank 1"),
            Add("f_scheme", "f_pointscheme_id", TFieldType::Word32, 0, "0", "Point Scheme Key for Practice"),
            Add("f_scheme", "f_pforrank1", TFieldType::Word32, 0, "0", "Number of Point for Rank 1"),
            Add("f_scheme", "f_poffset", TFieldType::Word32, 0, "0", "Point Offset for Rank 1"),
            Add("f_scheme", "f_pdelta12", TFieldType::Word32, 0, "1", "Delta point of Rank 1 and 2"),
            Add("f_scheme", "f_pdelta23", TFieldType::Word32, 0, "1", "Delta point of Rank 2 and 3"),
            Add("f_scheme", "f_pdelta34", TFieldType::Word32, 0, "1", "Delta point of Rank 3 and 4"),
            Add("f_scheme", "f_pdelta45", TFieldType::Word32, 0, "1", "Delta point of Rank 4 and 5"),
            Add("f_scheme", "f_pdelta5f", TFieldType::Word32, 0, "1", "Delta point of Rank 5 and ..."),
        }},
        {89, {
            Add("f_scheme", "f_finalbyagemode", TFieldType::Byte, 0, "0", "Additional MainFinal by AgeGroup"),
            Add("f_scheme", "f_finalbyagegroup", TFieldType::Byte, 0, "0", "AgeGroup for additional MainFinal"),
        }},
        {90, {
            Add("sections", "voice_key", TFieldType::Word32, 0, "0", "Key of voice file"),
        }},
        {91, {
            Add("events", "custom_field", TFieldType::ShortString, 255, "", "Kundenspezifisches Feld"),
            Add("f_scheme", "f_finalbyagearrangement", TFieldType::Byte, 0, "0", "Arrangement Options for AgeGroup MainFinal"),
        }},
        {92, {
            Add("events", "customer_link", TFieldType::ShortString, 255, "", "Kundenspezifischer Link für ZoVOV"),
        }},
        {93, {
            Add("sections", "voice_profile_id_p", TFieldType::Word32, 0, "1", "Voice Profile Key for Practice"),
        }},
        {94, {
            Add("f_scheme", "f_racetimeagegroup", TFieldType::DateTime, 0, "00:20:00", "Dauer der AgeGroup Finale"),
            Add("f_scheme", "f_trainingfinalagegroup", TFieldType::Boolean, 0, "False", "Training in AgeGroup Final"),
        }},
        {95, {
            Add("user_adds", "car_id1", TFieldType::Word16, 0, "0", "CarId of Transponder 1"),
            Add("user_adds", "car_id2", TFieldType::Word16, 0, "0", "CarId of Transponder 2"),
            Add("user_adds", "car_id3", TFieldType::Word16, 0, "0", "CarId of Transponder 3"),
            Add("user_adds", "car_id4", TFieldType::Word16, 0, "0", "CarId of Transponder 4"),
            Add("user_adds", "temp_car_id", TFieldType::Word16, 0, "0", "CarId of Temp Transponder"),
        }},
        {96, {
            Add("events", "paypal", TFieldType::Boolean, 0, "False", "Paypal payment"),
            Add("events", "entryfee", TFieldType::Word16, 0, "0", "EntryFee"),
            Add("events", "currency", TFieldType::ShortString, 3, "", "Currency of EntryFee (ISO-3 Code)"),
        }},
        {97, {
            SkipWhenExists("events", "sports"),
            Add("events", "sports", TFieldType::Word16, 0, "0", "Type of sport"),
            Add("sections", "scale", TFieldType::Word16, 0, "0", "Scale of Model"),
            Add("sections", "type", TFieldType::Word16, 0, "0", "Type of Modile"),
        }},
        {98, {
            SkipWhenExists("user_adds", "addon"),
            Add("user_adds", "addon", TFieldType::WideString, 50, "", "Additional Model Field"),
        }},
        {99, {
            CreateWhenMissing("timetable_config", TimetableConfigFields()),
        }},
        {100, {
            Change("country_code", "sync_key", TFieldType::Word32, 0),
        }},
        {101, {
            Change("sections", "section_code", TFieldType::ShortString, 20),
        }},
        {102, {
            SkipWhenExists("events", "flag"),
            Add("events", "flag", TFieldType::Word32, 0, "0", "Additional Flag"),
            Add("sections", "flag", TFieldType::Word32, 0, "0", "Additional Flag"),
            Add("host", "flag", TFieldType::Word32, 0, "0", "Additional Flag"),
            Add("track", "flag", TFieldType::Word32, 0, "0", "Additional Flag"),
        }},
        {103, {
            Add("f_scheme", "fe_calcmodenotstartedpilot", TFieldType::Byte, 0, "0", "Calculation Mode, if not started"),
        }},
        {104, {
            Add("sections", "zovov_bd_required", TFieldType::Boolean, 0, "False", "Is birthday required on ZoVOV registration page"),
            Add("events", "sectionentryfee", TFieldType::Boolean, 0, "False", "Enable entry fee per section"),
        }},
        {105, {
            Add("sections", "junior_age", TFieldType::Word16, 0, "14", "Age for Junior AgeGroup"),
            Add("sections", "youth_age", TFieldType::Word16, 0, "18", "Age for Youth AgeGroup"),
            Add("sections", "senior_age", TFieldType::Word16, 0, "40", "Age for Senior AgeGroup"),
            Sql(R"(update user_adds set agegroup = 4 where agegroup = 1)"),
            Sql(R"(update user_adds set agegroup = 1 where agegroup = 2)"),
            Sql(R"(update user_adds set agegroup = 2 where agegroup = 4)"),
            Sql(R"(update f_scheme set f_finalbyagegroup = 4 where f_finalbyagegroup = 1)"),
            Sql(R"(update f_scheme set f_finalbyagegroup = 1 where f_finalbyagegroup = 2)"),
            Sql(R"(update f_scheme set f_finalbyagegroup = 2 where f_finalbyagegroup = 4)"),
        }},
    };
    // Some steps build on others. Steps 76 and 81 turn the transponder numbers into texts, so a
    // stored 0 becomes '0', which step 82 then empties. Step 84 raises codes from 2 upwards by
    // one, freeing 2 for a new meaning. Step 105 swaps age groups 1 and 2 by way of 4: 1 goes to
    // 4, 2 to 1, then 4 to 2; without the detour both groups would merge. Step 79 cuts paths down
    // to file names: C:\App\Images\x.jpg becomes Images\x.jpg, then \x.jpg, then x.jpg.
    return steps;
}

// ---- TCore_DatabaseUpdate ---------------------------------------------------------

TCore_DatabaseUpdate::TCore_DatabaseUpdate(TSplashReporter splash)
    : splash_(std::move(splash))
{
}

// Closes the connection if it is still open. The engine itself is not deleted, as Attach only
// borrowed it; it therefore has to outlive this object.
TCore_DatabaseUpdate::~TCore_DatabaseUpdate()
{
    if (!engine_ || !engine_->IsOpen())
        return;
    try {
        // Close may throw, and an exception leaving a destructor would end the program, so
        // TSqliteError is caught here.
        engine_->Close(false);
    } catch (const TSqliteError &) {
        // A query still borrowed keeps the connection; its owner closes it.
    }
}

// Remembers the engine without taking ownership and opens it. Until this has been called engine_
// cannot be used, and Run would fail on its first line.
void TCore_DatabaseUpdate::Attach(TNexus_ServerEngine &engine)
{
    engine_ = &engine;
    engine.Open(false);
}

// Takes the highest version in the journal rather than the last row, so the order of the rows does
// not matter. A journal that cannot be read gives 0, and Run then starts with step 1.
int TCore_DatabaseUpdate::ReadVersion()
{
    try {
        return static_cast<int>(Db().QueryInt(QStringLiteral(R"(SELECT max("version") FROM "main"."db_update")")));
    } catch (const TSqliteError &) {
        return 0;
    }
}

// Uses the same definition a fresh database gets, so both kinds of file have the same journal. The
// statement names no schema, and SQLite then creates the table in main.
void TCore_DatabaseUpdate::CreateJournal()
{
    Db().Exec(Schema::CreateStatement(QStringLiteral("db_update")));
}

// Adds one row with the time as a day number. Run calls it inside the step's transaction, so a row
// is kept exactly when the changes of its step are kept. The column name "update" is an SQL
// keyword and needs its quotes.
void TCore_DatabaseUpdate::AppendJournal(int version, bool success)
{
    TSqliteStatement row = Db().Prepare(QStringLiteral(
        R"(INSERT INTO "main"."db_update" ("version", "update", "success") VALUES (?1, ?2, ?3))"));
    row.BindInt(1, version)
        .BindDouble(2, DateTimeToDayNumber(QDateTime::currentDateTime()))
        .BindBool(3, success)
        .Execute();
}

// Runs every step after the recorded version up to kTargetVersion, each in its own transaction.
// With 103 in the journal and a target of 105 it runs 104 and 105; with nothing to do it returns
// true at once. On failure it stops, and steps already committed stay, so the next start resumes
// at the one that failed.
bool TCore_DatabaseUpdate::Run()
{
    TSqliteDb &db = Db();
    // Results of an earlier run are cleared first. A failedStep_ still at 0 after a failure means
    // that the trouble came before any step, which BuildFailureMessage words differently.
    failedStep_ = 0;
    lastError_.clear();
    try {
        // Without the table, neither reading the version nor recording a step would work, so it is
        // created before both.
        if (!db.HasTable(QStringLiteral("main"), QStringLiteral("db_update")))
            CreateJournal();
    } catch (const TSqliteError &error) {
        return Fail(error.GetMessage());
    }
    int version = ReadVersion();
    while (version < kTargetVersion) {
        ++version;
        try {
            // The step and its journal row are one transaction: a step that
            // fails leaves nothing behind, and the next start runs it again
            // on the file as it was.
            TSqliteTransaction transaction(db);
            // The action that failed has already stored its reason in lastError_. Returning here
            // leaves the transaction without Commit, so neither the changes nor a journal row
            // remain.
            if (!ProcessUpdate(version)) {
                failedStep_ = version;
                return false;
            }
            // Written after the step's actions and before Commit. Outside the transaction, a crash
            // in between could leave a changed file without its record, and the step would run
            // again.
            AppendJournal(version, true);
            transaction.Commit();
        } catch (const TSqliteError &error) {
            // Catches what the actions do not turn into a false result themselves, such as an
            // error while writing the journal row or committing.
            failedStep_ = version;
            return Fail(error.GetMessage());
        }
        // Pauses after steps that have actions, when a pause is set; numbers without an entry go
        // by without delay. It comes after the commit, so no transaction is held open while
        // messages are handled.
        if (stepPause_ > 0 && Steps().count(version))
            DelayWithMessages(static_cast<uint32_t>(stepPause_));
    }
    return true;
}

bool TCore_DatabaseUpdate::ProcessUpdate(int number)
{
    const auto step = Steps().find(number);
    // A number without actions is a success, which lets Run record it and go on.
    if (step == Steps().end())
        return true;
    // The reporter is optional. The number is padded to three digits, so step 86 is shown as 086.
    if (splash_)
        splash_(QStringLiteral("Processing Database Update >> %1").arg(number, 3, 10, QLatin1Char('0')));
    return RunActions(step->second);
}

// Builds the text for the user from failedStep_ and lastError_, so it makes sense only after Run
// has returned false and before Run is started again, which clears both.
QString TCore_DatabaseUpdate::BuildFailureMessage() const
{
    const QString update = failedStep_ == 0
                               ? QStringLiteral("The database update failed: ")
                               : QStringLiteral("The database update %1 failed: ").arg(failedStep_, 3, 10, QLatin1Char('0'));
    return update + lastError_
           + QStringLiteral("\n\rThe database was left as it was; the next start tries the update again.");
}
