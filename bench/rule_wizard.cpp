// Rule wizard figures at the level of its model, over master data of 1,000
// rules, each with its five schemes:
//
// - BM_RuleWizardLoad: one rule and its schemes loaded into the wizard's
//   model, with the names of the chosen points schemes and rules.
// - BM_RuleWizardSave: one edited rule stored: the rule and its five
//   schemes in one transaction, then the master data.
// - BM_RuleWizardLoadAndSave: both, as editing a rule in the wizard does.
// - BM_RuleWizardChecks: every page check of a loaded rule.

#include "database/ServerEngine.h"
#include "gui/admin/RuleWizardModel.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"

#include "ProgramFolder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRules = 1000;

void InsertRules(TNexus_ServerEngine &engine)
{
    TCore_MasterData master(engine);
    master.LoadAll();
    TQOR_P_Scheme points(engine);
    points.SetPointName(QStringLiteral("Club points"));
    const uint32_t pointsKey = points.Insert();
    TRuleWizardModel model(engine);
    model.ResetToNewRule();
    model.SetChoice(TRuleChoice::QualyChampPoints, pointsKey, QStringLiteral("Club points"));
    for (int i = 0; i < kRules; ++i) {
        model.Rule().SetRuleName(QStringLiteral("Rule %1").arg(i, 4, 10, QChar(u'0')));
        model.Qualifying().SetHeatCount(uint32_t(1 + i % 6));
        SaveRule(TRuleWizardMode::New, model, master, nullptr);
    }
}

const QTemporaryDir &PopulatedFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(InsertRules);
    return *folder;
}

struct TLoadedRules {
    TNexus_ServerEngine engine{PopulatedFolder().path()};
    std::unique_ptr<TCore_MasterData> data;

    TLoadedRules()
    {
        engine.Open(true);
        data = std::make_unique<TCore_MasterData>(engine);
        data->LoadAll();
    }
    ~TLoadedRules()
    {
        data.reset();
        engine.Close(true);
    }
    TQOR_Rule *Middle() const { return data->Rules().Item(data->Rules().Count() / 2); }
};

void BM_RuleWizardLoad(benchmark::State &state)
{
    TLoadedRules rules;
    TRuleWizardModel model(rules.engine);
    TQOR_Rule *rule = rules.Middle();
    for (auto _ : state)
        model.LoadFromMasterData(*rule, *rules.data);
    state.counters["rules"] = rules.data->Rules().Count();
}
BENCHMARK(BM_RuleWizardLoad)->Unit(benchmark::kMicrosecond);

void BM_RuleWizardSave(benchmark::State &state)
{
    TLoadedRules rules;
    TRuleWizardModel model(rules.engine);
    TQOR_Rule *rule = rules.Middle();
    model.LoadFromMasterData(*rule, *rules.data);
    int stored = 0;
    bool more = false;
    for (auto _ : state) {
        more = !more;
        model.Final().SetMaxDrivers(more ? 12 : 10);
        stored += SaveRule(TRuleWizardMode::Edit, model, *rules.data, rule).Ok ? 1 : 0;
    }
    state.counters["stored"] = benchmark::Counter(stored, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RuleWizardSave)->Unit(benchmark::kMillisecond);

void BM_RuleWizardLoadAndSave(benchmark::State &state)
{
    TLoadedRules rules;
    TRuleWizardModel model(rules.engine);
    int index = 0;
    for (auto _ : state) {
        TQOR_Rule *rule = rules.data->Rules().Item(index);
        index = (index + 7) % rules.data->Rules().Count();
        model.LoadFromMasterData(*rule, *rules.data);
        model.Rule().SetRuleDescription(QStringLiteral("edited %1").arg(index));
        benchmark::DoNotOptimize(SaveRule(TRuleWizardMode::Edit, model, *rules.data, rule).Ok);
    }
}
BENCHMARK(BM_RuleWizardLoadAndSave)->Unit(benchmark::kMillisecond);

void BM_RuleWizardChecks(benchmark::State &state)
{
    TLoadedRules rules;
    TRuleWizardModel model(rules.engine);
    model.LoadFromMasterData(*rules.Middle(), *rules.data);
    const TRuleIsEnabled everything;
    int failing = 0;
    for (auto _ : state) {
        for (int page = 0; page < 25; ++page)
            failing += int(CheckPage(page, model, everything).size());
    }
    state.counters["failing"] = benchmark::Counter(failing, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RuleWizardChecks)->Unit(benchmark::kMicrosecond);

} // namespace
