// Report production of every page kind on a generated event: event-wide
// rankings, participant lists, heat lists (also in time-schedule order),
// points rankings and the web start pages; what a page takes from its
// page object and what it must not take from the page before; and what
// goes wrong: a missing or hostile page template, a save that fails, a
// report folder that refuses every write.

#include "common/FileUtils.h"
#include "common/TextCodec.h"
#include "common/TextReplacer.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/TimeTable.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include "GeneratedEvent.h"
#include "RefusingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>

namespace {

const QString kNoFile = QStringLiteral("-");
const QString kBlockStart = QStringLiteral("<table width=\"100%\"><tr><td>");

QByteArray Bytes(const QString &file)
{
    QByteArray bytes;
    ReadFileBytes(file, bytes);
    return bytes;
}

QString Text(const QString &file) { return TextCodec::DecodeTextFile(Bytes(file)); }

QString TitleOf(const QString &html)
{
    return TTextReplacer::ExtractBetween(html, QStringLiteral("<title>"), QStringLiteral("</title>"));
}

// The style sheet the page links to.
QString StyleSheetOf(const QString &html)
{
    return TTextReplacer::ExtractBetween(html, QStringLiteral("rel=\"stylesheet\" type=\"text/css\" href=\""),
                                         QStringLiteral("\""));
}

// Every file below the folder, as paths relative to it.
QStringList FilesBelow(const QString &folder)
{
    QStringList files;
    if (QFileInfo(folder).isDir())
        ListFiles(folder, true, files, true);
    for (QString &file : files)
        file = QDir(folder).relativeFilePath(file);
    files.sort();
    return files;
}

TGeneratedEventSize SmallEvent()
{
    TGeneratedEventSize size;
    size.sections = 2;
    size.driversPerSection = 12;
    size.driversPerGroup = 6;
    size.practiceHeats = 1;
    size.trainingHeats = 1;
    size.qualyHeats = 2;
    size.finals = 1;
    size.laps = 3;
    return size;
}

class ReportPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        event_ = std::make_unique<TGeneratedReportEvent>(SmallEvent());
        event_->BuildTables();
        event_->Services().ClearRecords();
    }
    void TearDown() override { event_.reset(); }

public:
    // For the makers of the case tables.

    TRace_ReportManager &Reports() const { return event_->Reports(); }
    TCore_RaceManager &Race() const { return event_->Race(); }
    TQOR_Section &Section(int index) const { return event_->Section(index); }
    TFakeReportServices &Services() const { return event_->Services(); }
    QString ProgramFolder() const { return event_->ProgramFolder(); }
    QString EventFolder() const { return event_->EventFolder(); }

    TReport_Configuration *Template(uint8_t type, int key) const
    {
        TReport_Configuration *configuration = event_->Configs().FindByKey(type, key);
        EXPECT_NE(configuration, nullptr) << "template " << int(type) << "/" << key;
        return configuration;
    }
    TReport_Configuration *Groups() const { return Template(TReport_TemplateType::Groups, 1); }
    TReport_Configuration *Participants() const { return Template(TReport_TemplateType::Participants, 1); }

    TQOR_Group &Group(int section, TGroupType raceType, int index) const
    {
        TQOR_Group *group = raceType == TGroupType::gtFinal
                                ? Section(section).GetFinalManager().GetGroup(index)
                                : Section(section).GetGroupManager(raceType)->GetGroup(index);
        EXPECT_NE(group, nullptr);
        return *group;
    }

    // The page template, replaced by these bytes and read again.
    void ReplacePageTemplate(const QByteArray &bytes)
    {
        const QString file = ProgramFolder() + QStringLiteral("Template/Report/Template.html");
        ASSERT_TRUE(WriteFileAtomically(file, bytes));
        Reports().LoadPageTemplate(file);
    }

    void UseSchedule(bool scheduleOrder, bool scheduleLoaded, bool showInfo)
    {
        Race().RaceConfig().UseTimeScheduleOrder = scheduleOrder;
        Race().RaceConfig().ShowInfoMessage = showInfo;
        Race().SetTimeScheduleEnabled(scheduleLoaded);
    }

protected:
    std::unique_ptr<TGeneratedReportEvent> event_;
};

// Every maker of a page in the event's folders, with the page it names.
struct TMaker {
    const char *name;
    std::function<QString(ReportPagesTest &)> make;
};

} // namespace

// Every section's block on the event's ranking page; when the first
// section gives no table, the page has no head (title, event name, product
// line, event block) of its own and none of the page made before it, but
// still the other sections' blocks; the answer is then none.
TEST_F(ReportPagesTest, EventRankingGathersTheSections)
{
    const QString page = EventFolder() + QStringLiteral("Ranking/Q_Ranking.html");
    TReport_Configuration *configuration = Reports().MakeEventQualyRanking();
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->GetOutputFile(), page);
    QString html = Text(page);
    EXPECT_EQ(html.count(kBlockStart), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("Class 1")));
    EXPECT_TRUE(html.contains(QStringLiteral("Class 2")));
    EXPECT_FALSE(TitleOf(html).isEmpty());
    EXPECT_EQ(StyleSheetOf(html), QStringLiteral("../Layout/CSS/qor.css"));

    // A page with every value before it, then the event ranking with the
    // first section failing: its qualifying scheme asks for no table.
    ASSERT_NE(Reports().MakeSectionParticipantList(Participants(), Section(1)), kNoFile);
    PhaseSchemeOf(&Section(0), TGroupType::gtQualy)->SetUsePoints(7);
    EXPECT_EQ(Reports().MakeEventQualyRanking(), nullptr);
    html = Text(page);
    EXPECT_EQ(html.count(kBlockStart), 1);
    EXPECT_FALSE(html.contains(QStringLiteral("Class 1")));
    EXPECT_TRUE(html.contains(QStringLiteral("Class 2")));
    EXPECT_TRUE(TitleOf(html).isEmpty());
    EXPECT_FALSE(html.contains(QStringLiteral("Spring Cup"))) << "no event name";
    EXPECT_FALSE(html.contains(QStringLiteral("Powered by"))) << "no product line";
    EXPECT_FALSE(html.contains(QStringLiteral("<table class=\"tabledata\""))) << "no event block";
    EXPECT_FALSE(html.contains(QStringLiteral("[$"))) << "no placeholder left";
    EXPECT_EQ(StyleSheetOf(html), QStringLiteral("../Layout/CSS/qor.css"));
}

TEST_F(ReportPagesTest, EventRankingsOfEveryPhase)
{
    struct TCase {
        const char *file;
        std::function<TReport_Configuration *(TRace_ReportManager &)> make;
    };
    const TCase table[] = {
        {"P_Ranking.html", [](TRace_ReportManager &r) { return r.MakeEventPracticeRanking(); }},
        {"T_Ranking.html", [](TRace_ReportManager &r) { return r.MakeEventTrainingRanking(); }},
        {"Q_Ranking.html", [](TRace_ReportManager &r) { return r.MakeEventQualyRanking(); }},
        {"F_Ranking.html", [](TRace_ReportManager &r) { return r.MakeEventFinalRanking(); }},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.file);
        TReport_Configuration *configuration = row.make(Reports());
        const QString page = EventFolder() + QStringLiteral("Ranking/") + QLatin1String(row.file);
        ASSERT_NE(configuration, nullptr);
        EXPECT_EQ(configuration->GetOutputFile(), page);
        const QString html = Text(page);
        EXPECT_EQ(html.count(kBlockStart), 2);
        EXPECT_TRUE(html.contains(QStringLiteral("Spring Cup")));
    }
    EXPECT_TRUE(Services().SaveFailures().empty());
}

// The event-wide and section heat lists always link the default style
// sheet, whatever their template says; the group and country heat lists
// (and the other list pages) link the template's own.
TEST_F(ReportPagesTest, HeatListStyleSheets)
{
    TReport_Configuration *groups = Groups();
    ASSERT_NE(groups, nullptr);
    groups->SetDefaultStyleSheet(false);
    groups->SetStyleSheet(QStringLiteral("own.css"));
    struct TCase {
        const char *name;
        std::function<QString(ReportPagesTest &)> make;
        const char *styleSheet;
    };
    const TCase table[] = {
        {"event heat list",
         [](ReportPagesTest &t) { return t.Reports().MakeEventHeatList(t.Groups(), TGroupType::gtQualy); },
         "../Layout/CSS/qor.css"},
        {"section heat list",
         [](ReportPagesTest &t) {
             return t.Reports().MakeSectionHeatList(t.Groups(), t.Section(0), TGroupType::gtQualy);
         },
         "../../Layout/CSS/qor.css"},
        {"chosen finals",
         [](ReportPagesTest &t) {
             return t.Reports().MakeSelectedFinalsHeatList(t.Groups(), t.Section(0), TGroupType::gtFinal,
                                                           {&t.Group(0, TGroupType::gtFinal, 0)});
         },
         "../../Layout/CSS/qor.css"},
        {"group heat list",
         [](ReportPagesTest &t) {
             return t.Reports().MakeGroupHeatList(t.Groups(), t.Section(0), t.Group(0, TGroupType::gtQualy, 1));
         },
         "../../Layout/CSS/own.css"},
        {"country group heat list",
         [](ReportPagesTest &t) {
             return t.Reports().MakeGroupHeatListForCountry(t.Groups(), t.Section(0), QStringLiteral("Austria"),
                                                            t.Group(0, TGroupType::gtQualy, 0));
         },
         "../../Layout/CSS/own.css"},
        {"country section heat list",
         [](ReportPagesTest &t) {
             return t.Reports().MakeSectionHeatListForCountry(t.Groups(), t.Section(1), QStringLiteral("Austria"),
                                                              TGroupType::gtQualy);
         },
         "../../Layout/CSS/own.css"},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.name);
        const QString page = row.make(*this);
        ASSERT_NE(page, kNoFile);
        EXPECT_EQ(StyleSheetOf(Text(page)), QLatin1String(row.styleSheet));
    }
}

// Every single list page lands under its own name, with its head.
TEST_F(ReportPagesTest, ListPagesUnderTheirNames)
{
    TReport_Configuration *participants = Participants();
    TReport_Configuration *groups = Groups();
    ASSERT_TRUE(participants && groups);
    const QString lists = EventFolder() + QStringLiteral("C1/Lists/");
    struct TCase {
        QString page;
        QString made;
    };
    const TCase table[] = {
        {EventFolder() + QStringLiteral("Lists/Participants_1.html"), Reports().MakeEventParticipantList(participants)},
        {lists + QStringLiteral("Participants_1.html"), Reports().MakeSectionParticipantList(participants, Section(0))},
        {lists + QStringLiteral("Participants_Austria.html"),
         Reports().MakeSectionParticipantListForCountry(participants, Section(0), QStringLiteral("Austria"))},
        {EventFolder() + QStringLiteral("Lists/Q_Heats_1.html"), Reports().MakeEventHeatList(groups, TGroupType::gtQualy)},
        {lists + QStringLiteral("P_Heats_1.html"), Reports().MakeSectionHeatList(groups, Section(0), TGroupType::gtPractice)},
        {lists + QStringLiteral("Q_Heats_g2.html"),
         Reports().MakeGroupHeatList(groups, Section(0), Group(0, TGroupType::gtQualy, 1))},
        {lists + QStringLiteral("T_Heats_Austria.html"),
         Reports().MakeSectionHeatListForCountry(groups, Section(0), QStringLiteral("Austria"), TGroupType::gtTraining)},
        {EventFolder() + QStringLiteral("C1/Ranking/Ranking.html"), Reports().MakeRankingTableDefault(Section(0), 0)},
        {EventFolder() + QStringLiteral("C1/Ranking/RankingLic.html"), Reports().MakeRankingTableDefault(Section(0), 1)},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.page.toStdString());
        EXPECT_EQ(row.made, row.page);
        const QString html = Text(row.page);
        EXPECT_EQ(Bytes(row.page).left(2), QByteArray("\xFF\xFE", 2));
        EXPECT_TRUE(html.contains(QStringLiteral("Spring Cup")));
        EXPECT_FALSE(html.contains(QStringLiteral("[$")));
    }
    // The event-wide participant list holds both sections.
    EXPECT_EQ(Text(table[0].page).count(kBlockStart), 2);
    EXPECT_TRUE(Services().SaveFailures().empty());
}

// Two pages one after the other: the second shows nothing of the first.
TEST_F(ReportPagesTest, PagesShareNoValues)
{
    const QString first = Reports().MakeSectionParticipantList(Participants(), Section(0));
    const QString second = Reports().MakeSectionParticipantList(Participants(), Section(1));
    ASSERT_NE(first, kNoFile);
    ASSERT_NE(second, kNoFile);
    ASSERT_NE(first, second);
    const QString one = Text(first);
    const QString two = Text(second);
    EXPECT_TRUE(one.contains(QStringLiteral("Class 1")));
    EXPECT_FALSE(two.contains(QStringLiteral("Class 1")));
    EXPECT_TRUE(two.contains(QStringLiteral("Class 2")));
    EXPECT_NE(TitleOf(one), TitleOf(two));
}

// In schedule order the heat lists follow the schedule's entries; an entry
// whose group is gone is left out, and when it is the first the page has
// no head.
TEST_F(ReportPagesTest, ScheduleOrderSkipsLostGroups)
{
    UseSchedule(true, true, true);
    TTimeTableItemRefs entries = Race().TimeSchedule().CollectItemsOfType(int(TGroupType::gtQualy));
    ASSERT_EQ(entries.size(), 4u) << "two qualifying groups in each of two sections";
    const QString page = EventFolder() + QStringLiteral("Lists/Q_Heats_1.html");

    ASSERT_EQ(Reports().MakeEventHeatList(Groups(), TGroupType::gtQualy), page);
    QString html = Text(page);
    EXPECT_EQ(html.count(kBlockStart), 4);
    EXPECT_FALSE(TitleOf(html).isEmpty());

    // A later entry lost: one block less, the head stays.
    entries[2]->SetGroupNr(99);
    ASSERT_EQ(Reports().MakeEventHeatList(Groups(), TGroupType::gtQualy), page);
    html = Text(page);
    EXPECT_EQ(html.count(kBlockStart), 3);
    EXPECT_FALSE(TitleOf(html).isEmpty());

    // The first entry lost too: no head.
    entries[0]->SetGroupNr(99);
    ASSERT_EQ(Reports().MakeEventHeatList(Groups(), TGroupType::gtQualy), page);
    html = Text(page);
    EXPECT_EQ(html.count(kBlockStart), 2);
    EXPECT_TRUE(TitleOf(html).isEmpty());
    EXPECT_FALSE(html.contains(QStringLiteral("Spring Cup")));

    // The section's list in schedule order: its one remaining group.
    const QString sectionPage = Reports().MakeSectionHeatList(Groups(), Section(0), TGroupType::gtQualy);
    ASSERT_NE(sectionPage, kNoFile);
    EXPECT_EQ(Text(sectionPage).count(kBlockStart), 1);
    EXPECT_TRUE(Services().Informations().empty()) << "the schedule has entries";
}

// The schedule has no entries of finals although both sections have final
// groups: one information 21043 per page, only with ShowInfoMessage on.
TEST_F(ReportPagesTest, NoScheduleEntriesInformsOncePerPage)
{
    struct TCase {
        bool scheduleOrder;
        bool scheduleLoaded;
        bool showInfo;
        size_t messagesPerPage;
    };
    const TCase table[] = {
        {true, false, true, 1},
        {true, false, false, 0},
        {false, false, true, 0},
        {true, true, true, 0},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(testing::Message() << "order " << row.scheduleOrder << " loaded " << row.scheduleLoaded
                                        << " info " << row.showInfo);
        UseSchedule(row.scheduleOrder, row.scheduleLoaded, row.showInfo);
        Services().ClearInformations();
        const QString page = Reports().MakeEventHeatList(Groups(), TGroupType::gtFinal);
        ASSERT_NE(page, kNoFile);
        EXPECT_EQ(Text(page).count(kBlockStart), 2) << "the sections in their order";
        ASSERT_EQ(Services().Informations().size(), row.messagesPerPage);
        for (const auto &information : Services().Informations()) {
            EXPECT_EQ(information.Title, QStringLiteral("ReportManager"));
            EXPECT_EQ(information.TextId, 21043);
            EXPECT_EQ(information.LifetimeMs, 5000);
        }
        Services().ClearInformations();
        ASSERT_NE(Reports().MakeSectionHeatList(Groups(), Section(1), TGroupType::gtFinal), kNoFile);
        EXPECT_EQ(Services().Informations().size(), row.messagesPerPage);
    }
}

// Without Template.html no page is written (not an empty one over the page
// there is), and the missing template is reported once.
TEST_F(ReportPagesTest, MissingPageTemplateWritesNothing)
{
    const QString listPage = Reports().MakeSectionParticipantList(Participants(), Section(0));
    ASSERT_NE(listPage, kNoFile);
    const QByteArray before = Bytes(listPage);
    ASSERT_TRUE(QFile::remove(ProgramFolder() + QStringLiteral("Template/Report/Template.html")));
    event_->MakeManagers();
    Services().ClearRecords();
    const QStringList filesBefore = FilesBelow(EventFolder());

    EXPECT_EQ(Reports().MakeSectionParticipantList(Participants(), Section(0)), kNoFile);
    EXPECT_EQ(Reports().MakeEventParticipantList(Participants()), kNoFile);
    EXPECT_EQ(Reports().MakeEventQualyRanking(), nullptr);
    EXPECT_EQ(Reports().MakeEventHeatList(Groups(), TGroupType::gtQualy), kNoFile);
    EXPECT_EQ(Reports().MakeSectionHeatList(Groups(), Section(0), TGroupType::gtQualy), kNoFile);
    EXPECT_EQ(Reports().MakeRankingTableDefault(Section(0), 0), kNoFile);
    EXPECT_EQ(Bytes(listPage), before);
    // Folders may be made; no page is.
    for (const QString &file : FilesBelow(EventFolder()))
        EXPECT_TRUE(filesBefore.contains(file)) << file.toStdString();
    ASSERT_EQ(Services().SaveFailures().size(), 1u);
    EXPECT_EQ(Services().SaveFailures()[0].Title, QStringLiteral("ReportManager"));
    EXPECT_TRUE(Services().SaveFailures()[0].Error.contains(QStringLiteral("Template/Report/Template.html")));

    // Read again, it is reported again when still missing.
    Reports().LoadPageTemplate(ProgramFolder() + QStringLiteral("Template/Report/Template.html"));
    EXPECT_EQ(Reports().MakeSectionParticipantList(Participants(), Section(0)), kNoFile);
    EXPECT_EQ(Services().SaveFailures().size(), 2u);
}

// A page whose save fails answers "-", keeps the page that was there and
// is reported once, naming the file: for every page road.
TEST_F(ReportPagesTest, FailedSaveIsReported)
{
    const TMaker makers[] = {
        {"section participant list",
         [](ReportPagesTest &t) { return t.Reports().MakeSectionParticipantList(t.Participants(), t.Section(0)); }},
        {"event participant list",
         [](ReportPagesTest &t) { return t.Reports().MakeEventParticipantList(t.Participants()); }},
        {"event heat list",
         [](ReportPagesTest &t) { return t.Reports().MakeEventHeatList(t.Groups(), TGroupType::gtPractice); }},
        {"section heat list",
         [](ReportPagesTest &t) {
             return t.Reports().MakeSectionHeatList(t.Groups(), t.Section(0), TGroupType::gtQualy);
         }},
        {"points ranking", [](ReportPagesTest &t) { return t.Reports().MakeRankingTableDefault(t.Section(0), 2); }},
        {"event ranking",
         [](ReportPagesTest &t) {
             TReport_Configuration *configuration = t.Reports().MakeEventTrainingRanking();
             return configuration ? configuration->GetOutputFile() : kNoFile;
         }},
    };
    for (const TMaker &maker : makers) {
        SCOPED_TRACE(maker.name);
        const QString page = maker.make(*this);
        ASSERT_NE(page, kNoFile);
        // The page's name taken by a folder: no file can be saved there.
        ASSERT_TRUE(QFile::remove(page));
        ASSERT_TRUE(QDir().mkpath(page));
        Services().ClearRecords();
        EXPECT_EQ(maker.make(*this), kNoFile);
        EXPECT_TRUE(Reports().LastSaveFailed());
        ASSERT_EQ(Services().SaveFailures().size(), 1u);
        EXPECT_EQ(Services().SaveFailures()[0].Title, QStringLiteral("ReportManager"));
        EXPECT_TRUE(Services().SaveFailures()[0].Error.contains(QFileInfo(page).fileName()));
        EXPECT_TRUE(QFileInfo(page).isDir());
        ASSERT_TRUE(QDir(page).removeRecursively());
    }
}

// A report folder that refuses every write: every maker answers "-" (or
// none) and no page lies anywhere.
TEST_F(ReportPagesTest, UnwritableReportFolderWritesNothing)
{
    const QString reports = ProgramFolder() + QStringLiteral("Reports");
    QDir(reports).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(reports));
    QStringList notDone;
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        if (const QString why = refusal.refuse(reports, readOnly, disk); !why.isEmpty()) {
            notDone << why;
            continue;
        }
        const QStringList before = FilesBelow(reports);
        // Fresh managers: a folder failure is reported once per manager.
        event_->MakeManagers();
        Services().ClearRecords();

        EXPECT_EQ(Reports().MakeEventQualyRanking(), nullptr);
        EXPECT_EQ(Reports().MakeEventFinalRanking(), nullptr);
        EXPECT_EQ(Reports().MakeEventParticipantList(Participants()), kNoFile);
        EXPECT_EQ(Reports().MakeSectionParticipantList(Participants(), Section(0)), kNoFile);
        EXPECT_EQ(Reports().MakeSectionParticipantListForCountry(Participants(), Section(0), QStringLiteral("Austria")),
                  kNoFile);
        EXPECT_EQ(Reports().MakeEventHeatList(Groups(), TGroupType::gtQualy), kNoFile);
        EXPECT_EQ(Reports().MakeSectionHeatList(Groups(), Section(0), TGroupType::gtQualy), kNoFile);
        EXPECT_EQ(Reports().MakeGroupHeatList(Groups(), Section(0), Group(0, TGroupType::gtQualy, 0)), kNoFile);
        EXPECT_EQ(Reports().MakeSectionHeatListForCountry(Groups(), Section(0), QStringLiteral("Austria"),
                                                          TGroupType::gtQualy),
                  kNoFile);
        EXPECT_EQ(Reports().MakeRankingTableDefault(Section(0), 0), kNoFile);
        EXPECT_EQ(Reports().MakeSectionQualyRanking(Section(0), 0), kNoFile);
        EXPECT_EQ(Reports().MakeRulesPage(&Section(0), 7), kNoFile);
        EXPECT_FALSE(Reports().BuildWebStartPages());
        EXPECT_EQ(FilesBelow(reports), before);
        EXPECT_FALSE(Services().SaveFailures().empty()) << "the user learns it";
    }
    if (notDone.size() == qsizetype(std::size(kFolderRefusals)))
        GTEST_SKIP() << notDone.join(QStringLiteral("; ")).toStdString();
}

// Page templates saved by another editor: UTF-8 without a mark, or 8-bit
// Windows-1252; their characters reach the pages unchanged. A template cut
// short gives a clean page or none.
TEST_F(ReportPagesTest, HostilePageTemplates)
{
    const QString body =
        QStringLiteral("<html><head><title>[$REPORT_TITLE]</title>\r\n"
                       "<link rel=\"stylesheet\" type=\"text/css\" href=\"[$CSS_REFERENZ]\"></head>\r\n"
                       "<body><p>Z\u00fcrich Gr\u00f6\u00dfe \u00e9t\u00e9</p>\r\n[$REPORT_INFO]\r\n[$REPORT_DATA]\r\n"
                       "</body></html>\r\n");
    struct TCase {
        const char *name;
        QByteArray bytes;
    };
    const TCase table[] = {
        {"UTF-8", body.toUtf8()},
        {"Windows-1252", TextCodec::ToCp1252(body)},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.name);
        ReplacePageTemplate(row.bytes);
        for (const QString &page : {Reports().MakeSectionParticipantList(Participants(), Section(0)),
                                    Reports().MakeEventHeatList(Groups(), TGroupType::gtQualy)}) {
            ASSERT_NE(page, kNoFile);
            const QString html = Text(page);
            EXPECT_TRUE(html.contains(QStringLiteral("Z\u00fcrich Gr\u00f6\u00dfe \u00e9t\u00e9")));
            EXPECT_TRUE(html.contains(QStringLiteral("Class 1")));
            EXPECT_EQ(Bytes(page).left(2), QByteArray("\xFF\xFE", 2));
        }
    }

    // The shipped template cut short: inside a tag, inside a placeholder,
    // inside a UTF-16 character.
    const QByteArray shipped = Bytes(QStringLiteral(QOR_DATA_DIR "/Template/Report/Template.html"));
    const QString shippedText = TextCodec::DecodeTextFile(shipped);
    const qsizetype inPlaceholder = shippedText.indexOf(QStringLiteral("[$REPORT_DATA]")) + 6;
    const QByteArray cuts[] = {
        shipped.left(shipped.size() / 2),
        shipped.left(2 + inPlaceholder * 2),
        shipped.left(2 + inPlaceholder * 2 + 1),
        shipped.left(3),
    };
    for (const QByteArray &cut : cuts) {
        SCOPED_TRACE(cut.size());
        ReplacePageTemplate(cut);
        const QString page = Reports().MakeSectionParticipantList(Participants(), Section(0));
        if (page == kNoFile)
            continue;
        EXPECT_EQ(Bytes(page).left(2), QByteArray("\xFF\xFE", 2));
        EXPECT_TRUE(Text(page).startsWith(QStringLiteral("<!DOCTYPE html>")));
    }
}

// The web start pages: every section's start pages, the layout files and
// the event's own logo over the shipped image of that name; the root copy
// of the logo stays.
TEST_F(ReportPagesTest, WebStartPagesWithTheEventLogo)
{
    const QString logo = QStringLiteral("eventlogo.png");
    ASSERT_TRUE(WriteFileAtomically(ProgramFolder() + QStringLiteral("Template/Layout/Images/") + logo,
                                    QByteArray("shipped image")));
    ASSERT_TRUE(QDir().mkpath(EventFolder()));
    ASSERT_TRUE(WriteFileAtomically(EventFolder() + logo, QByteArray("the event's own logo")));
    Race().GetCurrentEvent().SetLogo(true);
    Race().GetCurrentEvent().SetLogoFile(logo, QSize(200, 50));

    EXPECT_TRUE(Reports().BuildWebStartPages());
    for (const char *section : {"C1/", "C2/"})
        for (const char *file : {"header.html", "index.html", "empty.html", "filetime.php"}) {
            const QString path = EventFolder() + QLatin1String(section) + QLatin1String(file);
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        }
    EXPECT_TRUE(QFileInfo(EventFolder() + QStringLiteral("Layout/CSS/qor.css")).isFile());
    EXPECT_EQ(Bytes(EventFolder() + QStringLiteral("Layout/Images/") + logo), QByteArray("the event's own logo"));
    EXPECT_EQ(Bytes(EventFolder() + logo), QByteArray("the event's own logo"));
    EXPECT_TRUE(Services().SaveFailures().empty());
}
