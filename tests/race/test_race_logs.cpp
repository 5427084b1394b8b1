// The lap counter and session logs: they carry their files over from one run
// to the next, each in the file of the month or day it was created on; and
// the race manager, which owns them with the best-time and trigger lists.

#include "race/RaceLogs.h"
#include "race/RaceManager.h"

#include "common/Clock.h"
#include "database/ServerEngine.h"

#include "RaceFolder.h"

#include <memory>

namespace {

const QDate kDay(2024, 5, 3);
// The lap file is named by month and the session file by day, so kDay gives "05-2024" here and
// "03-05-2024" below.
const QString kLapFile = QStringLiteral("Logfile/Race/LapList/Logfile-[05-2024].ini");
const QString kSessionFile = QStringLiteral("Logfile/Race/SessionInfo/Logfile-[03-05-2024].ini");

using RaceLogsTest = TRaceFolderTest;

TEST_F(RaceLogsTest, LapCounterCarriesItsMonthFileOver)
{
    // The section without keys must be kept as an entry with car number and lap count 0, not
    // dropped.
    WriteIni(kLapFile, QStringLiteral("[Car 1]\r\nCarNumber=1\r\nLapCount=42\r\n"
                                      "[Car 7]\r\nCarNumber=7\r\nLapCount=13\r\n"
                                      "[Blank]\r\n"));
    // The first run reads the file written here; the second reads what the first counter saved
    // when it was destroyed at the end of the loop body.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TRace_LapCounter counter(Folder(), kDay);
        EXPECT_EQ(counter.GetMonthText(), QStringLiteral("05-2024"));
        EXPECT_EQ(counter.GetFileName(), File(kLapFile));
        // Fatal, because the items are dereferenced next and an index past the end gives null.
        ASSERT_EQ(counter.GetCount(), 3);
        EXPECT_EQ(counter.GetItem(0)->SectionName, QStringLiteral("Car 1"));
        EXPECT_EQ(counter.GetItem(0)->LapCount, 42);
        EXPECT_EQ(counter.GetItem(1)->CarNumber, 7);
        EXPECT_EQ(counter.GetItem(1)->LapCount, 13);
        EXPECT_EQ(counter.GetItem(2)->CarNumber, 0);
        EXPECT_EQ(counter.GetItem(2)->LapCount, 0);
        EXPECT_EQ(counter.GetItem(3), nullptr);
        EXPECT_TRUE(counter.HasSection(QStringLiteral("Car 7")));
        EXPECT_FALSE(counter.HasSection(QStringLiteral("Car 2")));
    }
    // Another month has a file of its own.
    EXPECT_EQ(TRace_LapCounter(Folder(), QDate(2024, 6, 1)).GetCount(), 0);
}

TEST_F(RaceLogsTest, SessionInfoCarriesItsDayFileOver)
{
    // Half past midnight and 45 ms as a time.
    const double sessionTime = (30 * 60 * 1000 + 45) / 86400000.0;
    // Seventeen significant digits are enough to get the same double back from text, which allows
    // the exact comparison of the session time below.
    WriteUtf8WithMark(kSessionFile, QStringLiteral("[Wagen Groß]\r\nCarNumber=5\r\nSessionCount=3\r\n"
                                                   "SessionTime=") + QString::number(sessionTime, 'g', 17)
                                        + QStringLiteral("\r\n"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TRace_SessionInfo info(Folder(), kDay);
        EXPECT_EQ(info.GetDayText(), QStringLiteral("03-05-2024"));
        ASSERT_EQ(info.GetCount(), 1);
        const TSessionItem *item = info.GetItem(0);
        EXPECT_EQ(item->SectionName, QStringLiteral("Wagen Groß"));
        EXPECT_EQ(item->CarNumber, 5);
        EXPECT_EQ(item->SessionCount, 3);
        // Compared without tolerance in both runs, so saving must not lose a digit either.
        EXPECT_EQ(item->SessionTime, sessionTime);
        EXPECT_TRUE(info.HasSection(QStringLiteral("Wagen Groß")));
        // Section names are matched literally: "ß" and "ss" are different names.
        EXPECT_FALSE(info.HasSection(QStringLiteral("Wagen Gross")));
    }
    TRace_SessionInfo info(Folder(), kDay);
    info.Clear();
    EXPECT_EQ(info.GetCount(), 0);
    EXPECT_EQ(info.GetItem(0), nullptr);
    EXPECT_FALSE(info.HasSection(QStringLiteral("Wagen Groß")));
}

// The inner block frees both lists, and that is when they save. An empty lap counter writes no
// file, while an empty session list still leaves one without sections.
TEST_F(RaceLogsTest, WithoutEntriesOnlyTheSessionFileIsWritten)
{
    {
        TRace_LapCounter counter(Folder(), kDay);
        TRace_SessionInfo info(Folder(), kDay);
    }
    EXPECT_FALSE(Exists(kLapFile));
    ASSERT_TRUE(Exists(kSessionFile));
    EXPECT_TRUE(Sections(kSessionFile).isEmpty());
}

TEST_F(RaceLogsTest, ARunPastMidnightKeepsTheFilesOfItsStart)
{
    std::unique_ptr<TRace_LapCounter> counter;
    std::unique_ptr<TRace_SessionInfo> info;
    // An entry is needed here: an empty counter writes nothing, and the missing June file would
    // then prove nothing.
    WriteIni(kLapFile, QStringLiteral("[Car]\r\nCarNumber=1\r\nLapCount=2\r\n"));
    {
        // Without a date argument both lists take their day from the wall clock, which this object
        // holds at the last second of May. They outlive it, so they are freed under another clock.
        TFixedWallClock evening(QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59)));
        counter = std::make_unique<TRace_LapCounter>(Folder());
        info = std::make_unique<TRace_SessionInfo>(Folder());
    }
    TFixedWallClock morning(QDateTime(QDate(2024, 6, 1), QTime(0, 0, 1)));
    // Freed while the clock already says June, so a file name worked out at saving time would land
    // in the wrong month and day.
    counter.reset();
    info.reset();

    EXPECT_EQ(Sections(kLapFile), QStringList{QStringLiteral("Car")});
    EXPECT_FALSE(Exists(QStringLiteral("Logfile/Race/LapList/Logfile-[06-2024].ini")));
    EXPECT_TRUE(Exists(QStringLiteral("Logfile/Race/SessionInfo/Logfile-[31-05-2024].ini")));
    EXPECT_FALSE(Exists(QStringLiteral("Logfile/Race/SessionInfo/Logfile-[01-06-2024].ini")));
}

// The race manager owns the four lists from its creation and saves them when
// it is freed.
TEST_F(RaceLogsTest, RaceManagerSavesItsListsWhenFreed)
{
    WriteIni(QStringLiteral("Config/Race/LapTriggerList.ini"), QStringLiteral("[Target]\r\nLapTime=14000\r\n"));
    WriteIni(QStringLiteral("Logfile/Race/LapList/Logfile-[05-2024].ini"), QStringLiteral("[Car]\r\nLapCount=8\r\n"));
    // Set before the manager is created, because its dated lists choose their files by the clock
    // at that moment.
    TFixedWallClock clock(QDateTime(kDay, QTime(10, 0)));
    // Declared outside the block so that the engine outlives the manager, which is freed and saves
    // first.
    TNexus_ServerEngine engine(Folder().chopped(1));
    {
        TCore_RaceManager manager(engine, Folder());
        EXPECT_EQ(manager.GetLapTriggerList().GetCount(), 1);
        EXPECT_EQ(manager.GetLapCounter().GetCount(), 1);
        EXPECT_EQ(manager.GetSessionInfo().GetCount(), 0);
        EXPECT_TRUE(manager.GetBestTimeList().AddBestTime(2, QStringLiteral("Fast"), 11000));
    }
    // There was no such file before, so its one section is the time added above, written when the
    // manager was freed.
    EXPECT_EQ(Sections(QStringLiteral("Config/Race/BestTimeList.ini")).size(), 1);
    EXPECT_EQ(Sections(kLapFile), QStringList{QStringLiteral("Car")});
    EXPECT_TRUE(Exists(kSessionFile));
}

} // namespace
