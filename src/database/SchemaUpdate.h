#pragma once
// Schema migrations: the numbered steps that bring the tables of an older
// database to the current schema, and the restructure operations they share
// with the event migrations.
//
// Every step runs in one transaction together with its journal row, so a step
// that fails half-way leaves the file as it was and the next start retries it
// from its first action.

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class TNexus_ServerEngine;
class TNexusTable;
class TSqliteDb;
class TSqliteError;

// Stored field types, numbered as the stored format numbers them.
enum class TFieldType {
    Boolean = 0,
    Byte = 3,
    Word16 = 4,
    Word32 = 5,
    AutoInc = 10,
    Extended = 13,
    DateTime = 17,
    ShortString = 23,
    WideString = 25,
};

// One column as a migration describes it. The default is the text the stored
// format gives: "0", "False", "True", a time of day "hh:mm:ss" or a date
// "yyyy-MM-dd" for date-time columns, any text for text columns; empty for
// none. Sizes of text columns are kept for documentation: SQLite stores texts
// of any length. The description documents the column; nothing reads it.
// A text column whose default is the empty text gives kEmptyTextDefault
// (two single quotes).
struct TFieldDef {
    QString name;
    TFieldType type = TFieldType::Word32;
    int size = 0;
    QString defaultValue;
    bool required = false;
    QString description;
};

inline const QString kEmptyTextDefault = QStringLiteral("''");

// One column as the file declares it.
struct TFieldInfo {
    QString name;
    QString type;          // declared SQL type: INTEGER, REAL, TEXT
    bool notNull = false;
    QString defaultSql;    // the default expression as declared, empty for none
    bool primaryKey = false;
};

// What a schema step does, action by action, in order.
struct TSchemaAction {
    enum Kind {
        Add,               // add `field` to `table`
        Change,            // change the type of `field.name` in `table`
        ChangeWhenExists,  // the same, only when `table` has the column
        Remove,            // remove the column `field.name` from `table`
        Sql,               // run `sql`
        SkipWhenExists,    // end the step with success when `field.name` exists in `table`
        CreateWhenMissing, // create `table` with `columns` unless it exists
        CreateUncounted,   // the same, but a failed creation does not fail the step
    };
    Kind kind;
    QString table;
    TFieldDef field;
    QString sql;
    QList<TFieldDef> columns;
};

class TCore_BaseUpdate {
public:
    explicit TCore_BaseUpdate(TNexus_ServerEngine *engine = nullptr) : engine_(engine) {}
    virtual ~TCore_BaseUpdate() = default;

    // Declared SQL type of a field type, as the schema declares its columns.
    static QString SqlType(TFieldType type);
    // The default of a field as an SQL literal of its stored form: booleans
    // 0/1, times and dates as day numbers, texts quoted. Empty for none.
    static QString SqlDefault(const TFieldDef &field);

    // Adds the column at the end of the table. SQLite keeps no meaningful
    // column order (every reader finds columns by name), so the place the
    // column held in the old file format is not kept. False when the table is
    // unknown or missing from its file, or the column exists already.
    bool AddField(const QString &table, const TFieldDef &field);
    bool AddField(TNexusTable &table, const TFieldDef &field);
    // Changes the type of the named column. Sizes have no meaning in SQLite;
    // when the declared storage type stays the same, nothing changes. When it
    // changes, the table is rebuilt and the stored values are converted to
    // the new type's storage form (an integer transponder number becomes its
    // decimal text). False when the table or the column does not exist.
    bool ChangeField(const QString &table, const QString &field, TFieldType type, int size);
    bool ChangeField(TNexusTable &table, const QString &field, TFieldType type, int size);
    // Removes the named column, with every index that covers it. False when
    // the table or the column does not exist.
    bool RemoveField(const QString &table, const QString &field);
    bool RemoveField(TNexusTable &table, const QString &field);
    // Exact, case-sensitive comparison of the column names in the file.
    bool FieldExists(const QString &table, const QString &field);
    bool FieldExists(TNexusTable &table, const QString &field);

    // Builds the column list of a new table.
    static void AddFieldDef(QList<TFieldDef> &dictionary, const QString &name, const QString &defaultValue,
                            bool required, int size, TFieldType type, const QString &description);
    // Creates the table in the file its table object names (qor.db for a
    // table the engine does not know). False when it exists already or the
    // creation fails.
    bool CreateTable(const QString &table, const QList<TFieldDef> &dictionary);
    bool TableExists(const QString &table);
    // The table's columns as its file declares them, in their order; empty
    // when the table is missing from its file.
    QList<TFieldInfo> ReadFields(const TNexusTable &table);

    // Why the last operation that returned false failed: the database's
    // error, which names the file, or what was not there.
    const QString &LastError() const { return lastError_; }

protected:
    // Runs the actions in order until one fails (false) or a SkipWhenExists
    // finds its column, which ends them with success and sets `skipped`.
    bool RunActions(const std::vector<TSchemaAction> &actions, bool *skipped = nullptr);
    bool RunAction(const TSchemaAction &action, bool &skipRest);
    // Called after an action changed (or failed to change) the table's
    // columns or created it.
    virtual void TableChanged(const QString &table) {}

    TSqliteDb &Db();
    // Notes the cause and returns false.
    bool Fail(const QString &error);
    // Runs the statement; false, with the cause noted, when SQLite refuses it.
    bool TryExec(const QString &sql);
    // Notes the error of an operation on the table, naming the table's file.
    bool FailOn(const TNexusTable &table, const TSqliteError &error);
    // The table object of that name; none, with the cause noted, for a name
    // the engine does not know.
    TNexusTable *RequireTable(const QString &table);

    TNexus_ServerEngine *engine_;
    QString lastError_;

private:
    static QString ColumnDefinition(const TFieldDef &field);
    QString SchemaOf(const QString &table) const;
    // Recreates the table with the given columns in one transaction, copying
    // the values of every column whose name the old table has, keeping its
    // indexes (but those on columns that are gone) and its key sequence.
    void RebuildTable(const TNexusTable &table, const QList<TFieldInfo> &columns);
};

// The actions of migration steps, as their tables write them: texts in
// UTF-8, defaults as TFieldDef describes them.
namespace MigrationActions {
TSchemaAction Add(const char *table, const char *name, TFieldType type, int size, const char *defaultValue,
                  const char *description);
TSchemaAction Change(const char *table, const char *name, TFieldType type, int size);
TSchemaAction ChangeWhenExists(const char *table, const char *name, TFieldType type, int size);
TSchemaAction Remove(const char *table, const char *name);
TSchemaAction Sql(const char *sql);
TSchemaAction SkipWhenExists(const char *table, const char *name);
TSchemaAction CreateWhenMissing(const char *table, const QList<TFieldDef> &columns);
TSchemaAction CreateUncounted(const char *table, const QList<TFieldDef> &columns);
} // namespace MigrationActions

// The columns of `timetable_config` as the migrations create it.
const QList<TFieldDef> &TimetableConfigFields();

// The splash screen's text line; may be empty.
using TSplashReporter = std::function<void(const QString &text)>;

class TCore_DatabaseUpdate : public TCore_BaseUpdate {
public:
    static constexpr int kTargetVersion = 105;

    explicit TCore_DatabaseUpdate(TSplashReporter splash = {});
    // Closes the database the migration opened, leaving the table objects.
    ~TCore_DatabaseUpdate() override;

    // Opens the engine's database without its tables. Throws as the engine's
    // Open does.
    void Attach(TNexus_ServerEngine &engine);

    // Runs every step after the journal's largest version, each with its
    // journal row in one transaction. A number without a step counts as done.
    // Stops at the first step that fails (the file keeps nothing of it) and
    // returns false; true when every due step succeeded.
    bool Run();
    // After a failed run: the number of the step that failed (0 when the
    // journal itself could not be made) and, in LastError, the database's
    // error.
    int FailedStep() const { return failedStep_; }
    // The start-up's message for a failed run: the step and the error.
    QString BuildFailureMessage() const;

    // The step's actions; an empty list for a number without a step.
    static const std::map<int, std::vector<TSchemaAction>> &Steps();
    // Runs the step of that number within the caller's transaction; true for
    // a number without a step.
    bool ProcessUpdate(int number);

    // Largest version in the journal, 0 when it is empty or unreadable.
    int ReadVersion();
    // Pause after each step so that the splash screen can be read; 350 ms.
    void SetStepPause(int milliseconds) { stepPause_ = milliseconds; }

private:
    void CreateJournal();
    void AppendJournal(int version, bool success);

    TSplashReporter splash_;
    int stepPause_ = 350;
    int failedStep_ = 0;
};
