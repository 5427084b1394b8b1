// The live ranking as item 200 carries it (Count limited to 30 rows, the 25
// keys of a row from the driver and its live result, the race kind and
// best-N time per group type) and the group information of item 201 with
// the loaded event's name and date, over the race engine's real groups.

#include "model/Club.h"
#include "network/DataDispatcher.h"
#include "network/DispatcherItem.h"
#include "network/NetServices.h"

#include "HangGuard.h"
#include "race/RaceEngineFixture.h"
#include "test_dispatcher_support.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks the contents of two large items built from a real group: the ranking rows and the group
// information. The fixture sets up drivers, schemes and a started heat; most tests then call
// AddGroupResultRows directly, with no thread involved, and read the rows by keys made of a letter
// and a row number. The last test sends both items through a dispatcher to a recording target and
// adds the shared state that supplies the event's name and date. Results that a refresh
// recalculates have to be set after that refresh.
constexpr TGroupType kQualy = TGroupType::gtQualy;

class DispatcherRowsTest : public TRaceEngineFixture {
protected:
    // Fills a new item on the calling thread, so a test can change the group and build the rows
    // again without draining a queue.
    std::unique_ptr<TDispatcherItem> Rows(const TQOR_Group &group)
    {
        auto item = std::make_unique<TDispatcherItem>(dcGroupResults);
        AddGroupResultRows(*item, group);
        return item;
    }
    // Row numbers start at 1 and follow the letter directly: 'C' and 1 give "C1".
    static QString Key(char letter, int row) { return QChar::fromLatin1(letter) + QString::number(row); }
};

TEST_F(DispatcherRowsTest, CountIsTheRankedDriversUpToThirty)
{
    // 30 and 31 lie on either side of the limit: 30 is listed whole, 31 loses its last driver. 45
    // comes first, so the smaller rounds after it would show rows left over from a bigger one.
    for (const int drivers : {45, 3, 30, 31}) {
        SCOPED_TRACE(testing::Message() << drivers << " drivers");
        RestartSection();
        const std::vector<TQOR_UserAdds *> racers = Racers(drivers);
        TQOR_Group &group = RaceGroups(kQualy, {racers});
        StartHeat(kQualy, 0);
        // The ranking itself must hold every driver, 45 of them in the first round; only then does
        // a count of 30 prove that the limit lies in the writing of the rows.
        ASSERT_EQ(group.GetRankingView().size(), drivers);

        const auto item = Rows(group);
        const int expected = std::min(drivers, 30);
        EXPECT_EQ(item->GetInteger(QStringLiteral("Count"), -1), expected);
        // Count, then 25 keys for each row, A1..Y1 first.
        ASSERT_EQ(item->Count(), 1 + 25 * expected);
        // Index 0 is Count, so row r begins at 1 + 25 * (r - 1): A1 at 1, A2 at 26. Thirty rows
        // make 751 pairs.
        EXPECT_EQ(item->Key(1), QStringLiteral("A1"));
        EXPECT_EQ(item->Key(25), QStringLiteral("Y1"));
        EXPECT_EQ(item->Key(26), QStringLiteral("A2"));
        for (int row = 1; row <= expected; ++row) {
            const TQOR_UserAdds *driver = group.GetRankingView().at(row - 1);
            EXPECT_EQ(item->GetInteger(Key('B', row), -1), row);
            EXPECT_EQ(item->GetText(Key('D', row)), driver->GetUser()->GetDisplayName());
        }
        // The row after the last must be absent altogether, not present with empty values.
        EXPECT_FALSE(item->HasKey(Key('A', expected + 1)));
    }
}

TEST_F(DispatcherRowsTest, RowCarriesTheDriverAndItsLiveResult)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    // The second racer is used, so its place in row 1 has to come from the ranking and not from
    // the order of creation.
    TQOR_UserAdds *driver = drivers[1];
    TQOR_Club club(*engine_);
    // The blanks around the initials are there to be trimmed; column O below expects "RCE".
    club.SetInitial(QStringLiteral(" RCE "));
    driver->SetClub(&club);
    persons_[1]->SetCountry(QStringLiteral("Germany"));
    driver->SetPilotNr(17);
    driver->SetCurrentTransponder(QStringLiteral("1002"));
    // With 0 column J shows the best-N time, 90600, and not the average, 30200.
    Scheme(kQualy).SetBestLapsCalculation(0);
    TQOR_Group &group = RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    TCore_RaceResults &result = ResultOf(driver);
    // Laps have to be set before the refresh, because they are what puts this driver ahead of the
    // other one.
    result.SetLaps(3);
    // The ranking the race manager leaves: the driver with laps first. The
    // refresh brings forecast and deviation up to date, so the values the
    // rows show are set after it.
    HeatManager(kQualy).RefreshDisplay(TRaceState::rsStarted, true);
    ASSERT_EQ(group.GetRankingView().at(0), driver);
    // Every time gets a value of its own, so two columns that were swapped could not pass
    // unnoticed. They are written as plain milliseconds: the end time 1:02:03.456 appears as
    // 3723456.
    result.LastLapTime().SetMilliseconds(30500);
    result.EndTime().SetMilliseconds(3723456);
    result.BestTime().SetMilliseconds(30100);
    result.MediumTime().SetMilliseconds(31750);
    result.BestNTime().SetMilliseconds(90600);
    result.BestNAverage().SetMilliseconds(30200);
    result.SetForecast(9);
    result.ForecastTime().SetMilliseconds(301000);
    result.StandardDeviation().SetMilliseconds(420);
    result.SetDisplayState(TCore_RaceResults::dsOverdue);

    const auto item = Rows(group);
    // Reads from row 1, which the check of the ranking above has tied to this driver.
    const auto value = [&item](char letter) { return item->GetText(Key(letter, 1)); };
    EXPECT_EQ(value('A'), QString::number(TCore_RaceResults::dsOverdue));
    EXPECT_EQ(value('B'), QStringLiteral("1"));
    EXPECT_EQ(value('C'), QString::number(driver->GetPosition(kQualy)));
    EXPECT_EQ(value('D'), QStringLiteral("Racer 2"));
    EXPECT_EQ(value('E'), result.GetStateMark().trimmed());
    EXPECT_EQ(value('F'), QString(QChar(0x00E8))); // steady
    EXPECT_EQ(value('G'), QStringLiteral("3"));
    EXPECT_EQ(value('H'), QStringLiteral("30500"));
    EXPECT_EQ(value('I'), QStringLiteral("3723456"));
    EXPECT_EQ(value('J'), QStringLiteral("90600"));
    EXPECT_EQ(value('K'), QStringLiteral("30100"));
    EXPECT_EQ(value('L'), QStringLiteral("31750"));
    EXPECT_EQ(value('M'), QStringLiteral("9"));
    EXPECT_EQ(value('N'), QStringLiteral("1002"));
    EXPECT_EQ(value('O'), QStringLiteral("RCE"));
    EXPECT_EQ(value('P'), QStringLiteral("Germany"));
    EXPECT_EQ(value('Q'), QStringLiteral("17"));
    // Gaps and progress are compared with what the result itself returns, so this test fixes the
    // column they stand in and not how they are calculated.
    EXPECT_EQ(value('R'), result.GetGapToLeaderText());
    EXPECT_EQ(value('S'), result.GetGapToPreviousText());
    EXPECT_EQ(value('T'), QString::number(result.ProgressPercent()));
    EXPECT_EQ(value('U'), QStringLiteral("301000"));
    EXPECT_EQ(value('V'), QStringLiteral("420"));
    EXPECT_EQ(value('W'), QStringLiteral("0"));
    EXPECT_EQ(value('X'), QStringLiteral("n/a"));
    EXPECT_EQ(value('Y'), QStringLiteral("n/a"));
    // The second driver: no club, no transponder driven.
    EXPECT_EQ(item->GetText(Key('O', 2), QStringLiteral("?")), QString());
    // The "?" default separates an empty value from a missing key: the row keeps the column and
    // leaves it blank.
    EXPECT_EQ(item->GetText(Key('N', 2), QStringLiteral("?")), QString());
}

TEST_F(DispatcherRowsTest, RaceKindAndBestNTimeFollowTheGroupType)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(1);
    TQOR_UserAdds *driver = drivers[0];
    TQOR_Group &group = RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    // A position of its own in every race kind (online shares qualifying's).
    driver->SetGroupPosition(11, TGroupType::gtPractice);
    // The numbers 11 to 14 are far from any place a single driver could really hold, so each one
    // shows which race kind the position was read from.
    driver->SetGroupPosition(12, TGroupType::gtTraining);
    driver->SetGroupPosition(13, TGroupType::gtQualy);
    driver->SetGroupPosition(14, TGroupType::gtFinal);
    TCore_RaceResults &result = ResultOf(driver);
    result.BestNTime().SetMilliseconds(90600);
    result.BestNAverage().SetMilliseconds(30200);
    group.SetFinalLevel(2); // a semi-final lists every driver

    // One row of the table: the group type to set, the choice in each of the three schemes, and
    // the position and best-N text expected in columns C and J.
    struct TCase {
        TGroupType type;
        // The best-laps calculation of the practice, training and
        // qualifying schemes.
        uint8_t practice, training, qualy;
        int position;
        const char *bestN;
    };
    // In a scheme 0 selects the best-N time and 1 the average. For practice and training the other
    // two schemes hold the opposite choice, so reading the wrong scheme gives the wrong text.
    // Online and final groups show 90600 with all three at 1, so they consult none of them. The
    // final expects position 1 and not the 14 set above.
    const TCase cases[] = {
        {TGroupType::gtOnline, 1, 1, 1, 13, "90600"},   // always the best-N time
        {TGroupType::gtPractice, 1, 0, 0, 11, "30200"}, // its scheme's choice: the average
        {TGroupType::gtPractice, 0, 1, 1, 11, "90600"},
        {TGroupType::gtTraining, 0, 1, 0, 12, "30200"},
        {TGroupType::gtTraining, 1, 0, 1, 12, "90600"},
        {TGroupType::gtQualy, 0, 0, 1, 13, "30200"},
        {TGroupType::gtQualy, 1, 1, 0, 13, "90600"},
        {TGroupType::gtQualy, 1, 1, 7, 13, "0"},        // an unknown choice shows 0
        // A final: the seat in this final, whatever final numbered its
        // drivers last (a driver moved up sits in two).
        {TGroupType::gtFinal, 1, 1, 1, 1, "90600"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "group type " << int(c.type) << ", schemes " << int(c.practice) << "/"
                                        << int(c.training) << "/" << int(c.qualy));
        Scheme(TGroupType::gtPractice).SetBestLapsCalculation(c.practice);
        Scheme(TGroupType::gtTraining).SetBestLapsCalculation(c.training);
        Scheme(TGroupType::gtQualy).SetBestLapsCalculation(c.qualy);
        // The same group is switched from type to type; its driver and results stay, so
        // differences between cases come from the type and the schemes.
        group.SetRaceType(c.type);
        const auto item = Rows(group);
        EXPECT_EQ(item->GetInteger(QStringLiteral("Count")), 1);
        EXPECT_EQ(item->GetInteger(Key('C', 1), -1), c.position);
        EXPECT_EQ(item->GetText(Key('J', 1)), QString::fromLatin1(c.bestN));
    }

    // A group of another type counts its drivers but has no rows.
    group.SetRaceType(TGroupType::gtAll);
    const auto item = Rows(group);
    EXPECT_EQ(item->GetInteger(QStringLiteral("Count")), 1);
    // The single pair is Count itself, so a reader must not take a Count above 0 as proof that
    // rows follow.
    EXPECT_EQ(item->Count(), 1);
}

TEST_F(DispatcherRowsTest, PostedRankingAndGroupInfoReachTheTarget)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    TQOR_Group &group = RaceGroups(kQualy, {drivers});
    group.SetNumber(2);
    StartHeat(kQualy, 0);

    // State and target are declared before the dispatcher, which is given pointers to both.
    TNet_SharedState state;
    TNet_Snapshot snapshot;
    snapshot.EventName = QStringLiteral("Spring Cup");
    snapshot.EventDate = QStringLiteral("14.03.2026");
    state.Set(snapshot);
    TRecordingTarget target;
    auto dispatcher = std::make_unique<TCore_DataDispatcher>();
    // Runs on every way out, a failed ASSERT included, and before the target and the state are
    // destroyed, so the dispatcher's thread is not left with a dangling target.
    const auto stop = qScopeGuard([&dispatcher] {
        THangWatchdog watchdog("data dispatcher stop");
        dispatcher.reset();
    });
    dispatcher->SetTargets({&target});

    // Posted before the state is set, and its name and date must stay empty even if the thread
    // takes the item later: they are read when posting. The 3 becomes NrOfBestLaps, true becomes
    // BestNField=-1 and 2 the heat number.
    dispatcher->PostGroupInfo(group, QStringLiteral("Elektro 1:10"), 3, true, 2, QStringLiteral(" Group 2 "));
    dispatcher->SetSharedState(&state);
    // The heat number 70000 does not fit 16 bits and arrives as 70000 - 65536 = 4464.
    dispatcher->PostGroupInfo(group, QStringLiteral("Elektro 1:10"), 0, false, 70000, QStringLiteral("Group 2"));
    dispatcher->PostGroupResults(group);
    bool ok = false;
    const auto items = target.Drain(*dispatcher, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(items.size(), 3u);

    const auto pairs = [](const TDispatcherItem &item) {
        QStringList list;
        for (int i = 0; i < item.Count(); ++i)
            list << item.Key(i) + u'=' + item.Value(i);
        return list.join(u'|');
    };
    // Without a state the event's name and date stay empty.
    EXPECT_EQ(pairs(*items[0]), "GroupType=gtQualy|GroupNumber=2|FinalChar=fcNone|SubFinalNumber=" +
                                    QString::number(group.GetFinalLevel()) + "|FinalNumber=" +
                                    QString::number(group.GetFinalNumber()) +
                                    "|HeatNumber=2|Section=Elektro 1:10|Group=Group 2|BestNField=-1|NrOfBestLaps=3"
                                    "|EventName=|EventDate=");
    EXPECT_EQ(items[1]->GetText(QStringLiteral("EventName")), QStringLiteral("Spring Cup"));
    EXPECT_EQ(items[1]->GetText(QStringLiteral("EventDate")), QStringLiteral("14.03.2026"));
    EXPECT_EQ(items[1]->GetText(QStringLiteral("BestNField")), QStringLiteral("0"));
    EXPECT_EQ(items[1]->GetInteger(QStringLiteral("HeatNumber")), 70000 & 0xFFFF); // a 16-bit heat number
    EXPECT_EQ(items[2]->Code(), dcGroupResults);
    EXPECT_EQ(items[2]->GetInteger(QStringLiteral("Count")), 3);
    // Three ranked drivers give 1 + 75 = 76 pairs, the same layout as in the rows built directly.
    EXPECT_EQ(items[2]->Count(), 1 + 3 * 25);
}

} // namespace
