// Classifying a section of 500 drivers: 50 qualifying groups of ten with
// five heats each, three of which count, every result already in memory
// (laps, end times, best laps, best-N times up to date), so that no build
// reads or writes the database. Each qualifying build runs through the
// table manager as the race manager runs it after every heat. The final
// table ranks a ladder of finals built from that qualifying, every final
// run three times; the championship ranking reads both classifications.
//
// Every build starts from the collection order of the participants, so each
// iteration sorts the whole list again.

#include "model/phases/FinalManager.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Ranking.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"
#include "race/FinalTable.h"
#include "race/RaceConfig.h"
#include "race/RankingTable.h"
#include "race/TableManager.h"

#include "BenchRule.h"
#include "QualyGroups.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDrivers = 500;
constexpr int kGroups = 50;
constexpr int kHeats = 5;
constexpr int kCounted = 3;
constexpr int kBestLaps = 3;
constexpr int kFinalHeats = 3;
constexpr uint32_t kSectionKey = 1;
constexpr uint32_t kQualyPointsKey = 900;
constexpr uint32_t kFinalPointsKey = 901;

// Keeps the last message a table posted: why a build failed.
class TLastMessage : public ICore_SystemMessages {
public:
    void PostText(int, const QString &, const QString &text) override { last = text; }
    void PostTextId(int, const QString &, int textId) override { last = QString::number(textId); }
    void PostTimedText(int, const QString &, const QString &text, int) override { last = text; }
    void PostTimedTextId(int, const QString &, int textId, int) override { last = QString::number(textId); }
    QString last;
};

// The final table and the ranking look the section up by its key.
class TBenchServices : public IQOR_RaceServices {
public:
    TQOR_Section *FindSection(uint32_t key) const override { return key == kSectionKey ? section : nullptr; }
    ICore_SystemMessages *SystemMessages() const override { return &messages; }
    TQOR_Section *section = nullptr;
    mutable TLastMessage messages;
};

class TClassificationBench {
public:
    // With missed heats one heat in forty is not started by its driver.
    explicit TClassificationBench(bool missedHeats = true)
        : pointSchemes_(base_.engine), config_(base_.folder.path() + u'/'), section_(base_.engine),
          tables_(config_, &pointSchemes_)
    {
        services_.section = &section_;
        section_.SetKey(kSectionKey);
        section_.SetRule(&base_.rule);
        Qualifying().SetHeatCount(kHeats);
        Qualifying().SetCountedHeatCount(kCounted);
        Qualifying().SetBestLapsCount(kBestLaps);
        Qualifying().SetBestLapsConsecutive(0);

        std::mt19937 random(15);
        for (int n = 0; n < kDrivers; ++n) {
            drivers_.push_back(std::make_unique<TQOR_UserAdds>(base_.engine));
            drivers_.back()->SetKey(uint32_t(1000 + n));
            drivers_.back()->SetUserId(uint32_t(1000 + n));
            section_.GetParticipantManager().AddParticipant(drivers_.back().get(), 0);
        }
        // Seeded in registration order: the best drivers are spread over
        // the groups, and the collection order is far from the ranking.
        SpreadOverQualyGroups(section_, drivers_, kGroups, kHeats);
        for (int n = 0; n < kDrivers; ++n)
            RunQualifying(*drivers_[size_t(n)], random, missedHeats);

        // Point schemes long enough for every rank.
        AddPointScheme(kQualyPointsKey);
        AddPointScheme(kFinalPointsKey);
    }
    ~TClassificationBench()
    {
        section_.FreeTemporaryPilots();
        Finals().Clear(false);
    }

    TRace_TableManager &Tables() { return tables_; }
    TQOR_Section &Section() { return section_; }
    TQOR_H_Scheme &Qualifying() { return *base_.rule.GetQualifyingScheme(); }
    TRace_FinalManager &Finals() { return section_.GetFinalManager(); }
    const TCore_RaceConfig &Config() const { return config_; }
    const TQOR_P_SchemeList &PointSchemes() const { return pointSchemes_; }
    // Ends the benchmark with what went wrong and the last message posted.
    void Fail(benchmark::State &state, const char *what) const
    {
        const std::string text =
            (QString::fromLatin1(what) + QStringLiteral(": ") + services_.messages.last).toStdString();
        state.SkipWithError(text.c_str());
    }

    // The qualifying scheme rated by best-laps mode (0 counted heats, 1
    // best N laps, 2 laps) and points switch.
    void Rate(uint8_t bestLapsMode, uint8_t usePoints)
    {
        Qualifying().SetRatingCode(bestLapsMode);
        Qualifying().SetUsePoints(usePoints);
        if (usePoints == 0)
            return;
        // Descending: the winner of a heat gets as many points as drivers are
        // listed, then 2, 1, 1, 1 and 1 fewer per rank; equal sums compared
        // heat by heat, then by the best counted heat.
        Qualifying().SetPointsOrder(1);
        Qualifying().SetRank1PointsMode(0);
        Qualifying().SetPointsOffset(0);
        Qualifying().SetGaps(2, 1, 1, 1, 1);
        Qualifying().SetPointsAssignment(0);
        Qualifying().SetTieRule(1);
    }

    // The finals of the qualifying classification (stored, once): ten
    // drivers enter each level directly, twelve drive in a final, every
    // final runs three heats of which the best two count. Every final is
    // run with results in memory.
    bool BuildAndRunFinals()
    {
        Rate(0, 0);
        if (!tables_.BuildQualyTable(&section_))
            return false;
        base_.LadderOfTwelve(kFinalHeats);
        base_.rule.GetFinalScheme()->SetCountedHeatCounts({2, 2, 2, 2, 2});
        if (!Finals().BuildFinals())
            return false;
        std::mt19937 random(16);
        std::uniform_int_distribution<uint32_t> spread(0, 9000);
        for (int g = 0; g < Finals().GetGroupCount(); ++g) {
            TQOR_Group &group = *Finals().GetGroup(g);
            for (int number = 1; number <= kFinalHeats; ++number) {
                TQOR_HeatData &data =
                    *group.GetFinalHeats().FindByNumberAndKind(uint32_t(number), HeatKind::kRace)->GetHeatData();
                data.SetStarted(true);
                data.SetCounted(true);
                for (int i = 0; i < group.GetParticipantCount(); ++i) {
                    TQOR_Heat *heat = group.GetParticipant(i)->GetFinalHeats()->FindHeatEntry(
                        group.GetKey(), uint32_t(number), HeatKind::kRace);
                    if (!heat)
                        return false;
                    heat->SetStarted(1);
                    heat->SetCounted(1);
                    // The better seeded a little faster, not always.
                    heat->GetLiveResult()->SetLaps(uint32_t(30 - i / 3));
                    heat->GetLiveResult()->EndTime().SetMilliseconds(300000 + uint32_t(i) * 700 + spread(random));
                }
            }
        }
        return true;
    }

    // Championship points: attendance per qualifying heat and per final,
    // rank points by the qualifying and by the final order.
    void ScoreChampionship()
    {
        TQOR_CH_Scheme &scheme = *base_.rule.GetChampionshipScheme();
        scheme.SetQualyAttendanceMode(1);
        scheme.SetQualyAttendancePoints(1);
        scheme.SetQualyPoints(1);
        scheme.SetQualyPointsSchemeId(kQualyPointsKey);
        scheme.SetFinalAttendanceMode(1);
        scheme.SetFinalAttendancePoints(2);
        scheme.SetFinalPoints(1);
        scheme.SetFinalPointsSchemeId(kFinalPointsKey);
        scheme.SetGradedFinalPoints(0);
    }

private:
    // Five heats of about five minutes: 20 to 32 laps by the driver's pace
    // and the heat's luck, now and then (when asked) a heat not started.
    static void RunQualifying(TQOR_UserAdds &driver, std::mt19937 &random, bool missedHeats)
    {
        std::uniform_int_distribution<uint32_t> pace(0, 9);
        std::uniform_int_distribution<uint32_t> luck(0, 3);
        std::uniform_int_distribution<uint32_t> overrun(0, 12000);
        std::uniform_int_distribution<uint32_t> lap(9000, 12000);
        std::uniform_int_distribution<int> absent(0, 39);
        const uint32_t base = 20 + pace(random);
        for (int h = 0; h < kHeats; ++h) {
            // The heat counts as its group's heat does, driven or not.
            TQOR_Heat &heat = *driver.GetQualyHeats()->Item(h);
            heat.SetCounted(1);
            if (absent(random) == 0 && missedHeats)
                continue;
            heat.SetStarted(1);
            TQOR_LiveResult &result = *heat.GetLiveResult();
            result.SetLaps(base + luck(random));
            result.EndTime().SetMilliseconds(300000 + overrun(random));
            const uint32_t best = lap(random);
            result.BestTime().SetMilliseconds(best);
            result.BestNTime().SetMilliseconds(best * kBestLaps + luck(random) * 250);
            result.SetBestNNumber(kBestLaps);
            result.SetBestNMode(0);
        }
    }

    void AddPointScheme(uint32_t key)
    {
        auto scheme = std::make_unique<TQOR_P_Scheme>(base_.engine);
        scheme->SetKey(key);
        for (int rank = 1; rank <= kDrivers; ++rank)
            scheme->AddItem(rank, uint32_t(kDrivers + 1 - rank));
        pointSchemes_.Add(std::move(scheme));
    }

    TBenchServices services_;
    TRaceServicesScope scope_{services_};
    TBenchRule base_;
    TQOR_P_SchemeList pointSchemes_;
    TCore_RaceConfig config_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
    TQOR_Section section_;
    TRace_TableManager tables_;
};

// One qualifying build as the scheme asks for it (best-laps mode 0 counted
// heats, 1 best N laps, 2 laps; points switch), every iteration.
void QualifyingTable(benchmark::State &state, uint8_t bestLapsMode, uint8_t usePoints, bool missedHeats,
                     const char *label)
{
    TClassificationBench bench(missedHeats);
    bench.Rate(bestLapsMode, usePoints);
    for (auto _ : state) {
        if (!bench.Tables().BuildQualyTable(&bench.Section())) {
            bench.Fail(state, "the qualifying table was not built");
            break;
        }
        benchmark::DoNotOptimize(bench.Section().QualyClassification().Count());
    }
    state.counters["listed"] = bench.Section().QualyClassification().Count();
    state.SetLabel(label);
}

BENCHMARK_CAPTURE(QualifyingTable, ByCountedHeats, 0, 0, true,
                  "500 drivers, 50 groups, best 3 of 5 heats by laps and time")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QualifyingTable, ByLaps, 2, 0, false,
                  "500 drivers, 50 groups, best 3 of 5 heats by laps, every heat driven")
    ->Unit(benchmark::kMillisecond);
// By laps with heats missed: a heat its driver did not start is missing
// among the heats that did not count, so the heat-by-heat tie-breaks meet
// drivers who ran out of heats.
BENCHMARK_CAPTURE(QualifyingTable, ByLapsWithMissedHeats, 2, 0, true, "as ByLaps, one heat in forty not started")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QualifyingTable, ByBestLaps, 1, 0, true,
                  "500 drivers, 50 groups, best 3 laps of the best 3 of 5 heats")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QualifyingTable, ByPoints, 0, 1, true,
                  "500 drivers, 50 groups, points per heat, best 3 of 5 (rating 0)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QualifyingTable, ByPointsOfBestLaps, 1, 1, true,
                  "500 drivers, 50 groups, points per heat by best 3 laps (rating 1)")
    ->Unit(benchmark::kMillisecond);

// The final classification, alone (the qualifying classification stays as
// it is) or through the table manager, which has the final table build the
// qualifying classification first: twice, once before the finals are
// ranked and again at the start of the build by levels.
void FinalTable(benchmark::State &state, bool throughManager, const char *label)
{
    TClassificationBench bench;
    if (!bench.BuildAndRunFinals()) {
        bench.Fail(state, "the finals were not built");
        return;
    }
    const auto build = [&] {
        return throughManager ? bench.Tables().BuildFinalTable(&bench.Section())
                              : TRace_FinalTable::BuildSection(&bench.Section(), bench.Config(), &bench.PointSchemes(),
                                                               {}, nullptr, 0);
    };
    for (auto _ : state) {
        if (build() != TFinalTableResult::Built) {
            bench.Fail(state, "the final table was not built");
            break;
        }
        benchmark::DoNotOptimize(bench.Section().FinalClassification().Count());
    }
    state.counters["finals"] = bench.Finals().GetGroupCount();
    state.counters["listed"] = bench.Section().FinalClassification().Count();
    state.SetLabel(label);
}
BENCHMARK_CAPTURE(FinalTable, Alone, false, "500 qualified, finals of 12 over 3 heats, best 2 count")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FinalTable, WithQualifying, true, "as Alone, the qualifying by counted heats rebuilt (twice) first")
    ->Unit(benchmark::kMillisecond);

// The championship ranking from both classifications.
void ChampionshipRanking(benchmark::State &state)
{
    TClassificationBench bench;
    if (!bench.BuildAndRunFinals()
        || TRace_FinalTable::BuildSection(&bench.Section(), bench.Config(), &bench.PointSchemes(), {}, nullptr, 0)
               != TFinalTableResult::Built) {
        bench.Fail(state, "the finals were not built");
        return;
    }
    bench.ScoreChampionship();
    TRace_RankingTable ranking(bench.PointSchemes());
    for (auto _ : state) {
        if (!ranking.Build(bench.Section(), RankingFilter::kAll, 0)) {
            bench.Fail(state, "the ranking was not built");
            break;
        }
        benchmark::DoNotOptimize(bench.Section().GetRankingList().Count());
    }
    state.counters["ranked"] = bench.Section().GetRankingList().Count();
    state.SetLabel("500 drivers, attendance and rank points of qualifying and finals");
}
BENCHMARK(ChampionshipRanking)->Unit(benchmark::kMillisecond);

} // namespace
