#include "database/BaseObject.h"

#include "common/Routines.h"

#include <QMetaType>

#include <sqlite3.h>

#include <mutex>
#include <random>

namespace {

const QString kSyncKey = QStringLiteral("sync_key");
const QString kForeignKey = QStringLiteral("f_key");
const QString kLocked = QStringLiteral("locked");
const QString kKey = QStringLiteral("key");

void BindValue(TSqliteStatement &statement, int index, const QVariant &value)
{
    if (value.isNull()) {
        statement.BindNull(index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        statement.BindBool(index, value.toBool());
        break;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        statement.BindInt(index, value.toLongLong());
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        statement.BindDouble(index, value.toDouble());
        break;
    case QMetaType::QDateTime:
        statement.BindDateTime(index, value.toDateTime());
        break;
    case QMetaType::QByteArray:
        statement.BindBlob(index, value.toByteArray());
        break;
    default:
        statement.BindText(index, value.toString());
        break;
    }
}

void BindValues(TSqliteStatement &statement, const TColumnValues &columns)
{
    for (int i = 0; i < columns.size(); ++i)
        BindValue(statement, i + 1, columns.at(i).second);
}

// Draws f_keys for the whole process. The random source is seeded once; the
// last value issued is kept so that no value is ever issued twice.
class TForeignKeySource {
public:
    int64_t Next(int64_t timestampMs)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        int64_t value = timestampMs * 1000 + static_cast<int64_t>(draw_(random_));
        if (value <= last_) {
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
    static TForeignKeySource source;
    return source;
}

// Writes one message row through the engine, swallowing every error so that a
// failing message table never stops the operation that reports.
void WriteMessageRow(TNexus_ServerEngine &engine, const QString &text, int messageType,
                     int messageSource, const QDateTime &when)
{
    try {
        TEventLog entry(engine, text, messageSource, messageType);
        if (when.isValid())
            entry.SetDate(when);
        entry.Insert();
    } catch (...) {
    }
}

} // namespace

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

void TBaseObject::Clear()
{
    key_ = 0;
    syncKey_ = 0;
    foreignKey_ = 0;
    visible_ = true;
    inUse_ = false;
    mark_ = false;
    locked_ = false;
}

void TBaseObject::SetForeignKeyText(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    foreignKey_ = ok ? value : 0;
}

void TBaseObject::BindTable(const QString &name)
{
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

int64_t TBaseObject::TimestampMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int64_t TBaseObject::NewForeignKey()
{
    return ForeignKeySource().Next(TimestampMs());
}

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
    query->Params().BindText(1, QString::number(foreignKey_));
    query->Open();
    if (query->Eof())
        return false;
    key_ = static_cast<uint32_t>(query->FieldInt(0));
    return true;
}

TColumnValues TBaseObject::RowColumns(const TNexusTable &table, bool withForeignKey) const
{
    TColumnValues columns;
    if (table.HasColumn(kSyncKey))
        columns.append({kSyncKey, syncKey_});
    if (withForeignKey && table.HasColumn(kForeignKey))
        columns.append({kForeignKey, QString::number(foreignKey_)});
    WriteColumns(columns);
    if (table.HasColumn(kLocked))
        columns.append({kLocked, locked_});
    return columns;
}

uint32_t TBaseObject::InsertRow(bool newForeignKey)
{
    TNexusTable &table = RequireTable();
    if (newForeignKey)
        foreignKey_ = NewForeignKey();

    const TColumnValues columns = RowColumns(table, newForeignKey);
    QString sql = QStringLiteral("INSERT INTO ") + table.GetQualifiedName();
    if (columns.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList names;
        QStringList parameters;
        for (int i = 0; i < columns.size(); ++i) {
            names << QuoteIdentifier(columns.at(i).first);
            parameters << QStringLiteral("?%1").arg(i + 1);
        }
        sql += QStringLiteral(" (") + names.join(u',') + QStringLiteral(") VALUES (")
               + parameters.join(u',') + u')';
    }

    {
        TQueryGuard query(*engine_);
        query->SetSQL(sql);
        BindValues(query->Params(), columns);
        query->ExecSQL();
        key_ = static_cast<uint32_t>(engine_->GetDatabase().LastInsertRowId());
    }
    WriteAudit(TRowOperation::Insert);
    return key_;
}

bool TBaseObject::UpdateRow(bool resolveByForeignKey, bool writeForeignKey)
{
    TNexusTable &table = RequireTable();
    if (key_ == 0 && resolveByForeignKey)
        ResolveKeyByForeignKey();

    const TColumnValues columns = RowColumns(table, writeForeignKey);
    // A table with nothing to write: the row is left as it is.
    if (columns.isEmpty())
        return false;

    QStringList assignments;
    for (int i = 0; i < columns.size(); ++i)
        assignments << QuoteIdentifier(columns.at(i).first) + QStringLiteral(" = ?%1").arg(i + 1);
    const int keyParameter = static_cast<int>(columns.size()) + 1;

    int changed = 0;
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("UPDATE ") + table.GetQualifiedName() + QStringLiteral(" SET ")
                      + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ")
                      + QuoteIdentifier(kKey) + QStringLiteral(" = ?%1").arg(keyParameter));
        TSqliteStatement &statement = query->Params();
        BindValues(statement, columns);
        statement.BindInt(keyParameter, key_);
        changed = query->ExecSQL();
    }
    if (changed == 0)
        return false;
    WriteAudit(TRowOperation::Update);
    return true;
}

bool TBaseObject::DeleteRow(bool resolveByForeignKey)
{
    TNexusTable &table = RequireTable();
    if (key_ == 0 && resolveByForeignKey)
        ResolveKeyByForeignKey();

    int changed = 0;
    {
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

void TBaseObject::WriteAudit(TRowOperation operation) const
{
    const QString text = AuditText(operation);
    if (!text.isEmpty())
        WriteEventLog(text, EventLogType::kInformation, EventLogSource::kDataManager);
}

void TBaseObject::WriteEventLog(const QString &text, int messageType, int messageSource) const
{
    WriteMessageRow(*engine_, text, messageType, messageSource, QDateTime());
}

// ---- TEventLog -----------------------------------------------------------------

TEventLog::TEventLog(TNexus_ServerEngine &engine) : TBaseObject(engine)
{
    Clear();
}

TEventLog::TEventLog(TNexus_ServerEngine &engine, const QString &text, int messageSource, int messageType)
    : TBaseObject(engine)
{
    Clear();
    msgSource_ = static_cast<uint8_t>(messageSource);
    msgType_ = static_cast<uint8_t>(messageType);
    msg_ = text;
}

void TEventLog::Clear()
{
    TBaseObject::Clear();
    msgSource_ = EventLogSource::kQOR;
    msgType_ = EventLogType::kError;
    date_ = QDateTime::currentDateTime();
    msg_.clear();
    BindTable(QStringLiteral("message"));
}

uint32_t TEventLog::Insert()
{
    const TNexusTable *table = GetTable();
    if (!GetEngine().IsOpen() || !table || !table->IsOpen())
        return 0;
    InsertRow(false);
    return 0;
}

void TEventLog::WriteColumns(TColumnValues &columns) const
{
    columns.append({QStringLiteral("msg_source"), static_cast<int>(msgSource_)});
    columns.append({QStringLiteral("msg_type"), static_cast<int>(msgType_)});
    columns.append({QStringLiteral("date"), date_});
    columns.append({QStringLiteral("msg"), msg_});
}

bool TEventLog::MatchesText(const QString &text) const
{
    return text.isEmpty() || msg_.toUpper().contains(text.toUpper());
}

void InstallEventLogSink(TNexus_ServerEngine &engine)
{
    SetEventLogSink([&engine](const QString &text, int messageType, int messageSource, const QDateTime &when) {
        WriteMessageRow(engine, text, messageType, messageSource, when);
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

void TBaseList::ClearAndFree()
{
    for (int i = Count() - 1; i >= 0; --i)
        delete items_.at(i);
    items_.clear();
}

int TBaseList::Add(TBaseObject *item)
{
    items_.append(item);
    return Count() - 1;
}

void TBaseList::Insert(int index, TBaseObject *item)
{
    items_.insert(index, item);
}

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

void TBaseList::ResetSyncKeys(bool inDatabase)
{
    for (TBaseObject *item : std::as_const(items_))
        item->SetSyncKey(0);
    if (!inDatabase)
        return;
    if (!table_)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("No table bound to the list"));
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("UPDATE ") + table_->GetQualifiedName() + QStringLiteral(" SET ")
                  + QuoteIdentifier(kSyncKey) + QStringLiteral(" = 0"));
    query->ExecSQL();
}
