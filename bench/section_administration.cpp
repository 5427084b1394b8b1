// Section administration figures over the master data of a big club season
// (BigSeason.h: 20 sections, 10,000 persons, 20,000 registrations), every
// section bound to one rule:
//
// - BM_SectionListRefill: the list filled anew, as a loaded or closed event
//   makes it, with the number of registrations of every section.
// - BM_SectionSave: one changed name stored: the update in its own
//   transaction, the lists put in order, the message on the event bus and
//   the list filled anew.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/admin/SectionAdministration.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

#include "BenchApplication.h"
#include "BigSeason.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void InsertSeasonWithRule(TNexus_ServerEngine &engine)
{
    BigSeason::InsertMasterData(engine);
    TQOR_Rule rule(engine);
    rule.SetRuleName(QStringLiteral("Season Rule"));
    const uint32_t key = rule.Insert();
    engine.GetDatabase().Exec(QStringLiteral("UPDATE sections SET rule_id = %1, type = 3, scale = 4").arg(key));
}

const QTemporaryDir &PopulatedFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(InsertSeasonWithRule);
    return *folder;
}

// The dialog over the loaded master data.
struct TOpenDialog : TOpenDialogOf<TFlow_SectionAdministration> {
    TOpenDialog() : TOpenDialogOf(PopulatedFolder().path()) {}
};

void BM_SectionListRefill(benchmark::State &state)
{
    TOpenDialog dialog;
    for (auto _ : state) {
        dialog.flow->OnBusEvent(TFlow_SectionAdministration::EventLoaderId,
                                TFlow_SectionAdministration::KindEventLoaded, 0);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = dialog.flow->Model()->rowCount();
}
BENCHMARK(BM_SectionListRefill)->Unit(benchmark::kMillisecond);

void BM_SectionSave(benchmark::State &state)
{
    TOpenDialog dialog;
    TGUI_SectionAdministrationDlg &form = *dialog.flow->Form();
    dialog.flow->ShowSection(dialog.data->Sections().Item(0)->GetKey());
    const QString name = form.edtName->text();
    bool renamed = false;
    for (auto _ : state) {
        renamed = !renamed;
        form.edtName->setText(renamed ? name + QStringLiteral(" (renamed)") : name);
        form.btnSave->click();
        QCoreApplication::processEvents();
    }
    state.counters["stored"] = dialog.flow->State() == TFlow_AdminDialog::TState::Browse ? 1 : 0;
}
BENCHMARK(BM_SectionSave)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
