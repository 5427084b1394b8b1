// The highlighted rows of a grid, as every action on rows and every change
// of the highlight asks for them (HighlightedRows::Of), over a table of six
// columns with every row highlighted at once (Ctrl+A), by row count: the
// figures should grow with the rows, not with their square.
//
// - BM_HighlightedRowsOf/<rows>: the rows of a whole-row selection.
// - BM_HighlightedRowsOfScattered/<rows>: every other row highlighted by
//   itself (Ctrl+clicks), one selection range a row.

#include "core/ListPage.h"

#include "BenchApplication.h"

#include <QApplication>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kColumns = 6;

struct TTable {
    QStandardItemModel model;
    QTableView view;

    explicit TTable(int rows) : model(rows, kColumns) {
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
};

void BM_HighlightedRowsOf(benchmark::State &state) {
    const int rows = int(state.range(0));
    TTable table(rows);
    table.view.selectAll();
    for (auto _ : state) {
        const QModelIndexList highlighted = HighlightedRows::Of(&table.view);
        benchmark::DoNotOptimize(highlighted.size());
        if (highlighted.size() != rows)
            state.SkipWithError("not every row counted");
    }
    state.SetComplexityN(rows);
}
BENCHMARK(BM_HighlightedRowsOf)->RangeMultiplier(10)->Range(10, 10000)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_HighlightedRowsOfScattered(benchmark::State &state) {
    const int rows = int(state.range(0));
    TTable table(rows);
    QItemSelection every;
    for (int row = 0; row < rows; row += 2)
        every.select(table.model.index(row, 0), table.model.index(row, kColumns - 1));
    table.view.selectionModel()->select(every, QItemSelectionModel::ClearAndSelect);
    for (auto _ : state) {
        const QModelIndexList highlighted = HighlightedRows::Of(&table.view);
        benchmark::DoNotOptimize(highlighted.size());
        if (highlighted.size() != (rows + 1) / 2)
            state.SkipWithError("not every highlighted row counted");
    }
    state.SetComplexityN(rows);
}
BENCHMARK(BM_HighlightedRowsOfScattered)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
