// Chooser figures: one key in the filter box of the person chooser over the
// persons of a big club season (BigSeason.h: 10,000 persons, every 50th
// hidden), while the chooser waits for the user. A key refills the whole
// grid from the master data and the view shows it anew; the figure takes in
// the fill and the events that follow it (layout and painting of the view).
// The goal is 100 ms or less a key.
//
// Filters, each typed with its last character taken away and put back in
// turn: "driver12" (about 1,100 and 110 persons left), "me" (every person),
// and a pasted text of 10,000 characters (nobody).

#include "database/ServerEngine.h"
#include "gui/admin/Choosers.h"
#include "model/MasterData.h"

#include "BenchApplication.h"
#include "BigSeason.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A program folder with the master data above, made once.
const QTemporaryDir &PopulatedFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(BigSeason::InsertMasterData);
    return *folder;
}

QString Filter(int64_t kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("driver12");
    case 1:
        return QStringLiteral("me");
    default:
        return QStringLiteral("Driver-").repeated(1500).left(10000);
    }
}

void BM_PersonChooserKeystroke(benchmark::State &state)
{
    TNexus_ServerEngine engine(PopulatedFolder().path());
    engine.Open(true);
    {
        TCore_MasterData data(engine);
        data.LoadAll();
        TDialogEnvironment env;
        env.MasterData = &data;
        TFlow_ChooseUser chooser(env);
        // Every key takes the last character away or puts it back.
        const QString full = Filter(state.range(0));
        const QString shorter = full.chopped(1);
        int rows = 0;
        QTimer::singleShot(0, chooser.Form(), [&] {
            TGUI_ChooserDlg &form = *chooser.Form();
            form.edtTools->setText(shorter);
            QCoreApplication::processEvents();
            bool put = true;
            for (auto _ : state) {
                form.edtTools->setText(put ? full : shorter);
                QCoreApplication::processEvents();
                put = !put;
            }
            form.edtTools->setText(full);
            rows = chooser.Model()->rowCount();
            form.btnCancel->click();
        });
        chooser.Execute();
        state.counters["persons"] = data.Users().Count();
        state.counters["rows"] = rows;
    }
    engine.Close(true);
}
BENCHMARK(BM_PersonChooserKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
