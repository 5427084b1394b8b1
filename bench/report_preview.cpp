// Opening a report page in the preview: the print engine loads the page
// (read, adapted, laid out), counts its pages and draws every page into a
// picture, with the page header and footer. The page is the qualifying ranking of a generated
// event (tests/support/GeneratedEvent.h) with enough drivers for about 30
// A4 pages, written by the report engine from the shipped templates.

#include "reports/HtmlViewer.h"

#include "BenchApplication.h"
#include "GeneratedEvent.h"

#include <QApplication>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>

namespace {

// Drivers whose ranking fills about 30 pages.
constexpr int kDrivers = 1530;

QString HeaderHtml(const QString &eventFolder)
{
    return QStringLiteral("<html><head><link href=\"") + eventFolder +
           QStringLiteral("Layout/CSS/qor.css\" rel=\"stylesheet\" media=\"screen\"></head><body>"
                          "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                          "<td class=\"report_header\">Spring Cup</td></tr></table><table width=\"100%\"><tr>"
                          "<td class=\"tabledata\">Organiser:</td><td class=\"tabledata\">Club</td><td width=\"240\">"
                          "<img src=\"") +
           eventFolder +
           QStringLiteral("Layout/Images/logo.gif\" width=\"240\" height=\"60\"></td></tr></table></body></html>");
}

void BM_PreviewRanking30Pages(benchmark::State &state)
{
    TGeneratedEventSize size;
    size.sections = 1;
    size.driversPerSection = kDrivers;
    size.practiceHeats = 0;
    size.trainingHeats = 0;
    size.qualyHeats = 1;
    size.finals = 0;
    size.laps = 2;
    size.timeSchedule = false;
    std::unique_ptr<TGeneratedReportEvent> event;
    try {
        event = std::make_unique<TGeneratedReportEvent>(size);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    const QString ranking = event->BuildTables().value(2);
    // The event's style sheet and logo beside its pages.
    event->Reports().BuildWebStartPages();
    if (!QFileInfo(ranking).isFile()) {
        state.SkipWithError("the qualifying ranking page was not written");
        return;
    }
    const QString header = HeaderHtml(event->EventFolder());

    THtmlViewer viewer;
    viewer.PrintMarginLeft = 1.0;
    viewer.PrintMarginRight = 0.5;
    viewer.PrintMarginTop = 3.1;
    viewer.PrintMarginBottom = 1.5;
    int total = 0;
    viewer.OnPrintHeader = [&](THtmlViewer &v) { v.SetPageHeader(header); };
    viewer.OnPrintFooter = [&](THtmlViewer &v, int page) {
        v.SetPageFooter(QStringLiteral("<table width=\"100%\"><tr><td align=\"right\">%1 / %2</td></tr></table>")
                            .arg(page)
                            .arg(total));
    };
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    size_t pages = 0;
    for (auto _ : state) {
        if (!viewer.LoadFromFile(ranking)) {
            state.SkipWithError("the ranking page did not load");
            return;
        }
        total = viewer.PageCount(layout);
        pages = viewer.RenderPages(layout, 96).Pages.size();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = double(pages);
}
BENCHMARK(BM_PreviewRanking30Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The race manager's timers and the report pages want an application object.
QOR_BENCHMARK_MAIN(QApplication)
