#pragma once
// A thin wrapper over SQLite.
//
// One connection (TSqliteDb), used on the main thread only; statements
// (TSqliteStatement) that are finalised when they go out of scope; every value
// bound as a parameter; identifiers quoted with QuoteIdentifier. Failures throw
// TSqliteError with SQLite's result code and an error text that begins with
// the file it concerns ("Database/event.db: file is not a database").

#include "common/Routines.h"
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

class TSqliteError : public std::runtime_error {
public:
    TSqliteError(int code, const QString &message);
    int GetCode() const { return code_; }
    QString GetMessage() const { return QString::fromUtf8(what()); }

private:
    int code_;
};

// A file as error messages name it: its path relative to the base folder
// ("Database/event.db"), or the whole path when there is no base or the file
// lies outside it.
QString FileLabel(const QString &path, const QString &baseFolder);

// SQLite's error text as the program shows it. A full disk is called so also
// where SQLite reports it as an I/O error whose system error is "no space" or
// "quota exceeded" (a log or shared-memory file that could not grow).
QString DescribeSqliteError(int extendedCode, int systemErrno, const QString &sqliteText);

// The name in double quotes, inner double quotes doubled: safe for any table,
// column or schema name, also for words SQL reserves ("group", "update").
QString QuoteIdentifier(const QString &name);

// Date-time values are stored as REAL day numbers counted from 1899-12-30
// (DateTimeToDayNumber and DayNumberToDateTime of the common routines).

class TSqliteDb;

class TSqliteStatement {
public:
    // Prepares one statement on the connection; throws on a syntax error, an
    // unknown table or column, or a closed connection.
    TSqliteStatement(TSqliteDb &db, const QString &sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement &) = delete;
    TSqliteStatement &operator=(const TSqliteStatement &) = delete;
    TSqliteStatement(TSqliteStatement &&other) noexcept;
    TSqliteStatement &operator=(TSqliteStatement &&other) noexcept;

    // Parameters are numbered from 1 (?1, ?2 ...) or named (:name, @name,
    // $name; pass the name with its prefix). An unknown name throws.
    int ParameterIndex(const QString &name) const;
    // The largest parameter number of the statement (?3 counts as three).
    int ParameterCount() const;
    TSqliteStatement &BindInt(int index, int64_t value);
    TSqliteStatement &BindBool(int index, bool value);
    TSqliteStatement &BindDouble(int index, double value);
    TSqliteStatement &BindText(int index, const QString &value);   // stored as UTF-8
    TSqliteStatement &BindBlob(int index, const QByteArray &value);
    TSqliteStatement &BindNull(int index);
    TSqliteStatement &BindDateTime(int index, const QDateTime &value); // as day number
    // The value's type picks the binding: bool, whole numbers, floating point,
    // QDateTime (as day number), QByteArray; anything else as text; a null
    // QVariant binds NULL.
    TSqliteStatement &BindVariant(int index, const QVariant &value);
    TSqliteStatement &BindInt(const QString &name, int64_t value) { return BindInt(ParameterIndex(name), value); }
    TSqliteStatement &BindBool(const QString &name, bool value) { return BindBool(ParameterIndex(name), value); }
    TSqliteStatement &BindDouble(const QString &name, double value) { return BindDouble(ParameterIndex(name), value); }
    TSqliteStatement &BindText(const QString &name, const QString &value) { return BindText(ParameterIndex(name), value); }
    TSqliteStatement &BindBlob(const QString &name, const QByteArray &value) { return BindBlob(ParameterIndex(name), value); }
    TSqliteStatement &BindNull(const QString &name) { return BindNull(ParameterIndex(name)); }
    TSqliteStatement &BindDateTime(const QString &name, const QDateTime &value) { return BindDateTime(ParameterIndex(name), value); }

    // True when a row is ready to be read, false when the statement is done.
    bool Step();
    // Runs the statement to its end, passing over any rows.
    void Execute();
    // Makes the statement ready to run again; the bound values stay.
    void Reset();
    // True from the first step until the statement is done or reset.
    bool IsBusy() const;
    // Runs an insert, update or delete from its start to its end and returns
    // the number of rows it changed. The statement is reset afterwards, also
    // when a step fails, so that a statement kept for reuse never holds the
    // database; bind the next values and run it again.
    int Run();
    void ClearBindings();

    // Columns of the current row, numbered from 0. A missing value (NULL)
    // reads as 0, false or empty text.
    int ColumnCount() const;
    QString ColumnName(int column) const;
    // Index of the result column with that name, compared ignoring case; -1
    // when there is none.
    int ColumnIndex(const QString &name) const;
    bool IsNull(int column) const;
    int64_t ColumnInt(int column) const;
    bool ColumnBool(int column) const;
    double ColumnDouble(int column) const;
    QString ColumnText(int column) const;
    QByteArray ColumnBlob(int column) const;
    QDateTime ColumnDateTime(int column) const;

    QString GetSql() const;
    // The schemas ("main", "event") the statement reads or writes, as SQLite
    // resolved them when it prepared the statement.
    const QStringList &GetSchemas() const { return schemas_; }

private:
    friend class TSqliteDb;
    void Check(int rc) const;
    [[noreturn]] void Fail(int rc) const;
    void Finalize();

    TSqliteDb *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    QStringList schemas_;
};

class TSqliteDb {
public:
    TSqliteDb();
    ~TSqliteDb();
    TSqliteDb(const TSqliteDb &) = delete;
    TSqliteDb &operator=(const TSqliteDb &) = delete;

    // Opens the file for reading and writing, creating it when missing.
    void Open(const QString &path);
    // Error texts name files relative to this folder (see FileLabel); by
    // their whole path while it is empty.
    void SetLabelBase(const QString &folder) { labelBase_ = folder; }
    // The file of the schema ("main" or an attached one) as errors name it;
    // empty for a schema the connection does not have.
    QString FileLabelOf(const QString &schema) const;
    // Closes the connection. Throws (and stays open) while a statement on it
    // has not been finalised.
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    QString GetPath() const { return path_; }

    // Runs SQL text without parameters, one or more statements (schema text,
    // pragmas). Values from outside never go this way: bind them.
    void Exec(const QString &sql);
    TSqliteStatement Prepare(const QString &sql);
    // The first column of the first row of a query, as integer or text; 0 or
    // empty when the query gives no row.
    int64_t QueryInt(const QString &sql);
    QString QueryText(const QString &sql);

    // Attaches another database file under a schema name on this connection.
    void Attach(const QString &path, const QString &schema);
    void Detach(const QString &schema);
    // True when the schema ("main" or an attached one) holds a table of that
    // name (compared ignoring case, as SQLite resolves names).
    bool HasTable(const QString &schema, const QString &table);
    // True when the schema holds no table at all (a new or empty file).
    bool IsEmpty(const QString &schema);

    // True when SQLite opened the schema's file read-only, as it does without
    // a word when the file may be read but not written.
    bool IsReadOnly(const QString &schema) const;

    int64_t LastInsertRowId() const;
    int Changes() const;
    // How many statements were prepared on the connection since the process
    // began (statements kept for reuse count once), for checks that a loop
    // does not parse its SQL anew each time.
    int64_t GetPrepareCount() const { return prepareCount_; }
    // The text of the connection's last error (a full disk called so).
    QString ErrorText() const;
    // The same, behind the files of the schemas it concerns; with no schema
    // given, the connection's one file when it has no other attached.
    QString DescribeError(const QStringList &schemas) const;
    // True while SQLite holds a transaction open on the connection.
    bool InTransaction() const;
    // True while a TSqliteTransaction scope is open on the connection, also
    // one whose transaction SQLite has already ended by itself.
    bool HasTransactionScope() const { return savepointDepth_ > 0; }
    // True when SQLite ended the transaction of the open scope by itself (a
    // full disk, an I/O error, no memory, an interrupt roll the whole
    // transaction back). Every write on the connection then fails until the
    // outermost scope is left: a write would otherwise commit on its own,
    // outside the transaction that was undone.
    bool IsTransactionLost() const;
    sqlite3 *Handle() const { return db_; }

private:
    friend class TSqliteTransaction;
    friend class TSqliteStatement;
    void Check(int rc) const;
    // After a failure inside a transaction scope: notes when SQLite has
    // ended the transaction with it.
    void NoteFailure(int rc, const QString &message);
    // Throws when the transaction of the open scope is lost (see
    // IsTransactionLost); a write must not run then.
    void RequireLiveTransaction(const QString &sql);
    void ForgetLostTransaction();
    // Exec without the check, for the rollback of a scope.
    void ExecText(const QString &sql);
    // Runs a statement without parameters that is prepared once and kept
    // (in `statement`) until the connection closes.
    void RunKept(sqlite3_stmt *&statement, const char *sql);
    void FreeKept();

    sqlite3 *db_ = nullptr;
    // The outermost transaction's begin and end: every stored passing runs
    // them, so they are not parsed again each time.
    sqlite3_stmt *outerBegin_ = nullptr;
    sqlite3_stmt *outerRelease_ = nullptr;
    QString path_;
    QString labelBase_;
    // The files of the attached schemas, by schema name.
    QHash<QString, QString> attached_;
    int savepointDepth_ = 0;
    int64_t prepareCount_ = 0;
    // Set when SQLite ended the open scope's transaction by itself: the
    // error that ended it, repeated by every write refused afterwards.
    bool transactionLost_ = false;
    int lostCode_ = 0;
    QString lostMessage_;
    // Counts the openings and closings of the connection: a transaction
    // scope opened before the connection was closed has nothing left to end.
    uint64_t generation_ = 0;
};

// A transaction as a scope: committed by Commit(), rolled back when the scope
// is left without it (also by an exception). Transactions nest: an inner one is
// a savepoint of the outer one, so rolling back the inner one keeps what the
// outer one did before it, and nothing is durable before the outermost commits.
//
// Some errors make SQLite roll back the whole transaction by itself (a full
// disk, an I/O error, no memory, an interrupt). The connection notices it:
// from then on every write and every inner transaction fails, and Commit
// throws, until the outermost scope is left; so a caller that goes on after
// such an error cannot store half of its work.
class TSqliteTransaction {
public:
    explicit TSqliteTransaction(TSqliteDb &db);
    ~TSqliteTransaction();
    TSqliteTransaction(const TSqliteTransaction &) = delete;
    TSqliteTransaction &operator=(const TSqliteTransaction &) = delete;

    void Commit();
    void Rollback();

private:
    TSqliteDb &db_;
    QString name_;
    bool outer_ = false;
    bool active_ = true;
    // The connection's generation when the scope began.
    uint64_t generation_ = 0;
};

// SQLite's own error log (errors and warnings of every connection of the
// process, with SQLite's result code). Handlers may be called from any thread
// that uses SQLite and must not call SQLite themselves. Returns an id for
// RemoveSqliteLogHandler.
using TSqliteLogHandler = std::function<void(int code, const QString &message)>;
int AddSqliteLogHandler(TSqliteLogHandler handler);
void RemoveSqliteLogHandler(int id);
