// What the race data see of the race manager through the race services.

#include "model/Event.h"
#include "model/MasterData.h"
#include "model/RaceServices.h"
#include "model/Section.h"
#include "platform/EventBus.h"
#include "race/EngineServices.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include "EngineFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Follows what race data get from the global RaceServices() as its engine side is connected piece
// by piece. A scope installs the services, which then receive race manager, event bus and heat
// state handler in turn; answers are read before and after, so the empty state is checked as well.
// The other tests create a live result through the services and free services that are still
// installed.
class EngineServicesTest : public TEngineFixture {
protected:
    QString Program() const { return folder_.path() + u'/'; }
};

TEST_F(EngineServicesTest, TheRaceDataSeeTheRaceManagersSectionsEventAndState)
{
    TCore_MasterData masterData(*engine_);
    TCore_RaceConfig config(Program());
    TCore_RaceManager raceManager(*engine_, Program());
    TQOR_Section first(*engine_);
    // Keys 7 and 9 leave 8 as a key that no section has.
    first.SetKey(7);
    TQOR_Section second(*engine_);
    second.SetKey(9);
    raceManager.GetSectionManager().AddSection(&first);
    raceManager.GetSectionManager().AddSection(&second);

    auto services = std::make_unique<TRace_EngineServices>(masterData, config);
    // Declared after the services, so it ends before the object it installed is destroyed.
    TRaceServicesScope scope(*services);
    // Before the core hands over its race manager, nothing is loaded.
    EXPECT_TRUE(RaceServices().GetLoadedSections().empty());
    EXPECT_EQ(RaceServices().FindSection(7), nullptr);

    services->SetRaceManager(&raceManager);
    EXPECT_EQ(RaceServices().GetLoadedSections(), (std::vector<TQOR_Section *>{&first, &second}));
    EXPECT_EQ(RaceServices().FindSection(9), &second);
    EXPECT_EQ(RaceServices().FindSection(8), nullptr);
    EXPECT_EQ(RaceServices().GetLoadedEvent(), nullptr) << "no event is loaded while its key is 0";
    EXPECT_EQ(RaceServices().GetCurrentEventHost(), nullptr);
    raceManager.GetCurrentEvent().SetKey(3);
    EXPECT_EQ(RaceServices().GetLoadedEvent(), &raceManager.GetCurrentEvent());
    raceManager.SetRaceState(TRaceState::rsStarted);
    EXPECT_EQ(RaceServices().GetRaceState(), TRaceState::rsStarted);
    TCore_EventHandle bus;
    EXPECT_EQ(RaceServices().EventBus(), nullptr);
    services->SetEventBus(&bus);
    EXPECT_EQ(RaceServices().EventBus(), &bus);
    // A changed heat state reaches whoever the core installed, and nobody
    // before.
    RaceServices().HeatStateChanged(7, TGroupType::gtQualy);
    std::vector<std::pair<uint32_t, TGroupType>> heard;
    // The call for key 7 came before this handler and is not delivered late, so only key 9 is
    // heard.
    services->SetOnHeatStateChanged([&](uint32_t key, TGroupType type) { heard.emplace_back(key, type); });
    RaceServices().HeatStateChanged(9, TGroupType::gtPractice);
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, TGroupType>>{{9, TGroupType::gtPractice}}));
    // The sections are locals declared after the race manager and are destroyed before it, so its
    // list is emptied while they still exist.
    raceManager.GetSectionManager().Clear(false);
}

TEST_F(EngineServicesTest, LiveResultsAreTheRaceEnginesWithTheConfiguredTrendOffset)
{
    TCore_MasterData masterData(*engine_);
    TCore_RaceConfig config(Program());
    config.TrendOffset = 275;
    auto services = std::make_unique<TRace_EngineServices>(masterData, config);
    TRaceServicesScope scope(*services);

    const std::unique_ptr<TQOR_LiveResult> result = RaceServices().CreateLiveResult(*engine_);
    // The cast gives nullptr if the services made another kind of live result.
    const auto *live = dynamic_cast<const TCore_RaceResults *>(result.get());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->GetTrendOffset(), 275u);
}

TEST(RaceServicesLifetime, ServicesFreedWhileInstalledLeaveTheDefaults)
{
    auto services = std::make_unique<IQOR_RaceServices>();
    SetRaceServices(services.get());
    EXPECT_EQ(&RaceServices(), services.get());
    // No scope uninstalls the services here, so their destruction has to do it; otherwise the next
    // call would use a dangling pointer.
    services.reset();
    EXPECT_EQ(RaceServices().GetLockTime(), 10000);
}

} // namespace
