// A program killed in the middle of a heat keeps every lap it had counted.
//
// The test binary starts itself again as the child: with QOR_HEAT_CHILD set,
// the disabled case HeatChild.RunUntilKilled runs a first qualifying heat
// through the race manager to its close (its results stored), then runs the
// second heat without end, every passing through the lap entry, printing
// "counted <transponder> <laps>" after every counted passing. The parent
// kills it with SIGKILL in the middle of the second heat, opens its database
// again and compares.

#include "KilledChild.h"
#include "RaceManagerFixture.h"

#include "database/SqliteDb.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

const char kChildVariable[] = "QOR_HEAT_CHILD";
constexpr int kDrivers = 3;
constexpr int kFirstHeatLaps = 5;

class HeatChild : public TRaceManagerFixture {
protected:
    void Report(const char *line)
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
};

// The child: runs until it is killed. Disabled, so that only the crash test
// runs it.
TEST_F(HeatChild, DISABLED_RunUntilKilled)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs only as the child of the crash test";
    // The folder stays when the child is killed; the parent removes it.
    folder_.setAutoRemove(false);
    Report(qPrintable(QStringLiteral("folder %1").arg(folder_.path())));

    const auto pass = [&](int index, uint32_t ms) {
        clock_.Advance(ms - clock_.NowTick());
        race_->AddPassing(Passing(index + 1, ms));
    };

    // Heat 1: every driver drives its laps, then the heat is closed.
    StartQualifyingHeat(3600, 0, 0, 0);
    uint32_t ms = 1000;
    for (int lap = 0; lap <= kFirstHeatLaps; ++lap)
        for (int i = 0; i < kDrivers; ++i)
            pass(i, ms += 3000);
    QString report;
    race_->CloseHeat(nullptr, QString(), report);
    Report("heat 1 closed");

    // Heat 2: round after round until the parent kills the child.
    group_->SelectQualyHeat(2);
    StartQualifyingHeat(36000, 0, 0, 0);
    for (;;) {
        for (int i = 0; i < kDrivers; ++i) {
            pass(i, ms += 1500);
            const uint32_t laps = ResultOf(drivers_[size_t(i)]).GetLaps();
            Report(qPrintable(QStringLiteral("counted %1 %2").arg(Transponder(i + 1)).arg(laps)));
        }
    }
}

TEST(HeatCrash, EveryCountedLapSurvivesSigkill)
{
    constexpr int kWanted = 240;
    const QRegularExpression countedLine(QStringLiteral("^counted (\\d+) (\\d+)$"));
    QString folder;
    std::map<QString, int> reported;
    int counted = 0;
    QString failure;
    const bool killed = TKilledChild::Run(
        QString::fromLatin1(kChildVariable), QStringLiteral("1"), QStringLiteral("HeatChild.DISABLED_RunUntilKilled"),
        [&](const QString &line) {
            if (line.startsWith(QStringLiteral("folder ")))
                folder = line.mid(7);
            const auto match = countedLine.match(line);
            if (match.hasMatch()) {
                reported[match.captured(1)] = match.captured(2).toInt();
                ++counted;
            }
        },
        [&] { return counted >= kWanted; }, failure);
    struct TRemove {
        QString path;
        ~TRemove()
        {
            if (!path.isEmpty())
                QDir(path).removeRecursively();
        }
    } remove{folder};
    ASSERT_TRUE(killed) << failure.toStdString();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_GE(counted, kWanted) << "the child stopped counting";
    ASSERT_EQ(int(reported.size()), kDrivers);

    TNexus_ServerEngine engine(folder);
    engine.Open(true);
    TSqliteDb &db = engine.GetDatabase();
    EXPECT_EQ(db.QueryText(QStringLiteral("PRAGMA event.integrity_check")), QStringLiteral("ok"));

    // Heat 2: every lap a driver was counted is stored, numbered 1..n with
    // no gap; at most the one passing in flight may be there unreported.
    for (const auto &[transponder, laps] : reported) {
        const QString valid = QStringLiteral("FROM laps WHERE h_nr = 2 AND valid_lap = 1 AND tx_nr = '%1'").arg(transponder);
        const int64_t stored = db.QueryInt(QStringLiteral("SELECT count(*) ") + valid);
        EXPECT_GE(stored, laps) << transponder.toStdString();
        EXPECT_LE(stored, laps + 1) << transponder.toStdString();
        EXPECT_EQ(db.QueryInt(QStringLiteral("SELECT count(DISTINCT lap_nr) ") + valid), stored);
        EXPECT_EQ(db.QueryInt(QStringLiteral("SELECT coalesce(max(lap_nr), 0) ") + valid), stored);
    }

    // Heat 1: the stored results agree with the stored laps.
    EXPECT_EQ(db.QueryInt(QStringLiteral("SELECT count(*) FROM results WHERE h_nr = 1")), kDrivers);
    EXPECT_EQ(db.QueryInt(QStringLiteral(
                  "SELECT count(*) FROM results r WHERE r.h_nr = 1 AND r.r_laps = (SELECT count(*) FROM laps l"
                  " WHERE l.h_nr = 1 AND l.valid_lap = 1 AND l.pilot_id = r.pilot_id AND l.group_id = r.group_id)"
                  " AND r.r_laps = %1").arg(kFirstHeatLaps)),
              kDrivers);
}

} // namespace
