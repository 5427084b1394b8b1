// The best-time list and the lap trigger list: records on top, their file
// with one section per entry, and the triggers sorted by lap time.

#include "race/BestTimeList.h"
#include "race/LapTriggerList.h"

#include "common/Clock.h"

#include "RaceFolder.h"
#include "RaceListFiles.h"

#include <QSet>

#include <memory>
#include <vector>

namespace {

// The fixed wall-clock time of the tests. Entries stamped while the clock is replaced must show
// exactly this value.
const QDateTime kNoon(QDate(2024, 5, 3), QTime(12, 0));

class BestTimeListTest : public TRaceFolderTest {
protected:
    // The lap times in list order, so one comparison checks both the content and the sorting.
    std::vector<uint32_t> LapTimes(const TRace_BestTimeList &list)
    {
        std::vector<uint32_t> times;
        for (int i = 0; i < list.GetCount(); ++i)
            times.push_back(list.GetItem(i)->LapTime);
        return times;
    }
};

// A lap has to beat the current best to enter the list at all. After 15000 both 15000 and 15001
// are refused, and 14999 goes on top; refused laps leave no entry behind.
TEST_F(BestTimeListTest, OnlyAStrictlyFasterLapIsARecord)
{
    // Must exist before the first lap is added, because a new entry takes its time stamp from the
    // clock.
    TFixedWallClock clock(kNoon);
    TRace_BestTimeList list(Folder());
    int changes = 0;
    list.SetChangeHandler([&] { ++changes; });

    EXPECT_TRUE(list.AddBestTime(3, QStringLiteral("Müller Jörg"), 15000));
    EXPECT_FALSE(list.AddBestTime(4, QStringLiteral("Groß Anna"), 15000));
    EXPECT_FALSE(list.AddBestTime(4, QStringLiteral("Groß Anna"), 15001));
    EXPECT_TRUE(list.AddBestTime(4, QStringLiteral("Groß Anna"), 14999));
    // Unsigned comparison: the largest lap time is no record.
    EXPECT_FALSE(list.AddBestTime(5, QStringLiteral("Slow"), 0xFFFFFFFFu));

    // Five calls but two changes: the handler runs for accepted records only. As a signed number
    // 0xFFFFFFFF would be -1 and count as faster than 14999.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(LapTimes(list), (std::vector<uint32_t>{14999, 15000}));
    const TBestTimeItem *top = list.GetItem(0);
    EXPECT_EQ(top->CarNumber, 4);
    EXPECT_EQ(top->CarName, QStringLiteral("Groß Anna"));
    EXPECT_EQ(top->Timestamp, kNoon);
    // An entry has no section name until it is saved.
    EXPECT_TRUE(top->SectionName.isEmpty());
    EXPECT_EQ(list.GetItem(2), nullptr);
}

// Every entry saved within one millisecond still gets a section of its own,
// also against the sections already in the file; loading gives the entries
// back, fastest first.
TEST_F(BestTimeListTest, EntriesSavedAtOneMomentKeepSectionsOfTheirOwn)
{
    // Holds the clock still, so all three entries carry the same time stamp and it alone cannot
    // tell their sections apart.
    TFixedWallClock clock(kNoon);
    {
        TRace_BestTimeList list(Folder());
        list.AddBestTime(1, QStringLiteral("First"), 30000);
        list.AddBestTime(2, QStringLiteral("Second"), 20000);
        ASSERT_TRUE(list.Save());
    }
    {
        // The constructor loads the file, so this list starts with the two saved entries and has
        // to find a section name that neither of them uses.
        TRace_BestTimeList list(Folder());
        ASSERT_EQ(list.GetCount(), 2);
        list.AddBestTime(3, QStringLiteral("Third"), 10000);
        ASSERT_TRUE(list.Save());
    }
    const QStringList sections = Sections(kBestTimes);
    EXPECT_EQ(sections.size(), 3);
    // Putting the names into a set drops duplicates; still having three proves that they all
    // differ.
    EXPECT_EQ(QSet<QString>(sections.begin(), sections.end()).size(), 3);

    TRace_BestTimeList loaded(Folder());
    ASSERT_EQ(LapTimes(loaded), (std::vector<uint32_t>{10000, 20000, 30000}));
    const TBestTimeItem *top = loaded.GetItem(0);
    EXPECT_EQ(top->CarName, QStringLiteral("Third"));
    EXPECT_EQ(top->CarNumber, 3);
    EXPECT_EQ(top->Timestamp, kNoon);
    EXPECT_TRUE(sections.contains(top->SectionName));
}

TEST_F(BestTimeListTest, LoadSortsFastestFirstKeepingTheOrderOfEqualTimes)
{
    // Sections b and d tie at 12000 and must stay in file order. Only section a has a time stamp,
    // a day number with the time as its fraction: 45415 is 3 May 2024, and .25 of a day is 6:00.
    WriteIni(kBestTimes, QStringLiteral("[a]\r\nCarName=Slow\r\nLapTime=20000\r\nTimestamp=45415.25\r\n"
                                        "[b]\r\nCarName=Tie one\r\nLapTime=12000\r\n"
                                        "[c]\r\nCarName=Fast\r\nCarNumber=7\r\nLapTime=9000\r\n"
                                        "[d]\r\nCarName=Tie two\r\nLapTime=12000\r\n"));
    // Needed before the list is made, since loading stamps the entries that have no time of their
    // own.
    TFixedWallClock clock(kNoon);
    TRace_BestTimeList list(Folder());

    QStringList names;
    for (int i = 0; i < list.GetCount(); ++i)
        names << list.GetItem(i)->CarName;
    EXPECT_EQ(names, (QStringList{"Fast", "Tie one", "Tie two", "Slow"}));
    EXPECT_EQ(list.GetItem(0)->CarNumber, 7);
    // A loaded entry keeps the section name it had in the file, and deleting it later depends on
    // that name.
    EXPECT_EQ(list.GetItem(0)->SectionName, QStringLiteral("c"));
    // A missing time stamp is the time of loading.
    EXPECT_EQ(list.GetItem(0)->Timestamp, kNoon);
    EXPECT_EQ(list.GetItem(3)->Timestamp, QDateTime(QDate(2024, 5, 3), QTime(6, 0)));
}

TEST_F(BestTimeListTest, DeletingAnEntryRemovesItsSectionFromTheFile)
{
    TFixedWallClock clock(kNoon);
    TRace_BestTimeList list(Folder());
    list.AddBestTime(1, QStringLiteral("Kept"), 30000);
    list.AddBestTime(2, QStringLiteral("Deleted"), 20000);
    ASSERT_TRUE(list.Save());
    // Index 1, because the faster lap added second went on top. The name is there to read only
    // after Save().
    const QString kept = list.GetItem(1)->SectionName;

    // With two entries, 2 is just past the end and -1 before the start; both calls change nothing.
    list.DeleteItem(2);
    list.DeleteItem(-1);
    EXPECT_EQ(list.GetCount(), 2);

    // The section leaves the file at once: it is checked below while the list still exists and
    // without another Save().
    list.DeleteItem(0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Sections(kBestTimes), QStringList{kept});

    // An entry never saved has no section to remove.
    list.AddBestTime(3, QStringLiteral("Unsaved"), 10000);
    list.DeleteItem(0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Sections(kBestTimes), QStringList{kept});
}

// The inner blocks matter: each list must be destroyed before the file is looked at, as nothing
// here calls Save().
TEST_F(BestTimeListTest, DestroyingTheListSavesItAndAnEmptyListWritesNoFile)
{
    {
        TRace_BestTimeList list(Folder());
    }
    EXPECT_FALSE(Exists(kBestTimes));
    {
        TRace_BestTimeList list(Folder());
        list.AddBestTime(9, QStringLiteral("Weiß Ärger"), 12345);
    }
    TRace_BestTimeList loaded(Folder());
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetItem(0)->CarName, QStringLiteral("Weiß Ärger"));
    EXPECT_EQ(loaded.GetItem(0)->LapTime, 12345u);
}

TEST_F(BestTimeListTest, FormatShowsSecondsNameAndTimeStamp)
{
    // 75004 ms are one minute and 15.004 seconds, shown as 15.004 with the minute dropped. The
    // seconds of the time stamp are cut off, not rounded: 14:07:59 shows as 14:07.
    const struct {
        uint32_t lapTime;
        QDateTime timestamp;
        const char *expected;
    } cases[] = {
        {15123, QDateTime(QDate(2024, 5, 3), QTime(14, 7, 59)), "15.123 : Müller Jörg [03.05.24 14:07]"},
        // The seconds text shows the seconds of the minute only.
        {75004, QDateTime(QDate(2009, 12, 31), QTime(0, 0)), "15.004 : Müller Jörg [31.12.09 00:00]"},
        {0, QDateTime(QDate(2000, 1, 1), QTime(23, 59)), "00.000 : Müller Jörg [01.01.00 23:59]"},
    };
    for (const auto &c : cases) {
        TBestTimeItem item;
        item.CarName = QStringLiteral("Müller Jörg");
        item.LapTime = c.lapTime;
        item.Timestamp = c.timestamp;
        EXPECT_EQ(FormatBestTimeItem(item), QString::fromUtf8(c.expected));
    }
}

using LapTriggerListTest = TRaceFolderTest;

// A section without LapTime still becomes a trigger. Its time reads as 0, which sorts it to the
// front.
TEST_F(LapTriggerListTest, TriggersLoadShortestFirst)
{
    WriteIni(kTriggers, QStringLiteral("[Slow lap]\r\nLapTime=25000\r\n"
                                       "[Fast lap]\r\nLapTime=12000\r\n"
                                       "[No time]\r\n"
                                       "[Medium]\r\nLapTime=18000\r\n"));
    TRace_LapTriggerList list(Folder());

    ASSERT_EQ(list.GetCount(), 4);
    QStringList names;
    std::vector<int> times;
    for (int i = 0; i < list.GetCount(); ++i) {
        names << list.GetItem(i)->Name;
        times.push_back(list.GetItem(i)->LapTime);
    }
    EXPECT_EQ(names, (QStringList{"No time", "Fast lap", "Medium", "Slow lap"}));
    EXPECT_EQ(times, (std::vector<int>{0, 12000, 18000, 25000}));
    // The index just past the last entry gives a null pointer, as in the best-time list.
    EXPECT_EQ(list.GetItem(4), nullptr);

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(LapTriggerListTest, MissingFileGivesNoTriggersAndAUtf8FileReads)
{
    // Reading a missing file gives an empty list and must not create the file, which the next
    // check confirms.
    EXPECT_EQ(TRace_LapTriggerList(Folder()).GetCount(), 0);
    EXPECT_FALSE(Exists(kTriggers));

    // The trigger takes its name from the section header, so the umlauts there show whether the
    // encoding was recognised.
    WriteUtf8WithMark(kTriggers, QStringLiteral("[Schnell für Groß]\r\nLapTime=9000\r\n"));
    TRace_LapTriggerList list(Folder());
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0)->Name, QStringLiteral("Schnell für Groß"));
    EXPECT_EQ(list.GetItem(0)->LapTime, 9000);
}

} // namespace
