#include "database/ServerEngine.h"
#include "common/Clock.h"
#include "common/FileUtils.h"

#include "common/TextCodec.h"
#include "database/BaseObject.h"
#include "database/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace {

// Paths may be configured with either separator; they are kept with '/'.
QString WithSlashes(QString path)
{
    return path.replace(u'\\', u'/');
}

const QString kMainSchema = QStringLiteral("main");
constexpr int kBusyTimeoutMs = 5000;
// The findings of PRAGMA quick_check that a start-up message shows at most.
constexpr int kQuickCheckFindings = 10;

QString AccessWriteCheck(const QString &path)
{
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return {};
    return qt_error_string(errno);
}

// A database file that cannot be written, as the start-up names it.
TSqliteError NotWritable(const QString &label, const QString &cause)
{
    return TSqliteError(SQLITE_READONLY, label + QStringLiteral(": the file cannot be written (") + cause + u')');
}

// Runs a step of opening a database file. An error that finds the file
// damaged, or no database at all, is told as the start-up names it: the
// file and the damage, not the statement that met it.
template <typename Step>
void OnDatabaseFile(const QString &label, Step step)
{
    try {
        step();
    } catch (const TSqliteError &error) {
        const int primary = error.GetCode() & 0xff;
        if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
            throw;
        throw TSqliteError(error.GetCode(), label + QStringLiteral(": the file is damaged (")
                                                + QString::fromUtf8(sqlite3_errstr(error.GetCode())) + u')');
    }
}

// The schema migrations create these two when they are missing, so start-up
// does not insist on them.
bool IsRequiredAtStartup(const QString &table)
{
    return table != QLatin1String("timetable_config") && table != QLatin1String("e_scheme");
}

QString LogTimeStamp(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("%02d%02d%04d%02d%02d%02d.%03d", d.day(), d.month(), d.year(),
                             t.hour(), t.minute(), t.second(), t.msec());
}

} // namespace

// ---- TNexusTable -----------------------------------------------------------

TNexusTable::TNexusTable(const QString &name, const QString &schema) : name_(name), schema_(schema)
{
}

bool TNexusTable::IsEventTable() const
{
    return schema_ == Schema::kEventSchema;
}

QString TNexusTable::GetQualifiedName() const
{
    return QuoteIdentifier(schema_) + u'.' + QuoteIdentifier(name_);
}

// ---- TNexusQuery -----------------------------------------------------------

TNexusQuery::TNexusQuery(TSqliteDb &db) : db_(db)
{
}

TNexusQuery::~TNexusQuery()
{
    Close();
}

const TSqliteStatement *TNexusQuery::Statement() const
{
    if (kept_)
        return kept_;
    return statement_ ? &*statement_ : nullptr;
}

void TNexusQuery::SetSQL(const QString &sql)
{
    Close();
    sql_ = sql;
}

TSqliteStatement &TNexusQuery::Params()
{
    if (kept_)
        return *kept_;
    if (!statement_)
        statement_.emplace(db_, sql_);
    return *statement_;
}

void TNexusQuery::Open()
{
    TSqliteStatement &statement = Params();
    open_ = false;
    eof_ = true;
    statement.Reset();
    eof_ = !statement.Step();
    open_ = true;
}

void TNexusQuery::OpenKept(TSqliteStatement &statement)
{
    Close();
    sql_ = statement.GetSql();
    kept_ = &statement;
    Open();
}

void TNexusQuery::Next()
{
    if (open_ && !eof_)
        eof_ = !(kept_ ? *kept_ : *statement_).Step();
}

int TNexusQuery::ExecSQL()
{
    TSqliteStatement &statement = Params();
    open_ = false;
    eof_ = true;
    statement.Reset();
    statement.Execute();
    const int changed = db_.Changes();
    statement.Reset();
    return changed;
}

void TNexusQuery::Close()
{
    // A kept statement is left reset, so that it holds no read lock.
    if (kept_)
        std::exchange(kept_, nullptr)->Reset();
    statement_.reset();
    fieldIndex_.clear();
    open_ = false;
    eof_ = true;
}

int TNexusQuery::FieldCount() const
{
    const TSqliteStatement *statement = Statement();
    return statement ? statement->ColumnCount() : 0;
}

int TNexusQuery::FieldIndex(const QString &name) const
{
    const TSqliteStatement *statement = Statement();
    if (!statement)
        return -1;
    if (fieldIndex_.isEmpty()) {
        const int count = statement->ColumnCount();
        // The first of two equal names wins, as in a search from the left.
        for (int i = count - 1; i >= 0; --i)
            fieldIndex_.insert(statement->ColumnName(i).toCaseFolded(), i);
    }
    return fieldIndex_.value(name.toCaseFolded(), -1);
}

int TNexusQuery::RequireField(const QString &name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw TSqliteError(SQLITE_RANGE, QStringLiteral("Field not found: ") + name + QStringLiteral(" in \"") + sql_ + u'"');
    return index;
}

const TSqliteStatement &TNexusQuery::CurrentRow(int index) const
{
    if (!open_ || eof_)
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("No current row in \"") + sql_ + u'"');
    const TSqliteStatement *statement = Statement();
    if (index < 0 || index >= statement->ColumnCount())
        throw TSqliteError(SQLITE_RANGE, QStringLiteral("No field %1 in \"").arg(index) + sql_ + u'"');
    return *statement;
}

bool TNexusQuery::FieldIsNull(int index) const
{
    return CurrentRow(index).IsNull(index);
}

int64_t TNexusQuery::FieldInt(int index) const
{
    return CurrentRow(index).ColumnInt(index);
}

bool TNexusQuery::FieldBool(int index) const
{
    return CurrentRow(index).ColumnBool(index);
}

double TNexusQuery::FieldDouble(int index) const
{
    return CurrentRow(index).ColumnDouble(index);
}

QString TNexusQuery::FieldText(int index) const
{
    return CurrentRow(index).ColumnText(index);
}

QDateTime TNexusQuery::FieldDateTime(int index) const
{
    return CurrentRow(index).ColumnDateTime(index);
}

QByteArray TNexusQuery::FieldBlob(int index) const
{
    return CurrentRow(index).ColumnBlob(index);
}

// ---- TLockItem and TQueryGuard -----------------------------------------------

void TLockItem::SetInUse(bool flag)
{
    lastChange_ = QDateTime::currentDateTimeUtc();
    // The query is gone before the slot shows as free.
    if (!flag)
        query_.reset();
    inUse_ = flag;
}

TQueryGuard::TQueryGuard(TNexus_ServerEngine &engine) : slot_(engine.AcquireQuery())
{
}

TQueryGuard::~TQueryGuard()
{
    slot_->SetInUse(false);
}

// ---- TNexus_ServerEngine -----------------------------------------------------

TNexus_ServerEngine::TNexus_ServerEngine(const QString &programFolder)
    : programFolder_(FolderWithSlash(programFolder)), writeCheck_(AccessWriteCheck)
{
    db_.SetLabelBase(programFolder_);
    for (const Schema::TTableDef &def : Schema::Tables()) {
        tables_.push_back(std::make_unique<TNexusTable>(QString::fromLatin1(def.name),
                                                         def.eventTable ? Schema::kEventSchema : kMainSchema));
    }
    logFile_ = programFolder_ + QStringLiteral("Logfile/Database/LogFile.log");
    logHandlerId_ = AddSqliteLogHandler([this](int code, const QString &message) { WriteEventLog(code, message); });
}

TNexus_ServerEngine::~TNexus_ServerEngine()
{
    RemoveSqliteLogHandler(logHandlerId_);
    ClearQueryPool();
    try {
        Close(true);
    } catch (...) {
        // Nothing can be reported any more; the connection closes with the
        // object.
    }
}

QString TNexus_ServerEngine::GetDatabaseFolder() const
{
    return programFolder_ + QStringLiteral("Database/");
}

QString TNexus_ServerEngine::GetMasterDatabasePath() const
{
    return GetDatabaseFolder() + QStringLiteral("qor.db");
}

QString TNexus_ServerEngine::GetEventDatabasePath() const
{
    return GetDatabaseFolder() + QStringLiteral("event.db");
}

void TNexus_ServerEngine::Open(bool openTables)
{
    if (IsOpen())
        Close(true);
    lastOpenError_.clear();
    try {
        OpenConnection();
        if (openTables)
            OpenTables();
    } catch (...) {
        try {
            throw;
        } catch (const std::exception &error) {
            lastOpenError_ = QString::fromUtf8(error.what());
        } catch (...) {
            lastOpenError_ = QStringLiteral("unknown error");
        }
        CloseTables();
        try {
            db_.Close();
        } catch (...) {
        }
        throw;
    }
}

void TNexus_ServerEngine::SetWriteCheck(TWriteCheck check)
{
    writeCheck_ = check ? std::move(check) : TWriteCheck(AccessWriteCheck);
}

void TNexus_ServerEngine::CheckWritable() const
{
    // The folder first: on a read-only mount it is the cause for every file.
    const QString folder = GetDatabaseFolder();
    if (const QString cause = writeCheck_(folder); !cause.isEmpty()) {
        throw TSqliteError(SQLITE_READONLY, FileLabel(folder.chopped(1), programFolder_)
                                                + QStringLiteral("/: the folder cannot be written (") + cause + u')');
    }
    for (const QString &file : {GetMasterDatabasePath(), GetEventDatabasePath()}) {
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString path = file + QLatin1String(suffix);
            if (!QFileInfo::exists(path))
                continue;
            if (const QString cause = writeCheck_(path); !cause.isEmpty())
                throw NotWritable(FileLabel(path, programFolder_), cause);
        }
    }
}

void TNexus_ServerEngine::OpenConnection()
{
    QDir().mkpath(GetDatabaseFolder());
    CheckWritable();
    const bool masterExisted = QFileInfo::exists(GetMasterDatabasePath());
    db_.Open(GetMasterDatabasePath());
    const QString masterLabel = db_.FileLabelOf(kMainSchema);
    const QString eventLabel = FileLabel(GetEventDatabasePath(), programFolder_);
    bool masterIsNew = false;
    OnDatabaseFile(masterLabel, [&] {
        if (db_.IsReadOnly(kMainSchema))
            throw NotWritable(db_.FileLabelOf(kMainSchema), QStringLiteral("SQLite opens it read-only"));
        db_.Exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));
        // The stored format never declared relations between tables.
        db_.Exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // Before the first read, so that no shared index is made (see
        // ApplyFileSettings); it writes nothing.
        db_.Exec(QStringLiteral("PRAGMA main.locking_mode = EXCLUSIVE"));
        // A file without tables is new (or its creation was cut short, which
        // left it empty because the creation is one transaction). Read
        // before the journal mode is set, which writes the file's first page.
        masterIsNew = db_.IsEmpty(kMainSchema);
    });
    // Unless race data stand beside it: then the master data were lost
    // (a file cut to nothing), and a fresh master would hide that and
    // leave the event data and the archives without their persons,
    // sections and events. The file is damaged; it stays as it is, not a
    // byte written into it.
    if (masterIsNew && masterExisted) {
        const QString beside = DataBesideEmptyMaster();
        if (!beside.isEmpty())
            throw TSqliteError(SQLITE_CORRUPT, masterLabel + QStringLiteral(": the file is damaged (it holds no tables, ")
                                                   + QStringLiteral("while ") + beside + u')');
    }
    OnDatabaseFile(masterLabel, [&] { ApplyFileSettings(kMainSchema); });
    if (masterIsNew)
        OnDatabaseFile(masterLabel, [&] { Schema::CreateMasterDatabase(db_); });
    const bool eventExisted = QFileInfo::exists(GetEventDatabasePath());
    bool eventCreated = false;
    OnDatabaseFile(eventLabel, [&] {
        eventCreated = PrepareEventFile();
        db_.Attach(GetEventDatabasePath(), Schema::kEventSchema);
        ApplyFileSettings(Schema::kEventSchema);
    });
    OnDatabaseFile(masterLabel, [&] { defaultCacheSize_ = db_.QueryInt(QStringLiteral("PRAGMA main.cache_size")); });
    ApplyCacheSize();
    if (eventCreated && !masterIsNew)
        NoteRecreatedEventFile(eventExisted);
}

bool TNexus_ServerEngine::PrepareEventFile()
{
    TSqliteDb eventDb;
    eventDb.SetLabelBase(programFolder_);
    eventDb.Open(GetEventDatabasePath());
    if (eventDb.IsReadOnly(kMainSchema))
        throw NotWritable(eventDb.FileLabelOf(kMainSchema), QStringLiteral("SQLite opens it read-only"));
    eventDb.Exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    eventDb.Exec(QStringLiteral("PRAGMA synchronous = FULL"));
    const bool created = eventDb.IsEmpty(kMainSchema);
    if (created)
        Schema::CreateEventDatabase(eventDb);
    eventDb.Close();
    return created;
}

QString TNexus_ServerEngine::DataBesideEmptyMaster() const
{
    QStringList found;
    const QString eventPath = GetEventDatabasePath();
    if (QFileInfo(eventPath).size() > 0) {
        // Read on a connection of its own; a damaged file is named as such.
        bool holdsRows = false;
        OnDatabaseFile(FileLabel(eventPath, programFolder_), [&] {
            TSqliteDb eventDb;
            eventDb.SetLabelBase(programFolder_);
            eventDb.Open(eventPath);
            QStringList tables;
            {
                TSqliteStatement names = eventDb.Prepare(QStringLiteral(
                    "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"));
                while (names.Step())
                    tables << names.ColumnText(0);
            }
            for (const QString &table : std::as_const(tables)) {
                if (eventDb.QueryInt(QStringLiteral("SELECT EXISTS (SELECT 1 FROM main.") + QuoteIdentifier(table)
                                     + u')') != 0) {
                    holdsRows = true;
                    break;
                }
            }
            eventDb.Close();
        });
        if (holdsRows)
            found << FileLabel(eventPath, programFolder_) + QStringLiteral(" holds race data");
    }
    // Event archives: the ZIP files of Archiv/.
    const QString archives = programFolder_ + QStringLiteral("Archiv/");
    int archiveCount = 0;
    for (const QFileInfo &file : QDir(archives).entryInfoList(QDir::Files)) {
        QFile in(file.absoluteFilePath());
        if (in.open(QIODevice::ReadOnly) && in.read(4) == QByteArrayLiteral("PK\x03\x04"))
            ++archiveCount;
    }
    if (archiveCount > 0)
        found << (archiveCount == 1 ? QStringLiteral("Archiv/ holds 1 event archive")
                                    : QStringLiteral("Archiv/ holds %1 event archives").arg(archiveCount));
    return found.join(QStringLiteral(" and "));
}

// The race data of the events that are not archived lived in the file that
// is gone: the message log says so, as a warning that names them.
void TNexus_ServerEngine::NoteRecreatedEventFile(bool existed)
{
    try {
        QStringList events;
        // An open event archived once before (and loaded again since) has
        // an archive of an earlier state of its race data in Archiv/.
        QStringList archives;
        TSqliteStatement open = db_.Prepare(QStringLiteral(
            R"(SELECT "key", "event_name", "f_key" FROM "main"."events" WHERE coalesce("archived", 0) = 0 ORDER BY "key")"));
        while (open.Step()) {
            const QString name = QStringLiteral("\"%1\" [Key: %2]").arg(open.ColumnText(1)).arg(open.ColumnInt(0));
            events << name;
            const QString fKey = open.ColumnText(2).trimmed();
            bool numeric = false;
            if (fKey.toULongLong(&numeric) == 0 || !numeric)
                continue;
            const QFileInfo archive(programFolder_ + QStringLiteral("Archiv/") + fKey);
            if (archive.isFile()) {
                archives << QStringLiteral("of %1 in %2 (written %3)")
                                .arg(name, FileLabel(archive.filePath(), programFolder_),
                                     archive.lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
            }
        }
        QString text = db_.FileLabelOf(Schema::kEventSchema)
                       + (existed ? QStringLiteral(" was empty") : QStringLiteral(" was missing"))
                       + QStringLiteral(" and has been created anew without race data");
        int type = EventLogType::kInformation;
        if (!events.isEmpty()) {
            text += (events.size() == 1 ? QStringLiteral("; the race data of the open event ")
                                        : QStringLiteral("; the race data of the open events "))
                    + events.join(QStringLiteral(", ")) + QStringLiteral(" are lost");
            if (!archives.isEmpty())
                text += QStringLiteral("; an earlier state of them is kept in the event archive ")
                        + archives.join(QStringLiteral(", in the event archive "));
            type = EventLogType::kWarning;
            // Said on screen too, at the start (LostRaceDataNote).
            lostRaceDataNote_ = text;
        }
        // The table objects are not open yet, so the row is written here
        // rather than through TEventLog.
        TSqliteStatement row = db_.Prepare(QStringLiteral(
            R"(INSERT INTO "main"."message" ("msg_source", "msg_type", "date", "msg") VALUES (?1, ?2, ?3, ?4))"));
        row.BindInt(1, EventLogSource::kQOR).BindInt(2, type).BindDateTime(3, WallClockNow()).BindText(4, text);
        row.Execute();
    } catch (const TSqliteError &) {
        // Like every writer of the message log: a failing log never stops
        // the work it reports on.
    }
}

// Write-ahead log with a full sync on every commit: a lap that was committed
// survives a crash of the program or of the machine. Each file keeps its own
// log, so a transaction is atomic within one file.
void TNexus_ServerEngine::ApplyFileSettings(const QString &schema)
{
    const QString prefix = QStringLiteral("PRAGMA ") + QuoteIdentifier(schema);
    // The program is the file's only user, through this one connection: it
    // keeps the file locked while it is open, so a transaction takes no file
    // locks of its own (a stored passing is one transaction), the log's index
    // stays in memory, and another program writing to the file meanwhile is
    // refused. Set before the first read, so that no shared index is made.
    db_.Exec(prefix + QStringLiteral(".locking_mode = EXCLUSIVE"));
    db_.Exec(prefix + QStringLiteral(".journal_mode = WAL"));
    db_.Exec(prefix + QStringLiteral(".synchronous = FULL"));
}

void TNexus_ServerEngine::ApplyCacheSize()
{
    if (!IsOpen())
        return;
    // A negative cache size is a limit in KiB.
    const int64_t size = maxRamMb_ > 0 ? -static_cast<int64_t>(maxRamMb_) * 1024 : defaultCacheSize_;
    for (const QString &schema : {kMainSchema, Schema::kEventSchema}) {
        db_.Exec(QStringLiteral("PRAGMA ") + QuoteIdentifier(schema)
                 + QStringLiteral(".cache_size = ") + QString::number(size));
    }
}

QStringList TNexus_ServerEngine::ReadColumns(const TNexusTable &table)
{
    TSqliteStatement info = db_.Prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2)"));
    info.BindText(1, table.name_).BindText(2, table.schema_);
    QStringList columns;
    while (info.Step())
        columns << info.ColumnText(0);
    return columns;
}

void TNexus_ServerEngine::OpenTables()
{
    for (const auto &table : tables_) {
        QStringList columns = ReadColumns(*table);
        if (columns.isEmpty()) {
            throw TSqliteError(SQLITE_ERROR, QStringLiteral("Table not found: ") + table->schema_
                                                 + u'.' + table->name_ + QStringLiteral(" in ") + GetDatabaseFolder());
        }
        table->columns_ = columns;
        table->open_ = true;
    }
}

void TNexus_ServerEngine::ReopenTable(TNexusTable &table)
{
    table.kept_.clear();
    table.columns_ = ReadColumns(table);
    table.open_ = !table.columns_.isEmpty();
}

void TNexus_ServerEngine::ReopenTables()
{
    for (const auto &table : tables_)
        ReopenTable(*table);
}

void TNexus_ServerEngine::CloseTables()
{
    for (const auto &table : tables_) {
        table->open_ = false;
        table->columns_.clear();
    }
}

void TNexus_ServerEngine::Close(bool closeTables)
{
    // Every kept statement is finalised before the connection closes; the
    // next opening prepares them anew (the tables may have changed).
    FreeKeptStatements();
    if (closeTables)
        CloseTables();
    db_.Close();
}

void TNexus_ServerEngine::FreeKeptStatements()
{
    for (const auto &table : tables_)
        table->kept_.clear();
}

TSqliteStatement &TNexus_ServerEngine::KeptStatement(TNexusTable &table, const void *user, int number,
                                                     const std::function<QString()> &buildSql)
{
    std::unique_ptr<TSqliteStatement> &kept = table.kept_[{user, number}];
    if (!kept) {
        try {
            kept = std::make_unique<TSqliteStatement>(db_, buildSql());
        } catch (...) {
            table.kept_.erase({user, number});
            throw;
        }
    }
    return *kept;
}

int TNexus_ServerEngine::KeptStatementCount() const
{
    int count = 0;
    for (const auto &table : tables_)
        count += static_cast<int>(table->kept_.size());
    return count;
}

TNexusTable *TNexus_ServerEngine::FindTable(const QString &name) const
{
    for (const auto &table : tables_) {
        if (table->name_ == name)
            return table.get();
    }
    return nullptr;
}

TLockItem *TNexus_ServerEngine::AcquireQuery()
{
    std::lock_guard<std::mutex> guard(poolLock_);
    TLockItem *slot = nullptr;
    for (const auto &item : pool_) {
        if (!item->GetInUse()) {
            slot = item.get();
            break;
        }
    }
    if (!slot) {
        pool_.push_back(std::make_unique<TLockItem>());
        slot = pool_.back().get();
    }
    slot->SetInUse(true);
    slot->SetQuery(std::make_unique<TNexusQuery>(db_));
    return slot;
}

void TNexus_ServerEngine::ClearQueryPool()
{
    std::lock_guard<std::mutex> guard(poolLock_);
    pool_.clear();
}

int TNexus_ServerEngine::GetPoolSize() const
{
    std::lock_guard<std::mutex> guard(poolLock_);
    return static_cast<int>(pool_.size());
}

TLockItem *TNexus_ServerEngine::GetPoolSlot(int index) const
{
    std::lock_guard<std::mutex> guard(poolLock_);
    return index >= 0 && index < static_cast<int>(pool_.size()) ? pool_[index].get() : nullptr;
}

QStringList TNexus_ServerEngine::MissingTables()
{
    const bool wasOpen = IsOpen();
    if (!wasOpen)
        Open(false);
    QStringList missing;
    try {
        for (const auto &table : tables_) {
            if (IsRequiredAtStartup(table->name_) && !db_.HasTable(table->schema_, table->name_))
                missing << table->name_;
        }
    } catch (...) {
        if (!wasOpen)
            Close(false);
        throw;
    }
    if (!wasOpen)
        Close(false);
    return missing;
}

QString TNexus_ServerEngine::BuildMissingTablesMessage(const QStringList &missing)
{
    QString message = QStringLiteral("The following Database Tables(s) are missing:\n\r");
    for (const QString &name : missing)
        message += QStringLiteral("-> ") + name + QStringLiteral("\n\r");
    return message;
}

QString TNexus_ServerEngine::CheckFiles(TFileCheck check)
{
    const bool wasOpen = IsOpen();
    QString problem;
    try {
        if (!wasOpen)
            Open(false);
        for (const QString &schema : {kMainSchema, Schema::kEventSchema}) {
            if (check != TFileCheck::Integrity)
                break;
            QStringList findings;
            try {
                TSqliteStatement check = db_.Prepare(QStringLiteral("PRAGMA ") + QuoteIdentifier(schema)
                                                     + QStringLiteral(".quick_check(%1)").arg(kQuickCheckFindings));
                while (check.Step())
                    findings << check.ColumnText(0);
            } catch (const TSqliteError &error) {
                // Damage the check itself stumbles over.
                const int code = error.GetCode() & 0xff;
                if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)
                    throw;
                findings << QString::fromUtf8(sqlite3_errstr(code));
            }
            if (findings != QStringList{QStringLiteral("ok")}) {
                problem = db_.FileLabelOf(schema) + QStringLiteral(": the file is damaged\n\r")
                          + findings.join(QStringLiteral("\n\r"));
                break;
            }
        }
    } catch (const TSqliteError &error) {
        // A file that cannot be opened or read at all; the text names it.
        problem = error.GetMessage();
    }
    if (!wasOpen && IsOpen()) {
        try {
            Close(false);
        } catch (const TSqliteError &) {
        }
    }
    return problem;
}

void TNexus_ServerEngine::SetMaxRamMb(int megabytes)
{
    maxRamMb_ = megabytes > 0 ? megabytes : 0;
    ApplyCacheSize();
}

void TNexus_ServerEngine::SetEventLogFile(const QString &path)
{
    std::lock_guard<std::mutex> guard(logLock_);
    logFile_ = WithSlashes(path);
}

QString TNexus_ServerEngine::GetEventLogFile() const
{
    std::lock_guard<std::mutex> guard(logLock_);
    return logFile_;
}

void TNexus_ServerEngine::SetEventLogEnabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(logLock_);
    logEnabled_ = enabled;
}

bool TNexus_ServerEngine::GetEventLogEnabled() const
{
    std::lock_guard<std::mutex> guard(logLock_);
    return logEnabled_;
}

// One line per message, "ddmmyyyyhhnnss.zzz [E] text" (warnings and notices
// marked [I]), CR LF, 8-bit text. A file that cannot be written loses the
// line.
void TNexus_ServerEngine::WriteEventLog(int code, const QString &message)
{
    std::lock_guard<std::mutex> guard(logLock_);
    if (!logEnabled_ || logFile_.isEmpty())
        return;
    const int primary = code & 0xff;
    const QString mark = primary == SQLITE_NOTICE || primary == SQLITE_WARNING ? QStringLiteral("[I]") : QStringLiteral("[E]");
    const QString line = LogTimeStamp(QDateTime::currentDateTime()) + u' ' + mark + u' '
                         + QStringLiteral("SQLite %1: %2").arg(QString::number(code), message) + QStringLiteral("\r\n");
    QDir().mkpath(QFileInfo(logFile_).absolutePath());
    QFile file(logFile_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(TextCodec::ToCp1252(line));
}
