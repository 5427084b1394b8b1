// SQLite ends a whole transaction by itself on some errors (a full disk, an
// I/O error, no memory, an interrupt). What the scope wrote so far is gone
// then, and a write that follows would commit on its own: the connection
// must refuse every write until the scope is left, and the scope must not
// commit.

#include "common/EventLogError.h"
#include "common/Routines.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Club.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

QStringList LossRows(TNexus_ServerEngine &engine, const QString &sql)
{
    TQueryGuard query(engine);
    query->SetSQL(sql);
    query->Open();
    QStringList rows;
    while (!query->Eof()) {
        QStringList fields;
        for (int i = 0; i < query->FieldCount(); ++i)
            fields << query->FieldText(i);
        rows << fields.join(u'|');
        query->Next();
    }
    return rows;
}

uint32_t StoreLossClub(TNexus_ServerEngine &engine, const QString &initial)
{
    TQOR_Club club(engine);
    club.SetInitial(initial);
    return club.Insert();
}

// The database of a program folder on a small disk of its own.
class TransactionLossOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        const QString program = folder_.path() + u'/';
        // The files are made on the ordinary disk first, to know their size.
        engine_ = std::make_unique<TNexus_ServerEngine>(program);
        engine_->Open(true);
        engine_->Close(true);
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(engine_->GetDatabaseFolder()).entryInfoList(QDir::Files))
            bytes += file.size();
        const QString why = disk_.Mount(engine_->GetDatabaseFolder(), int(bytes / 1024) + 1024);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        engine_->Open(true);
    }
    void TearDown() override
    {
        if (engine_ && engine_->IsOpen())
            engine_->Close(true);
        engine_.reset();
        disk_.Unmount();
    }

    // One line per row, for readable comparisons.
    std::string Clubs() { return LossRows(*engine_, QStringLiteral("SELECT * FROM clubs ORDER BY key")).join(u'\n').toStdString(); }
    std::string AuditLines() { return LossRows(*engine_, QStringLiteral("SELECT msg FROM message ORDER BY key")).join(u'\n').toStdString(); }

    QTemporaryDir folder_;
    TSmallDisk disk_;
    std::unique_ptr<TNexus_ServerEngine> engine_;
};

// The audit line of a stored row finds the disk full: SQLite undoes the
// whole transaction with it. The error reaches the writer, every later write
// in the scope is refused (none commits on its own), the scope does not
// commit, and the database is as before the scope.
TEST_F(TransactionLossOnDisk, AnAuditLineOnAFullDiskUndoesTheScopeAndRefusesEveryLaterWrite)
{
    TSqliteDb &db = engine_->GetDatabase();
    StoreLossClub(*engine_, QStringLiteral("VOR"));
    const std::string clubsBefore = Clubs();
    const std::string auditBefore = AuditLines();

    bool auditFailed = false;
    bool laterWriteFailed = false;
    bool laterStatementFailed = false;
    bool innerScopeFailed = false;
    bool commitFailed = false;
    {
        TSqliteTransaction transaction(db);
        TQOR_Club first(*engine_);
        first.SetInitial(QStringLiteral("ERSTER"));
        first.Insert();
        ASSERT_TRUE(disk_.Fill());
        // More than the page cache holds: SQLite must write it to the disk
        // at once, and the disk has no room.
        try {
            first.WriteEventLog(QString(4 * 1024 * 1024, u'x'), EventLogType::kInformation,
                                EventLogSource::kDataManager);
        } catch (const TSqliteError &) {
            auditFailed = true;
        }
        disk_.MakeRoom();
        // SQLite has ended the transaction by itself.
        EXPECT_FALSE(db.InTransaction());
        // With room on the disk again, a write would now commit on its own.
        try {
            StoreLossClub(*engine_, QStringLiteral("DANACH"));
        } catch (const TSqliteError &) {
            laterWriteFailed = true;
        }
        try {
            TQueryGuard query(*engine_);
            query->SetSQL(QStringLiteral("UPDATE clubs SET clubname = 'geändert'"));
            query->ExecSQL();
        } catch (const TSqliteError &) {
            laterStatementFailed = true;
        }
        try {
            TSqliteTransaction inner(db);
            StoreLossClub(*engine_, QStringLiteral("INNEN"));
            inner.Commit();
        } catch (const TSqliteError &) {
            innerScopeFailed = true;
        }
        // Reading is harmless and still answers.
        EXPECT_EQ(Clubs(), clubsBefore);
        try {
            transaction.Commit();
        } catch (const TSqliteError &) {
            commitFailed = true;
        }
    }
    EXPECT_TRUE(auditFailed);
    EXPECT_TRUE(laterWriteFailed);
    EXPECT_TRUE(laterStatementFailed);
    EXPECT_TRUE(innerScopeFailed);
    EXPECT_TRUE(commitFailed);
    EXPECT_EQ(Clubs(), clubsBefore);
    EXPECT_EQ(AuditLines(), auditBefore);

    // Once the scope is left, the connection writes again.
    StoreLossClub(*engine_, QStringLiteral("SPAETER"));
    EXPECT_NE(Clubs().find("SPAETER"), std::string::npos);
}

int InterruptEveryStatement(void *)
{
    return 1;
}

// An inner scope sees SQLite end the transaction (an interrupted insert) and
// rolls back as it should; the outer scope goes on: its writes are refused
// and it cannot commit, so nothing of either is stored, also not what the
// outer scope wrote after the inner one.
TEST(TransactionLoss, AnInnerScopeThatLosesTheTransactionLeavesTheOuterOneRefusingWrites)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TSqliteDb db;
    db.Open(folder.filePath(QStringLiteral("loss.db")));
    db.Exec(QStringLiteral("CREATE TABLE t (v INTEGER)"));
    db.Exec(QStringLiteral("INSERT INTO t VALUES (1)"));

    bool laterWriteFailed = false;
    bool commitFailed = false;
    {
        TSqliteTransaction outer(db);
        db.Exec(QStringLiteral("INSERT INTO t VALUES (2)"));
        try {
            TSqliteTransaction inner(db);
            db.Exec(QStringLiteral("INSERT INTO t VALUES (3)"));
            sqlite3_progress_handler(db.Handle(), 1, &InterruptEveryStatement, nullptr);
            struct TQuiet {
                TSqliteDb &db;
                ~TQuiet() { sqlite3_progress_handler(db.Handle(), 0, nullptr, nullptr); }
            } quiet{db};
            db.Exec(QStringLiteral("INSERT INTO t SELECT v + 10 FROM t"));
            inner.Commit();
            ADD_FAILURE() << "the interrupted insert did not fail";
        } catch (const TSqliteError &error) {
            EXPECT_EQ(error.GetCode() & 0xff, SQLITE_INTERRUPT);
        }
        ASSERT_FALSE(db.InTransaction());
        try {
            TSqliteStatement insert = db.Prepare(QStringLiteral("INSERT INTO t VALUES (?1)"));
            insert.BindInt(1, 4);
            insert.Run();
        } catch (const TSqliteError &) {
            laterWriteFailed = true;
        }
        try {
            outer.Commit();
        } catch (const TSqliteError &) {
            commitFailed = true;
        }
    }
    EXPECT_TRUE(laterWriteFailed);
    EXPECT_TRUE(commitFailed);
    EXPECT_EQ(db.QueryText(QStringLiteral("SELECT group_concat(v) FROM t")), QStringLiteral("1"));

    // A new scope starts afresh.
    {
        TSqliteTransaction again(db);
        db.Exec(QStringLiteral("INSERT INTO t VALUES (5)"));
        again.Commit();
    }
    EXPECT_EQ(db.QueryText(QStringLiteral("SELECT group_concat(v) FROM t")), QStringLiteral("1,5"));
}

// What a failing write tells: the cause and, behind it, the statement's own
// text, both for a step that fails and for a write refused after SQLite
// undid the transaction; a write whose step succeeds reads no text at all.
TEST(TransactionLoss, AFailedOrRefusedWriteNamesItsStatement)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TSqliteDb db;
    db.Open(folder.filePath(QStringLiteral("told.db")));
    db.Exec(QStringLiteral("CREATE TABLE t (v INTEGER UNIQUE)"));
    const QString file = db.FileLabelOf(QStringLiteral("main"));
    const QString insertSql = QStringLiteral("INSERT INTO t VALUES (?1)");

    TSqliteTransaction outer(db);
    TSqliteStatement insert = db.Prepare(insertSql);
    insert.BindInt(1, 1);
    EXPECT_EQ(insert.Run(), 1);
    try {
        insert.Run();
        ADD_FAILURE() << "the second insert of the same value did not fail";
    } catch (const TSqliteError &error) {
        EXPECT_EQ(error.GetMessage(),
                  file + QStringLiteral(": UNIQUE constraint failed: t.v in \"") + insertSql + u'"');
    }

    QString cause;
    {
        sqlite3_progress_handler(db.Handle(), 1, &InterruptEveryStatement, nullptr);
        struct TQuiet {
            TSqliteDb &db;
            ~TQuiet() { sqlite3_progress_handler(db.Handle(), 0, nullptr, nullptr); }
        } quiet{db};
        try {
            db.Exec(QStringLiteral("INSERT INTO t SELECT v + 10 FROM t"));
            ADD_FAILURE() << "the interrupted insert did not fail";
        } catch (const TSqliteError &error) {
            cause = error.GetMessage();
        }
    }
    ASSERT_FALSE(cause.isEmpty());
    ASSERT_TRUE(db.IsTransactionLost());
    insert.BindInt(1, 2);
    try {
        insert.Run();
        ADD_FAILURE() << "a write after the lost transaction was not refused";
    } catch (const TSqliteError &error) {
        EXPECT_EQ(error.GetMessage(), QStringLiteral("Refused after an error that undid the transaction (") + cause
                                          + QStringLiteral(") in \"") + insertSql + u'"');
    }
}

// A connection closed and opened again under an open scope: the scope's end
// neither throws nor upsets the scopes of the new connection, its commit
// fails (its work went with the closing), and a scope begun afterwards is an
// outermost one again, whose work a rollback of an inner one keeps.
TEST(TransactionLoss, AScopeThatOutlivesItsConnectionLeavesTheNextOnesWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("closed.db"));
    TSqliteDb db;
    db.Open(file);
    db.Exec(QStringLiteral("CREATE TABLE t (v INTEGER)"));
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        {
            TSqliteTransaction stale(db);
            db.Exec(QStringLiteral("INSERT INTO t VALUES (1)"));
            db.Close();
            db.Open(file);
            if (commit) {
                EXPECT_THROW(stale.Commit(), TSqliteError);
            }
        }
        EXPECT_FALSE(db.HasTransactionScope());
        {
            TSqliteTransaction outer(db);
            db.Exec(QStringLiteral("INSERT INTO t VALUES (2)"));
            {
                TSqliteTransaction inner(db);
                db.Exec(QStringLiteral("INSERT INTO t VALUES (3)"));
            }
            outer.Commit();
        }
        EXPECT_FALSE(db.HasTransactionScope());
        EXPECT_FALSE(db.InTransaction());
        db.Exec(QStringLiteral("DELETE FROM t WHERE v = 2"));
    }
    EXPECT_EQ(db.QueryText(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
}

// Inside a transaction a message row that cannot be stored reaches its
// writer, on both roads: an entity's audit line fails its insert, and the
// common routine throws past the sink. Outside a transaction both still
// swallow the failure.
TEST(TransactionLoss, InsideATransactionAFailedMessageRowReachesItsWriter)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TNexus_ServerEngine engine(folder.path());
    engine.Open(true);
    InstallEventLogSink(engine);
    struct TSinkGone {
        ~TSinkGone() { SetEventLogSink({}); }
    } sinkGone;
    TSqliteDb &db = engine.GetDatabase();
    {
        TSqliteTransaction transaction(db);
        db.Exec(QStringLiteral("DROP TABLE message"));
        EXPECT_THROW(WriteEventLogText(QStringLiteral("in the run"), EventLogType::kInformation,
                                       EventLogSource::kEventLoader),
                     TEventLogWriteFailed);
        TQOR_Club club(engine);
        club.SetInitial(QStringLiteral("IM LAUF"));
        EXPECT_THROW(club.Insert(), TSqliteError);
        // The insert failed: the club holds no key of a row.
        EXPECT_EQ(club.GetKey(), 0u);
    }
    EXPECT_EQ(LossRows(engine, QStringLiteral("SELECT count(*) FROM clubs")), QStringList{QStringLiteral("0")});

    db.Exec(QStringLiteral("DROP TABLE message"));
    EXPECT_NO_THROW(WriteEventLogText(QStringLiteral("outside"), EventLogType::kInformation,
                                      EventLogSource::kEventLoader));
    EXPECT_NE(StoreLossClub(engine, QStringLiteral("AUSSEN")), 0u);
    engine.Close(true);
}

} // namespace
