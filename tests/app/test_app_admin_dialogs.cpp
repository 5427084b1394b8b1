// What the application object gives the administration dialogs: the master
// data they edit and the race engine as they see it, and the club
// administration opened from its menu entry on the started program.

#include "app/App.h"
#include "app/Core.h"
#include "gui/admin/ClubAdministration.h"
#include "model/MasterData.h"
#include "race/RaceManager.h"
#include "race/TxManager.h"

#include "AppFixture.h"

#include <QTableView>

#include <gtest/gtest.h>

namespace {

class AppAdminDialogsTest : public AppFixture {};

// The race view answers from the core at the moment it is asked: no event
// until the race manager's event has a key, a heat runs while it is under
// way, interrupted or over and not closed, and the active transponder set
// is the transponder manager's, set through the view as well.
TEST_F(AppAdminDialogsTest, RaceViewFollowsTheCore) {
    StartCore();
    const TRaceView &race = app->DialogEnvironment().Race;
    TCore_RaceManager &manager = *core->RaceManager();
    EXPECT_EQ(race.LoadedEvent(), nullptr);
    EXPECT_EQ(race.LoadedEventKey(), 0u);
    EXPECT_EQ(race.GetActiveSection(), nullptr);

    manager.GetCurrentEvent().SetKey(7);
    EXPECT_EQ(race.LoadedEvent(), &manager.GetCurrentEvent());
    EXPECT_EQ(race.LoadedEventKey(), 7u);
    manager.GetCurrentEvent().SetKey(0);

    const struct {
        TRaceState state;
        bool running;
    } states[] = {{TRaceState::rsIdle, false},       {TRaceState::rsPrepared, false}, {TRaceState::rsStarted, true},
                  {TRaceState::rsInterrupted, true}, {TRaceState::rsRaceOver, true},  {TRaceState::rsFinalized, false},
                  {TRaceState::rsAborted, false}};
    for (const auto &s : states) {
        manager.SetRaceState(s.state);
        EXPECT_EQ(race.IsHeatRunning(), s.running) << int(s.state);
    }
    manager.SetRaceState(TRaceState::rsIdle);

    TQOR_TransponderSet set(*core->Engine());
    set.SetKey(12);
    race.SetActiveTransponderSet(&set);
    EXPECT_EQ(core->TxManager()->GetTransponderSet(), &set);
    EXPECT_EQ(race.GetActiveTransponderSet(), &set);
    EXPECT_EQ(race.ActiveTransponderSetKey(), 12u);
    race.SetActiveTransponderSet(nullptr);
    EXPECT_EQ(race.ActiveTransponderSetKey(), 0u);
}

// The menu entry opens the club administration on the master data's clubs;
// its close message frees it.
TEST_F(AppAdminDialogsTest, ClubAdministrationShowsTheMasterDataClubs) {
    StartCore();
    mdi.show();
    TQOR_ClubList &clubs = core->MasterData()->Clubs();
    for (const char *initial : {"RC Nord", "Alpha"}) {
        auto club = std::make_unique<TQOR_Club>(*core->Engine());
        club->SetInitial(QString::fromLatin1(initial));
        club->Insert();
        clubs.Add(std::move(club), true);
    }
    app->ShowClubAdministration();
    auto *dialog = dynamic_cast<TFlow_ClubAdministration *>(app->FindDialog(typeid(TFlow_ClubAdministration)));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->Model()->rowCount(), clubs.Count());
    EXPECT_EQ(dialog->Model()->RowAt(0)->GetInitial(), u"Alpha");
    EXPECT_TRUE(dialog->Form()->FormWindow()->isVisible());

    dialog->Close();
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_ClubAdministration)), nullptr);
}

} // namespace
