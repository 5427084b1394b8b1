// Report production end to end on a real event database: a heat run and
// closed through the race manager writes its result page with the shipped
// templates; the page is UTF-16 with CR LF lines, valid HTML for browsers and
// the print engine, shows data texts literally, carries the phase's Top-N
// table when asked; online race pages; and what goes wrong: templates in
// other encodings or far too large, a full disk, a read-only report folder.

#include "common/IniFile.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/OnlineManager.h"
#include "race/RaceConfig.h"
#include "reports/RankingTable.h"

#include "ReadOnlyFiles.h"
#include "ReportProductionFixture.h"
#include "SmallDisk.h"
#include "TidyCheck.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTime>

#include <cstdio>

namespace {

class ReportProductionTest : public TReportProductionFixture {
protected:
    QString QualyPage(int heat = 1) const
    {
        return EventFolder() + QStringLiteral("EL/Qualifying/Q_h1_r%1.html").arg(heat);
    }

    // Sets Enabled of the heat template's column "Top10".
    void EnableTop10Column(bool enabled)
    {
        TIniFile ini(programFolder_ + QStringLiteral("Config/Template/Reports/T001.tpl"));
        bool found = false;
        for (const QString &section : ini.ReadSections())
            if (ini.ReadString(section, QStringLiteral("Name"), QString()) == QStringLiteral("Top10")) {
                ini.WriteString(section, QStringLiteral("Enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
                found = true;
            }
        ASSERT_TRUE(found) << "the shipped heat template has a column Top10";
        ASSERT_TRUE(ini.UpdateFile());
        MakeManagers();
    }

    // The qualifying table's Top-N block as the section's classification
    // gives it now.
    QString QualyTopBlock()
    {
        TReport_QualyTable table(TReport_Environment{*reports_, *race_, *configs_, *header_});
        table.Build(&Section());
        return table.GetTopBlock();
    }

    // The heat page of the current heat made again through the writer.
    bool WriteHeatPage(QString &outFile)
    {
        return manager_->MakeHeatReport(TGroupType::gtQualy, Section(), *group_, group_->GetCurrentHeat(), 0,
                                        outFile);
    }
};

// Every line of the text ends with CR LF.
bool AllLinesEndWithCrLf(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return false;
        if (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))
            return false;
    }
    return text.endsWith(QStringLiteral("\r\n"));
}

TEST_F(ReportProductionTest, ClosedHeatWritesItsPage)
{
    persons_[0]->SetLastName(kHostileName);
    persons_[0]->SetFirstName(QString());
    Config().Top10TableSize = 10;

    const QString page = RunAndCloseQualifyingHeat();
    ASSERT_EQ(page, QualyPage());
    EXPECT_TRUE(reports_->SaveFailures().empty());

    const QByteArray bytes = Bytes(page);
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2)) << "UTF-16 LE with its mark";
    const QString html = Text(page);
    EXPECT_TRUE(AllLinesEndWithCrLf(html));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"../../Layout/CSS/qor.css\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("charset=\"UTF-8\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("[$"))) << "every placeholder filled or removed";
    EXPECT_TRUE(html.contains(QStringLiteral("Club Cup")));
    EXPECT_TRUE(html.contains(QStringLiteral("EL - ")));
    // The hostile name as a text, never as markup or a placeholder.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]")));
    EXPECT_FALSE(html.contains(kHostileName));

    // The print engine shows the name as it is.
    QTextDocument document;
    document.setHtml(html);
    EXPECT_TRUE(document.toPlainText().contains(kHostileName));

    // Tidy finds no error (warnings about old table attributes are fine).
    if (const QString tidy = FindTidy("page"); !tidy.isEmpty()) {
        ASSERT_NO_FATAL_FAILURE(ExpectTidyAccepts(tidy, page));
    }

    // A browser's parser: tags balanced, the name in the text.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        std::printf("[   NOTE   ] python3 is missing: page not checked with an HTML parser\n");
    } else {
        static const char *const kScript = R"(
import sys
from html.parser import HTMLParser
VOID = {"br", "meta", "link", "img", "hr", "input", "col"}
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.text, self.errors = [], [], []
    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.stack.append(tag)
    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("unexpected </%s> in %s" % (tag, self.stack[-3:]))
            if tag in self.stack:
                while self.stack and self.stack.pop() != tag:
                    pass
        else:
            self.stack.pop()
    def handle_data(self, data):
        self.text.append(data)
p = P()
p.feed(open(sys.argv[1], encoding="utf-16").read())
p.close()
if p.stack:
    p.errors.append("unclosed: %s" % p.stack)
sys.stdout.write("".join(p.text))
sys.stderr.write("\n".join(p.errors))
sys.exit(1 if p.errors else 0)
)";
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QString::fromLatin1(kScript), page});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(text.contains(kHostileName));
    }
}

TEST_F(ReportProductionTest, TopTableOfTheQualifyingHeat)
{
    struct TCase {
        const char *name;
        bool top10Enabled;
        int size;
        bool shown;
    };
    const TCase table[] = {
        {"column enabled, 10 places", true, 10, true},
        {"column enabled, size 0", true, 0, false},
        {"column disabled", false, 10, false},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.name);
        Renew();
        EnableTop10Column(row.top10Enabled);
        Config().Top10TableSize = row.size;
        const QString page = RunAndCloseQualifyingHeat();
        ASSERT_EQ(page, QualyPage());
        const QString top = QualyTopBlock();
        const QString html = Text(page);
        if (row.shown) {
            ASSERT_FALSE(top.trimmed().isEmpty());
            EXPECT_TRUE(html.contains(top));
        } else if (!top.trimmed().isEmpty()) {
            EXPECT_FALSE(html.contains(top));
        }
        Config().Top10TableSize = 10;
        const QString full = QualyTopBlock();
        ASSERT_FALSE(full.trimmed().isEmpty());
        EXPECT_EQ(html.contains(full), row.shown);
    }
}

TEST_F(ReportProductionTest, TwoPagesShareNoValues)
{
    ASSERT_EQ(RunAndCloseQualifyingHeat(), QualyPage(1));
    TQOR_Heat &first = *group_->GetCurrentHeat();
    group_->SelectQualyHeat(2);
    ASSERT_NE(group_->GetCurrentHeat(), &first);
    QString second;
    ASSERT_TRUE(WriteHeatPage(second));
    ASSERT_EQ(second, QualyPage(2));

    const QString one = Text(QualyPage(1));
    const QString two = Text(QualyPage(2));
    const auto title = [](const QString &html) {
        return TTextReplacer::ExtractBetween(html, QStringLiteral("<title>"), QStringLiteral("</title>"));
    };
    EXPECT_TRUE(title(one).endsWith(QStringLiteral(" 1")));
    EXPECT_TRUE(title(two).endsWith(QStringLiteral(" 2")));
    EXPECT_NE(title(one), title(two));
}

TEST_F(ReportProductionTest, OnlineRacePage)
{
    SetNow(QDateTime(QDate(2013, 5, 4), QTime(14, 5, 33)));
    Section().SelectRaceType(TGroupType::gtOnline);
    Section().GetOnlineManager().CreateGroup();
    race_->SelectSection(Section().GetKey());
    race_->SetRaceTimes(60, 60, 0);
    race_->StartOnlineRace(0);
    race_->AddPassing(Passing(1, 5000));
    clock_.Advance(20000);
    race_->AddPassing(Passing(1, 25000));
    clock_.Advance(40000);
    QString outFile;
    race_->CloseHeat(nullptr, QStringLiteral("14.05.33"), outFile);

    const QString page = ReportsFolder() + QStringLiteral("OnlineRace/2013_05_04/14_05_33.html");
    ASSERT_EQ(outFile, page);
    const QString html = Text(page);
    EXPECT_EQ(Bytes(page).left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_TRUE(AllLinesEndWithCrLf(html));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"Layout/CSS/qor.css\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("../")));
    EXPECT_FALSE(html.contains(QStringLiteral("report_info"))) << "no info block";
    EXPECT_TRUE(QFileInfo::exists(ReportsFolder() + QStringLiteral("OnlineRace/2013_05_04/Layout/CSS/qor.css")));
}

TEST_F(ReportProductionTest, MissingOnlineTemplateWritesNoPage)
{
    ASSERT_TRUE(QFile::remove(programFolder_ + QStringLiteral("Template/Report/Template_online.html")));
    SetNow(QDateTime(QDate(2013, 5, 4), QTime(14, 5, 33)));
    RunAndCloseQualifyingHeat();
    reports_->ClearRecords();

    QString outFile;
    EXPECT_FALSE(manager_->MakeOnlineRaceReport(QStringLiteral("14.05.33"), QStringLiteral("Online Race"), Section(),
                                                *group_, 0, outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_FALSE(QFileInfo::exists(ReportsFolder() + QStringLiteral("OnlineRace/2013_05_04/14_05_33.html")));
    ASSERT_EQ(reports_->SaveFailures().size(), 1u);
    EXPECT_EQ(reports_->SaveFailures()[0].Title, QStringLiteral("ReportManager"));
    EXPECT_TRUE(reports_->SaveFailures()[0].Error.contains(QStringLiteral("Template_online.html")));

    // An online race closed without the template: no page, and the heat is
    // closed all the same.
    Section().SelectRaceType(TGroupType::gtOnline);
    Section().GetOnlineManager().CreateGroup();
    race_->SelectSection(Section().GetKey());
    race_->SetRaceTimes(60, 60, 0);
    race_->StartOnlineRace(0);
    race_->AddPassing(Passing(1, 5000));
    clock_.Advance(60000);
    reports_->ClearRecords();
    outFile.clear();
    race_->CloseHeat(nullptr, QStringLiteral("14.06.33"), outFile);
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    EXPECT_EQ(reports_->SaveFailures().size(), 1u);
}

// A page template saved by another editor: UTF-8 without a mark, or 8-bit
// (Windows-1252); its characters reach the page unchanged.
TEST_F(ReportProductionTest, TemplateWithoutByteOrderMark)
{
    const QString file = programFolder_ + QStringLiteral("Template/Report/Template.html");
    const QString body = QStringLiteral("<html><head><title>[$REPORT_TITLE]</title></head>\r\n"
                                        "<body><p>Z\u00fcrich \u00e9t\u00e9</p>\r\n[$REPORT_DATA]\r\n</body></html>\r\n");
    struct TCase {
        const char *name;
        QByteArray bytes;
    };
    const TCase table[] = {
        {"UTF-8", body.toUtf8()},
        {"Windows-1252", TextCodec::ToCp1252(body)},
    };
    ASSERT_EQ(RunAndCloseQualifyingHeat(), QualyPage());
    for (const TCase &row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteBytes(file, row.bytes));
        manager_->LoadPageTemplate(file);
        QString outFile;
        ASSERT_TRUE(WriteHeatPage(outFile));
        const QString html = Text(outFile);
        EXPECT_TRUE(html.contains(QStringLiteral("Z\u00fcrich \u00e9t\u00e9")));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>EL - ")));
        EXPECT_EQ(Bytes(outFile).left(2), QByteArray("\xFF\xFE", 2));
    }
}

TEST_F(ReportProductionTest, LargeTemplates)
{
    ASSERT_EQ(RunAndCloseQualifyingHeat(), QualyPage());
    const QString file = programFolder_ + QStringLiteral("Template/Report/Template.html");

    // 10 MB of text around the placeholders: a large page, nothing more.
    QString big = QStringLiteral("<html><head><title>[$REPORT_TITLE]</title></head><body>\r\n[$REPORT_DATA]\r\n");
    const QString filler = QStringLiteral("<p>filler filler filler filler filler filler filler filler</p>\r\n");
    while (big.size() < 5 * 1024 * 1024)
        big += filler;
    big += QStringLiteral("</body></html>\r\n");
    ASSERT_TRUE(WriteUtf16(file, big));
    manager_->LoadPageTemplate(file);
    QString outFile;
    ASSERT_TRUE(WriteHeatPage(outFile));
    const qint64 size = FileSizeOf(outFile);
    EXPECT_GT(size, 10 * 1024 * 1024);
    EXPECT_LT(size, 12 * 1024 * 1024);

    // 10 MB of placeholders: the data block would be repeated a million
    // times; no page is made of it and the old one stays.
    const QByteArray before = Bytes(outFile);
    QString repeated;
    while (repeated.size() < 5 * 1024 * 1024)
        repeated += QStringLiteral("[$REPORT_DATA]\r\n");
    ASSERT_TRUE(WriteUtf16(file, repeated));
    manager_->LoadPageTemplate(file);
    reports_->ClearRecords();
    EXPECT_FALSE(WriteHeatPage(outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_EQ(Bytes(QualyPage()), before);
    EXPECT_EQ(reports_->LogLines().size(), 1);

    // A template beyond any page template's size is not read at all.
    ASSERT_TRUE(WriteBytes(file, QByteArray(int(TRace_ReportManager::kMaxTemplateBytes) + 1, 'x')));
    manager_->LoadPageTemplate(file);
    EXPECT_TRUE(manager_->PageTemplate().isEmpty());
}

// Without its page template a heat page would be an empty file: the page
// that is there stays, and the user learns why once, not for every page.
TEST_F(ReportProductionTest, MissingPageTemplateKeepsThePage)
{
    ASSERT_EQ(RunAndCloseQualifyingHeat(), QualyPage());
    const QByteArray before = Bytes(QualyPage());
    ASSERT_TRUE(QFile::remove(programFolder_ + QStringLiteral("Template/Report/Template.html")));
    MakeManagers();
    EXPECT_TRUE(manager_->PageTemplate().isEmpty());
    reports_->ClearRecords();

    QString outFile;
    EXPECT_FALSE(WriteHeatPage(outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_FALSE(manager_->MakeSectionRanking(TGroupType::gtQualy, Section(), 0, outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_EQ(Bytes(QualyPage()), before);
    ASSERT_EQ(reports_->SaveFailures().size(), 1u);
    EXPECT_EQ(reports_->SaveFailures()[0].Title, QStringLiteral("ReportManager"));
    EXPECT_TRUE(reports_->SaveFailures()[0].Error.contains(QStringLiteral("Template.html")));
}

TEST_F(ReportProductionTest, FullDiskKeepsTheOldPage)
{
    ASSERT_EQ(RunAndCloseQualifyingHeat(), QualyPage());
    const QByteArray before = Bytes(QualyPage());
    TSmallDisk disk;
    const QString why = disk.Mount(EventFolder() + QStringLiteral("EL/Qualifying"), 256);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(disk.Fill());
    // The page changes: another driver name.
    persons_[1]->SetLastName(QStringLiteral("Renamed"));
    reports_->ClearRecords();

    QString outFile;
    EXPECT_FALSE(WriteHeatPage(outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_TRUE(manager_->LastSaveFailed());
    EXPECT_EQ(Bytes(QualyPage()), before);
    ASSERT_EQ(reports_->SaveFailures().size(), 1u);
    EXPECT_EQ(reports_->SaveFailures()[0].Title, QStringLiteral("ReportManager"));
    EXPECT_TRUE(reports_->SaveFailures()[0].Error.contains(QStringLiteral("Q_h1_r1.html")));

    // With room again the page is written.
    ASSERT_TRUE(disk.MakeRoom());
    EXPECT_TRUE(WriteHeatPage(outFile));
    EXPECT_TRUE(Text(QualyPage()).contains(QStringLiteral("Renamed")));
}

TEST_F(ReportProductionTest, ReadOnlyReportFolderWritesNothing)
{
    ASSERT_TRUE(QDir().mkpath(ReportsFolder()));
    TReadOnlyFolder readOnly;
    if (!readOnly.Set(ReportsFolder()))
        GTEST_SKIP() << readOnly.Why().toStdString();

    EXPECT_EQ(RunAndCloseQualifyingHeat(), QStringLiteral("-"));
    QString outFile;
    EXPECT_FALSE(WriteHeatPage(outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_TRUE(Tree(ReportsFolder()).isEmpty());
    EXPECT_EQ(reports_->SaveFailures().size(), 1u) << "reported once";
}

TEST_F(ReportProductionTest, WriterAnswers)
{
    QString outFile = QStringLiteral("unchanged");
    // No heat, no page.
    EXPECT_FALSE(manager_->MakeHeatReport(TGroupType::gtQualy, Section(), *group_, nullptr, 0, outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    // Not a heat's race type.
    outFile = QStringLiteral("unchanged");
    EXPECT_FALSE(manager_->MakeHeatReport(TGroupType::gtAll, Section(), *group_, group_->GetCurrentHeat(), 0, outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    // No ranking page of that race type.
    outFile = QStringLiteral("unchanged");
    EXPECT_FALSE(manager_->MakeSectionRanking(TGroupType::gtAll, Section(), 0, outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_TRUE(reports_->SaveFailures().empty());
}

// Closing a heat writes the section's ranking of the phase next to its heat
// page: the classification as the race engine left it, in the ranking
// folder, with the punished drivers' block as its first add-on.
TEST_F(ReportProductionTest, ClosedHeatWritesTheSectionRanking)
{
    persons_[0]->SetLastName(kHostileName);
    ASSERT_EQ(RunAndCloseQualifyingHeat(), QualyPage());
    const QString ranking = EventFolder() + QStringLiteral("EL/Ranking/Q_Ranking.html");
    ASSERT_TRUE(QFileInfo::exists(ranking));
    const QString html = Text(ranking);
    EXPECT_TRUE(AllLinesEndWithCrLf(html));
    EXPECT_FALSE(html.contains(QStringLiteral("[$")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"../../Layout/CSS/qor.css\"")));

    TReport_QualyTable table(TReport_Environment{*reports_, *race_, *configs_, *header_});
    ASSERT_TRUE(table.Build(&Section()));
    EXPECT_TRUE(html.contains(table.GetRankingBlock()));
    EXPECT_TRUE(html.contains(table.InfoBlock()));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>") + table.Title() + QStringLiteral("</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]")));
    EXPECT_FALSE(html.contains(kHostileName));

    // The "_M" variant is the same page under its own name; the writer
    // makes every phase's page and answers whether it wrote one.
    EXPECT_EQ(manager_->MakeSectionQualyRanking(Section(), 1),
              EventFolder() + QStringLiteral("EL/Ranking/Q_Ranking_M.html"));
    QString outFile;
    EXPECT_TRUE(manager_->MakeSectionRanking(TGroupType::gtQualy, Section(), 0, outFile));
    EXPECT_EQ(outFile, ranking);
    EXPECT_EQ(manager_->MakeSectionQualyRanking(Section(), 2), QStringLiteral("-")) << "no such variant";
    EXPECT_TRUE(reports_->SaveFailures().empty());
}

// A ranking page whose table cannot be built (no template for the scheme)
// writes nothing and keeps the page there was.
TEST_F(ReportProductionTest, RankingWithoutItsTemplateKeepsThePage)
{
    ASSERT_EQ(RunAndCloseQualifyingHeat(), QualyPage());
    const QString ranking = EventFolder() + QStringLiteral("EL/Ranking/Q_Ranking.html");
    const QByteArray before = Bytes(ranking);
    ASSERT_FALSE(before.isEmpty());
    for (const QString &name : QDir(programFolder_ + QStringLiteral("Config/Template/Ranking/Qualy/")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(programFolder_ + QStringLiteral("Config/Template/Ranking/Qualy/") + name));
    MakeManagers();
    QString outFile;
    EXPECT_FALSE(manager_->MakeSectionRanking(TGroupType::gtQualy, Section(), 0, outFile));
    EXPECT_EQ(outFile, QStringLiteral("-"));
    EXPECT_EQ(Bytes(ranking), before);
}

} // namespace
