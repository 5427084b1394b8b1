// The result page of a heat: the result table from the live or the stored
// results, the lap charts of up to twenty drivers, the headings and lap
// cells the race configuration asks for, and what the page does when a
// result, a row or the lap-chart template is missing.

#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "reports/HeaderManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportHeat.h"

#include "ReportFakes.h"
#include "TestFiles.h"
#include "race/RaceEngineFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Copies the shipped template configurations into the program folder.
void CopyShippedTemplates(const QString &programFolder)
{
    // The files come from the data folder fixed at build time. The tests work on copies, so they
    // can remove or overwrite templates without touching the shipped ones.
    const QString source = QStringLiteral(QOR_DATA_DIR) + QStringLiteral("/Config/Template");
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = programFolder + QStringLiteral("Config/Template/") + QDir(source).relativeFilePath(file);
        // QFile::copy makes no folders, so the target's folder comes first. The path relative to
        // the source keeps the subfolders as they are.
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

// A template file as the program writes them: UTF-16 LE with BOM, CR LF.
void WriteTemplate(const QString &path, const QString &text)
{
    // The text must come with plain LF; an existing CR LF would end up as CR CR LF. The ASSERT
    // below leaves only this helper, so the calling test goes on after a failed write.
    QString body = text;
    body.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    ASSERT_TRUE(TestFiles::WriteUtf16(path, body));
}

// The first cell text of every data row of a table.
QStringList FirstCells(const QString &table)
{
    // The pattern takes only rows that begin with a bare tr tag, so a header row with valign is
    // passed over. The first cell must hold plain text; one with tags inside does not match.
    QStringList cells;
    static const QRegularExpression row(QStringLiteral("<tr>\\r\\n<td[^>]*>([^<]*)</td>"));
    auto it = row.globalMatch(table);
    while (it.hasNext())
        cells << it.next().captured(1);
    return cells;
}

// Whether the start and end tags of the markup pair up (void tags aside).
bool TagsBalanced(const QString &markup)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)[^>]*>"));
    // Start tags are stacked and each end tag must fit the last one opened: for a b tag, then an i
    // tag, then the end of b, the stack gives i and the result is false. Tags still open at the
    // end also give false.
    QStringList open;
    auto it = tag.globalMatch(markup);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString name = match.captured(2).toLower();
        // Only br is left out as a void tag; any other tag without an end tag would count as left
        // open.
        if (name == QStringLiteral("br"))
            continue;
        if (match.captured(1).isEmpty())
            open << name;
        else if (open.isEmpty() || open.takeLast() != name)
            return false;
    }
    return open.isEmpty();
}

// The header row of a table.
QString LapChartHeaderRow(const QString &table)
{
    // The header row is known by its valign attribute. The text returned stops before the closing
    // tag, and it is a null string when there is no such row.
    const int start = table.indexOf(QStringLiteral("<tr valign=\"top\">"));
    const int end = table.indexOf(QStringLiteral("</tr>"), start);
    return start < 0 || end < 0 ? QString() : table.mid(start, end - start);
}

// Builds the heat page in memory and checks its tables as text, without writing report files. A
// test calls Prepare() for the drivers and their live results, then StoreLap() or
// StoreLapsForAll() for the laps, then changes the configuration or templates, and last calls
// Build(). The page reflects the state at that call, so a later change needs another Build().
class ReportHeatTest : public TRaceEngineFixture {
protected:
    void SetUp() override
    {
        TRaceEngineFixture::SetUp();
        services_ = std::make_unique<TFakeReportServices>();
        // The templates must be in place before Build() loads the configurations; tests then
        // change these copies.
        CopyShippedTemplates(services_->ProgramFolder());
        configs_ = std::make_unique<TReport_ConfigManager>(*services_);
        header_ = std::make_unique<TReport_HeaderManager>(*services_);
        // The environment is made from the objects above, so it is created after them and released
        // before them.
        env_ = std::make_unique<TReport_Environment>(
            TReport_Environment{*services_, *raceManager_, *configs_, *header_});
        // The tests find the heat in the caption and the heading of the lap charts by these two
        // texts.
        services_->ReportTextsToSet().Set(12353, QStringLiteral("Heat"));
        services_->ReportTextsToSet().Set(16047, QStringLiteral("Lap times"));
        Section().SetCode(QStringLiteral("EL"));
        // Start mode, rating and the configuration switches are fixed here so that a test changes
        // only the one it is about.
        QualyScheme().SetStartModeCode(0);
        QualyScheme().SetRatingCode(0); // the best lap alone is marked
        Config().LapListSorted = false;
        Config().PrintLapPosition = false;
        Config().UsePilotName = false;
        Config().HideCarNumber = false;
    }
    void TearDown() override
    {
        // Released in the opposite order of their making: the page was made from the environment
        // and the environment from the managers and services. The base goes last, as it holds the
        // race data they work on.
        page_.reset();
        env_.reset();
        header_.reset();
        configs_.reset();
        services_.reset();
        TRaceEngineFixture::TearDown();
    }

    TQOR_PhaseScheme &QualyScheme() const { return Scheme(TGroupType::gtQualy); }
    TCore_RaceConfig &Config() const { return raceManager_->RaceConfig(); }

    // A qualifying group of n drivers on heat 1 of 2, each with a stored
    // seat; driver i (from 0) drove 10 - i % 5 laps.
    TQOR_Group &Prepare(int n)
    {
        racers_ = Racers(n);
        // One group with all drivers and two heats each; the loop below numbers the heats 1 and 2
        // by their index.
        group_ = &RaceGroups(TGroupType::gtQualy, {racers_}, 2);
        for (int i = 0; i < group_->GetQualyHeats().Count(); ++i)
            group_->GetQualyHeats().Item(i)->SetHeatNumber(uint32_t(i + 1));
        group_->SavePositions();
        for (int i = 0; i < n; ++i) {
            // The lap counts run 10, 9, 8, 7, 6 and start again, so drivers 0 and 5 both have 10.
            // Their end times of 300 s and 305 s still tell them apart, and the best times differ
            // by 1 ms from driver to driver.
            TQOR_LiveResult &result = *racers_[size_t(i)]->GetCurrentHeat()->GetLiveResult();
            result.SetLaps(uint32_t(10 - i % 5));
            result.EndTime().SetMilliseconds(300000 + uint32_t(i) * 1000);
            result.BestTime().SetMilliseconds(25000 + uint32_t(i));
        }
        return *group_;
    }
    // Needs Prepare() first, since group_ is null until then.
    TQOR_Heat &CurrentHeat() const { return *group_->GetCurrentHeat(); }

    // Stores a lap of the driver in heat 1.
    void StoreLap(const TQOR_UserAdds *driver, int lapNumber, uint32_t ms, bool valid = true, bool manual = false,
                  uint32_t position = 1)
    {
        // The lap is tied to its driver by three values: the group's key, the driver's pilot key
        // for qualifying and the heat number. It goes to the database at once, so it must be
        // stored before Build() to appear in the page.
        TQOR_Lap lap(*engine_);
        lap.SetGroupId(group_->GetKey());
        lap.SetPilotId(driver->GetPilotKey(TGroupType::gtQualy));
        lap.SetHeatNr(CurrentHeat().GetHeatNumber());
        lap.SetTraining(false);
        lap.SetValidLap(valid ? 1 : 0);
        lap.SetManualLap(manual);
        lap.SetLapNr(lapNumber);
        lap.SetLapTime(ms);
        lap.SetLapPosition(position);
        // Insert() must give a value other than 0. As the ASSERT sits in a helper, a failure ends
        // only this call and not the test.
        ASSERT_NE(lap.Insert(), 0u);
    }
    // Three valid laps of 30 s for every driver.
    void StoreLapsForAll()
    {
        // The times are 30001, 30002 and 30003 ms, so each driver has a single best lap, the
        // first.
        for (const TQOR_UserAdds *driver : racers_)
            for (int lap = 1; lap <= 3; ++lap)
                StoreLap(driver, lap, 30000 + uint32_t(lap));
    }

    TReport_Heat &Build(uint8_t ratingKind = 0, int source = ReportResultSource::kLive, bool expect = true)
    {
        // Loaded anew for each page, so a template file that a test has just removed or rewritten
        // takes effect.
        configs_->LoadAll();
        // Replaces the previous page, so a reference from an earlier Build() must not be used
        // after this; copy the text needed first. The check below is not fatal, so a page is
        // returned even when Build() gives an unexpected result.
        page_ = std::make_unique<TReport_Heat>(*env_);
        EXPECT_EQ(page_->Build(&Section(), *group_, &CurrentHeat(), ratingKind, source), expect);
        return *page_;
    }

    std::unique_ptr<TFakeReportServices> services_;
    std::unique_ptr<TReport_ConfigManager> configs_;
    std::unique_ptr<TReport_HeaderManager> header_;
    std::unique_ptr<TReport_Environment> env_;
    std::unique_ptr<TReport_Heat> page_;
    // Neither the drivers nor the group are owned here. Prepare() sets both, and StoreLap() and
    // Build() rely on them.
    std::vector<TQOR_UserAdds *> racers_;
    TQOR_Group *group_ = nullptr;
};

TEST_F(ReportHeatTest, TwelveDriversFillTwoLapCharts)
{
    Prepare(12);
    StoreLapsForAll();
    TReport_Heat &page = Build();

    EXPECT_TRUE(page.Caption().endsWith(QStringLiteral(" - Heat 1"))) << page.Caption().toStdString();
    EXPECT_TRUE(page.Title().startsWith(QStringLiteral("EL - ")));
    // One row for each driver; the count takes only rows that begin with a bare tr tag.
    EXPECT_EQ(page.ResultTable().count(QStringLiteral("<tr>\r\n")), 12);
    for (int i = 1; i <= 12; ++i)
        EXPECT_TRUE(page.ResultTable().contains(QStringLiteral(">Racer ") + QString::number(i) + u'<')) << i;
    EXPECT_TRUE(page.HasLapChart1());
    EXPECT_TRUE(page.HasLapChart2());
    const QString head1 = LapChartHeaderRow(page.LapChart1());
    const QString head2 = LapChartHeaderRow(page.LapChart2());
    // The first chart takes the first ten drivers. The blank entity after the number keeps "# 1"
    // from matching "# 10".
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(head1.contains(QStringLiteral("# ") + QString::number(i) + QStringLiteral("&nbsp;</td>"))) << i;
    EXPECT_TRUE(head2.contains(QStringLiteral("# 11&nbsp;</td>")));
    EXPECT_TRUE(head2.contains(QStringLiteral("# 12&nbsp;</td>")));
    // A chart keeps ten driver columns; with drivers 11 and 12 in the second one, eight headings
    // stay blank.
    EXPECT_EQ(head2.count(QStringLiteral(">&nbsp;&nbsp;</td>")), 8);
    // Three laps: three rows, each with 2 cells of laps and 8 empty ones in
    // the second chart.
    EXPECT_EQ(FirstCells(page.LapChart2()), (QStringList{"0", "1", "2"}));
    // Eight blank headings plus eight blank cells in each of the three lap rows make 32.
    EXPECT_EQ(page.LapChart2().count(QStringLiteral(">&nbsp;&nbsp;</td>")), 8 + 3 * 8);

    const QString block = page.GetLapChartBlock();
    // The heading stands once above both charts, not once for each.
    EXPECT_EQ(block.count(QStringLiteral("Lap times")), 1);
    EXPECT_TRUE(block.contains(page.LapChart1()));
    EXPECT_TRUE(block.contains(page.LapChart2()));
    EXPECT_TRUE(page.GetAddOn3Block().isEmpty());
    EXPECT_TRUE(page.IsTopTableEnabled());
}

TEST_F(ReportHeatTest, DriversBeyondTwentyAreInNoLapChart)
{
    Prepare(25);
    StoreLapsForAll();
    TReport_Heat &page = Build();
    // The limit of two charts with ten drivers each does not touch the result table, which still
    // lists all 25.
    EXPECT_EQ(page.ResultTable().count(QStringLiteral("<tr>\r\n")), 25);
    const QString block = page.GetLapChartBlock();
    EXPECT_TRUE(block.contains(QStringLiteral("# 20&nbsp;</td>")));
    for (int i = 21; i <= 25; ++i)
        EXPECT_FALSE(block.contains(QStringLiteral("# ") + QString::number(i) + u'&')) << i;
}

TEST_F(ReportHeatTest, LapNumbersFollowTheFirstLapRule)
{
    for (const bool countFirstLap : {true, false}) {
        SCOPED_TRACE(countFirstLap);
        Prepare(2);
        // SetUp() chose start mode 0, so it is changed here, after Prepare() and before the page
        // is built.
        QualyScheme().SetStartModeCode(1); // group start
        scheme_->SetCountFirstLapQT(countFirstLap);
        for (const TQOR_UserAdds *driver : racers_) {
            StoreLap(driver, 0, 4000, false); // the start crossing
            StoreLap(driver, 1, 30000);
            StoreLap(driver, 2, 31000);
            StoreLap(driver, 3, 32000);
        }
        TReport_Heat &page = Build();
        // With the flag only the valid laps are read and numbered from 1;
        // without, the start crossing stays and numbering starts at 0.
        EXPECT_EQ(FirstCells(page.LapChart1()),
                  countFirstLap ? (QStringList{"1", "2", "3"}) : (QStringList{"0", "1", "2", "3"}));
        // The second round needs a fresh section, or the laps of the first would be mixed in. The
        // old driver pointers are dropped with it.
        RestartSection();
        racers_.clear();
    }
}

TEST_F(ReportHeatTest, LapCellsShowPositionManualAndBest)
{
    Prepare(1);
    Config().PrintLapPosition = true;
    // The last three arguments are valid, manual and position. A cell shows the position in
    // brackets, an asterisk for a manual lap and the time, so 65000 ms at position 1 becomes "(1)
    // *1:05.000". The 62500 ms lap is the fastest and alone is bold.
    StoreLap(racers_[0], 1, 65000, true, true, 1);
    StoreLap(racers_[0], 2, 62500, true, true, 3);
    StoreLap(racers_[0], 3, 70000, true, false, 2);
    TReport_Heat &page = Build();
    const QString chart = page.LapChart1();
    EXPECT_TRUE(chart.contains(QStringLiteral(">(3) <b>*1:02.500</b>&nbsp;</td>")));
    EXPECT_TRUE(chart.contains(QStringLiteral(">(1) *1:05.000&nbsp;</td>")));
    EXPECT_TRUE(chart.contains(QStringLiteral(">(2) 1:10.000&nbsp;</td>")));

    // The switch acts only on a new page. The earlier page is gone after this Build(), while chart
    // is a copy of its text.
    Config().PrintLapPosition = false;
    TReport_Heat &plain = Build();
    EXPECT_TRUE(plain.LapChart1().contains(QStringLiteral("><b>*1:02.500</b>&nbsp;</td>")));
}

TEST_F(ReportHeatTest, DriverHeadings)
{
    Prepare(3);
    StoreLapsForAll();
    for (int i = 0; i < 3; ++i)
        racers_[size_t(i)]->SetPilotNr(uint32_t(16 + i)); // numbered: 1/16, 2/17, 3/18
    // With the first name empty, the heading consists of this last name alone, so the escaped text
    // can be looked for as it stands.
    racers_[1]->GetUser()->SetLastName(QStringLiteral("<b>&\"[$REPORT_DATA]"));
    racers_[1]->GetUser()->SetFirstName(QString());

    // All three drivers have a number, so the heading joins position and number: the second driver
    // with number 17 gives 2/17.
    EXPECT_TRUE(LapChartHeaderRow(Build().LapChart1()).contains(QStringLiteral(">2/17&nbsp;</td>")));
    // With this switch the position and the slash go and 17 is left.
    Config().HideCarNumber = true;
    EXPECT_TRUE(LapChartHeaderRow(Build().LapChart1()).contains(QStringLiteral(">17&nbsp;</td>")));
    // HideCarNumber is still set, so this also shows that the name takes the place of both number
    // forms.
    Config().UsePilotName = true;
    const QString named = LapChartHeaderRow(Build().LapChart1());
    EXPECT_TRUE(named.contains(QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]"))) << named.toStdString();
    EXPECT_FALSE(named.contains(QStringLiteral("<b>")));

    // Not every driver numbered: the group position alone.
    Config().UsePilotName = false;
    // One driver without a number changes the headings of all: the second still has 17 but is
    // shown as "# 2".
    racers_[2]->SetPilotNr(0);
    EXPECT_TRUE(LapChartHeaderRow(Build().LapChart1()).contains(QStringLiteral("># 2&nbsp;</td>")));
}

TEST_F(ReportHeatTest, DataTextsShowLiterally)
{
    Prepare(2);
    StoreLapsForAll();
    racers_[0]->GetUser()->SetLastName(QStringLiteral("<b>&\"[$REPORT_DATA]"));
    Config().UsePilotName = true;
    TReport_Heat &page = Build();
    // The blocks are joined because tags must pair over the page's parts as a whole; an unescaped
    // b tag in the name would stay open and fail here.
    EXPECT_TRUE(TagsBalanced(page.EventBlock() + page.InfoBlock() + page.GetDataBlock() + page.GetLapChartBlock()));
    EXPECT_FALSE(page.GetLapChartBlock().contains(QStringLiteral("[$REPORT_DATA]")));
    // The opening bracket of the name is written as &#91;, so a later replacement cannot take the
    // name for the real data token.
    EXPECT_TRUE(page.GetDataBlock().contains(QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]")));
    EXPECT_FALSE(page.GetDataBlock().contains(QStringLiteral("[$REPORT_DATA]")));
}

TEST_F(ReportHeatTest, RatingKindThreeBuildsNoResultTable)
{
    Prepare(3);
    StoreLapsForAll();
    // No result table is built for this kind, but the data block and the lap chart still are.
    TReport_Heat &page = Build(3);
    EXPECT_TRUE(page.ResultTable().isEmpty());
    const QString block = page.GetDataBlock();
    EXPECT_TRUE(block.contains(QStringLiteral("<td class=\"tableinfo\" width=\"100%\">") + page.Caption()));
    // Between the cell's tags stand just two line ends: the place of the result table is kept,
    // with nothing in it.
    EXPECT_TRUE(block.contains(QStringLiteral("<td class=\"tableborder\" width=\"100%\">\r\n\r\n</td>")));
    EXPECT_TRUE(page.HasLapChart1());
    EXPECT_FALSE(page.HasLapChart2());
    EXPECT_FALSE(page.IsTopTableEnabled());
}

TEST_F(ReportHeatTest, BestLapsTableWithAndWithoutItsColumn)
{
    Prepare(2);
    QualyScheme().SetBestLapsCount(3);
    QualyScheme().SetBestLapsCalculation(0);
    // 91234 ms is 1 min 31.234 s, the text looked for below. Only this driver gets the value, so a
    // hit must come from here.
    racers_[0]->GetCurrentHeat()->GetLiveResult()->BestNTime().SetMilliseconds(91234);
    TReport_Heat &page = Build(1);
    EXPECT_TRUE(page.ResultTable().contains(QStringLiteral("1:31.234")));
    ASSERT_NE(page.Configuration(), nullptr);
    // Rating kind 1 uses the template with key 2, the one overwritten below as T002.tpl.
    EXPECT_EQ(page.Configuration()->GetTemplateKey(), 2);

    // A best-laps template without "Bestzeit [N]": the table lacks it.
    WriteTemplate(services_->File(QStringLiteral("Config/Template/Reports/T002.tpl")),
                  QStringLiteral("[Template]\nTemplateKey=2\nFieldCount=2\nDefaultStyleSheet=1\nStyleSheet=x.css\n"
                                 "[Field1]\nPos=1\nName=Pos\nEnabled=1\nVisible=1\n"
                                 "[Field2]\nPos=2\nName=Name\nEnabled=1\nVisible=1\n"));
    // Build() reads the templates again, so the two-column file just written is used. The column
    // goes but both drivers keep their rows.
    TReport_Heat &without = Build(1);
    EXPECT_FALSE(without.ResultTable().contains(QStringLiteral("1:31.234")));
    EXPECT_EQ(without.ResultTable().count(QStringLiteral("<tr>\r\n")), 2);
}

TEST_F(ReportHeatTest, DriverWithoutResultGetsAnEmptyRow)
{
    Prepare(3);
    StoreLapsForAll();
    // Without a current heat the driver has no live result. The row stays with the name, and the
    // gap is logged once.
    racers_[1]->SetCurrentHeat(nullptr);
    TReport_Heat &page = Build();
    EXPECT_EQ(page.ResultTable().count(QStringLiteral("<tr>\r\n")), 3);
    EXPECT_TRUE(page.ResultTable().contains(QStringLiteral(">Racer 2<")));
    EXPECT_EQ(services_->LogLines().size(), 1) << services_->LogLines().join(u'\n').toStdString();
    EXPECT_TRUE(page.HasLapChart1());
}

TEST_F(ReportHeatTest, StoredRowListShorterThanTheRows)
{
    Prepare(3);
    // Stored results: the rows come from the report list, which the rebuild
    // filled with two of the three drivers.
    group_->ReportList() = {racers_[2], racers_[0]};
    // The number of rows follows the three drivers of the group, not the list, so two rows are
    // filled and the third is empty.
    TReport_Heat &page = Build(0, ReportResultSource::kStored);
    const QString table = page.ResultTable();
    EXPECT_EQ(table.count(QStringLiteral("<tr>\r\n")), 3);
    // The rows stand in the order of the list, Racer 3 before Racer 1, not in the order of the
    // group.
    EXPECT_LT(table.indexOf(QStringLiteral(">Racer 3<")), table.indexOf(QStringLiteral(">Racer 1<")));
    EXPECT_FALSE(table.contains(QStringLiteral(">Racer 2<")));
    EXPECT_EQ(services_->LogLines().size(), 1) << services_->LogLines().join(u'\n').toStdString();
    // The stored heat entry of heat 1 is the one shown.
    EXPECT_EQ(page.FindResult(racers_[0]), racers_[0]->GetQualyHeat(0));

    // A listed driver outside the group (no result) and a missing row: one
    // log line for both.
    services_->ClearRecords();
    // This driver is local to the test, so the list must be emptied before the end, or the group
    // would keep a pointer to a destroyed object.
    TQOR_UserAdds stranger(*engine_);
    group_->ReportList() = {racers_[2], &stranger};
    TReport_Heat &again = Build(0, ReportResultSource::kStored);
    EXPECT_EQ(again.ResultTable().count(QStringLiteral("<tr>\r\n")), 3);
    ASSERT_EQ(services_->LogLines().size(), 1);
    // The stranger's row has no result and the third row has no driver, which makes two of the
    // three rows.
    EXPECT_TRUE(services_->LogLines().first().contains(QStringLiteral("2 of 3"))) << services_->LogLines().first().toStdString();
    group_->ReportList().clear();
}

TEST_F(ReportHeatTest, MissingLapChartTemplateWritesThePageWithoutCharts)
{
    Prepare(3);
    StoreLapsForAll();
    ASSERT_TRUE(QFile::remove(services_->File(QStringLiteral("Config/Template/Reports/T004.tpl"))));
    // Build() still returns true here: only the charts depend on this template, not the page.
    TReport_Heat &page = Build();
    EXPECT_FALSE(page.HasLapChart1());
    EXPECT_TRUE(page.GetLapChartBlock().isEmpty());
    EXPECT_FALSE(page.ResultTable().isEmpty());
    ASSERT_EQ(services_->LogLines().size(), 1);
    EXPECT_TRUE(services_->LogLines().first().contains(QStringLiteral("lap-chart")));

    // A lap-chart template without its driver column: the same.
    services_->ClearRecords();
    // The file can be read but has only the lap number column, so there is nowhere to put the
    // drivers' laps.
    WriteTemplate(services_->File(QStringLiteral("Config/Template/Reports/T004.tpl")),
                  QStringLiteral("[Template]\nTemplateKey=4\nFieldCount=1\nDefaultStyleSheet=1\nStyleSheet=x.css\n"
                                 "[Field1]\nPos=1\nName=# Nr.\nEnabled=1\nVisible=1\n"));
    TReport_Heat &partial = Build();
    EXPECT_FALSE(partial.HasLapChart1());
    EXPECT_EQ(services_->LogLines().size(), 1);
}

TEST_F(ReportHeatTest, TopTableFollowsTheTop10Column)
{
    Prepare(2);
    EXPECT_TRUE(Build().IsTopTableEnabled());
    // The result template with its "Top10" column switched off.
    WriteTemplate(services_->File(QStringLiteral("Config/Template/Reports/T001.tpl")),
                  QStringLiteral("[Template]\nTemplateKey=1\nFieldCount=2\nDefaultStyleSheet=1\nStyleSheet=x.css\n"
                                 "[Field1]\nPos=1\nName=Name\nEnabled=1\nVisible=1\n"
                                 "[Field2]\nPos=2\nName=Top10\nEnabled=0\nVisible=1\n"));
    // The column is still marked visible, so it is Enabled=0 that switches the top table off.
    EXPECT_FALSE(Build().IsTopTableEnabled());
}

TEST_F(ReportHeatTest, MissingResultTemplateFailsTheBuild)
{
    Prepare(2);
    ASSERT_TRUE(QFile::remove(services_->File(QStringLiteral("Config/Template/Reports/T001.tpl"))));
    // Unlike the lap-chart template, the result template is required. The false passed here is the
    // result that the helper checks.
    Build(0, ReportResultSource::kLive, false);
}

TEST_F(ReportHeatTest, NoHeatNoPage)
{
    Prepare(2);
    // The helper Build() always passes the current heat, so the null heat needs a page made by
    // hand, with the configurations loaded first. That way the missing heat, and not an empty
    // configuration list, is what makes the build fail.
    configs_->LoadAll();
    TReport_Heat page(*env_);
    EXPECT_FALSE(page.Build(&Section(), *group_, nullptr, 0, ReportResultSource::kLive));
}

} // namespace
