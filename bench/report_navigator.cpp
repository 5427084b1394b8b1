// The report navigator's trees over a generated event of 10 sections with
// 10 qualifying groups each (100 groups; 2 heats a group) and 4 finals a
// section: the race tree of every section in turn and the report-files tree,
// as a language change or a rebuild builds them.

#include "gui/reports/PrintMenus.h"
#include "gui/reports/RaceOverview.h"
#include "model/Section.h"
#include "race/RaceManager.h"

#include "BenchApplication.h"
#include "GeneratedEvent.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>

namespace {

void NavigatorTrees(benchmark::State &state)
{
    TGeneratedEventSize size;
    size.sections = 10;
    size.driversPerSection = 100;
    size.driversPerGroup = 10;
    size.practiceHeats = 0;
    size.trainingHeats = 0;
    size.qualyHeats = 2;
    size.finals = 4;
    size.finalHeats = 2;
    size.laps = 1;
    std::unique_ptr<TGeneratedReportEvent> event;
    try {
        event = std::make_unique<TGeneratedReportEvent>(size);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    QWidget window;
    auto *panel = new QWidget(&window);
    TRaceOverviewParts parts;
    parts.Panel = panel;
    parts.HideButton = new QPushButton(panel);
    parts.SectionBox = new QComboBox(panel);
    parts.RaceTree = new QTreeWidget(panel);
    parts.FilesTree = new QTreeWidget(panel);
    TPrintMenus menus = BuildPrintMenus(&window);
    parts.Menus = &menus;
    parts.RaceManager = &event->Race();
    parts.Reports = std::make_shared<TRaceOverviewReports>([&event] { return &event->Reports(); }, event->Race());
    parts.Configs = [&event] { return &event->Configs(); };
    QComboBox *box = parts.SectionBox;
    TRace_Overview overview(TDialogEnvironment(), std::move(parts));
    overview.ShowForLoadedEvent();

    int nodes = 0;
    for (auto _ : state) {
        // Choosing a section builds its race tree.
        for (int s = 0; s < box->count(); ++s) {
            box->setCurrentIndex((box->currentIndex() + 1) % box->count());
            nodes += overview.CurrentSection() ? 1 : 0;
        }
        overview.BuildReportFilesTree();
    }
    state.counters["sections"] = box->count();
    state.SetItemsProcessed(int64_t(state.iterations()) * box->count());
    benchmark::DoNotOptimize(nodes);
}

} // namespace

BENCHMARK(NavigatorTrees)->Unit(benchmark::kMillisecond);

QOR_BENCHMARK_MAIN(QApplication)
