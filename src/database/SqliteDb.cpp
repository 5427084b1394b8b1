#include "database/SqliteDb.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>

#include <sqlite3.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace {

// ---- SQLite's error log -------------------------------------------------

struct TLogRegistry {
    std::mutex lock;
    std::map<int, TSqliteLogHandler> handlers;
    int nextId = 1;
};

TLogRegistry &LogRegistry()
{
    static TLogRegistry registry;
    return registry;
}

void LogCallback(void *, int code, const char *message)
{
    TLogRegistry &registry = LogRegistry();
    const QString text = QString::fromUtf8(message);
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto &entry : registry.handlers) {
        try {
            entry.second(code, text);
        } catch (...) {
            // A failing log handler must never disturb the statement that
            // SQLite is reporting on.
        }
    }
}

// The log callback can only be installed before SQLite initialises itself, so
// this runs once before the first connection of the process is opened.
void EnsureSqliteConfigured()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_LOG, LogCallback, nullptr);
        sqlite3_initialize();
        return true;
    }();
    (void)configured;
}

// The error text with the statement it came from.
QString InStatement(const QString &message, const QString &sql)
{
    return message + QStringLiteral(" in \"") + sql + u'"';
}

// Where the statement being prepared on this thread collects its schemas;
// none outside a prepare (SQLite also asks the authorizer when it prepares a
// statement again by itself). SQLite calls the authorizer on the thread that
// prepares, so a slot per thread keeps connections used on several threads
// apart.
thread_local QStringList *t_schemaCollector = nullptr;

// The authorizer of every connection: it only listens, and while a statement
// is prepared it notes the schemas the statement reads or writes, so that an
// error of the statement can name its files.
int CollectSchemas(void *, int action, const char *first, const char *, const char *schema, const char *)
{
    QStringList *collector = t_schemaCollector;
    if (!collector)
        return SQLITE_OK;
    // These two give the schema as their first argument instead.
    const char *name = action == SQLITE_ALTER_TABLE || action == SQLITE_DETACH ? first : schema;
    if (name && *name) {
        const QString text = QString::fromUtf8(name);
        if (text != QLatin1String("temp") && !collector->contains(text))
            collector->append(text);
    }
    return SQLITE_OK;
}

// Collects the schemas of what is prepared on this thread into the list for
// the life of the scope.
class TCollectSchemas {
public:
    explicit TCollectSchemas(QStringList &list) : previous_(t_schemaCollector) { t_schemaCollector = &list; }
    ~TCollectSchemas() { t_schemaCollector = previous_; }
    TCollectSchemas(const TCollectSchemas &) = delete;
    TCollectSchemas &operator=(const TCollectSchemas &) = delete;

private:
    QStringList *previous_;
};

} // namespace

QString FileLabel(const QString &path, const QString &baseFolder)
{
    if (baseFolder.isEmpty() || path.isEmpty())
        return path;
    const QString relative = QDir(baseFolder).relativeFilePath(QFileInfo(path).absoluteFilePath());
    return relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative) ? path : relative;
}

QString DescribeSqliteError(int extendedCode, int systemErrno, const QString &sqliteText)
{
    const int primary = extendedCode & 0xff;
    const bool diskFull = primary == SQLITE_FULL
                          || (primary == SQLITE_IOERR && (systemErrno == ENOSPC || systemErrno == EDQUOT));
    return diskFull ? QStringLiteral("the disk is full (") + sqliteText + u')' : sqliteText;
}

// ---- Errors and identifiers ------------------------------------------------

TSqliteError::TSqliteError(int code, const QString &message)
    : std::runtime_error(message.toStdString()), code_(code)
{
}

QString QuoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// ---- Statement -------------------------------------------------------------

TSqliteStatement::TSqliteStatement(TSqliteDb &db, const QString &sql) : db_(&db)
{
    if (!db.IsOpen())
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("The database is not open: ") + sql);
    const QByteArray text = sql.toUtf8();
    int rc = SQLITE_OK;
    {
        TCollectSchemas collect(schemas_);
        rc = sqlite3_prepare_v2(db.Handle(), text.constData(), static_cast<int>(text.size()), &stmt_, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString message = db.DescribeError(schemas_);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw TSqliteError(rc, InStatement(message, sql));
    }
    if (!stmt_)
        throw TSqliteError(SQLITE_MISUSE, InStatement(QStringLiteral("No statement"), sql));
    ++db.prepareCount_;
}

TSqliteStatement::~TSqliteStatement()
{
    Finalize();
}

TSqliteStatement::TSqliteStatement(TSqliteStatement &&other) noexcept
    : db_(other.db_), stmt_(other.stmt_), schemas_(std::move(other.schemas_))
{
    other.stmt_ = nullptr;
}

TSqliteStatement &TSqliteStatement::operator=(TSqliteStatement &&other) noexcept
{
    if (this != &other) {
        Finalize();
        db_ = other.db_;
        stmt_ = other.stmt_;
        schemas_ = std::move(other.schemas_);
        other.stmt_ = nullptr;
    }
    return *this;
}

void TSqliteStatement::Finalize()
{
    if (stmt_) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

void TSqliteStatement::Check(int rc) const
{
    if (rc != SQLITE_OK)
        Fail(rc);
}

void TSqliteStatement::Fail(int rc) const
{
    const QString message = InStatement(db_->DescribeError(schemas_), GetSql());
    db_->NoteFailure(rc, message);
    throw TSqliteError(rc, message);
}

int TSqliteStatement::ParameterIndex(const QString &name) const
{
    const int index = sqlite3_bind_parameter_index(stmt_, name.toUtf8().constData());
    if (index == 0)
        throw TSqliteError(SQLITE_RANGE, InStatement(QStringLiteral("Unknown parameter ") + name, GetSql()));
    return index;
}

int TSqliteStatement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(stmt_);
}

TSqliteStatement &TSqliteStatement::BindInt(int index, int64_t value)
{
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

TSqliteStatement &TSqliteStatement::BindBool(int index, bool value)
{
    return BindInt(index, value ? 1 : 0);
}

TSqliteStatement &TSqliteStatement::BindDouble(int index, double value)
{
    Check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

TSqliteStatement &TSqliteStatement::BindText(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // An empty text stays an empty text (a null pointer would bind NULL).
    const char *data = utf8.isEmpty() ? "" : utf8.constData();
    Check(sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

TSqliteStatement &TSqliteStatement::BindBlob(int index, const QByteArray &value)
{
    if (value.isEmpty())
        Check(sqlite3_bind_zeroblob(stmt_, index, 0));
    else
        Check(sqlite3_bind_blob64(stmt_, index, value.constData(), static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

TSqliteStatement &TSqliteStatement::BindNull(int index)
{
    Check(sqlite3_bind_null(stmt_, index));
    return *this;
}

TSqliteStatement &TSqliteStatement::BindDateTime(int index, const QDateTime &value)
{
    return BindDouble(index, DateTimeToDayNumber(value));
}

TSqliteStatement &TSqliteStatement::BindVariant(int index, const QVariant &value)
{
    if (value.isNull())
        return BindNull(index);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return BindBool(index, value.toBool());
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
        return BindInt(index, value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return BindDouble(index, value.toDouble());
    case QMetaType::QDateTime:
        return BindDateTime(index, value.toDateTime());
    case QMetaType::QByteArray:
        return BindBlob(index, value.toByteArray());
    default:
        return BindText(index, value.toString());
    }
}

bool TSqliteStatement::Step()
{
    // A write that starts after SQLite ended the scope's transaction would
    // commit on its own. The statement's text is read only for the refusal:
    // every stored row passes here.
    if (db_ && !sqlite3_stmt_busy(stmt_) && !sqlite3_stmt_readonly(stmt_) && db_->IsTransactionLost())
        db_->RequireLiveTransaction(GetSql());
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail(rc);
}

void TSqliteStatement::Execute()
{
    while (Step()) {
    }
}

bool TSqliteStatement::IsBusy() const
{
    return stmt_ && sqlite3_stmt_busy(stmt_) != 0;
}

void TSqliteStatement::Reset()
{
    // The result repeats the error of the last step, which was thrown already.
    sqlite3_reset(stmt_);
}

int TSqliteStatement::Run()
{
    struct TResetWhenDone {
        sqlite3_stmt *stmt;
        ~TResetWhenDone() { sqlite3_reset(stmt); }
    } resetWhenDone{stmt_};
    sqlite3_reset(stmt_);
    Execute();
    return db_->Changes();
}

void TSqliteStatement::ClearBindings()
{
    sqlite3_clear_bindings(stmt_);
}

int TSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString TSqliteStatement::ColumnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

int TSqliteStatement::ColumnIndex(const QString &name) const
{
    const int count = ColumnCount();
    for (int i = 0; i < count; ++i) {
        if (ColumnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TSqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t TSqliteStatement::ColumnInt(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

bool TSqliteStatement::ColumnBool(int column) const
{
    return ColumnInt(column) != 0;
}

double TSqliteStatement::ColumnDouble(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

QString TSqliteStatement::ColumnText(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

QByteArray TSqliteStatement::ColumnBlob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return data ? QByteArray(data, bytes) : QByteArray();
}

QDateTime TSqliteStatement::ColumnDateTime(int column) const
{
    return DayNumberToDateTime(ColumnDouble(column));
}

QString TSqliteStatement::GetSql() const
{
    return stmt_ ? QString::fromUtf8(sqlite3_sql(stmt_)) : QString();
}

// ---- Connection ------------------------------------------------------------

TSqliteDb::TSqliteDb() = default;

TSqliteDb::~TSqliteDb()
{
    if (db_) {
        FreeKept();
        // Statements that outlive the connection keep it alive until they
        // are finalised; the file is closed then.
        sqlite3_close_v2(db_);
    }
}

void TSqliteDb::Check(int rc) const
{
    if (rc != SQLITE_OK)
        throw TSqliteError(rc, DescribeError({}));
}

void TSqliteDb::Open(const QString &path)
{
    EnsureSqliteConfigured();
    Close();
    sqlite3 *handle = nullptr;
    // A connection is used by one thread only (the main thread's, or a
    // worker's own), so SQLite's per-call locking of it is left out.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = handle ? DescribeSqliteError(sqlite3_extended_errcode(handle), sqlite3_system_errno(handle),
                                                             QString::fromUtf8(sqlite3_errmsg(handle)))
                                       : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(handle);
        throw TSqliteError(rc, FileLabel(path, labelBase_) + QStringLiteral(": ") + message);
    }
    // Installed before any statement exists: installing an authorizer makes
    // SQLite prepare every existing statement again.
    sqlite3_set_authorizer(handle, CollectSchemas, nullptr);
    db_ = handle;
    path_ = path;
    attached_.clear();
    savepointDepth_ = 0;
    ++generation_;
    ForgetLostTransaction();
}

void TSqliteDb::Close()
{
    if (!db_)
        return;
    FreeKept();
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        throw TSqliteError(rc, FileLabel(path_, labelBase_) + QStringLiteral(": ") + ErrorText());
    db_ = nullptr;
    attached_.clear();
    savepointDepth_ = 0;
    ++generation_;
    ForgetLostTransaction();
}

void TSqliteDb::Exec(const QString &sql)
{
    if (!db_)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("The database is not open: ") + sql);
    // The text may hold any statement, so it counts as a write.
    RequireLiveTransaction(sql);
    ExecText(sql);
}

void TSqliteDb::ExecText(const QString &sql)
{
    QStringList schemas;
    int rc = SQLITE_OK;
    {
        TCollectSchemas collect(schemas);
        rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString message = InStatement(DescribeError(schemas), sql);
        NoteFailure(rc, message);
        throw TSqliteError(rc, message);
    }
}

TSqliteStatement TSqliteDb::Prepare(const QString &sql)
{
    return TSqliteStatement(*this, sql);
}

int64_t TSqliteDb::QueryInt(const QString &sql)
{
    TSqliteStatement statement(*this, sql);
    return statement.Step() ? statement.ColumnInt(0) : 0;
}

QString TSqliteDb::QueryText(const QString &sql)
{
    TSqliteStatement statement(*this, sql);
    return statement.Step() ? statement.ColumnText(0) : QString();
}

void TSqliteDb::Attach(const QString &path, const QString &schema)
{
    TSqliteStatement attach(*this, QStringLiteral("ATTACH DATABASE ?1 AS ") + QuoteIdentifier(schema));
    attach.BindText(1, path);
    // The error concerns the file being attached, which the statement does
    // not know as a schema yet.
    const int rc = sqlite3_step(attach.stmt_);
    if (rc != SQLITE_DONE)
        throw TSqliteError(rc, InStatement(FileLabel(path, labelBase_) + QStringLiteral(": ") + ErrorText(), attach.GetSql()));
    attached_.insert(schema, path);
}

void TSqliteDb::Detach(const QString &schema)
{
    Exec(QStringLiteral("DETACH DATABASE ") + QuoteIdentifier(schema));
    attached_.remove(schema);
}

void TSqliteDb::RunKept(sqlite3_stmt *&statement, const char *sql)
{
    if (!db_)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("The database is not open: ") + QLatin1String(sql));
    int rc = SQLITE_OK;
    if (!statement) {
        rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = DescribeError({});
            sqlite3_finalize(statement);
            statement = nullptr;
            throw TSqliteError(rc, InStatement(message, QLatin1String(sql)));
        }
    }
    rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        const QString message = InStatement(DescribeError({}), QLatin1String(sql));
        sqlite3_reset(statement);
        NoteFailure(rc, message);
        throw TSqliteError(rc, message);
    }
    sqlite3_reset(statement);
}

void TSqliteDb::FreeKept()
{
    sqlite3_finalize(outerBegin_);
    sqlite3_finalize(outerRelease_);
    outerBegin_ = nullptr;
    outerRelease_ = nullptr;
}

QString TSqliteDb::FileLabelOf(const QString &schema) const
{
    if (schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0)
        return FileLabel(path_, labelBase_);
    for (auto it = attached_.cbegin(); it != attached_.cend(); ++it) {
        if (it.key().compare(schema, Qt::CaseInsensitive) == 0)
            return FileLabel(it.value(), labelBase_);
    }
    return {};
}

bool TSqliteDb::IsReadOnly(const QString &schema) const
{
    return db_ && sqlite3_db_readonly(db_, schema.toUtf8().constData()) == 1;
}

bool TSqliteDb::HasTable(const QString &schema, const QString &table)
{
    TSqliteStatement statement(*this, QStringLiteral("SELECT 1 FROM ") + QuoteIdentifier(schema)
                                          + QStringLiteral(".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    statement.BindText(1, table);
    return statement.Step();
}

bool TSqliteDb::IsEmpty(const QString &schema)
{
    return QueryInt(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(schema)
                    + QStringLiteral(".sqlite_master WHERE type = 'table'")) == 0;
}

int64_t TSqliteDb::LastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int TSqliteDb::Changes() const
{
    return db_ ? sqlite3_changes(db_) : 0;
}

QString TSqliteDb::ErrorText() const
{
    if (!db_)
        return QStringLiteral("The database is not open");
    return DescribeSqliteError(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_),
                               QString::fromUtf8(sqlite3_errmsg(db_)));
}

QString TSqliteDb::DescribeError(const QStringList &schemas) const
{
    QStringList files;
    for (const QString &schema : schemas) {
        const QString label = FileLabelOf(schema);
        if (!label.isEmpty() && !files.contains(label))
            files << label;
    }
    if (schemas.isEmpty() && attached_.isEmpty() && !path_.isEmpty())
        files << FileLabel(path_, labelBase_);
    const QString text = ErrorText();
    return files.isEmpty() ? text : files.join(QStringLiteral(", ")) + QStringLiteral(": ") + text;
}

bool TSqliteDb::InTransaction() const
{
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

bool TSqliteDb::IsTransactionLost() const
{
    return savepointDepth_ > 0 && (transactionLost_ || !InTransaction());
}

void TSqliteDb::NoteFailure(int rc, const QString &message)
{
    if (savepointDepth_ == 0 || transactionLost_ || InTransaction())
        return;
    transactionLost_ = true;
    lostCode_ = rc;
    lostMessage_ = message;
}

void TSqliteDb::RequireLiveTransaction(const QString &sql)
{
    if (savepointDepth_ == 0)
        return;
    // Also when the error that ended it did not pass through this wrapper.
    NoteFailure(SQLITE_ABORT, QStringLiteral("the transaction was ended"));
    if (!transactionLost_)
        return;
    throw TSqliteError(lostCode_, InStatement(QStringLiteral("Refused after an error that undid the transaction (")
                                                  + lostMessage_ + u')', sql));
}

void TSqliteDb::ForgetLostTransaction()
{
    transactionLost_ = false;
    lostCode_ = 0;
    lostMessage_.clear();
}

// ---- Transaction -----------------------------------------------------------

namespace {
const char kOuterSavepoint[] = "SAVEPOINT qor_sp1";
const char kOuterRelease[] = "RELEASE qor_sp1";
} // namespace

TSqliteTransaction::TSqliteTransaction(TSqliteDb &db) : db_(db), outer_(db.savepointDepth_ == 0)
{
    name_ = outer_ ? QStringLiteral("qor_sp1") : QStringLiteral("qor_sp%1").arg(db_.savepointDepth_ + 1);
    if (outer_)
        db_.RunKept(db_.outerBegin_, kOuterSavepoint);
    else
        db_.Exec(QStringLiteral("SAVEPOINT ") + name_);
    ++db_.savepointDepth_;
    generation_ = db_.generation_;
}

TSqliteTransaction::~TSqliteTransaction()
{
    if (active_) {
        try {
            Rollback();
        } catch (...) {
            // Leaving the scope must not throw; SQLite has then ended the
            // transaction by itself.
        }
    }
}

void TSqliteTransaction::Commit()
{
    if (!active_)
        return;
    // The connection was closed under the scope: its work is gone.
    if (generation_ != db_.generation_) {
        active_ = false;
        throw TSqliteError(SQLITE_MISUSE,
                           QStringLiteral("The database was closed before its transaction was committed: ") + name_);
    }
    // The transaction that SQLite rolled back cannot be committed; the
    // scope stays active, so that leaving it ends it.
    db_.RequireLiveTransaction(QStringLiteral("RELEASE ") + name_);
    // When the release fails the transaction stays active, so that leaving
    // the scope rolls it back.
    if (outer_)
        db_.RunKept(db_.outerRelease_, kOuterRelease);
    else
        db_.Exec(QStringLiteral("RELEASE ") + name_);
    active_ = false;
    --db_.savepointDepth_;
}

void TSqliteTransaction::Rollback()
{
    if (!active_)
        return;
    active_ = false;
    // The connection was closed under the scope, which took the transaction
    // with it; the scopes of the connection now are not this one's.
    if (generation_ != db_.generation_)
        return;
    // Some errors (a full disk, an I/O error) end the whole transaction in
    // SQLite already; there is nothing left to roll back then, and the
    // scopes around this one are lost as well.
    const bool live = db_.InTransaction();
    if (!live)
        db_.NoteFailure(SQLITE_ABORT, QStringLiteral("the transaction was ended"));
    --db_.savepointDepth_;
    if (db_.savepointDepth_ == 0)
        db_.ForgetLostTransaction();
    if (live) {
        db_.ExecText(QStringLiteral("ROLLBACK TO ") + name_);
        db_.ExecText(QStringLiteral("RELEASE ") + name_);
    }
}

// ---- Log handlers ------------------------------------------------------------

int AddSqliteLogHandler(TSqliteLogHandler handler)
{
    EnsureSqliteConfigured();
    TLogRegistry &registry = LogRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const int id = registry.nextId++;
    registry.handlers.emplace(id, std::move(handler));
    return id;
}

void RemoveSqliteLogHandler(int id)
{
    TLogRegistry &registry = LogRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.handlers.erase(id);
}
