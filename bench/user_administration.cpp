// Person administration figures over the persons of a big club season
// (BigSeason.h: 10,000 persons, every 50th hidden, 20,000 registrations):
//
//   BM_PersonAdministrationOpens    the dialog made and shown: the tree of
//                                   every person with its registrations,
//                                   the grid and its registration counts
//                                   (goal: 1 s or less)
//   BM_PersonFilterKeystroke        one key in the filter box, the grid
//                                   filtered and drawn (goal: 100 ms)
//   BM_SaveNewPerson                New, two names, Save: the person and its
//                                   online registration stored, the tree,
//                                   grid and master list following
//                                   (goal: 200 ms)
//   BM_UpperCaseAllLastNames        the root menu's entry: every last name
//                                   converted and stored in one transaction
//                                   (goal: 3 s); turns lower and upper in
//                                   turn, so that every run changes all

#include "database/ServerEngine.h"
#include "gui/admin/UserAdministration.h"
#include "model/MasterData.h"

#include "BenchApplication.h"
#include "BigSeason.h"
#include "FilterKeystrokes.h"
#include "ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A program folder with the master data above, made once.
const QTemporaryDir &PopulatedFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(BigSeason::InsertMasterData);
    return *folder;
}

// The engine, the master data loaded and the dialogs' context over them.
struct TSeason {
    TSeason() : engine(PopulatedFolder().path())
    {
        engine.Open(true);
        data = std::make_unique<TCore_MasterData>(engine);
        data->LoadAll();
        env.MasterData = data.get();
        env.Engine = &engine;
    }
    ~TSeason()
    {
        data.reset();
        engine.Close(true);
    }
    std::unique_ptr<TFlow_UserAdministration> Open()
    {
        auto flow = std::make_unique<TFlow_UserAdministration>(env);
        flow->Show();
        QCoreApplication::processEvents();
        return flow;
    }

    TNexus_ServerEngine engine;
    std::unique_ptr<TCore_MasterData> data;
    TDialogEnvironment env;
};

void BM_PersonAdministrationOpens(benchmark::State &state)
{
    TSeason season;
    for (auto _ : state) {
        auto flow = season.Open();
        state.PauseTiming();
        flow.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["persons"] = season.data->Users().Count();
}
BENCHMARK(BM_PersonAdministrationOpens)->Unit(benchmark::kMillisecond);

void BM_PersonFilterKeystroke(benchmark::State &state)
{
    TSeason season;
    auto flow = season.Open();
    TypeFilterKeystrokes(state, flow->Form()->edtTools,
                         state.range(0) == 0 ? QStringLiteral("driver12") : QStringLiteral("firstname1"));
    state.counters["rows"] = flow->Model()->rowCount();
}
BENCHMARK(BM_PersonFilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveNewPerson(benchmark::State &state)
{
    TSeason season;
    auto flow = season.Open();
    TGUI_UserAdministrationDlg *form = flow->Form();
    int n = 0;
    for (auto _ : state) {
        form->btnAddUser->click();
        form->edtName->setText(QStringLiteral("Newcomer%1").arg(++n));
        form->edtPrename->setText(QStringLiteral("Nina"));
        form->btnSave->click();
        QCoreApplication::processEvents();
    }
    state.counters["persons"] = season.data->Users().Count();
}
BENCHMARK(BM_SaveNewPerson)->Unit(benchmark::kMillisecond);

void BM_UpperCaseAllLastNames(benchmark::State &state)
{
    TSeason season;
    auto flow = season.Open();
    TGUI_UserAdministrationDlg *form = flow->Form();
    bool upper = true;
    for (auto _ : state) {
        (upper ? form->miToUpperCaseNameAll : form->miToLowerCaseNameAll)->trigger();
        QCoreApplication::processEvents();
        upper = !upper;
    }
    state.counters["persons"] = season.data->Users().Count();
}
BENCHMARK(BM_UpperCaseAllLastNames)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
