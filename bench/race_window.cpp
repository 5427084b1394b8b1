// Race-window figure: one refresh of the live grid as a passing brings it,
// 30 drivers late in a heat of 200 laps. The rows' values change (every
// driver's laps, times, gaps and trend), the grid model takes them
// (SwapRows, as the race-type managers do) and the race window's grid paints
// them, every row on screen, with the cell colours of the display states.

#include "gui/race/RaceForm.h"
#include "race/BaseRaceManager.h"

#include "BenchApplication.h"
#include "FormsHost.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kDrivers = 30;
constexpr int kLaps = 200;

QString LapText(int ms) { return QString::asprintf("%02d.%03d", ms / 1000 % 60, ms % 1000); }

QString RaceText(int64_t ms) {
    return QString::asprintf("%02lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                             static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
}

// The grid rows after `lap` laps of the leader; `variant` moves the times so
// that two calls give different values in every cell that changes during a
// heat.
std::vector<TRace_GridRow> Rows(int lap, int variant) {
    std::vector<TRace_GridRow> rows(kDrivers);
    static const int states[] = {1, 1, 2, 1, 5, 1, 7, 1, 8, 6};
    for (int i = 0; i < kDrivers; ++i) {
        TRace_GridRow &row = rows[static_cast<size_t>(i)];
        const int laps = lap - i / 6;
        const int lapMs = 18000 + i * 37 + variant * 11;
        const int64_t total = int64_t(laps) * lapMs + i * 113;
        row[TGridColumn::Index] = states[(i + variant) % 10];
        row[TGridColumn::Record] = i == 3 ? 1 : 0;
        row[TGridColumn::Number] = i + 1;
        row[TGridColumn::VehicleNr] = (i * 7) % kDrivers + 1;
        row[TGridColumn::Driver] = QStringLiteral("Driver %1, First %1").arg(i + 1);
        row[TGridColumn::Progress] = laps * 100 / kLaps;
        row[TGridColumn::Info] = (i + variant) % 5 == 0 ? QStringLiteral("*") : QString();
        row[TGridColumn::Trend] = QString(QChar(0xE8 + (i + variant) % 3));
        row[TGridColumn::BestN] = RaceText(int64_t(lapMs) * 3 - 250);
        row[TGridColumn::Rounds] = laps;
        row[TGridColumn::RoundTime] = LapText(lapMs + (variant % 2) * 97);
        row[TGridColumn::AbsolutTime] = RaceText(total);
        row[TGridColumn::BestTime] = LapText(lapMs - 412);
        row[TGridColumn::MediumTime] = LapText(lapMs + 31);
        row[TGridColumn::Forecast] = QStringLiteral("%1/%2").arg(laps + 2).arg(RaceText(total + 300000));
        row[TGridColumn::Deviation] = LapText(230 + i);
        row[TGridColumn::Transponder] = QString::number(1000000 + i * 17);
        row[TGridColumn::Club] = QStringLiteral("RC Club %1").arg(i % 7);
        row[TGridColumn::Country] = QStringLiteral("GER");
        row[TGridColumn::PilotNumber] = 100 + i;
        row[TGridColumn::DelayFirst] = i == 0 ? QString() : LapText(i * 1711 + variant * 13);
        row[TGridColumn::DelayNext] = i == 0 ? QString() : LapText(1711 + variant * 7);
        row[TGridColumn::Speed] = QStringLiteral("%1").arg(43.21 + i * 0.1 + variant, 0, 'f', 2);
        row[TGridColumn::Team] = QStringLiteral("Team %1").arg(i % 4);
        row[TGridColumn::Section] = QStringLiteral("1:10 EP");
        row[TGridColumn::Voltage] = QStringLiteral("7.4");
        row[TGridColumn::Temperatur] = QStringLiteral("31");
    }
    return rows;
}

// The race form over a program folder, showing the grid.
class TRaceWindowBench {
public:
    TRaceWindowBench() : host(1400, 1100) {
        host.env.TableLineColors = [] {
            TTableLineColors lines;
            lines.Line2 = QColor(0xD9, 0xE9, 0xFF);
            return lines;
        };
        form.reset(new TGUI_RaceDlg(host.env));
        form->ShowForm();
        form->FormWindow()->resize(1380, 1080);
        grid.SetRows(Rows(kLaps - 1, 0));
        form->SetGridModel(&grid);
        QApplication::processEvents();
        next = Rows(kLaps, 1);
    }
    ~TRaceWindowBench() { form.reset(); }

    bool IsValid() const { return host.IsValid() && form; }

    // One refresh: the model takes the changed rows, the grid paints them.
    void Refresh() {
        grid.SwapRows(next);
        form->cxRaceTable->viewport()->repaint();
    }

    int VisibleRows() const {
        const QTableView *view = form->cxRaceTable;
        return view->rowAt(view->viewport()->height() - 1) < 0 ? grid.RowCount()
                                                                  : view->rowAt(view->viewport()->height() - 1) + 1;
    }

private:
    TBenchFormsHost host;
    TOwnedForm<TGUI_RaceDlg> form;
    TRace_RaceGridModel grid;
    // The rows the next refresh brings; after it, the rows shown before,
    // so that every refresh changes the values again.
    std::vector<TRace_GridRow> next;
};

void BM_RaceWindowRefresh(benchmark::State &state) {
    TRaceWindowBench bench;
    if (!bench.IsValid()) {
        state.SkipWithError("no program folder");
        return;
    }
    for (auto _ : state)
        bench.Refresh();
    state.counters["rows_painted"] = bench.VisibleRows();
}
BENCHMARK(BM_RaceWindowRefresh)->Unit(benchmark::kMicrosecond);

// The reference: the same rows in a bare table view of the same size with
// Qt's own delegate, so the figure above shows what the race window adds.
void BM_PlainTableRefresh(benchmark::State &state) {
    TRace_RaceGridModel grid;
    grid.SetRows(Rows(kLaps - 1, 0));
    std::vector<TRace_GridRow> next = Rows(kLaps, 1);
    QTableView view;
    view.setModel(&grid);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
    view.resize(1100, 900);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        grid.SwapRows(next);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_PlainTableRefresh)->Unit(benchmark::kMicrosecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
