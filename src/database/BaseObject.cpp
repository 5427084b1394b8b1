/*
 * Stores entities as rows of SQLite tables and loads them back. A column map lists the mapped
 * fields, and the base adds key, sync_key, f_key and locked where they apply. Writing goes from
 * Insert, Update or Delete to the matching Row method, which runs its statement and then hands the
 * change to WriteAudit. Reading builds a SELECT, steps through it and passes each row to a
 * callback, where TRowReader can fill an entity. Audit lines are entities too: TEventLog stores
 * them in the message table through the same InsertRow. An entity needs a column map and an open
 * table before its row can be written.
 */
#include "database/BaseObject.h"

#include "common/EventLogError.h"
#include "common/Routines.h"
#include "platform/MainThreadPort.h"

#include <sqlite3.h>

#include <mutex>
#include <random>

namespace {

const QString kSyncKey = QStringLiteral("sync_key");
const QString kForeignKey = QStringLiteral("f_key");
const QString kLocked = QStringLiteral("locked");
const QString kKey = QStringLiteral("key");

// The numbers of the statements an entity keeps with its table.
constexpr int kInsertStatement = 1;
constexpr int kUpdateStatement = 2;
constexpr int kSelectStatement = 3;

// Which of the base's columns an insert or update writes, before and after
// the mapped columns.
struct TWriteLayout {
    bool syncKey = false;
    bool foreignKey = false;
    bool locked = false;
};

TWriteLayout WriteLayout(const TNexusTable &table, bool withForeignKey)
{
    // Computed from the live table, so a column the table lacks is neither named in the SQL nor
    // bound. The f_key also needs the caller's consent.
    return {table.HasColumn(kSyncKey), withForeignKey && table.HasColumn(kForeignKey), table.HasColumn(kLocked)};
}

// The names an insert or update writes, in the order BindRow binds them.
QStringList WrittenColumns(const TColumnMap &columns, const TWriteLayout &layout)
{
    // The position in this list is the parameter number: sync_key, f_key, the mapped columns,
    // locked. With sync_key present and f_key left out, the first mapped column becomes ?2. A
    // change of order here needs the same change in BindRow.
    QStringList names;
    if (layout.syncKey)
        names << kSyncKey;
    if (layout.foreignKey)
        names << kForeignKey;
    for (const TColumn &column : columns.GetColumns()) {
        if (column.IsWritten())
            names << column.name;
    }
    if (layout.locked)
        names << kLocked;
    return names;
}

// Equals the size of WrittenColumns for the same layout. UpdateRow needs the number to place the
// key parameter, without building the name list for it.
int WrittenCount(const TColumnMap &columns, const TWriteLayout &layout)
{
    int count = int(layout.syncKey) + int(layout.foreignKey) + int(layout.locked);
    for (const TColumn &column : columns.GetColumns())
        count += column.IsWritten() ? 1 : 0;
    return count;
}

QString InsertSql(const TNexusTable &table, const QStringList &names)
{
    QString sql = QStringLiteral("INSERT INTO ") + table.GetQualifiedName();
    // SQLite has no INSERT with an empty column list, so a row without written columns takes this
    // form.
    if (names.isEmpty())
        return sql + QStringLiteral(" DEFAULT VALUES");
    QStringList quoted;
    QStringList parameters;
    for (int i = 0; i < names.size(); ++i) {
        quoted << QuoteIdentifier(names.at(i));
        // SQLite numbers parameters from 1, hence i + 1: two names give VALUES (?1,?2).
        parameters << QStringLiteral("?%1").arg(i + 1);
    }
    return sql + QStringLiteral(" (") + quoted.join(u',') + QStringLiteral(") VALUES (") + parameters.join(u',')
           + u')';
}

QString UpdateSql(const TNexusTable &table, const QStringList &names)
{
    QStringList assignments;
    for (int i = 0; i < names.size(); ++i)
        assignments << QuoteIdentifier(names.at(i)) + QStringLiteral(" = ?%1").arg(i + 1);
    // The key takes the number after the last assignment: with three names they use ?1 to ?3 and
    // the WHERE clause compares with ?4.
    return QStringLiteral("UPDATE ") + table.GetQualifiedName() + QStringLiteral(" SET ")
           + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + QuoteIdentifier(kKey)
           + QStringLiteral(" = ?%1").arg(names.size() + 1);
}

// The table of a map, open.
TNexusTable &RequireOpenTable(TNexus_ServerEngine &engine, const TColumnMap &columns)
{
    TNexusTable *table = engine.FindTable(columns.GetTable());
    if (!table)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("No table ") + columns.GetTable());
    if (!table->IsOpen())
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("Table not open: ") + table->GetTableName());
    return *table;
}

// Draws f_keys for the whole process. The random source is seeded once; the
// last value issued is kept so that no value is ever issued twice.
class TForeignKeySource {
public:
    int64_t Next(int64_t timestampMs)
    {
        // Reading, comparing and storing last_ must be one step; two threads in between could
        // otherwise receive the same value.
        const std::lock_guard<std::mutex> guard(lock_);
        // The milliseconds move up three digits and the draw fills them: 1700000000000 with draw
        // 42 gives 1700000000000042.
        int64_t value = timestampMs * 1000 + static_cast<int64_t>(draw_(random_));
        if (value <= last_) {
            // Reached when a second draw in the same millisecond is not larger, or when the clock
            // was set back. After ...042 a draw of 17 gives ...043; after ...998 the step lands on
            // 999 and moves on to 000 of the next millisecond.
            value = last_ + 1;
            // The last three digits run 0..998 only.
            if (value % 1000 == 999)
                ++value;
        }
        last_ = value;
        return value;
    }

private:
    std::mutex lock_;
    std::mt19937_64 random_{std::random_device{}()};
    std::uniform_int_distribution<int> draw_{0, 998};
    int64_t last_ = 0;
};

TForeignKeySource &ForeignKeySource()
{
    // Created at the first call, which C++ makes thread-safe; later calls are protected by the
    // lock inside Next.
    static TForeignKeySource source;
    return source;
}

// Writes one message row through the engine. Outside a transaction every
// error is swallowed, so that a failing message table never stops the
// operation that reports. Inside one the row belongs to the writer's work:
// SQLite may have undone that work with the failed row (a full disk), so the
// error goes on to the writer, whose run then fails as a whole. A row that
// only happens to be written while a transaction is open (`ownRow` false: a
// worker's row handed to the main thread) is not the writer's work and stays
// swallowed.
void WriteMessageRow(TNexus_ServerEngine &engine, const QString &text, int messageType,
                     int messageSource, const QDateTime &when, bool ownRow)
{
    try {
        TEventLog entry(engine, text, messageSource, messageType);
        // Without a valid time the entry keeps the date that its constructor took from the column
        // defaults.
        if (when.isValid())
            entry.SetDate(when);
        entry.Insert();
    } catch (...) {
        if (ownRow && engine.GetDatabase().HasTransactionScope())
            throw;
    }
}

} // namespace

// Changes only a to z, ä, ö and ü, character by character, so the length stays the same: "größe"
// becomes "GRÖßE". QString::toUpper would turn the ß into "SS".
QString UpperCaseUmlauts(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(u - u'a' + u'A');
        else if (u == u'ä')
            c = QChar(u'Ä');
        else if (u == u'ö')
            c = QChar(u'Ö');
        else if (u == u'ü')
            c = QChar(u'Ü');
    }
    return result;
}

// ---- TBaseObject -------------------------------------------------------------

TBaseObject::TBaseObject(TNexus_ServerEngine &engine) : engine_(&engine)
{
}

// Keeps pointers to the map and the engine, so both must outlive the entity. The column defaults
// are not set here, because the mapped members of the derived class are not constructed yet; its
// own constructor has to call Clear, as TEventLog does.
TBaseObject::TBaseObject(TNexus_ServerEngine &engine, const TColumnMap &columns)
    : columns_(&columns), engine_(&engine)
{
}

// Returns the entity to the state of a new one and looks its table up again by name. Without a
// column map the table binding is left as it is.
void TBaseObject::Clear()
{
    key_ = 0;
    syncKey_ = 0;
    foreignKey_ = 0;
    visible_ = true;
    inUse_ = false;
    mark_ = false;
    locked_ = false;
    if (columns_) {
        columns_->SetDefaults(*this);
        BindTable(columns_->GetTable());
    }
}

// Takes over the stored state: the mapped fields by the source's map, and the base's columns.
// Visibility, use flag, mark and table binding belong to the object in memory and stay unchanged,
// so an Update afterwards addresses the source's row.
void TBaseObject::CopyRowFrom(const TBaseObject &from)
{
    if (const TColumnMap *columns = from.GetColumnMap())
        columns->Copy(*this, from);
    key_ = from.key_;
    syncKey_ = from.syncKey_;
    foreignKey_ = from.foreignKey_;
    locked_ = from.locked_;
}

void TBaseObject::BindTable(const QString &name)
{
    // An unknown name leaves a null pointer here; the error appears later, when RequireTable is
    // called.
    table_ = engine_->FindTable(name);
}

TNexusTable &TBaseObject::RequireTable() const
{
    if (!table_)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("No table bound to the entity"));
    if (!table_->IsOpen())
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("Table not open: ") + table_->GetTableName());
    return *table_;
}

const TColumnMap &TBaseObject::RequireColumns() const
{
    if (!columns_)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("The entity has no column map"));
    // Checks that the map belongs to this kind of entity before its columns reach into the
    // members.
    columns_->RequireFits(*this);
    return *columns_;
}

int64_t TBaseObject::TimestampMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int64_t TBaseObject::NewForeignKey()
{
    return ForeignKeySource().Next(TimestampMs());
}

// Looks up the row by f_key and stores its key in the entity. When nothing is found, key_ keeps
// its value; should several rows share the f_key, the lowest key wins.
bool TBaseObject::ResolveKeyByForeignKey()
{
    TNexusTable &table = RequireTable();
    // f_key 0 means "never stored here"; it must not pick some row whose
    // f_key was left 0.
    if (foreignKey_ == 0 || !table.HasColumn(kForeignKey))
        return false;
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("SELECT ") + QuoteIdentifier(kKey) + QStringLiteral(" FROM ")
                  + table.GetQualifiedName() + QStringLiteral(" WHERE ") + QuoteIdentifier(kForeignKey)
                  + QStringLiteral(" = ?1 ORDER BY ") + QuoteIdentifier(kKey) + QStringLiteral(" LIMIT 1"));
    // Bound as text, the same form in which BindRow writes the f_key.
    query->Params().BindText(1, QString::number(foreignKey_));
    query->Open();
    if (query->Eof())
        return false;
    key_ = static_cast<uint32_t>(query->FieldInt(0));
    return true;
}

// Binds the values in exactly the order of WrittenColumns. The parameters carry no names, so a
// difference between the two would put values into the wrong columns without an error.
void TBaseObject::BindRow(TSqliteStatement &statement, const TNexusTable &table, bool withForeignKey) const
{
    const TWriteLayout layout = WriteLayout(table, withForeignKey);
    int parameter = 1;
    if (layout.syncKey)
        statement.BindInt(parameter++, syncKey_);
    if (layout.foreignKey)
        statement.BindText(parameter++, QString::number(foreignKey_));
    for (const TColumn &column : columns_->GetColumns()) {
        if (column.IsWritten())
            column.bind(*this, statement, parameter++);
    }
    if (layout.locked)
        statement.BindBool(parameter++, locked_);
}

// An entity without a column map has no row to store: the answer is 0, not an exception. Update
// and Delete answer false in the same case.
uint32_t TBaseObject::Insert()
{
    return columns_ ? InsertRow() : 0;
}

bool TBaseObject::Update()
{
    return columns_ ? UpdateRow() : false;
}

bool TBaseObject::Delete()
{
    return columns_ ? DeleteRow() : false;
}

// Stores the entity as a new row and takes over the key SQLite assigned. Any key it had before is
// ignored, so inserting a loaded or copied entity creates a second row.
uint32_t TBaseObject::InsertRow()
{
    const TColumnMap &columns = RequireColumns();
    TNexusTable &table = RequireTable();
    // A table without f_key (laps, the message log) draws none.
    const bool withForeignKey = table.HasColumn(kForeignKey);
    // The statement is kept for this table, map and number, and the lambda supplies its SQL. Only
    // the values are bound anew for each insert.
    TSqliteStatement &statement = engine_->KeptStatement(table, &columns, kInsertStatement, [&] {
        return InsertSql(table, WrittenColumns(columns, WriteLayout(table, withForeignKey)));
    });
    const uint32_t keyBefore = key_;
    const int64_t foreignKeyBefore = foreignKey_;
    try {
        // A fresh f_key replaces even one the entity already had, so a copied entity does not
        // share it with its source.
        if (withForeignKey)
            foreignKey_ = NewForeignKey();
        BindRow(statement, table, withForeignKey);
        statement.Run();
        // Must be read before WriteAudit: the audit line is an insert on the same database, and
        // afterwards the last row id would be that of the message.
        key_ = static_cast<uint32_t>(engine_->GetDatabase().LastInsertRowId());
        // Inside a transaction a failed audit line fails the insert: the
        // transaction is undone with it (SQLite may have undone it already).
        WriteAudit(TRowOperation::Insert);
    } catch (...) {
        // The row is not stored: the entity keeps the keys it had, so that
        // nothing holds the key of a row that is gone.
        key_ = keyBefore;
        foreignKey_ = foreignKeyBefore;
        throw;
    }
    return key_;
}

// Writes the fields to the row with the entity's key. The result is false, with no audit line,
// when there is nothing to write or no row has that key.
bool TBaseObject::UpdateRow()
{
    const TColumnMap &columns = RequireColumns();
    TNexusTable &table = RequireTable();
    // If the lookup finds nothing, key_ stays 0 and the statement below runs with key 0.
    if (key_ == 0 && columns.GetRules().resolveByForeignKey)
        ResolveKeyByForeignKey();

    // Whether an update rewrites the f_key is a rule of the map, whereas InsertRow writes it
    // wherever the table has the column.
    const TWriteLayout layout = WriteLayout(table, columns.GetRules().updateWritesForeignKey);
    const int count = WrittenCount(columns, layout);
    // A table with nothing to write: the row is left as it is.
    if (count == 0)
        return false;
    TSqliteStatement &statement = engine_->KeptStatement(table, &columns, kUpdateStatement, [&] {
        return UpdateSql(table, WrittenColumns(columns, layout));
    });
    // Passing layout.foreignKey makes BindRow arrive at the same layout, so its parameters match
    // the SQL and the count.
    BindRow(statement, table, layout.foreignKey);
    // The WHERE parameter follows the written values: with five written columns the key is ?6.
    statement.BindInt(count + 1, key_);
    if (statement.Run() == 0)
        return false;
    WriteAudit(TRowOperation::Update);
    return true;
}

// Removes the row by key. The entity itself keeps its key and f_key, so a later Update finds no
// row and returns false, while Insert stores it again under a new f_key if the table has one.
bool TBaseObject::DeleteRow()
{
    const TColumnMap &columns = RequireColumns();
    TNexusTable &table = RequireTable();
    if (key_ == 0 && columns.GetRules().resolveByForeignKey)
        ResolveKeyByForeignKey();

    int changed = 0;
    {
        // The block ends the guard's use of the query before WriteAudit starts another statement.
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("DELETE FROM ") + table.GetQualifiedName() + QStringLiteral(" WHERE ")
                      + QuoteIdentifier(kKey) + QStringLiteral(" = ?1"));
        query->Params().BindInt(1, key_);
        changed = query->ExecSQL();
    }
    if (changed == 0)
        return false;
    WriteAudit(TRowOperation::Delete);
    return true;
}

namespace {

// The select of SelectRows.
QString SelectSql(const TNexusTable &table, const TColumnMap &columns, const QString &condition,
                  const QString &orderBy, int limit)
{
    QStringList names{QuoteIdentifier(kKey)};
    // These columns are selected only where the table has them; TRowReader accordingly accepts
    // their absence, but insists on the key and on the mapped columns that are read.
    for (const QString &base : {kSyncKey, kForeignKey, kLocked}) {
        if (table.HasColumn(base))
            names << QuoteIdentifier(base);
    }
    for (const TColumn &column : columns.GetColumns()) {
        if (column.IsRead())
            names << QuoteIdentifier(column.name);
    }
    QString sql = QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                  + table.GetQualifiedName();
    // Condition and order become part of the SQL text as they are; values belong in the
    // parameters. A blank condition selects all rows.
    if (!condition.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    // Sorting by key as the fallback gives a defined order, so that LoadFirst with its limit of 1
    // returns the match with the lowest key.
    sql += QStringLiteral(" ORDER BY ") + (orderBy.trimmed().isEmpty() ? QuoteIdentifier(kKey) : orderBy);
    // A limit of 0 or less means no limit.
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    return sql;
}

// Binds the parameters in their order; a parameter missing or left over is
// a mistake in the condition, not a NULL to compare with.
void BindParameters(TSqliteStatement &statement, const QVariantList &parameters)
{
    if (statement.ParameterCount() != parameters.size()) {
        throw TSqliteError(SQLITE_RANGE, QStringLiteral("%1 parameters given for \"%2\"")
                                             .arg(QString::number(parameters.size()), statement.GetSql()));
    }
    for (int i = 0; i < parameters.size(); ++i)
        statement.BindVariant(i + 1, parameters.at(i));
}

} // namespace

// Runs a select built from the map and calls onRow per row until it returns false. The table must
// be open, otherwise it throws before any row is read.
void TBaseObject::SelectRows(TNexus_ServerEngine &engine, const TColumnMap &columns, const QString &condition,
                             const QVariantList &parameters, const QString &orderBy, int limit,
                             const std::function<bool(const TNexusQuery &query)> &onRow)
{
    const TNexusTable &table = RequireOpenTable(engine, columns);
    SelectQuery(engine, SelectSql(table, columns, condition, orderBy, limit), parameters, onRow);
}

// Like SelectRows, but with a prepared statement that stays with the table for reuse. It takes no
// limit; onRow can stop early by returning false.
void TBaseObject::SelectKeptRows(TNexus_ServerEngine &engine, const TColumnMap &columns, const void *user,
                                 const QString &condition, const QVariantList &parameters, const QString &orderBy,
                                 const std::function<bool(const TNexusQuery &query)> &onRow)
{
    TNexusTable &table = RequireOpenTable(engine, columns);
    // The statement is identified by table, user and number, not by its SQL. One user must
    // therefore pass the same condition and order each time; only the parameter values may differ.
    TSqliteStatement &statement = engine.KeptStatement(
        table, user, kSelectStatement, [&] { return SelectSql(table, columns, condition, orderBy, 0); });
    // The statement is still being stepped, for example when onRow starts the same select again.
    // Binding it now would disturb the outer loop, so this call uses a query of its own.
    if (statement.IsBusy()) {
        SelectRows(engine, columns, condition, parameters, orderBy, 0, onRow);
        return;
    }
    BindParameters(statement, parameters);
    TNexusQuery query(engine.GetDatabase());
    for (query.OpenKept(statement); !query.Eof(); query.Next()) {
        if (!onRow(query))
            break;
    }
}

void TBaseObject::SelectQuery(TNexus_ServerEngine &engine, const QString &sql, const QVariantList &parameters,
                              const std::function<bool(const TNexusQuery &query)> &onRow)
{
    TQueryGuard query(engine);
    query->SetSQL(sql);
    BindParameters(query->Params(), parameters);
    for (query->Open(); !query->Eof(); query->Next()) {
        if (!onRow(query.Query()))
            break;
    }
}

// Maps each value of the key column to its number of rows: rows with 5, 5 and 7 give 5 -> 2 and 7
// -> 1. A key without rows has no entry, which QHash::value reports as 0.
QHash<uint32_t, uint32_t> TBaseObject::CountRowsPerKey(TNexus_ServerEngine &engine, const QString &table,
                                                       const QString &keyColumn)
{
    QHash<uint32_t, uint32_t> counts;
    const QString key = QuoteIdentifier(keyColumn);
    SelectQuery(engine,
                QStringLiteral("SELECT ") + key + QStringLiteral(", count(*) FROM ") + QuoteIdentifier(table)
                    + QStringLiteral(" GROUP BY ") + key,
                {}, [&counts](const TNexusQuery &query) {
                    counts.insert(uint32_t(query.FieldInt(0)), uint32_t(query.FieldInt(1)));
                    return true;
                });
    return counts;
}

uint32_t TBaseObject::CountRows(TNexus_ServerEngine &engine, const QString &sql, const QVariantList &parameters)
{
    // Stays the result when the query returns no row at all. A plain count(*) without GROUP BY
    // returns one row even for an empty table, so there the answer is 0.
    uint32_t count = 99999;
    SelectQuery(engine, sql, parameters, [&count](const TNexusQuery &query) {
        count = static_cast<uint32_t>(query.FieldInt(0));
        // The count is in the first row's first column; further rows are not needed.
        return false;
    });
    return count;
}

// Fills the entity from the current row without calling Clear first, so fields outside the result
// keep their values. The field positions are looked up on each call; a loop over many rows can
// share one TRowReader instead.
void TBaseObject::ReadRow(const TNexusQuery &query)
{
    TRowReader(RequireColumns(), query).Read(*this);
}

// Loads the match with the lowest key. Without a match the entity stays unchanged and the result
// is false.
bool TBaseObject::LoadFirst(const QString &condition, const QVariantList &parameters)
{
    const TColumnMap &columns = RequireColumns();
    bool found = false;
    SelectRows(*engine_, columns, condition, parameters, QString(), 1, [&](const TNexusQuery &query) {
        // The reader finds the fields before anything of the entity changes,
        // so that a result it cannot read leaves the entity as it was.
        const TRowReader reader(columns, query);
        // Resets what Read does not set, such as the mark and columns that are not read, so
        // nothing of the previous row remains.
        Clear();
        reader.Read(*this);
        found = true;
        return false;
    });
    return found;
}

QString TBaseObject::AuditLine(TRowOperation operation, const QString &text)
{
    switch (operation) {
    case TRowOperation::Insert:
        return QStringLiteral("Inserted ") + text;
    case TRowOperation::Update:
        return QStringLiteral("Updated ") + text;
    case TRowOperation::Delete:
        return QStringLiteral("Deleted ") + text;
    }
    // Reached only by a value outside the enumeration; the text then goes out without a prefix.
    return text;
}

void TBaseObject::WriteAudit(TRowOperation operation) const
{
    // An empty text means that this operation leaves no audit line.
    const QString text = AuditText(operation);
    if (!text.isEmpty())
        WriteEventLog(text, EventLogType::kInformation, EventLogSource::kDataManager);
}

void TBaseObject::WriteEventLog(const QString &text, int messageType, int messageSource) const
{
    // The row counts as the writer's own, so inside a transaction a failure is thrown on to
    // InsertRow, UpdateRow or DeleteRow and from there to their caller.
    WriteMessageRow(*engine_, text, messageType, messageSource, QDateTime(), true);
}

// ---- TRowReader ------------------------------------------------------------------

TRowReader::TRowReader(const TColumnMap &columns, const TNexusQuery &query) : columns_(columns), query_(query)
{
    // Positions are looked up by name once here, so that Read can fetch by number. A negative
    // index means the result lacks the field.
    key_ = query.FieldIndex(kKey);
    if (key_ < 0)
        throw TSqliteError(SQLITE_RANGE, QStringLiteral("Field not found: key in \"") + query.GetSQL() + u'"');
    // These three may be missing; Read then leaves the entity's value alone.
    syncKey_ = query.FieldIndex(kSyncKey);
    foreignKey_ = query.FieldIndex(kForeignKey);
    locked_ = query.FieldIndex(kLocked);
    fields_.reserve(columns.GetColumns().size());
    for (const TColumn &column : columns.GetColumns()) {
        // Columns that are not read get -1 instead of being skipped, which keeps fields_ parallel
        // to the map's columns. Read depends on the shared index.
        int field = -1;
        if (column.IsRead()) {
            field = query.FieldIndex(column.name);
            if (field < 0) {
                throw TSqliteError(SQLITE_RANGE, QStringLiteral("Field not found: ") + column.name
                                                     + QStringLiteral(" in \"") + query.GetSQL() + u'"');
            }
        }
        fields_.push_back(field);
    }
}

void TRowReader::Read(TBaseObject &entity) const
{
    columns_.RequireFits(entity);
    entity.SetKey(static_cast<uint32_t>(query_.FieldInt(key_)));
    if (syncKey_ >= 0)
        entity.SetSyncKey(static_cast<int32_t>(query_.FieldInt(syncKey_)));
    if (foreignKey_ >= 0)
        entity.SetForeignKeyText(query_.FieldText(foreignKey_));
    if (locked_ >= 0)
        entity.SetLocked(query_.FieldBool(locked_));
    const std::vector<TColumn> &columns = columns_.GetColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (fields_[i] >= 0)
            columns[i].read(entity, query_, fields_[i]);
    }
}

// ---- TEventLog -----------------------------------------------------------------

TEventLog::TEventLog(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns())
{
    // Sets the column defaults and binds the message table; it belongs here because the members of
    // TEventLog exist only now.
    Clear();
}

// Source comes before type here, while WriteEventLog and the sink take the type first. Both are
// plain int, so the compiler does not notice a swap.
TEventLog::TEventLog(TNexus_ServerEngine &engine, const QString &text, int messageSource, int messageType)
    : TBaseObject(engine, Columns())
{
    // Has to come first, as it would overwrite the values assigned below with the defaults.
    Clear();
    msgSource_ = static_cast<uint8_t>(messageSource);
    msgType_ = static_cast<uint8_t>(messageType);
    msg_ = text;
}

const TColumnMap &TEventLog::Columns()
{
    using namespace ColumnMap;
    // One map serves all entries. It must be static, because the base keeps a pointer to it and
    // the kept insert statement is identified by its address.
    static const TColumnMap map(QStringLiteral("message"), {
        Column("msg_source", &TEventLog::msgSource_, uint8_t(EventLogSource::kQOR)),
        Column("msg_type", &TEventLog::msgType_, uint8_t(EventLogType::kError)),
        Column("date", &TEventLog::date_, kNow),
        Column("msg", &TEventLog::msg_),
    });
    return map;
}

namespace {
const TRegisterEntity<TEventLog> eventLogRegistration;
} // namespace

// Does nothing when the database or the message table is not open, where InsertRow would throw.
// The result is 0 even after a successful insert; the new key is then in the entity.
uint32_t TEventLog::Insert()
{
    const TNexusTable *table = GetTable();
    if (!GetEngine().IsOpen() || !table || !table->IsOpen())
        return 0;
    InsertRow();
    return 0;
}

// Ignores upper and lower case; an empty search text matches each entry.
bool TEventLog::MatchesText(const QString &text) const
{
    return text.isEmpty() || msg_.toUpper().contains(text.toUpper());
}

// Routes reported messages into the message table. The sink holds the engine by reference and the
// port by pointer, so both must live as long as it is installed. Without a port, rows are written
// directly on the calling thread.
void InstallEventLogSink(TNexus_ServerEngine &engine, TCore_MainThreadPort *mainThread)
{
    SetEventLogSink([&engine, mainThread](const QString &text, int messageType, int messageSource,
                                          const QDateTime &when) {
        // The database belongs to the main thread: rows of the workers go
        // there through the port.
        if (!mainThread || mainThread->IsMainThread()) {
            try {
                WriteMessageRow(engine, text, messageType, messageSource, when, true);
            } catch (const std::exception &error) {
                // Only a failure inside a transaction comes here; it must
                // reach the writer past the sink.
                throw TEventLogWriteFailed(error.what());
            } catch (...) {
                throw TEventLogWriteFailed("the message row could not be stored");
            }
        } else {
            // The text and the time are captured by value, since the caller may have gone on by
            // the time the main thread runs this. A valid time also keeps the moment of the report
            // rather than that of the writing.
            mainThread->Post([&engine, text, messageType, messageSource, when] {
                WriteMessageRow(engine, text, messageType, messageSource, when, false);
            });
        }
    });
}

// ---- TBaseList -------------------------------------------------------------------

TBaseList::TBaseList(TNexus_ServerEngine &engine) : engine_(&engine)
{
}

void TBaseList::BindTable(const QString &name)
{
    table_ = engine_->FindTable(name);
}

// Deletes the entities along with the entries. Remove merely takes the pointer out of the list,
// leaving the entity to the caller.
void TBaseList::ClearAndFree()
{
    for (int i = Count() - 1; i >= 0; --i)
        delete items_.at(i);
    items_.clear();
}

// Returns the index of the new entry: 3 for a list that held three. An entity should be added once
// only, because ClearAndFree deletes once per entry.
int TBaseList::Add(TBaseObject *item)
{
    items_.append(item);
    return Count() - 1;
}

void TBaseList::Insert(int index, TBaseObject *item)
{
    items_.insert(index, item);
}

// Compares pointers, not contents, and gives -1 when the entity is not in the list.
int TBaseList::IndexOf(const TBaseObject *item) const
{
    return static_cast<int>(items_.indexOf(item));
}

void TBaseList::Remove(int index)
{
    items_.removeAt(index);
}

void TBaseList::Move(int from, int to)
{
    // The target index counts after the removal: moving 0 to 2 in A B C D gives B C A D.
    items_.move(from, to);
}

void TBaseList::Exchange(int first, int second)
{
    items_.swapItemsAt(first, second);
}

void TBaseList::ClearMarks()
{
    for (TBaseObject *item : std::as_const(items_))
        item->SetMark(false);
}

// Sets the sync key of the listed entities to 0 and, if asked, that of the table's rows. The
// entities come first, so they are already reset if the database part throws.
void TBaseList::ResetSyncKeys(bool inDatabase)
{
    for (TBaseObject *item : std::as_const(items_))
        item->SetSyncKey(0);
    if (!inDatabase)
        return;
    if (!table_)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("No table bound to the list"));
    TQueryGuard query(*engine_);
    // Has no WHERE clause: rows that are not in this list are reset as well.
    query->SetSQL(QStringLiteral("UPDATE ") + table_->GetQualifiedName() + QStringLiteral(" SET ")
                  + QuoteIdentifier(kSyncKey) + QStringLiteral(" = 0"));
    query->ExecSQL();
}
