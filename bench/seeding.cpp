// Seeding a section of 500 participants into qualifying groups: by strength
// class with the frequency and mechanic checks (every placement counts the
// conflicts of up to four candidate groups), and by blocks of the training
// ranking. The groups live in memory only; storing them is one transaction
// measured separately.

#include "database/ServerEngine.h"
#include "model/phases/GroupManager.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/UserAdds.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Keys and user ids run from 1 to this number. The block sizes in BM_SeedByBlocks (200 + 200 +
// 100) add up to it and both labels name it, so change them together.
constexpr int kParticipants = 500;

// Image frequencies as the race engine gives them, without master data.
class TBenchServices : public IQOR_RaceServices {
public:
    bool FindImageFrequencies(uint32_t frequency, uint32_t &imageUp, uint32_t &imageDown) override
    {
        // Below 456 the unsigned subtraction further down would reach zero or wrap round; 456
        // itself still gives 1. The outputs stay untouched on false.
        if (frequency < 456)
            return false;
        imageUp = frequency + 455;
        imageDown = frequency - 455;
        return true;
    }
};

class TSeedingBench {
public:
    TSeedingBench()
        : engine_(folder_.path()), practice_(engine_), training_(engine_), qualifying_(engine_), final_(engine_),
          championship_(engine_)
    {
        engine_.Open(true);
        rule_ = std::make_unique<TQOR_Rule>(engine_);
        rule_->TieSchemes({practice_, training_, qualifying_, final_, championship_});
        scheme_ = std::make_unique<TQOR_G_Scheme>(engine_);
        // Equals the step between two neighbouring channels handed out below.
        scheme_->SetFreqDistance(10);
        track_ = std::make_unique<TQOR_Track>(engine_);
        track_->SetGScheme(scheme_.get());
        section_ = std::make_unique<TQOR_Section>(engine_);
        section_->SetRule(rule_.get());
        section_->SetTrack(track_.get());
        for (int n = 0; n < kParticipants; ++n) {
            auto driver = std::make_unique<TQOR_UserAdds>(engine_);
            driver->SetKey(uint32_t(n + 1));
            driver->SetUserId(uint32_t(n + 1));
            // 37 and 300 share no factor, so the first 300 drivers get 300 different strengths
            // from 0 to 299 (n = 10 gives 370 % 300 = 70). The other 200 repeat them from the
            // start: n = 300 gets 0, like n = 0.
            driver->SetSkill(uint32_t((n * 37) % 300));
            // 40 channels 10 kHz apart: every group holds some neighbours.
            driver->SetFrequency(1, 27005 + uint32_t(n % 40) * 10);
            driver->SetActiveFrequency(1);
            // Every seventh driver names the next one, whose key is n + 2, as mechanic. The last
            // such n is 497, giving 499, so the id always belongs to a participant.
            driver->SetMechId(n % 7 == 0 ? uint32_t(n + 2) : 0);
            // The section gets plain pointers while drivers_ keeps the ownership. Moving the
            // unique_ptr afterwards does not move the driver, so these pointers stay valid.
            section_->GetParticipantManager().AddParticipant(driver.get(), 0);
            section_->TrainingClassification().Add(driver.get());
            drivers_.push_back(std::move(driver));
        }
    }
    // The section goes first, while the drivers, rule and track it was given as plain pointers
    // still exist.
    ~TSeedingBench() { section_.reset(); }

    TRace_GroupManager &Manager() { return *section_->GetGroupManager(TGroupType::gtQualy); }
    TQOR_H_Scheme &Qualifying() { return *rule_->GetQualifyingScheme(); }

private:
    // Declaration order matters from here on: the scope is built from services_, the engine reads
    // the path of folder_, and the schemes and lists take the engine. Destruction runs the other
    // way round.
    TBenchServices services_;
    TRaceServicesScope scope_{services_};
    QTemporaryDir folder_;
    TNexus_ServerEngine engine_;
    TQOR_E_SchemeList practice_;
    TQOR_T_SchemeList training_;
    TQOR_H_SchemeList qualifying_;
    TQOR_F_SchemeList final_;
    TQOR_CH_SchemeList championship_;
    std::unique_ptr<TQOR_Rule> rule_;
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
    std::unique_ptr<TQOR_Section> section_;
};

void BM_SeedByStrength(benchmark::State &state)
{
    TSeedingBench bench;
    TRace_GroupManager &manager = bench.Manager();
    manager.Arrangement().SetArrangementMode(5);
    // 500 drivers in 50 groups make ten a group on average.
    manager.Arrangement().SetGroupCount(50);
    manager.Arrangement().SetCheckMechanics(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.BuildGroups(0, nullptr, false, TGroupType::gtQualy));
    state.SetLabel("500 drivers, 50 groups");
}
BENCHMARK(BM_SeedByStrength)->Unit(benchmark::kMillisecond);

void BM_SeedByBlocks(benchmark::State &state)
{
    TSeedingBench bench;
    TRace_GroupManager &manager = bench.Manager();
    bench.Qualifying().SetReseedingMode(2);
    bench.Qualifying().SetBlockCount(3);
    // Three sizes are filled to match the block count of 3; the last two of the five stay 0.
    bench.Qualifying().SetBlockSizes(200, 200, 100, 0, 0);
    manager.Arrangement().SetArrangementMode(3);
    manager.Arrangement().SetBlockSize(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.BuildGroups(0, nullptr, false, TGroupType::gtQualy));
    state.SetLabel("500 drivers, blocks of 200, 200, 100");
}
BENCHMARK(BM_SeedByBlocks)->Unit(benchmark::kMillisecond);

} // namespace
