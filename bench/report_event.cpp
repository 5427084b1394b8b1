// Report production over a whole generated event (tests/support/
// GeneratedEvent.h), with the shipped templates:
//
// - rebuilding every page of an event of 10 sections x 50 drivers and of
//   10 sections x 200 drivers, side by side (groups of 10; 4 practice and
//   4 qualifying heats each, finals "A" and "B"), 15 laps per driver and
//   heat: per section in rebuild order the phase table and ranking page and
//   every started heat's page of practice, training and qualifying, then
//   the points ranking, the final group rankings, the final ranking and the
//   final heats; then the event-wide rankings. Four times the drivers make
//   four times the heat pages; a page's own cost should not grow with the
//   drivers of its section;
// - the event-wide participant list of 10,000 registrations (20 sections
//   x 500 drivers).

#include "model/Group.h"
#include "model/Heat.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "race/RaceManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportHeat.h"
#include "reports/ReportManager.h"

#include "BenchApplication.h"
#include "GeneratedEvent.h"
#include "HeatPages.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>

namespace {

// The started heats of the phase's groups, each page written from the
// stored results; the pages not written.
int WriteHeatPages(TRace_ReportManager &reports, TQOR_Section &section, TGroupType raceType, int &pages)
{
    int failed = 0;
    ForEachHeat(section, raceType, [&](TQOR_Group &group, TQOR_Heat &heat) {
        if (!heat.GetHeatData() || !heat.GetHeatData()->IsStarted())
            return;
        ++pages;
        if (MakeHeatPage(reports, section, group, heat, raceType) == QStringLiteral("-"))
            ++failed;
    });
    return failed;
}

// Every page a rebuild writes, in its order; the pages not written.
int RebuildEveryPage(TGeneratedReportEvent &event, int &pages)
{
    TRace_ReportManager &reports = event.Reports();
    TCore_RaceManager &race = event.Race();
    int failed = 0;
    for (size_t s = 0; s < event.Keys().sections.size(); ++s) {
        TQOR_Section &section = event.Section(int(s));
        for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
            QString file;
            race.RebuildTableAndReport(section.GetKey(), raceType, 0, file);
            ++pages;
            failed += file == QStringLiteral("-") ? 1 : 0;
            failed += WriteHeatPages(reports, section, raceType, pages);
        }
        ++pages;
        failed += reports.MakeRankingTableDefault(section, 0) == QStringLiteral("-") ? 1 : 0;
        TRace_FinalManager &finals = section.GetFinalManager();
        QString file;
        race.RebuildTableAndReport(section.GetKey(), TGroupType::gtFinal, 0, file);
        ++pages;
        failed += file == QStringLiteral("-") ? 1 : 0;
        for (int g = 0; g < finals.GetGroupCount(); ++g) {
            ++pages;
            failed += reports.MakeFinalGroupRanking(section, *finals.GetGroup(g)) == QStringLiteral("-") ? 1 : 0;
        }
        failed += WriteHeatPages(reports, section, TGroupType::gtFinal, pages);
    }
    for (auto make : {&TRace_ReportManager::MakeEventPracticeRanking, &TRace_ReportManager::MakeEventTrainingRanking,
                      &TRace_ReportManager::MakeEventQualyRanking, &TRace_ReportManager::MakeEventFinalRanking}) {
        ++pages;
        failed += (reports.*make)() ? 0 : 1;
    }
    return failed;
}

// The generated event; none (the benchmark skipped with the reason) when it
// cannot be made.
std::unique_ptr<TGeneratedReportEvent> NewEvent(benchmark::State &state, const TGeneratedEventSize &size)
{
    try {
        return std::make_unique<TGeneratedReportEvent>(size);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// The argument: drivers per section.
void BM_RebuildEvent10Sections(benchmark::State &state)
{
    TGeneratedEventSize size;
    size.sections = 10;
    size.driversPerSection = int(state.range(0));
    size.driversPerGroup = 10;
    size.practiceHeats = 4;
    size.trainingHeats = 0;
    size.qualyHeats = 4;
    size.finals = 2;
    size.laps = 15;
    const std::unique_ptr<TGeneratedReportEvent> event = NewEvent(state, size);
    if (!event)
        return;
    int pages = 0;
    int failed = 0;
    for (auto _ : state) {
        pages = 0;
        failed = RebuildEveryPage(*event, pages);
    }
    state.counters["pages"] = double(pages);
    state.counters["pages_not_written"] = double(failed);
    // The time of one page, to compare the two sizes by.
    state.counters["per_page"] =
        benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_RebuildEvent10Sections)->ArgName("drivers")->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EventParticipantList10000(benchmark::State &state)
{
    TGeneratedEventSize size;
    size.sections = 20;
    size.driversPerSection = 500;
    size.practiceHeats = 0;
    size.trainingHeats = 0;
    size.qualyHeats = 0;
    size.finals = 0;
    size.run = false;
    size.timeSchedule = false;
    const std::unique_ptr<TGeneratedReportEvent> event = NewEvent(state, size);
    if (!event)
        return;
    TReport_Configuration *configuration = event->Configs().FindByKey(TReport_TemplateType::Participants, 1);
    if (!configuration) {
        state.SkipWithError("no participants template 1");
        return;
    }
    QString file;
    for (auto _ : state)
        file = event->Reports().MakeEventParticipantList(configuration);
    if (file == QStringLiteral("-"))
        state.SkipWithError("the participant list was not written");
}
BENCHMARK(BM_EventParticipantList10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The race manager's timers and the report pages want an application object.
QOR_BENCHMARK_MAIN(QApplication)
