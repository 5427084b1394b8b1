// A program killed while it stores laps keeps every lap it had committed.
//
// The test binary starts itself again as the child: with QOR_LAP_WRITER_FOLDER
// set, the disabled case LapWriterChild.InsertLoop opens the engine in that
// folder and inserts laps one after the other (each insert its own
// transaction), printing "committed N" after each. The parent kills it with
// SIGKILL in the middle of its work and checks the files.

#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include "KilledChild.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char kFolderVariable[] = "QOR_LAP_WRITER_FOLDER";

class TCrashLap : public TBaseObject {
public:
    explicit TCrashLap(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns()
    {
        using namespace ColumnMap;
        static const TColumnMap map(QStringLiteral("laps"), {
            Column("group_id", &TCrashLap::group, 1),
            Column("pilot_id", &TCrashLap::pilot),
            Column("lap_nr", &TCrashLap::number),
            Column("tx_nr", &TCrashLap::transponder),
            Column("l_time", &TCrashLap::lapTime),
        }, {}, TRowRules{.resolveByForeignKey = false});
        return map;
    }
    void Reset() override { Clear(); }

    void SetNumber(int lapNumber)
    {
        number = lapNumber;
        pilot = 100 + lapNumber % 10;
        transponder = QStringLiteral("TX%1").arg(lapNumber);
        lapTime = 20000 + lapNumber;
    }

    int group = 1;
    int pilot = 0;
    int number = 0;
    QString transponder;
    int lapTime = 0;
};

// The child: runs until it is killed. Disabled, so that only the crash test
// runs it.
TEST(LapWriterChild, DISABLED_InsertLoop)
{
    const QByteArray folder = qgetenv(kFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    TNexus_ServerEngine engine(QString::fromLocal8Bit(folder));
    engine.Open(true);
    TCrashLap lap(engine);
    for (int number = 1;; ++number) {
        lap.SetNumber(number);
        lap.Insert();
        std::printf("committed %d\n", number);
        std::fflush(stdout);
    }
}

TEST(LapWriterCrash, EveryCommittedLapSurvivesSigkill)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The files exist before the child starts, as at a normal start.
        TNexus_ServerEngine engine(folder.path());
        engine.Open(true);
        engine.Close(true);
    }

    constexpr int kWanted = 300;
    const QRegularExpression committedLine(QStringLiteral("^committed (\\d+)$"));
    int reported = 0;
    QString failure;
    const bool killed = TKilledChild::Run(
        QString::fromLatin1(kFolderVariable), folder.path(), QStringLiteral("LapWriterChild.DISABLED_InsertLoop"),
        [&](const QString &line) {
            const auto match = committedLine.match(line);
            if (match.hasMatch())
                reported = match.captured(1).toInt();
        },
        [&] { return reported >= kWanted; }, failure);
    ASSERT_TRUE(killed) << failure.toStdString();
    ASSERT_GE(reported, kWanted) << "the child stopped committing";

    TNexus_ServerEngine engine(folder.path());
    engine.Open(true);
    TSqliteDb &db = engine.GetDatabase();
    EXPECT_EQ(db.QueryText(QStringLiteral("PRAGMA main.integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(db.QueryText(QStringLiteral("PRAGMA event.integrity_check")), QStringLiteral("ok"));

    // Every lap reported is there exactly once and whole; at most the one in
    // flight when the child died may be there unreported.
    EXPECT_EQ(db.QueryInt(QStringLiteral("SELECT count(DISTINCT lap_nr) FROM laps WHERE lap_nr BETWEEN 1 AND %1").arg(reported)),
              reported);
    EXPECT_EQ(db.QueryInt(QStringLiteral("SELECT count(*) FROM laps WHERE lap_nr <= %1 AND l_time = 20000 + lap_nr "
                                         "AND tx_nr = 'TX' || lap_nr AND pilot_id = 100 + lap_nr % 10").arg(reported)),
              reported);
    const int64_t total = db.QueryInt(QStringLiteral("SELECT count(*) FROM laps"));
    EXPECT_GE(total, reported);
    EXPECT_LE(total, reported + 1);
    EXPECT_EQ(db.QueryInt(QStringLiteral("SELECT max(lap_nr) FROM laps")), total);
}

} // namespace
