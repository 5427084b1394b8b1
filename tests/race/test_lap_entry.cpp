// The lap entry: what every passing goes through before and after the
// manager of the running race type. The black list, the passings that reach
// no driver, the wet track, and a lap entry that stays open for the next
// passing whatever happens below it.

#include "model/Transponder.h"
#include "race/BlackList.h"
#include "race/TxManager.h"

#include "RaceManagerFixture.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class LapEntryTest : public TRaceManagerFixture {
protected:
    std::vector<QString> LoggedTransponders() const
    {
        std::vector<QString> transponders;
        for (const auto &line : log_.lines)
            transponders.push_back(line.transponder);
        return transponders;
    }
    const std::vector<TRecordedSystemMessages::TPost> &Messages() const { return services_.messages.posts; }
};

TEST_F(LapEntryTest, BlackListedTransponderGivesOneNoticeAndNothingElse)
{
    ASSERT_TRUE(TestFiles::WriteUtf16(folder_.path() + QStringLiteral("/Config/BlackList/TransponderList.ini"),
                                      QStringLiteral("[Owner]\r\nTransponderNr=100\r\nName=Stolen\r\n")));
    const TCore_BlackListManager blackList(folder_.path() + u'/');
    race_->SetBlackList(&blackList);
    StartQualifyingHeat(300);
    race_->ResetHeatMarker();
    race_->SetTrackCondition(1);

    auto lap = Passing(QStringLiteral("100"));
    race_->AddPassing(std::move(lap));

    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].kind, smError);
    EXPECT_EQ(Messages()[0].title, QStringLiteral("BlackList Manager"));
    EXPECT_TRUE(Messages()[0].text.startsWith(QStringLiteral("Transponder Nr. '100' found in BlackList !")));
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_TRUE(dispatcher_.laps.empty());
    EXPECT_FALSE(race_->GetHeatMarker()) << "the panels stay as they were";
    EXPECT_FALSE(race_->IsWetHeat());

    // Any other transponder goes its way.
    race_->AddPassing(Passing(QStringLiteral("101")));
    EXPECT_EQ(LoggedTransponders(), std::vector<QString>{QStringLiteral("101")});
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(race_->GetHeatMarker());
    EXPECT_TRUE(race_->IsWetHeat());
}

TEST_F(LapEntryTest, PassingWithoutARaceTypeReachesOnlyTheTransponderLog)
{
    struct TCase {
        const char *name;
        bool activeSection;
        TGroupType raceType;
        bool clubTransponders;
        int clubNumber;
    };
    for (const TCase &row : std::vector<TCase>{{"no active section", false, TGroupType::gtQualy, true, 0},
                                               {"all race types", true, TGroupType::gtAll, false, 0},
                                               {"all race types, club set", true, TGroupType::gtAll, true, 17}}) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // A club set that gives transponder "100" number 17.
        TQOR_TransponderSet set(*engine_);
        TQOR_TransponderSerie &serie =
            *set.GetSerie(set.AttachSerie(std::make_unique<TQOR_TransponderSerie>(*engine_)));
        auto transponder = std::make_unique<TQOR_Transponder>(*engine_);
        transponder->SetTxNumber(QStringLiteral("100"));
        transponder->SetCarNumber(17);
        serie.AddTransponder(std::move(transponder));
        TCore_TxManager clubTransponders;
        clubTransponders.SetTransponderSet(&set);
        race_->SetTxManager(&clubTransponders);
        Config().ClubTxEnabled = row.clubTransponders;
        StartQualifyingHeat(300);
        Section().SelectRaceType(row.raceType);
        race_->SelectSection(row.activeSection ? Section().GetKey() : 0);
        race_->ResetHeatMarker();

        race_->AddPassing(Passing(QStringLiteral("100")));

        ASSERT_EQ(log_.lines.size(), 1u);
        EXPECT_EQ(log_.lines[0].driver, nullptr);
        EXPECT_EQ(log_.lines[0].clubNumber, row.clubNumber);
        EXPECT_TRUE(dispatcher_.laps.empty());
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(race_->GetHeatMarker(), row.activeSection);
    }
}

TEST_F(LapEntryTest, OnlyAWetPassingDuringTheRaceOrItsEndMakesTheHeatWet)
{
    struct TCase {
        TRaceState state;
        bool wet;
    };
    for (const TCase &row : std::vector<TCase>{{TRaceState::rsPrepared, false},
                                               {TRaceState::rsStarted, true},
                                               {TRaceState::rsInterrupted, false},
                                               {TRaceState::rsRaceOver, true},
                                               {TRaceState::rsIdle, false}}) {
        SCOPED_TRACE(int(row.state));
        StartQualifyingHeat(300);
        race_->SetRaceState(row.state);
        race_->SetTrackCondition(1);
        race_->AddPassing(Passing(QStringLiteral("100")));
        EXPECT_EQ(race_->IsWetHeat(), row.wet);
        EXPECT_EQ(log_.lines.back().trackCondition, 1) << "every passing carries the track condition";
        race_->SetTrackCondition(0);
    }
}

TEST_F(LapEntryTest, AFailureBelowStopsOnlyItsPassing)
{
    StartQualifyingHeat(300);
    int calls = 0;
    log_.onPassing = [&calls](const TQOR_Lap &) {
        if (++calls == 1)
            throw std::runtime_error("disk gone");
    };

    race_->AddPassing(Passing(QStringLiteral("100")));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].kind, smError);
    EXPECT_EQ(Messages()[0].title, QStringLiteral("Race Manager"));
    EXPECT_TRUE(Messages()[0].text.contains(QStringLiteral("100")));
    EXPECT_TRUE(Messages()[0].text.contains(QStringLiteral("disk gone")));

    race_->AddPassing(Passing(QStringLiteral("101")));
    EXPECT_EQ(LoggedTransponders(), std::vector<QString>{QStringLiteral("101")});
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(LapEntryTest, PassingArrivingDuringAnotherIsEnteredRightAfterIt)
{
    StartQualifyingHeat(300);
    std::vector<QString> entered;
    log_.onPassing = [&](const TQOR_Lap &lap) {
        entered.push_back(lap.GetTxNr());
        // A nested event loop below the lap entry delivers two more.
        if (lap.GetTxNr() == QStringLiteral("100")) {
            race_->AddPassing(Passing(QStringLiteral("101")));
            race_->AddPassing(Passing(QStringLiteral("102")));
            EXPECT_EQ(entered.size(), 1u) << "not entered inside the other";
        }
    };

    race_->AddPassing(Passing(QStringLiteral("100")));

    EXPECT_EQ(LoggedTransponders(),
              (std::vector<QString>{QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("102")}));
    // And the entry is free again.
    race_->AddPassing(Passing(QStringLiteral("101")));
    EXPECT_EQ(log_.lines.size(), 4u);
}

} // namespace
