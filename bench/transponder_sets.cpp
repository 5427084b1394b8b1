// Transponder-set administration figures, on a real SQLite program folder:
// - Save of a set of 10 and of 100 series (100 and 1,000 transponders), one
//   code changed each time: every transponder and the set's row written in
//   one transaction, then the grid filled anew.
// - New followed by Cancel: a set with one series of ten transponders
//   stored in one transaction, and deleted again in another.

#include "database/ServerEngine.h"
#include "gui/admin/TransponderAdministration.h"
#include "model/MasterData.h"

#include "BenchApplication.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One set of that many series of ten transponders each.
void StoreBigSet(TNexus_ServerEngine &engine, int seriesCount) {
    TQOR_TransponderSet set(engine);
    set.SetSetName(QStringLiteral("Rental"));
    set.Insert();
    for (int s = 1; s <= seriesCount; ++s) {
        TQOR_TransponderSerie serie(engine);
        serie.SetSetId(set.GetKey());
        serie.SetName(QStringLiteral("Series %1").arg(s));
        serie.Insert();
        for (int p = 1; p <= 10; ++p) {
            TQOR_Transponder transponder(engine);
            transponder.SetSetId(set.GetKey());
            transponder.SetSerieId(serie.GetKey());
            transponder.SetTxNr(uint8_t(p));
            transponder.SetTxNumber(QString::number(0x10000 + s * 16 + p, 16));
            transponder.SetCarNumber(uint16_t(p));
            transponder.Insert();
        }
    }
}

using TOpenDialog = TOpenDialogOf<TFlow_TransponderAdministration>;

void BM_SaveSet(benchmark::State &state) {
    const int seriesCount = int(state.range(0));
    const std::unique_ptr<QTemporaryDir> folder =
        MakeFilledFolder([seriesCount](TNexus_ServerEngine &engine) { StoreBigSet(engine, seriesCount); });
    TOpenDialog dialog(folder->path());
    TFlow_TransponderAdministration &flow = *dialog.flow;
    flow.ShowTransponderSet(dialog.data->TransponderSets()[0]->GetKey());
    TGUI_TxAdministrationDlg &form = *flow.Form();
    int round = 0;
    for (auto _ : state) {
        form.edtTxNumer[0]->setText(QString::number(++round, 16));
        form.btnSave->click();
    }
    if (flow.State() != TFlow_AdminDialog::TState::Browse)
        state.SkipWithError("the set was not stored");
    state.counters["transponders"] = 10.0 * seriesCount;
}
BENCHMARK(BM_SaveSet)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_NewAndCancelSet(benchmark::State &state) {
    const std::unique_ptr<QTemporaryDir> folder =
        MakeFilledFolder([](TNexus_ServerEngine &engine) { StoreBigSet(engine, 10); });
    TOpenDialog dialog(folder->path());
    TGUI_TxAdministrationDlg &form = *dialog.flow->Form();
    for (auto _ : state) {
        form.btnAdd->click();
        form.btnCancel->click();
    }
    if (dialog.data->TransponderSets().Count() != 1)
        state.SkipWithError("a new set was left behind");
}
BENCHMARK(BM_NewAndCancelSet)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
