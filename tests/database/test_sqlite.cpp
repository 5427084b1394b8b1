/*
 * Exercises the SQLite wrapper: binding and reading values, errors as exceptions, nested
 * transactions, and the helpers for dates, file labels and the error log. Most tests share a
 * fixture that opens a database file in a temporary folder with one small table, fills it through
 * Insert and reads it back through Keys. The others call free functions or open their own
 * connection. The tests also fix the order of calls that the wrapper expects: a statement is reset
 * before it is bound anew, and statements are gone before the connection closes.
 */
#include "database/SqliteDb.h"

#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <limits>

namespace {

class SqliteDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_.Open(dir_.filePath(QStringLiteral("test.db")));
        // Column `v` has no declared type, so SQLite converts nothing on storing and a value comes
        // back in the type it was bound with.
        db_.Exec(QStringLiteral(R"(CREATE TABLE "t" ("key" INTEGER PRIMARY KEY, "v"))"));
    }

    // Leaves `v` NULL. A key that is already there makes Execute throw, which the tests for
    // failures rely on.
    void Insert(int key)
    {
        db_.Prepare(QStringLiteral(R"(INSERT INTO "t" ("key") VALUES (?1))")).BindInt(1, key).Execute();
    }

    // Sorted by key, so the results can be compared with a fixed list whatever the order of
    // insertion.
    QList<int64_t> Keys()
    {
        QList<int64_t> keys;
        TSqliteStatement select = db_.Prepare(QStringLiteral(R"(SELECT "key" FROM "t" ORDER BY "key")"));
        while (select.Step())
            keys << select.ColumnInt(0);
        return keys;
    }

    // Declared before the connection and so destroyed after it: the file is closed before the
    // folder is removed.
    QTemporaryDir dir_;
    TSqliteDb db_;
};

TEST_F(SqliteDbTest, EveryKindOfValueComesBackAsBound)
{
    // Pasted into the SQL, this text would close the literal and drop the table. Bound as a
    // parameter it is mere data, and the table check at the end of the test confirms that.
    const QString hostile = QStringLiteral("x'); DROP TABLE \"t\"; --");
    const QString unicode = QStringLiteral("Zürich – 東京 \U0001F3C1");
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    const QByteArray blob("\x00\x01\xff\x00z", 5);

    auto insert = db_.Prepare(QStringLiteral(R"(INSERT INTO "t" ("key", "v") VALUES (?1, ?2))"));
    // One statement serves all rows. SQLite refuses new bindings on a statement that has been
    // stepped and not reset, hence the Reset between the rows.
    insert.BindInt(1, 1).BindInt(2, std::numeric_limits<int64_t>::min()).Execute();
    insert.Reset();
    insert.BindInt(1, 2).BindInt(2, std::numeric_limits<int64_t>::max()).Execute();
    insert.Reset();
    insert.BindInt(1, 3).BindDouble(2, -0.1).Execute();
    insert.Reset();
    insert.BindInt(1, 4).BindText(2, hostile).Execute();
    insert.Reset();
    insert.BindInt(1, 5).BindText(2, unicode).Execute();
    insert.Reset();
    insert.BindInt(1, 6).BindText(2, QString()).Execute();
    insert.Reset();
    insert.BindInt(1, 7).BindBlob(2, blob).Execute();
    insert.Reset();
    insert.BindInt(1, 8).BindNull(2).Execute();
    insert.Reset();
    insert.BindInt(1, 9).BindBool(2, true).Execute();

    auto value = db_.Prepare(QStringLiteral(R"(SELECT "v", typeof("v") FROM "t" WHERE "key" = ?1)"));
    // Positions the shared query on one row; the column checks after each call read that row until
    // the next call resets it.
    auto row = [&](int key) {
        value.Reset();
        value.BindInt(1, key);
        EXPECT_TRUE(value.Step()) << key;
    };
    row(1);
    EXPECT_EQ(value.ColumnInt(0), std::numeric_limits<int64_t>::min());
    row(2);
    EXPECT_EQ(value.ColumnInt(0), std::numeric_limits<int64_t>::max());
    row(3);
    EXPECT_DOUBLE_EQ(value.ColumnDouble(0), -0.1);
    row(4);
    EXPECT_EQ(value.ColumnText(0), hostile);
    row(5);
    EXPECT_EQ(value.ColumnText(0), unicode);
    row(6);
    EXPECT_EQ(value.ColumnText(1), u"text") << "an empty text stays a text, not NULL";
    EXPECT_TRUE(value.ColumnText(0).isEmpty());
    row(7);
    EXPECT_EQ(value.ColumnBlob(0), blob);
    row(8);
    // NULL reads as 0, false or an empty text, so only IsNull tells it apart from a real zero or
    // an empty text.
    EXPECT_TRUE(value.IsNull(0));
    EXPECT_EQ(value.ColumnInt(0), 0);
    EXPECT_FALSE(value.ColumnBool(0));
    EXPECT_TRUE(value.ColumnText(0).isEmpty());
    row(9);
    EXPECT_TRUE(value.ColumnBool(0));
    // SQLite has no boolean type; true is stored as the integer 1.
    EXPECT_EQ(value.ColumnInt(0), 1);

    EXPECT_TRUE(db_.HasTable(QStringLiteral("main"), QStringLiteral("t")));
}

TEST_F(SqliteDbTest, NamedParametersAndColumnsByName)
{
    auto insert = db_.Prepare(QStringLiteral(R"(INSERT INTO "t" ("key", "v") VALUES (:key, :value))"));
    // The colon belongs to the parameter's name and has to be passed along.
    insert.BindInt(QStringLiteral(":key"), 42).BindText(QStringLiteral(":value"), QStringLiteral("abc")).Execute();
    // An INTEGER PRIMARY KEY is the row id itself, so the key just bound is what comes back.
    EXPECT_EQ(db_.LastInsertRowId(), 42);
    EXPECT_EQ(db_.Changes(), 1);
    EXPECT_THROW(insert.BindInt(QStringLiteral(":missing"), 1), TSqliteError);

    auto select = db_.Prepare(QStringLiteral(R"(SELECT "key", max("v") FROM "t")"));
    ASSERT_TRUE(select.Step());
    // Column names are found regardless of case. An expression without an alias goes by its own
    // text, and an unknown name gives -1 instead of an exception.
    EXPECT_EQ(select.ColumnIndex(QStringLiteral("KEY")), 0);
    EXPECT_EQ(select.ColumnIndex(QStringLiteral("max(\"v\")")), 1);
    EXPECT_EQ(select.ColumnIndex(QStringLiteral("none")), -1);
}

TEST_F(SqliteDbTest, QuotedIdentifiersAllowReservedAndOddNames)
{
    // `group` is an SQL keyword, and the column name contains a quote and a space. Quoting doubles
    // the inner quote, so `a"b update` becomes `"a""b update"`.
    const QString table = QStringLiteral("group");
    const QString column = QStringLiteral("a\"b update");
    EXPECT_EQ(QuoteIdentifier(column), u"\"a\"\"b update\"");
    db_.Exec(QStringLiteral("CREATE TABLE ") + QuoteIdentifier(table) + QStringLiteral(" (") + QuoteIdentifier(column) + u')');
    db_.Prepare(QStringLiteral("INSERT INTO ") + QuoteIdentifier(table) + QStringLiteral(" VALUES (?1)")).BindInt(1, 7).Execute();
    EXPECT_EQ(db_.QueryInt(QStringLiteral("SELECT ") + QuoteIdentifier(column) + QStringLiteral(" FROM ") + QuoteIdentifier(table)), 7);
}

TEST_F(SqliteDbTest, FailuresThrowWithSqlitesCodeAndText)
{
    try {
        // SQLite resolves table names while preparing, so the error comes before any step.
        db_.Prepare(QStringLiteral("SELECT * FROM nowhere"));
        FAIL() << "no error";
    } catch (const TSqliteError &error) {
        EXPECT_EQ(error.GetCode(), SQLITE_ERROR);
        EXPECT_TRUE(error.GetMessage().contains(u"no such table: nowhere")) << error.what();
    }
    Insert(1);
    try {
        Insert(1);
        FAIL() << "no error";
    } catch (const TSqliteError &error) {
        // The low byte holds the primary code. A duplicate primary key may be reported with the
        // extended code 1555, and 1555 & 0xff is 19, SQLITE_CONSTRAINT.
        EXPECT_EQ(error.GetCode() & 0xff, SQLITE_CONSTRAINT);
    }
    EXPECT_THROW(db_.Exec(QStringLiteral("this is not sql")), TSqliteError);
    // The duplicate and the malformed SQL left the one good row as it was.
    EXPECT_EQ(Keys(), QList<int64_t>({1}));
}

TEST_F(SqliteDbTest, ConnectionClosesOnlyWhenEveryStatementIsFinalised)
{
    {
        TSqliteStatement open = db_.Prepare(QStringLiteral("SELECT 1"));
        // An open statement makes Close throw, and the connection stays usable.
        EXPECT_THROW(db_.Close(), TSqliteError);
        EXPECT_TRUE(db_.IsOpen());
        // The move hands over the statement, so it is finalised once, when `moved` leaves the
        // block. Only then can Close succeed.
        TSqliteStatement moved = std::move(open);
        EXPECT_TRUE(moved.Step());
    }
    db_.Close();
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_THROW(db_.Prepare(QStringLiteral("SELECT 1")), TSqliteError);
    EXPECT_THROW(db_.Exec(QStringLiteral("SELECT 1")), TSqliteError);
}

TEST_F(SqliteDbTest, InnerTransactionRollsBackAloneAndOuterDecides)
{
    {
        TSqliteTransaction outer(db_);
        Insert(1);
        {
            // Ends without Commit, so its destructor undoes row 2 alone. Row 1 from before and row
            // 3 from after belong to the outer transaction.
            TSqliteTransaction inner(db_);
            Insert(2);
        }
        Insert(3);
        outer.Commit();
    }
    EXPECT_EQ(Keys(), QList<int64_t>({1, 3}));

    {
        TSqliteTransaction outer(db_);
        Insert(4);
        TSqliteTransaction inner(db_);
        Insert(5);
        // Committing an inner transaction only passes its changes to the outer one. The rollback
        // that follows removes both 4 and 5.
        inner.Commit();
        outer.Rollback();
    }
    EXPECT_EQ(Keys(), QList<int64_t>({1, 3}));

    try {
        TSqliteTransaction transaction(db_);
        Insert(6);
        // The exception destroys the transaction object on its way out, which must roll back row 6
        // and leave no transaction open.
        throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(db_.InTransaction());

    {
        TSqliteTransaction transaction(db_);
        Insert(7);
        transaction.Commit();
    }
    EXPECT_FALSE(db_.InTransaction());
    EXPECT_EQ(Keys(), QList<int64_t>({1, 3, 7}));
}

TEST(DayNumber, CountsDaysFrom1899WithTheTimeAsFraction)
{
    struct Case {
        QDateTime value;
        double days;
    };
    // Day 0 is 30 December 1899, so noon on 1 January 1900 is 2.5. Before day 0 the time of day
    // still counts away from zero: 06:00 on the day before is -1 and a quarter, -1.25, and not
    // -0.75.
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(12, 0)), 2.5},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
        {QDateTime(QDate(2012, 1, 1), QTime(0, 0)), 40909.0},
        {QDateTime(QDate(2012, 12, 31), QTime(18, 0)), 41274.75},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeToDayNumber(c.value), c.days) << c.value.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(DayNumberToDateTime(c.days), c.value) << c.days;
    }
    // The way there and back must keep single milliseconds, although one is only about
    // 0.0000000116 of a day.
    const QDateTime precise(QDate(2026, 3, 5), QTime(14, 7, 9, 42));
    EXPECT_EQ(DayNumberToDateTime(DateTimeToDayNumber(precise)), precise);
    // In the last millisecond of a day, rounding must not carry over into the next date.
    const QDateTime lastMs(QDate(2026, 3, 5), QTime(23, 59, 59, 999));
    EXPECT_EQ(DayNumberToDateTime(DateTimeToDayNumber(lastMs)), lastMs);
}

// Errors name the files they concern: the file of each schema a statement
// reads or writes, the one file of a connection without others attached, and
// the file being attached.
TEST_F(SqliteDbTest, ErrorsNameTheFilesTheyConcern)
{
    // Labels are relative to this folder, so the expected messages can name bare files instead of
    // a temporary path.
    db_.SetLabelBase(dir_.path());
    // Row 1 makes the later inserts of key 1 into `t` collide.
    Insert(1);
    TSqliteDb other;
    other.Open(dir_.filePath(QStringLiteral("other.db")));
    other.Exec(QStringLiteral(R"(CREATE TABLE "o" ("key" INTEGER PRIMARY KEY))"));
    other.Close();
    // A block of the letter x lacks the header of an SQLite file, so it exists and can be read but
    // is rejected as a database.
    ASSERT_TRUE(TestFiles::WriteAll(dir_.filePath(QStringLiteral("broken.db")), QByteArray(4096, 'x')));

    // Returns the message of the exception, or `no error` when the statement went through, which
    // then matches none of the expected texts.
    const auto errorOf = [this](const QString &sql) {
        try {
            db_.Exec(sql);
        } catch (const TSqliteError &error) {
            return error.GetMessage();
        }
        return QStringLiteral("no error");
    };
    EXPECT_TRUE(errorOf(QStringLiteral(R"(INSERT INTO "t" ("key") VALUES (1))")).startsWith(u"test.db: UNIQUE constraint failed: t.key"));
    try {
        db_.Attach(dir_.filePath(QStringLiteral("broken.db")), QStringLiteral("broken"));
        ADD_FAILURE() << "a file that is no database was attached";
    } catch (const TSqliteError &error) {
        EXPECT_TRUE(error.GetMessage().startsWith(u"broken.db: file is not a database")) << error.what();
    }
    db_.Attach(dir_.filePath(QStringLiteral("other.db")), QStringLiteral("other"));
    // The unqualified `o` is found in the attached file, as the main one has no such table. The
    // third statement writes one file and reads the other, so both are named.
    const struct {
        const char *sql;
        const char *message;
    } cases[] = {
        {R"(INSERT INTO "t" ("key") VALUES (1))", "test.db: UNIQUE constraint failed: t.key"},
        {R"(INSERT INTO "o" ("key") VALUES (1), (1))", "other.db: UNIQUE constraint failed: o.key"},
        {R"(INSERT INTO "other"."o" ("key") SELECT "key" FROM "main"."t")", "other.db, test.db: UNIQUE constraint failed: o.key"},
        // Nothing names a file: the statement touches none.
        {R"(SELECT * FROM "nowhere")", "no such table: nowhere"},
    };
    for (const auto &c : cases) {
        // Puts `o` back to the single key 1 before each case, so no result depends on the cases
        // before it.
        TSqliteStatement setup = db_.Prepare(QStringLiteral(R"(DELETE FROM "other"."o")"));
        setup.Execute();
        db_.Exec(QStringLiteral(R"(INSERT INTO "other"."o" ("key") VALUES (1))"));
        const QString message = errorOf(QString::fromUtf8(c.sql));
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << c.sql << ": " << message.toStdString();
    }
    db_.Detach(QStringLiteral("other"));
    // Once detached, a schema has no file and its label is empty.
    EXPECT_EQ(db_.FileLabelOf(QStringLiteral("other")), QString());
    EXPECT_EQ(db_.FileLabelOf(QStringLiteral("main")), u"test.db");
}

TEST(SqliteErrorText, AFullDiskIsCalledSoWhereSqliteTellsIt)
{
    // SQLITE_FULL is enough by itself. An I/O error counts as a full disk only when the system
    // error is ENOSPC or EDQUOT, whichever extended code it has. SQLite's own text is kept in
    // brackets.
    const struct {
        int code;
        int systemErrno;
        const char *sqlite;
        const char *shown;
    } cases[] = {
        {SQLITE_FULL, 0, "database or disk is full", "the disk is full (database or disk is full)"},
        {SQLITE_IOERR_WRITE, ENOSPC, "disk I/O error", "the disk is full (disk I/O error)"},
        {SQLITE_IOERR_SHMSIZE, ENOSPC, "disk I/O error", "the disk is full (disk I/O error)"},
        {SQLITE_IOERR_FSYNC, EDQUOT, "disk I/O error", "the disk is full (disk I/O error)"},
        {SQLITE_IOERR_READ, EIO, "disk I/O error", "disk I/O error"},
        {SQLITE_IOERR, 0, "disk I/O error", "disk I/O error"},
        // The system error counts only for an I/O error.
        {SQLITE_CORRUPT, ENOSPC, "database disk image is malformed", "database disk image is malformed"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DescribeSqliteError(c.code, c.systemErrno, QString::fromUtf8(c.sqlite)), QString::fromUtf8(c.shown)) << c.code;
}

TEST(SqliteErrorText, FilesAreNamedRelativeToTheBaseFolder)
{
    // The base folder works with or without its closing slash. A file outside it, or an empty
    // base, leaves the full path.
    EXPECT_EQ(FileLabel(QStringLiteral("/opt/qor/Database/event.db"), QStringLiteral("/opt/qor/")), u"Database/event.db");
    EXPECT_EQ(FileLabel(QStringLiteral("/opt/qor/Database/event.db"), QStringLiteral("/opt/qor")), u"Database/event.db");
    EXPECT_EQ(FileLabel(QStringLiteral("/srv/event.db"), QStringLiteral("/opt/qor/")), u"/srv/event.db");
    EXPECT_EQ(FileLabel(QStringLiteral("/srv/event.db"), QString()), u"/srv/event.db");
}

TEST(SqliteLog, HandlersReceiveSqlitesErrorsUntilRemoved)
{
    QTemporaryDir dir;
    TSqliteDb db;
    db.Open(dir.filePath(QStringLiteral("log.db")));
    QStringList seen;
    // The handler is not tied to a connection and holds a reference to `seen`, so it has to be
    // removed before that list goes out of scope.
    const int id = AddSqliteLogHandler([&seen](int code, const QString &message) {
        seen << QString::number(code) + u' ' + message;
    });
    EXPECT_THROW(db.Prepare(QStringLiteral("SELECT * FROM missing_one")), TSqliteError);
    RemoveSqliteLogHandler(id);
    // Raises the same kind of error after the removal; its text must not reach the list.
    EXPECT_THROW(db.Prepare(QStringLiteral("SELECT * FROM missing_two")), TSqliteError);

    ASSERT_FALSE(seen.isEmpty());
    // Searches the joined texts instead of comparing the list, so further log entries from SQLite
    // do no harm.
    EXPECT_TRUE(seen.join(u'\n').contains(u"missing_one"));
    EXPECT_FALSE(seen.join(u'\n').contains(u"missing_two"));
}

} // namespace
