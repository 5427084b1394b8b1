#pragma once
// The database engine: the connection to Database/qor.db with
// Database/event.db attached, one table object per table of the schema, and
// the pool from which statements borrow their queries.

#include "database/SqliteDb.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// One table of the schema. Entities and lists bind it by name; it tells in
// which file the table lives and, while open, which columns it has.
class TNexusTable {
public:
    TNexusTable(const QString &name, const QString &schema);

    const QString &GetTableName() const { return name_; }
    // "main" (qor.db) or "event" (event.db).
    const QString &GetSchemaName() const { return schema_; }
    bool IsEventTable() const;
    // Schema and table, both quoted: "event"."laps".
    QString GetQualifiedName() const;

    bool IsOpen() const { return open_; }
    // Column names as the file declares them, in their order; empty while
    // the table is closed.
    const QStringList &GetColumns() const { return columns_; }
    // Exact, case-sensitive comparison.
    bool HasColumn(const QString &column) const { return columns_.contains(column); }

private:
    friend class TNexus_ServerEngine;

    QString name_;
    QString schema_;
    bool open_ = false;
    QStringList columns_;
    // Statements kept for reuse on this table (see KeptStatement), by their
    // user and the user's number for the statement.
    std::map<std::pair<const void *, int>, std::unique_ptr<TSqliteStatement>> kept_;
};

// A query borrowed from the pool: SQL text, its parameters and, after Open,
// the current row of its result.
class TNexusQuery {
public:
    explicit TNexusQuery(TSqliteDb &db);
    ~TNexusQuery();
    TNexusQuery(const TNexusQuery &) = delete;
    TNexusQuery &operator=(const TNexusQuery &) = delete;

    // Sets the SQL text; a statement prepared for an earlier text is freed.
    void SetSQL(const QString &sql);
    const QString &GetSQL() const { return sql_; }
    // The statement prepared from the SQL text, for binding its parameters
    // before Open or ExecSQL. Throws when the text does not compile.
    TSqliteStatement &Params();

    // Runs a select and stands on its first row (Eof when there is none).
    void Open();
    // Runs a statement kept by the engine (TNexus_ServerEngine::KeptStatement,
    // parameters bound) in place of one of its own and stands on its first
    // row. Close, SetSQL and the end of the query reset the statement and
    // let it go; the engine keeps it for the next use.
    void OpenKept(TSqliteStatement &statement);
    bool IsOpen() const { return open_; }
    bool Eof() const { return eof_; }
    void Next();
    // Runs an insert, update, delete or any other statement to its end and
    // returns the number of rows an insert, update or delete changed.
    int ExecSQL();
    // Frees the prepared statement; the SQL text stays.
    void Close();

    // Fields of the current row by name, compared ignoring case (also for
    // result names such as "max(version)"), or by position from 0. An unknown
    // name or position throws; a missing value reads as 0, false or empty.
    int FieldCount() const;
    int FieldIndex(const QString &name) const;
    bool FieldIsNull(const QString &name) const { return FieldIsNull(RequireField(name)); }
    int64_t FieldInt(const QString &name) const { return FieldInt(RequireField(name)); }
    bool FieldBool(const QString &name) const { return FieldBool(RequireField(name)); }
    double FieldDouble(const QString &name) const { return FieldDouble(RequireField(name)); }
    QString FieldText(const QString &name) const { return FieldText(RequireField(name)); }
    QDateTime FieldDateTime(const QString &name) const { return FieldDateTime(RequireField(name)); }
    QByteArray FieldBlob(const QString &name) const { return FieldBlob(RequireField(name)); }
    bool FieldIsNull(int index) const;
    int64_t FieldInt(int index) const;
    bool FieldBool(int index) const;
    double FieldDouble(int index) const;
    QString FieldText(int index) const;
    QDateTime FieldDateTime(int index) const;
    QByteArray FieldBlob(int index) const;

private:
    int RequireField(const QString &name) const;
    const TSqliteStatement &CurrentRow(int index) const;
    // The kept statement while one runs, else the query's own, or none.
    const TSqliteStatement *Statement() const;

    TSqliteDb &db_;
    QString sql_;
    std::optional<TSqliteStatement> statement_;
    TSqliteStatement *kept_ = nullptr;
    // Result column positions by case-folded name, filled on first use.
    mutable QHash<QString, int> fieldIndex_;
    bool open_ = false;
    bool eof_ = true;
};

// One slot of the query pool.
class TLockItem {
public:
    TLockItem() = default;

    // Stamps the slot with the current time (in UTC: the local time would
    // look up the time zone at every query) and stores the flag. Clearing
    // it frees the slot's query: that is how a borrower gives the query
    // back.
    void SetInUse(bool flag);
    bool GetInUse() const { return inUse_.load(); }
    QDateTime GetLastChange() const { return lastChange_; }
    TNexusQuery *GetQuery() const { return query_.get(); }
    void SetQuery(std::unique_ptr<TNexusQuery> query) { query_ = std::move(query); }

private:
    std::unique_ptr<TNexusQuery> query_;
    std::atomic<bool> inUse_ = false;
    QDateTime lastChange_;
};

class TNexus_ServerEngine;

// Borrows a query for a scope and gives it back when the scope is left, also
// by an exception.
class TQueryGuard {
public:
    explicit TQueryGuard(TNexus_ServerEngine &engine);
    ~TQueryGuard();
    TQueryGuard(const TQueryGuard &) = delete;
    TQueryGuard &operator=(const TQueryGuard &) = delete;

    TNexusQuery &Query() const { return *slot_->GetQuery(); }
    TNexusQuery *operator->() const { return slot_->GetQuery(); }
    TLockItem *Slot() const { return slot_; }

private:
    TLockItem *slot_;
};

class TNexus_ServerEngine {
public:
    // The program folder holds Database/ (the database files) and
    // Logfile/Database/ (the engine's event log).
    explicit TNexus_ServerEngine(const QString &programFolder);
    ~TNexus_ServerEngine();
    TNexus_ServerEngine(const TNexus_ServerEngine &) = delete;
    TNexus_ServerEngine &operator=(const TNexus_ServerEngine &) = delete;

    // Opens Database/qor.db and attaches Database/event.db; a missing or
    // empty file is created at the current schema. With openTables every
    // table object is opened, which fails for a table the files lack. Any
    // failure throws TSqliteError, whose text begins with the file it
    // concerns, and leaves the engine closed.
    //
    // Before SQLite touches a file, the Database folder, both files and any
    // -wal and -shm files beside them must be writable: SQLite would open a
    // read-only file read-only without a word and leave -wal and -shm files
    // behind that later refuse every writer. A database file that SQLite
    // still opens read-only is refused as well.
    //
    // An event.db that was missing (or empty) beside a master database that
    // was not new is created empty, and the message log says so, naming the
    // events that are not archived, whose race data were in it.
    void Open(bool openTables);
    // Why the last Open failed (the error's text, which names the file and
    // says "the disk is full" when that was the cause); empty after one
    // that succeeded. For callers that learn of a failure only as false.
    const QString &LastOpenError() const { return lastOpenError_; }
    // When the last Open found event.db missing or empty while events were
    // open (their race data were in it and are lost): what the message log
    // says of it, naming the events and the archives of an earlier state of
    // their race data that Archiv/ holds. Empty otherwise. The start shows
    // it on screen.
    const QString &LostRaceDataNote() const { return lostRaceDataNote_; }
    // Frees the kept statements, closes the table objects when asked, then
    // the connection. Throws while a borrowed query still holds a statement.
    void Close(bool closeTables);
    bool IsOpen() const { return db_.IsOpen(); }

    // The table object of that name (exact, case-sensitive), or none.
    TNexusTable *FindTable(const QString &name) const;
    // After a migration changed the table in its file (or a rolled-back one
    // changed it back): frees the statements kept with the table object and
    // reads its columns anew. The object is open when the file holds the
    // table and closed when it does not. Throws while the connection is
    // closed.
    void ReopenTable(TNexusTable &table);
    void ReopenTables();
    const std::vector<std::unique_ptr<TNexusTable>> &GetTables() const { return tables_; }

    // A pool slot, in use, with a fresh query (see TQueryGuard).
    TLockItem *AcquireQuery();
    // Frees every slot and its query.
    void ClearQueryPool();
    int GetPoolSize() const;
    TLockItem *GetPoolSlot(int index) const;

    // A statement prepared once and kept with the table for reuse: the
    // entities' insert and update, which run for every row stored. `user` and
    // `number` name the statement (an entity's column map and the kind of
    // statement); the SQL text is built and prepared on first use only. Kept
    // statements live until the engine closes. Run them with
    // TSqliteStatement::Run, which leaves them reset.
    TSqliteStatement &KeptStatement(TNexusTable &table, const void *user, int number,
                                    const std::function<QString()> &buildSql);
    // The number of statements kept on all tables.
    int KeptStatementCount() const;

    // Called once after the database is open and the master data is loaded.
    void AfterStart() {}

    // Tables that start-up requires (all but timetable_config and e_scheme,
    // which the schema migrations create) and that their file does not
    // hold, in table order. Opens the database for the check when it is
    // closed and closes it again.
    QStringList MissingTables();
    // The start-up message listing the missing tables.
    static QString BuildMissingTablesMessage(const QStringList &missing);

    // The start-up check of both database files: they open for writing (see
    // Open) and, with Integrity, PRAGMA quick_check finds nothing wrong in
    // either. Empty when both are sound; else the message, which names the
    // file. Opens the database for the check when it is closed and closes it
    // again. The quick check reads every page, so its time grows with the
    // files.
    enum class TFileCheck { OpenOnly, Integrity };
    QString CheckFiles(TFileCheck check = TFileCheck::Integrity);

    // Whether the process may write a file or folder: empty when it may,
    // else the cause ("Read-only file system"). The default asks the
    // operating system (access with W_OK), which also refuses root a file on
    // a read-only mount or an immutable file.
    using TWriteCheck = std::function<QString(const QString &path)>;
    void SetWriteCheck(TWriteCheck check);

    // Page cache of the connection in megabytes; 0 gives SQLite's default.
    void SetMaxRamMb(int megabytes);
    int GetMaxRamMb() const { return maxRamMb_; }
    // The engine's event log: SQLite's errors and warnings, written to the
    // file only while enabled.
    void SetEventLogFile(const QString &path);
    QString GetEventLogFile() const;
    void SetEventLogEnabled(bool enabled);
    bool GetEventLogEnabled() const;

    // The program folder the engine was made for, with a trailing '/'.
    const QString &GetProgramFolder() const { return programFolder_; }
    QString GetDatabaseFolder() const;
    QString GetMasterDatabasePath() const;
    QString GetEventDatabasePath() const;
    // The connection, for the migrations and the event archive.
    TSqliteDb &GetDatabase() { return db_; }

private:
    void CheckWritable() const;
    void OpenConnection();
    // Creates the event tables when event.db has none; true when it did.
    bool PrepareEventFile();
    void NoteRecreatedEventFile(bool existed);
    // What stands beside a master database without tables that a fresh
    // master would leave without its master data: an event database that
    // holds rows, event archives. Empty when nothing does.
    QString DataBesideEmptyMaster() const;
    void ApplyFileSettings(const QString &schema);
    void ApplyCacheSize();
    // The table's columns as its file declares them; none when it lacks it.
    QStringList ReadColumns(const TNexusTable &table);
    void OpenTables();
    void CloseTables();
    void FreeKeptStatements();
    void WriteEventLog(int code, const QString &message);

    QString programFolder_;
    TWriteCheck writeCheck_;
    TSqliteDb db_;
    std::vector<std::unique_ptr<TNexusTable>> tables_;

    mutable std::mutex poolLock_;
    std::vector<std::unique_ptr<TLockItem>> pool_;

    int maxRamMb_ = 0;
    int64_t defaultCacheSize_ = 0;

    mutable std::mutex logLock_;
    QString logFile_;
    bool logEnabled_ = false;
    int logHandlerId_ = 0;
    QString lastOpenError_;
    QString lostRaceDataNote_;
};
