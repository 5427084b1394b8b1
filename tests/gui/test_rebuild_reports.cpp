// Rebuilding the reports of a generated event behind the progress window,
// driven headless by the names of its controls: what is rebuilt and in what
// order, the window's labels and bar, Cancel midway and a full disk.

#include "gui/reports/RebuildReports.h"
#include "gui/reports/RebuildReportsDlg.h"

#include "common/TextCodec.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "reports/ReportManager.h"

#include "EnglishFormsFixture.h"
#include "FakeRaceServices.h"
#include "GeneratedEvent.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <map>
#include <memory>
#include <set>

namespace {

// What the window showed at a step.
struct TShown {
    // Each text is copied as its label held it at that step. "<->" is the window's placeholder,
    // and the tests use it to tell steps: no group named means the tables of a race type, a named
    // heat means a heat page.
    QString section;
    QString type;
    QString group;
    QString heat;
    // Kept as text because the placeholder may still stand here; a test rules that out before it
    // converts the text to a number.
    QString total;
    int progress = 0;
};

// Event, posted messages and recorded steps belong to the fixture, so they outlive the flows a
// test makes and a second rebuild can run on the same event. The steps of both runs then collect
// in one list unless the test clears it.
class RebuildReportsTest : public TEnglishFormsFixture {
protected:
    // Must run before the other helpers, which use the event without a null check.
    void Generate(const TGeneratedEventSize &size) { event_ = std::make_unique<TGeneratedReportEvent>(size); }

    // Returns a flow that is ready but not started. The step callback is looked up at each step,
    // so a test may still set it after this call, as long as it does so before Execute.
    std::unique_ptr<TFlow_RebuildReports> MakeRebuild()
    {
        TRaceDialogContext context;
        context.RaceManager = &event_->Race();
        context.SystemMessages = &messages_;
        auto rebuild = std::make_unique<TFlow_RebuildReports>(env, context, &event_->Reports());
        // The hook captures the raw pointer because the local unique_ptr is moved out on return; a
        // reference to it would dangle, while the flow itself stays at its address.
        rebuild->SetStepHook([this, r = rebuild.get()](int) {
            TGUI_RebuildReportsDlg &form = *r->Form();
            // The snapshot is taken before the test's own callback runs, so a click on Cancel in
            // there cannot change what is recorded for this step.
            shown_.push_back({form.lSection->text(), form.lType->text(), form.lGroup->text(), form.lHeat->text(),
                              form.lTotal->text(), form.aProgress->value()});
            // Tests that only read the snapshots leave the callback empty, and calling an empty
            // std::function would throw.
            if (onStep_)
                onStep_(*r);
        });
        return rebuild;
    }

    // The .html pages below the event folder, by name relative to it.
    std::map<QString, QByteArray> Pages() const
    {
        std::map<QString, QByteArray> pages;
        const QString root = event_->EventFolder();
        QDirIterator files(root, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QFile in(file);
            // EXPECT and not ASSERT, since ASSERT needs a function returning void. A page that
            // cannot be opened is reported and still enters the map with no bytes, so it also
            // fails the whole-page check.
            EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
            pages[QDir(root).relativeFilePath(file)] = in.readAll();
        }
        return pages;
    }
    // Every file below the event folder that is no page, style sheet or
    // picture (what a half-done save would leave).
    QStringList StrayFiles() const
    {
        QStringList stray;
        // Hidden files are included so that a leftover whose name starts with a dot is found too.
        QDirIterator files(event_->EventFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            // Just the part after the last dot counts: "a.html.tmp" gives "tmp" and is stray,
            // "A.PNG" gives "png" and is not. A file without a suffix gives an empty text, which
            // is not in the set, so it is stray as well.
            const QString suffix = QFileInfo(file).suffix().toLower();
            if (!QSet<QString>{QStringLiteral("html"), QStringLiteral("css"), QStringLiteral("png"),
                               QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("php")}
                     .contains(suffix))
                stray << file;
        }
        return stray;
    }
    // A page cut off while being written lacks its closing tag, so the tag at the very end stands
    // for completeness. The bytes are decoded first because a search for plain characters would
    // miss UTF-16 text; trailing white space is allowed, an empty file fails.
    static bool IsWholePage(const QByteArray &bytes)
    {
        const QString text = TextCodec::DecodeTextFile(bytes);
        return text.trimmed().endsWith(QStringLiteral("</html>"));
    }
    // Heat pages: "..._h<group>_r<heat>.html".
    static bool IsHeatPage(const QString &name)
    {
        // "x_h2_r13.html" matches, "x_h2.html" does not; the "$" ties the pattern to the end of
        // the name.
        static const QRegularExpression heatPage(QStringLiteral("_h\\d+_r\\d+\\.html$"));
        return heatPage.match(name).hasMatch();
    }

    // Expected captions come from the same text table as the window's, so the tests do not depend
    // on their wording.
    QString Text(int id) const { return env.FormSetup->GetText(id); }

    std::unique_ptr<TGeneratedReportEvent> event_;
    TRecordedSystemMessages messages_;
    std::vector<TShown> shown_;
    std::function<void(TFlow_RebuildReports &)> onStep_;
};

TEST_F(RebuildReportsTest, EverySectionGetsEveryRankingAndEveryStartedHeatItsPage)
{
    TGeneratedEventSize size;
    size.sections = 2;
    size.driversPerSection = 6;
    size.driversPerGroup = 6;
    size.practiceHeats = 1;
    size.trainingHeats = 0;  // no training at all: its rankings are still made
    size.qualyHeats = 2;
    size.finals = 1;
    Generate(size);
    // With the folder gone, a page found later can only come from this rebuild.
    QDir(event_->EventFolder()).removeRecursively();

    auto rebuild = MakeRebuild();
    rebuild->Execute();
    EXPECT_FALSE(rebuild->IsRunning());
    // The generator keeps its own count of the heats it ran, which checks the flow's two counters
    // against a number the flow did not produce.
    EXPECT_EQ(rebuild->StartedHeats(), event_->Keys().heatsRun);
    EXPECT_EQ(rebuild->HeatsRebuilt(), event_->Keys().heatsRun);
    EXPECT_EQ(rebuild->PagesNotWritten(), 0) << rebuild->ErrorLines().join(u'\n').toStdString();
    EXPECT_TRUE(messages_.posts.empty());

    // Each section passes through all four race types, in order, with its
    // tables first.
    const QStringList types = {Text(178), Text(12362), Text(12353), Text(12374)};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const QString name = event_->Section(s).GetName();
        // Collects the race types of the table steps, those with no group shown yet. Comparing the
        // whole list checks the order and that no type is missing or repeated; four are expected
        // although the event has no training heats.
        QStringList seen;
        for (const TShown &step : shown_)
            if (step.section == name && step.group == QStringLiteral("<->"))
                seen << step.type;
        EXPECT_EQ(seen, types);
    }

    // The pages of both sections: the rankings of the phases run and every
    // heat page.
    for (int s = 0; s < 2; ++s) {
        TQOR_Section &section = event_->Section(s);
        SCOPED_TRACE(section.GetName().toStdString());
        TRace_ReportManager &reports = event_->Reports();
        for (const QString &page : {reports.GetSectionPracticeRankingFileName(section, 0),
                                    reports.GetSectionQualyRankingFileName(section, 0),
                                    reports.GetSectionFinalRankingFileName(section, 0)})
            EXPECT_TRUE(QFileInfo::exists(page)) << page.toStdString();
        // Training is left out because this event has no heats of that type to look up.
        for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtQualy, TGroupType::gtFinal}) {
            const TQOR_GroupList &groups = raceType == TGroupType::gtFinal
                                               ? section.GetFinalManager().Groups()
                                               : section.GetGroupManager(raceType)->Groups();
            for (int g = 0; g < groups.Count(); ++g) {
                TQOR_Group &group = *groups.Item(g);
                const TQOR_HeatList &heats = raceType == TGroupType::gtPractice ? group.GetPracticeHeats()
                                             : raceType == TGroupType::gtQualy  ? group.GetQualyHeats()
                                                                                : group.GetFinalHeats();
                for (int h = 0; h < heats.Count(); ++h) {
                    const TQOR_Heat &heat = *heats.Item(h);
                    // A heat may have no data at all, so the pointer is tested before its started
                    // flag is read.
                    if (!heat.GetHeatData() || !heat.GetHeatData()->IsStarted())
                        continue;
                    const QString page = raceType == TGroupType::gtPractice
                                             ? reports.GetPracticeHeatFileName(section, group, heat)
                                         : raceType == TGroupType::gtQualy
                                             ? reports.GetQualyHeatFileName(section, group, heat)
                                             : reports.GetFinalHeatFileName(section, group, heat);
                    EXPECT_TRUE(QFileInfo::exists(page)) << page.toStdString();
                }
            }
        }
    }
    for (const auto &[name, bytes] : Pages())
        EXPECT_TRUE(IsWholePage(bytes)) << name.toStdString();
}

// The report folder deleted by hand: the rebuild writes again what its
// pages link to (the style sheet, each section's header and index page), as
// loading the event does, so that no page comes back without its style.
TEST_F(RebuildReportsTest, AfterTheReportFolderWasDeletedEveryPageFindsItsStyleSheetAndTheStartPagesAreBack)
{
    TGeneratedEventSize size;
    size.sections = 2;
    size.driversPerSection = 4;
    size.driversPerGroup = 4;
    size.qualyHeats = 1;
    Generate(size);
    // Were the folder still there, old files could satisfy the checks below, so the test stops
    // here if removal fails.
    ASSERT_TRUE(QDir(event_->EventFolder()).removeRecursively());

    auto rebuild = MakeRebuild();
    rebuild->Execute();
    EXPECT_EQ(rebuild->PagesNotWritten(), 0) << rebuild->ErrorLines().join(u'\n').toStdString();

    const QString root = event_->EventFolder();
    for (int s = 0; s < 2; ++s) {
        // No separator is added after the root, so EventFolder() has to end with one; the
        // section's code names its subfolder.
        const QString section = root + event_->Section(s).GetCode() + u'/';
        for (const char *page : {"index.html", "header.html"})
            EXPECT_TRUE(QFileInfo(section + QLatin1String(page)).isFile()) << (section + QLatin1String(page)).toStdString();
    }
    // Every page's linked style sheet, resolved from the page's own folder.
    static const QRegularExpression styleLink(
        QStringLiteral("<link[^>]*href\\s*=\\s*\"([^\"]+\\.css)\""), QRegularExpression::CaseInsensitiveOption);
    int linked = 0;
    for (const auto &[name, bytes] : Pages()) {
        const QString text = TextCodec::DecodeTextFile(bytes);
        QRegularExpressionMatchIterator links = styleLink.globalMatch(text);
        while (links.hasNext()) {
            const QString href = links.next().captured(1);
            // Links are relative to the page, not to the root: "../a.css" in "S/index.html"
            // becomes "<root>/S/../a.css". An absolute link would be kept as it is by filePath.
            const QString sheet = QFileInfo(root + name).dir().filePath(href);
            EXPECT_TRUE(QFileInfo(sheet).isFile()) << name.toStdString() << " links " << href.toStdString();
            ++linked;
        }
    }
    // Without this floor the loop would also pass if no page linked a style sheet.
    EXPECT_GT(linked, 4);
}

TEST_F(RebuildReportsTest, HeatsNotStartedAreSkippedAndNotCounted)
{
    TGeneratedEventSize size;
    size.sections = 1;
    size.driversPerSection = 6;
    size.driversPerGroup = 6;
    size.qualyHeats = 3;
    Generate(size);
    TQOR_Group &group = *event_->Section(0).GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
    TQOR_Heat &third = *group.GetQualyHeats().Item(2);
    // Cleared after the event was generated, so heatsRun still includes this heat and the expected
    // counts below are one less.
    third.GetHeatData()->SetStarted(false);
    const QString thirdPage = event_->Reports().GetQualyHeatFileName(event_->Section(0), group, third);
    QDir(event_->EventFolder()).removeRecursively();

    auto rebuild = MakeRebuild();
    rebuild->Execute();
    EXPECT_EQ(rebuild->StartedHeats(), event_->Keys().heatsRun - 1);
    EXPECT_EQ(rebuild->HeatsRebuilt(), event_->Keys().heatsRun - 1);
    EXPECT_FALSE(QFileInfo::exists(thirdPage));
    // The group's pages listed every driver of the group.
    EXPECT_EQ(group.ReportList().size(), group.GetParticipantCount());
    // Heat labels count from 1, so Item(2) would appear as number 3.
    for (const TShown &step : shown_)
        EXPECT_NE(step.heat, Text(12353) + QStringLiteral(" 3"));
    EXPECT_EQ(rebuild->Form()->lTotal->text(), QString::number(rebuild->StartedHeats()));
}

TEST_F(RebuildReportsTest, TheWindowShowsWhereTheRebuildIsAndTheBarReachesItsEnd)
{
    TGeneratedEventSize size;
    size.sections = 1;
    size.driversPerSection = 4;
    size.driversPerGroup = 4;
    Generate(size);
    auto rebuild = MakeRebuild();
    TGUI_RebuildReportsDlg &form = *rebuild->Form();
    const std::pair<const char *, int> captions[] = {{"lSectionName", 17251}, {"lTypeName", 17252},
                                                     {"lGroupName", 17253},   {"lHeatName", 17254},
                                                     {"lTotalName", 17255}};
    for (const auto &[name, id] : captions) {
        QLabel *label = form.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        // Compares the text id and not the caption, so the check holds in whatever language the
        // form shows.
        EXPECT_EQ(label->property("textId").toInt(), id) << name;
    }
    for (const char *name : {"lSection", "lType", "lGroup", "lHeat", "lTotal"}) {
        QLabel *label = form.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QStringLiteral("<->")) << name;
    }
    ASSERT_NE(form.findChild<QPushButton *>(QStringLiteral("btnCancel")), nullptr);
    QProgressBar *bar = form.findChild<QProgressBar *>(QStringLiteral("aProgress"));
    ASSERT_NE(bar, nullptr);

    // Other work of the main thread (a passing handed over, a race timer)
    // runs between the steps.
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    // A timer with interval 0 fires whenever the event loop gets to run, so a higher tick count at
    // a step shows that the flow gave way to other work since the step before.
    other.start(0);
    std::vector<int> ticksAtStep;
    bool visibleDuring = false;
    onStep_ = [&](TFlow_RebuildReports &) {
        visibleDuring = visibleDuring || form.isVisible();
        ticksAtStep.push_back(ticks);
    };
    rebuild->Execute();
    other.stop();
    EXPECT_TRUE(visibleDuring);
    // The comparison below needs several steps to mean anything; with one step it would not run at
    // all.
    ASSERT_GE(ticksAtStep.size(), 3u);
    for (size_t i = 1; i < ticksAtStep.size(); ++i)
        EXPECT_GT(ticksAtStep[i], ticksAtStep[i - 1]) << i;
    EXPECT_FALSE(form.isVisible());

    // The first heat step: section, race type, group, "<label> <number>"
    // and the count 1.
    const TShown *firstHeat = nullptr;
    // Keeps a pointer into the vector, which is valid because no step is added after Execute has
    // returned.
    for (const TShown &step : shown_)
        if (step.heat != QStringLiteral("<->")) {
            firstHeat = &step;
            break;
        }
    ASSERT_NE(firstHeat, nullptr);
    EXPECT_EQ(firstHeat->section, event_->Section(0).GetName());
    EXPECT_EQ(firstHeat->type, Text(178));
    EXPECT_FALSE(firstHeat->group.isEmpty());
    EXPECT_EQ(firstHeat->heat, Text(178) + QStringLiteral(" 1"));
    EXPECT_EQ(firstHeat->total, QStringLiteral("1"));
    EXPECT_EQ(firstHeat->progress, 1);
    // The count runs up by one per heat, and the bar ends at its maximum:
    // the started heats.
    int last = 0;
    for (const TShown &step : shown_)
        if (step.total != QStringLiteral("<->")) {
            // The two bounds let the count stay or rise by one: after 3, only 3 or 4 passes.
            // Starting from 0 and ending at heatsRun, it therefore cannot have skipped a number.
            EXPECT_GE(step.total.toInt(), last);
            EXPECT_LE(step.total.toInt(), last + 1);
            last = step.total.toInt();
        }
    EXPECT_EQ(last, event_->Keys().heatsRun);
    EXPECT_EQ(bar->maximum(), event_->Keys().heatsRun);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(RebuildReportsTest, CancelStopsAfterThePageBeingWrittenAndLeavesNoPageHalfWritten)
{
    TGeneratedEventSize size;
    size.sections = 2;
    size.driversPerSection = 6;
    size.driversPerGroup = 6;
    size.qualyHeats = 2;
    Generate(size);
    // A first full run provides the pages that the cancelled run is measured against.
    MakeRebuild()->Execute();
    // Every page marked as the old one.
    const QByteArray old = QByteArray("\xFF\xFE", 2) + QByteArray("o\0l\0d\0", 6);
    const std::map<QString, QByteArray> before = Pages();
    // Enough pages are needed for some to be renewed and others to be left when the run stops
    // after three heats.
    ASSERT_GT(before.size(), 8u);
    for (const auto &[name, bytes] : before) {
        QFile out(event_->EventFolder() + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The marker is "old" in UTF-16 behind its byte order mark. It has no closing tag, so a
        // page is either byte for byte the marker, and untouched, or must pass as a whole new
        // page.
        out.write(old);
    }

    // Drops the steps that the first run recorded.
    shown_.clear();
    auto rebuild = MakeRebuild();
    onStep_ = [](TFlow_RebuildReports &r) {
        // The click comes from inside a step, while Execute is still running, as a user's click
        // would.
        if (r.HeatsRebuilt() == 3)
            r.Form()->btnCancel->click();
    };
    rebuild->Execute();
    EXPECT_TRUE(rebuild->WasCancelled());
    EXPECT_FALSE(rebuild->IsRunning());
    EXPECT_EQ(rebuild->HeatsRebuilt(), 3);
    EXPECT_LT(rebuild->HeatsRebuilt(), rebuild->StartedHeats());
    EXPECT_LT(rebuild->Form()->aProgress->value(), rebuild->Form()->aProgress->maximum());

    int renewed = 0;
    int kept = 0;
    int heatPagesRenewed = 0;
    for (const auto &[name, bytes] : Pages()) {
        SCOPED_TRACE(name.toStdString());
        if (bytes == old) {
            ++kept;
            continue;
        }
        EXPECT_TRUE(IsWholePage(bytes));
        ++renewed;
        heatPagesRenewed += IsHeatPage(name) ? 1 : 0;
    }
    // Agrees with the flow's own count of 3: no fourth heat page was written after the click.
    EXPECT_EQ(heatPagesRenewed, 3);
    EXPECT_GT(kept, 0);
    // More than the three heat pages, because a section's tables are written before its heats.
    EXPECT_GT(renewed, 3);
    EXPECT_TRUE(StrayFiles().isEmpty()) << StrayFiles().join(u' ').toStdString();
}

TEST_F(RebuildReportsTest, AFullDiskCountsThePagesNotWrittenAndLeavesNoHalfPage)
{
    TGeneratedEventSize size;
    size.sections = 2;
    size.driversPerSection = 8;
    size.driversPerGroup = 8;
    size.qualyHeats = 2;
    Generate(size);
    QDir(event_->EventFolder()).removeRecursively();
    // Declared before the flow, so it is destroyed after it and the disk stays in place as long as
    // the flow exists.
    TSmallDisk disk;
    // Mount returns an empty text on success, otherwise the reason, which becomes the skip message
    // on machines where a small disk cannot be mounted.
    const QString why = disk.Mount(event_->EventFolder(), 96);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    auto rebuild = MakeRebuild();
    rebuild->Execute();
    EXPECT_FALSE(rebuild->IsRunning());
    // Confirms that the disk really was too small; otherwise the checks below would prove nothing
    // about failures.
    EXPECT_GT(rebuild->PagesNotWritten(), 0);
    EXPECT_EQ(rebuild->ErrorLines().size(), rebuild->PagesNotWritten());
    // The rebuild went on after the first failure: every started heat was
    // reached.
    EXPECT_EQ(rebuild->HeatsRebuilt(), rebuild->StartedHeats());
    const std::map<QString, QByteArray> pages = Pages();
    // Some pages did fit, so the loop below has complete pages to look at beside the failed ones.
    EXPECT_FALSE(pages.empty());
    for (const auto &[name, bytes] : pages)
        EXPECT_TRUE(IsWholePage(bytes)) << name.toStdString();
    EXPECT_TRUE(StrayFiles().isEmpty()) << StrayFiles().join(u' ').toStdString();
    // One message counts them.
    ASSERT_EQ(messages_.posts.size(), 1u);
    EXPECT_EQ(messages_.posts[0].title, QStringLiteral("ReportManager"));
    EXPECT_EQ(messages_.posts[0].kind, int(smError));
    EXPECT_EQ(messages_.posts[0].text,
              FormatCaption(Text(17256), {QString::number(rebuild->PagesNotWritten())}));
    // The comparison above builds its text from the same caption, so it would also hold if the
    // caption had no place for the number; this line checks that the count really leads the
    // message.
    EXPECT_TRUE(messages_.posts[0].text.startsWith(QString::number(rebuild->PagesNotWritten()) + u' '));
}

} // namespace
