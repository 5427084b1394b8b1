// What the application object gives the organiser and track administration:
// the loaded event's sections as the race view finds them, and the keyed
// opener that shows an organiser or one of its tracks.

#include "app/App.h"
#include "app/Core.h"
#include "gui/admin/TrackAdministration.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "race/RaceManager.h"

#include "AppFixture.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class AppTrackAdministrationTest : public AppFixture {};

// The race view finds a section of the loaded event by its key in the race
// manager's sections, and none while no event is loaded.
TEST_F(AppTrackAdministrationTest, RaceViewFindsTheLoadedEventsSections) {
    StartCore();
    const TRaceView &race = app->DialogEnvironment().Race;
    TCore_RaceManager &manager = *core->RaceManager();
    auto section = std::make_unique<TQOR_Section>(*core->Engine());
    section->SetKey(41);
    TQOR_Section *added = manager.GetSectionManager().AddOwnedSection(std::move(section));
    EXPECT_EQ(race.FindEventSection(41), nullptr) << "no event loaded";
    manager.GetCurrentEvent().SetKey(7);
    EXPECT_EQ(race.FindEventSection(41), added);
    EXPECT_EQ(race.FindEventSection(42), nullptr);
    manager.GetCurrentEvent().SetKey(0);
    manager.GetSectionManager().Clear(false);
}

// The keyed opener shows the organiser of the key, or its track of the key.
TEST_F(AppTrackAdministrationTest, KeyedOpenerSelectsTheOrganiserOrItsTrack) {
    StartCore();
    mdi.show();
    TNexus_ServerEngine &engine = *core->Engine();
    TCore_MasterData &masterData = *core->MasterData();
    auto host = std::make_unique<TQOR_Host>(engine);
    host->SetName(QStringLiteral("Speedway Club"));
    host->Insert();
    auto track = std::make_unique<TQOR_Track>(engine);
    track->SetTrackName(QStringLiteral("North Loop"));
    track->SetHostId(host->GetKey());
    track->Insert();
    const uint32_t hostKey = host->GetKey();
    const uint32_t trackKey = track->GetKey();
    TQOR_Host *stored = masterData.Hosts().Add(std::move(host), true);
    stored->AddTrack(std::move(track));

    app->OpenTrackAdministration(hostKey, trackKey);
    auto *dialog =
        dynamic_cast<TFlow_TrackAdministration *>(app->FindDialog(typeid(TFlow_TrackAdministration)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Form()->FormWindow()->isVisible());
    EXPECT_EQ(dialog->Target(), TFlow_TrackAdministration::TTarget::Track);
    EXPECT_EQ(dialog->Form()->edtTrackName->text(), u"North Loop");

    app->OpenTrackAdministration(hostKey, 0);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_TrackAdministration)), dialog) << "one dialog";
    EXPECT_EQ(dialog->Target(), TFlow_TrackAdministration::TTarget::Host);
    EXPECT_EQ(dialog->Form()->edtName->text(), u"Speedway Club");
    dialog->Close();
}

} // namespace
