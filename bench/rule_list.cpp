// Rule administration figures over the master data of a big association:
// 1,000 rules, each with its five schemes, and 2,000 sections, two on every
// rule.
//
// - BM_RuleListFill: the rule list filled anew, as a loaded or closed event
//   makes it: the sections of every rule counted (one grouped query for the
//   whole list) and the rows shown.
// - BM_RuleOpenInEditor: one rule loaded into the wizard's pages from the
//   list (the reset, Next to the list, Next into the editor), as the rule
//   button of the event overview opens it.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/admin/RuleAdministration.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

#include "BenchApplication.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRules = 1000;
constexpr int kSectionsPerRule = 2;

void InsertRules(TNexus_ServerEngine &engine)
{
    TSqliteTransaction transaction(engine.GetDatabase());
    for (int i = 0; i < kRules; ++i) {
        TQOR_Rule rule(engine);
        rule.SetRuleName(QStringLiteral("Rule %1").arg(i, 4, 10, QLatin1Char('0')));
        rule.SetRuleDescription(QStringLiteral("Regulations of class %1").arg(i));
        const uint32_t key = rule.Insert();
        for (int s = 0; s < kSectionsPerRule; ++s) {
            TQOR_Section section(engine);
            section.SetName(QStringLiteral("Class %1/%2").arg(i).arg(s));
            section.SetCode(QStringLiteral("C%1-%2").arg(i).arg(s));
            section.SetRuleId(key);
            section.Insert();
        }
    }
    transaction.Commit();
    // The first load ties every rule to its five new schemes and stores
    // them; the benchmarks load a complete master data.
    TCore_MasterData data(engine);
    data.LoadAll();
}

const QTemporaryDir &PopulatedFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(InsertRules);
    return *folder;
}

// The dialog over the loaded master data.
struct TOpenDialog : TOpenDialogOf<TFlow_RuleAdministration> {
    TOpenDialog() : TOpenDialogOf(PopulatedFolder().path()) {}
};

void BM_RuleListFill(benchmark::State &state)
{
    TOpenDialog dialog;
    for (auto _ : state) {
        dialog.flow->OnBusEvent(TFlow_RuleAdministration::EventLoaderId, TFlow_RuleAdministration::KindEventLoaded,
                                0);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = dialog.flow->Model()->rowCount();
}
BENCHMARK(BM_RuleListFill)->Unit(benchmark::kMillisecond);

void BM_RuleOpenInEditor(benchmark::State &state)
{
    TOpenDialog dialog;
    const uint32_t key = dialog.data->Rules().Item(kRules / 2)->GetKey();
    for (auto _ : state) {
        dialog.flow->ShowRule(key);
        QCoreApplication::processEvents();
    }
    state.counters["page"] = dialog.flow->State();
}
BENCHMARK(BM_RuleOpenInEditor)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
