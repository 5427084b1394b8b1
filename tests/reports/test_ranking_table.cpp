// The ranking tables of practice, training and qualifying, written from the
// classifications the race engine builds on a real event database: the
// template each scheme chooses, which drivers get rows, the Top-N table, the
// excluded drivers, the heats text, the headings and the escaping of data
// texts.

#include "reports/RankingTable.h"

#include "common/FileUtils.h"
#include "model/Club.h"
#include "model/Participant.h"
#include "model/Result.h"
#include "model/User.h"
#include "race/RaceConfig.h"
#include "race/TableManager.h"
#include "reports/HeaderManager.h"
#include "reports/ReportConfigManager.h"

#include "race/RacePhases.h"
#include "race/RaceManagerFixture.h"
#include "ReportFakes.h"
#include "ReportTableRows.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using TDrivers = std::vector<TQOR_UserAdds *>;

constexpr TGroupType kPractice = TGroupType::gtPractice;
constexpr TGroupType kTraining = TGroupType::gtTraining;

// Heading text ids of the test templates.
constexpr int kFirstHeading = 90000;

// The columns of the test templates, in table order.
const QStringList kColumns = {QStringLiteral("Rank"),      QStringLiteral("Name"),      QStringLiteral("Club"),
                              QStringLiteral("Team"),      QStringLiteral("Rnd"),       QStringLiteral("BestTimeN"),
                              QStringLiteral("Heats"),     QStringLiteral("Points"),    QStringLiteral("PointsInfo"),
                              QStringLiteral("HeatInfo"),  QStringLiteral("EndTime"),   QStringLiteral("Sponsor"),
                              QStringLiteral("PilotNumber")};

QString FolderOf(TGroupType phase)
{
    // A phase other than practice and training gets the qualifying folder. The paths are relative
    // and are resolved through the report services.
    switch (phase) {
    case kPractice: return QStringLiteral("Config/Template/Ranking/Practice/");
    case kTraining: return QStringLiteral("Config/Template/Ranking/Training/");
    default: return QStringLiteral("Config/Template/Ranking/Qualy/");
    }
}

// The header row of a block and its cells.
QString HeaderRow(const QString &block)
{
    // The heading row is told from the data rows by its valign attribute on <tr>. match() takes
    // the first hit, and without one the captured text is empty.
    static const QRegularExpression row(QStringLiteral("<tr valign=\"top\">\r\n(.*?)</tr>\r\n"),
                                        QRegularExpression::DotMatchesEverythingOption);
    return row.match(block).captured(1);
}

// Fixture for the three phase tables. It writes small templates of its own, so the tests know the
// columns and headings, and reads them through real managers over fake report services. The usual
// order in a test is to set up drivers and runs, then the rating, then Classify, then Build, and
// to read the blocks last.
class RankingTableTest : public TRaceEngineFixture {
protected:
    void SetUp() override
    {
        // The base makes the engine, race manager and section that the lines below configure.
        TRaceEngineFixture::SetUp();
        reports_ = std::make_unique<TFakeReportServices>();
        for (auto [id, text] : std::initializer_list<std::pair<int, const char *>>{
                 {12546, "Practice"},   {12376, "Training"},       {12377, "Qualifying"}, {10259, "Heats"},
                 {12387, "Top places"}, {12507, "Excluded drivers"}, {10254, "Name"},     {10381, "Phase"},
                 {10287, "Reason"},     {16027, "Practice"},       {10341, "Training"},   {10342, "Qualifying"},
                 {10343, "Final"}})
            reports_->SetReportText(id, QString::fromLatin1(text));
        // The heading of a column is its own name, under the id 90000 plus its index in kColumns.
        for (int i = 0; i < kColumns.size(); ++i)
            reports_->SetReportText(kFirstHeading + i, kColumns[i]);
        // Replaces the plain name set in the loop by a pattern; for this column, index 5, that is
        // id 90005. The table puts the number of best laps in place of %d.
        reports_->SetReportText(kFirstHeading + int(kColumns.indexOf(QStringLiteral("BestTimeN"))),
                                QStringLiteral("Best %d laps"));
        // Here %d takes the heat number, so the one template column Heats is headed H1, H2, H3.
        reports_->SetReportText(kFirstHeading + int(kColumns.indexOf(QStringLiteral("Heats"))),
                                QStringLiteral("H%d"));
        // Each folder gets all four keys, also those its phase does not use. A wrong choice then
        // shows up as a wrong key and not just as a failed build.
        for (TGroupType phase : {kPractice, kTraining, kQualy})
            for (int key : {1, 3, 4, 5})
                WriteTemplate(phase, key, kColumns);
        Section().SetCode(QStringLiteral("EL"));
        Config().Top10TableSize = 10;
        Config().PracticeIncludeAllPilots = false;
        Config().TrainingIncludeAllPilots = false;
        Config().QualyIncludeAllPilots = false;
        // Three heats, of which the best two count. The helper Cell relies on these three heats.
        Rate(kQualy, 3, 2);
        Rate(kTraining, 3, 2);
        Rate(kPractice, 3, 2);
        // Comes last because the managers read the template files written above.
        Load();
    }
    void TearDown() override
    {
        // Both managers were made on *reports_, so they go before it.
        header_.reset();
        configs_.reset();
        reports_.reset();
        TRaceEngineFixture::TearDown();
    }

    // (Re)loads the templates written so far.
    void Load()
    {
        // Has to be called after each change to the template files. Tables made earlier got their
        // environment from the managers replaced here, so a test makes its tables after the load.
        header_ = std::make_unique<TReport_HeaderManager>(*reports_);
        configs_ = std::make_unique<TReport_ConfigManager>(*reports_);
        configs_->LoadAll();
    }

    // A template of the phase's folder with the columns, each visible and
    // enabled, headed by its own text id.
    void WriteTemplate(TGroupType phase, int key, const QStringList &columns)
    {
        // FieldCount must agree with the number of [Field] sections appended below, and the
        // section numbers and Pos count from 1.
        QString text = QStringLiteral("[Template]\r\nName=T%1\r\nTemplateKey=%1\r\nFieldCount=%2\r\n"
                                      "StyleSheet=test.css\r\nDefaultStyleSheet=1\r\n")
                           .arg(key)
                           .arg(columns.size());
        // A column that is not in kColumns has index -1 and so gets the text id 89999, for which
        // no text is set. The test with an unknown column makes use of this.
        for (int i = 0; i < columns.size(); ++i)
            text += QStringLiteral("[Field%1]\r\nPos=%1\r\nName=%2\r\nTextKey=%3\r\nMode=0\r\nWidth=0\r\n"
                                   "Align=0\r\nEnabled=1\r\nVisible=1\r\n")
                        .arg(i + 1)
                        .arg(columns[i])
                        .arg(kFirstHeading + kColumns.indexOf(columns[i]));
        // A failed ASSERT leaves just this helper. The test is marked as failed but its caller
        // carries on.
        ASSERT_TRUE(reports_->MakeFolder(FolderOf(phase)));
        // The key is padded to three digits in the file name: key 4 becomes T004.tpl.
        ASSERT_TRUE(TestFiles::WriteUtf16(
            reports_->File(FolderOf(phase) + QStringLiteral("T%1.tpl").arg(key, 3, 10, QLatin1Char('0'))), text));
    }
    void RemoveTemplates(TGroupType phase)
    {
        // The whole folder goes. WriteTemplate makes it again when it is called for the phase.
        QDir(reports_->File(FolderOf(phase))).removeRecursively();
    }

    // A reference into the race manager, so a switch set through it counts for the next Classify
    // and Build without any reload.
    TCore_RaceConfig &Config() const { return raceManager_->RaceConfig(); }
    TReport_Environment Env() const { return {*reports_, *raceManager_, *configs_, *header_}; }

    // The phase rated by counted heats (points off) unless told otherwise.
    void Rate(TGroupType phase, uint32_t heats, uint32_t counted, uint8_t ratingCode = 0, uint8_t usePoints = 0)
    {
        // Writes all four values, so leaving out the last two arguments switches a phase back to
        // counted heats without points.
        TQOR_PhaseScheme &scheme = Scheme(phase);
        scheme.SetHeatCount(heats);
        scheme.SetCountedHeatCount(counted);
        scheme.SetRatingCode(ratingCode);
        scheme.SetUsePoints(usePoints);
    }
    // Builds the order and figures that the tables read. A test that changes runs, rating or an
    // include-all switch calls it again before the next Build.
    bool Classify(TGroupType phase) { return raceManager_->TableManager().BuildPhaseTable(&Section(), phase); }

    std::unique_ptr<TReport_PhaseTable> Table(TGroupType phase) const
    {
        // The tables are handled through their common base, so one test body can run over all
        // three phases. Any phase other than practice and training gives the qualifying table.
        switch (phase) {
        case kPractice: return std::make_unique<TReport_PracticeTable>(Env());
        case kTraining: return std::make_unique<TReport_TrainingTable>(Env());
        default: return std::make_unique<TReport_QualyTable>(Env());
        }
    }

    // The cell of the column in a data row.
    static QString Cell(const QString &row, const QString &column)
    {
        // Turns a column name into a cell index. Heats is one template column but three cells
        // wide, so Points, index 7 in kColumns, is cell 9. This holds for templates written with
        // kColumns and for schemes with three heats.
        int index = 0;
        for (const QString &name : kColumns) {
            if (name == column)
                return Cells(row).value(index);
            index += name == QStringLiteral("Heats") ? 3 : 1;
        }
        return QStringLiteral("<no column>");
    }
    // The Rank and Name cells of every row.
    static QStringList RankedNames(const QString &block)
    {
        // Gives entries such as "1 Racer 3", so a single comparison covers the choice of drivers,
        // their order and their numbering.
        QStringList names;
        for (const QString &row : DataRows(block))
            names << Cell(row, QStringLiteral("Rank")) + u' ' + Cell(row, QStringLiteral("Name"));
        return names;
    }

    // Four drivers "Racer 1" .. "Racer 4" in one qualifying group with three
    // heats; 1, 2 and 3 ran heats 1 and 2 (3 ahead of 2 ahead of 1), 4 ran
    // no lap.
    TDrivers FourDriversTwoHeats(TGroupType phase = kQualy)
    {
        const TDrivers d = Racers(4);
        // One group with all four drivers and three heats. The third heat stays without runs, and
        // so does the fourth driver.
        PlaceInGroups(phase, {d}, 3);
        for (int heat = 1; heat <= 2; ++heat) {
            // Equal driving time, with 10, 11 and 12 laps. The last two figures fall from driver
            // to driver as well, so Racer 3 also leads when the best laps are rated.
            Run(d[0], phase, heat, 10, 300000, 29000, 90000);
            Run(d[1], phase, heat, 11, 300000, 28000, 85000);
            Run(d[2], phase, heat, 12, 300000, 27000, 80000);
        }
        return d;
    }

    std::unique_ptr<TFakeReportServices> reports_;
    std::unique_ptr<TReport_HeaderManager> header_;
    std::unique_ptr<TReport_ConfigManager> configs_;
};

// ---- Template choice ----

TEST_F(RankingTableTest, TheSchemeChoosesTheTemplateKeyOfItsPhase)
{
    struct TCase {
        TGroupType phase;
        uint8_t usePoints, ratingCode;
        std::optional<int> key;
    };
    // Points on (1) gives key 1 whatever the rating code. With points off, code 1 gives key 3 and
    // any other code tried gives 4 in qualifying and 5 in practice and training. A points value of
    // 2 or 3 chooses no template, and the build fails.
    const TCase cases[] = {
        {kQualy, 1, 0, 1},    {kQualy, 1, 1, 1},    {kQualy, 1, 2, 1},    {kQualy, 0, 1, 3},
        {kQualy, 0, 0, 4},    {kQualy, 0, 2, 4},    {kQualy, 0, 9, 4},    {kQualy, 2, 0, std::nullopt},
        {kPractice, 1, 1, 1}, {kPractice, 0, 1, 3}, {kPractice, 0, 0, 5}, {kPractice, 0, 2, 5},
        {kTraining, 1, 2, 1}, {kTraining, 0, 1, 3}, {kTraining, 0, 0, 5}, {kTraining, 3, 1, std::nullopt},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.phase) << ": points " << int(c.usePoints) << ", rating "
                                        << int(c.ratingCode));
        // There is no Classify here: the key depends on the scheme alone.
        Rate(c.phase, 3, 2, c.ratingCode, c.usePoints);
        auto table = Table(c.phase);
        // With no expected key the build has to fail, and the checks on the configuration are
        // skipped.
        ASSERT_EQ(table->Build(&Section()), c.key.has_value());
        if (c.key) {
            ASSERT_NE(table->Configuration(), nullptr);
            EXPECT_EQ(table->Configuration()->GetTemplateKey(), *c.key);
            EXPECT_EQ(table->Configuration()->GetKind(), table->Setup().TemplateKind);
            EXPECT_EQ(table->Configuration()->GetType(), TReport_TemplateType::Ranking);
        }
    }
}

TEST_F(RankingTableTest, WithoutTheTemplateOrSectionTheBuildFails)
{
    // Counted heats without points need key 5 in practice. The folder is then left with key 4
    // alone, which must not be taken in its place.
    Rate(kPractice, 3, 2, 0, 0);
    RemoveTemplates(kPractice);
    WriteTemplate(kPractice, 4, kColumns); // the qualifying key, not the practice one
    Load();
    EXPECT_FALSE(Table(kPractice)->Build(&Section()));
    // The qualifying folder was not touched, so its table still builds after the reload.
    EXPECT_TRUE(Table(kQualy)->Build(&Section()));
    EXPECT_FALSE(Table(kQualy)->Build(nullptr));
}

// ---- Rows of the full table ----

TEST_F(RankingTableTest, DriversWithoutLapsAreLeftOutUnlessAllAreIncluded)
{
    const TDrivers d = FourDriversTwoHeats();
    // The include-all switch is off here, so Racer 4, who has no laps, gets no row.
    ASSERT_TRUE(Classify(kQualy));
    auto table = Table(kQualy);
    ASSERT_TRUE(table->Build(&Section()));
    const QString block = table->GetRankingBlock();
    EXPECT_EQ(RankedNames(block), (QStringList{"1 Racer 3", "2 Racer 2", "3 Racer 1"}));
    const QStringList rows = DataRows(block);
    ASSERT_EQ(rows.size(), 3);
    // The laps of both heats together: 12 + 12 = 24.
    EXPECT_EQ(Cell(rows[0], QStringLiteral("Rnd")), QStringLiteral("24"));
    // Three heat columns before the third heat ran; the race engine's cells
    // as they are, the counted heats in bold.
    EXPECT_EQ(Cells(rows[0]).mid(int(kColumns.indexOf(QStringLiteral("Heats"))), 3),
              (QStringList{"<b>12 5:00.000</b>", "<b>12 5:00.000</b>", "-"}));
    // The row class alternates between the two styles, starting with tabledata1.
    EXPECT_TRUE(rows[0].contains(QStringLiteral("class=\"tabledata1\"")));
    EXPECT_TRUE(rows[1].contains(QStringLiteral("class=\"tabledata2\"")));
    // The third heat has its heading although nobody has run it: the scheme's heat count sets the
    // number of columns.
    EXPECT_TRUE(block.contains(QStringLiteral("<td class=\"tableheader\">H3</td>")));
    EXPECT_EQ(table->Title(), QStringLiteral("EL - Qualifying"));
    const QString separator = QStringLiteral("&nbsp;&nbsp;-&nbsp;&nbsp;");
    // The info line joins the phase, the heats run and the section name. The third heat is missing
    // from it because it has no runs.
    EXPECT_EQ(table->InfoLine(), QStringLiteral("Qualifying") + separator + QStringLiteral("Heats: 1,2") + separator
                                     + table->SectionName());
    EXPECT_TRUE(table->InfoBlock().contains(table->InfoLine()));

    // The switch needs a new classification and a new build. The driver without laps then takes
    // the last place, with 0 laps and a dash for each heat.
    Config().QualyIncludeAllPilots = true;
    ASSERT_TRUE(Classify(kQualy));
    ASSERT_TRUE(table->Build(&Section()));
    const QStringList all = DataRows(table->GetRankingBlock());
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(Cell(all[3], QStringLiteral("Rank")), QStringLiteral("4"));
    EXPECT_EQ(Cell(all[3], QStringLiteral("Name")), QStringLiteral("Racer 4"));
    EXPECT_EQ(Cell(all[3], QStringLiteral("Rnd")), QStringLiteral("0"));
    EXPECT_EQ(Cells(all[3]).mid(int(kColumns.indexOf(QStringLiteral("Heats"))), 3), (QStringList{"-", "-", "-"}));
}

TEST_F(RankingTableTest, TheIncludeAllSwitchIsThePhasesOwn)
{
    const TDrivers d = Racers(2);
    // In both phases one of the two drivers has laps, so the other one's row depends on the switch
    // alone.
    for (TGroupType phase : {kPractice, kTraining}) {
        PlaceInGroups(phase, {d}, 3);
        Run(d[0], phase, 1, 10, 300000);
    }
    // The two switches are set against each other, so a table that read the switch of the other
    // phase would show the wrong number of rows.
    Config().TrainingIncludeAllPilots = true;
    Config().PracticeIncludeAllPilots = false;
    for (TGroupType phase : {kPractice, kTraining}) {
        ASSERT_TRUE(Classify(phase));
        auto table = Table(phase);
        ASSERT_TRUE(table->Build(&Section()));
        EXPECT_EQ(RankedNames(table->GetRankingBlock()),
                  phase == kTraining ? (QStringList{"1 Racer 1", "2 Racer 2"}) : QStringList{"1 Racer 1"});
        EXPECT_EQ(table->Title(),
                  phase == kTraining ? QStringLiteral("EL - Training") : QStringLiteral("EL - Practice"));
        // The blank after the 1 belongs to the separator that follows, so the match also proves
        // that no second heat is listed.
        EXPECT_TRUE(table->InfoLine().contains(QStringLiteral("Heats: 1&nbsp;"))) << table->InfoLine().toStdString();
    }
}

TEST_F(RankingTableTest, TheHeatsTextCountsTheHeatsRunFromOne)
{
    const TDrivers d = Racers(2);
    // One driver in each group, so that no single group has run both heats.
    PlaceInGroups(kQualy, {{d[0]}, {d[1]}}, 3);
    auto table = Table(kQualy);
    ASSERT_TRUE(table->Build(&Section()));
    // Before any run the label stands alone, with no heat number after it.
    EXPECT_EQ(table->GetHeatsText(), QStringLiteral("Heats: "));
    // Heat 1 in the first group, heat 2 in the second: two heats run.
    Run(d[0], kQualy, 1, 10, 300000);
    Run(d[1], kQualy, 2, 10, 300000);
    // The table is not built again after the runs, so the text is taken from the results at the
    // time of the call.
    EXPECT_EQ(table->GetHeatsText(), QStringLiteral("Heats: 1,2"));
    // This is the number of heats the scheme plans, not the number run.
    EXPECT_EQ(table->GetHeatCount(), 3);
}

// ---- Headings and values of the figures ----

TEST_F(RankingTableTest, TheBestLapsHeadingAndValueFollowTheScheme)
{
    const TDrivers d = FourDriversTwoHeats();
    for (uint8_t calculation : {0, 1}) {
        SCOPED_TRACE(int(calculation));
        // Rating code 1 with points off leads to template 3, the one checked below.
        Rate(kQualy, 3, 2, 1, 0);
        Scheme(kQualy).SetBestLapsCount(3);
        Scheme(kQualy).SetBestLapsCalculation(calculation);
        ASSERT_TRUE(Classify(kQualy));
        auto table = Table(kQualy);
        ASSERT_TRUE(table->Build(&Section()));
        ASSERT_EQ(table->Configuration()->GetTemplateKey(), 3);
        const QString block = table->GetRankingBlock();
        EXPECT_TRUE(block.contains(QStringLiteral("<td class=\"tableheader\">Best 3 laps</td>")));
        const QStringList rows = DataRows(block);
        ASSERT_FALSE(rows.isEmpty());
        // Racer 3 leads under this rating too, so the first row is compared with his figures.
        const TQOR_ReportData &figures = Figures(d[2], kQualy);
        // The same column shows two different values: the time of the best laps for calculation 0
        // and their average for calculation 1. The heading stays the same.
        const TQOR_LapTime &expected = calculation == 0 ? figures.BestNTime() : figures.Average();
        EXPECT_EQ(Cell(rows[0], QStringLiteral("BestTimeN")), expected.ToShortHourText());
        // Guards against a match between two empty times.
        EXPECT_NE(expected.GetMilliseconds(), 0u);
    }
}

TEST_F(RankingTableTest, PointsAndTheirTextsAreTheRaceEnginesMarkup)
{
    const TDrivers d = FourDriversTwoHeats();
    // With points on, template 1 is chosen and the heat cells carry points as well.
    Rate(kQualy, 3, 2, 0, 1);
    ASSERT_TRUE(Classify(kQualy));
    auto table = Table(kQualy);
    ASSERT_TRUE(table->Build(&Section()));
    ASSERT_EQ(table->Configuration()->GetTemplateKey(), 1);
    const QStringList rows = DataRows(table->GetRankingBlock());
    ASSERT_FALSE(rows.isEmpty());
    const TQOR_ReportData &figures = Figures(d[2], kQualy);
    // Expected values are read from the driver's figures, so the test checks that the table passes
    // them on and not how the race engine works them out.
    EXPECT_EQ(Cell(rows[0], QStringLiteral("Points")), QString::number(figures.GetPoints()));
    EXPECT_EQ(Cell(rows[0], QStringLiteral("PointsInfo")), figures.GetHeatText());
    EXPECT_EQ(Cell(rows[0], QStringLiteral("HeatInfo")), figures.GetCountedHeatText());
    // Makes sure that the text really holds markup. The equal cells above then show that the table
    // puts it in without escaping it.
    EXPECT_TRUE(figures.GetHeatText().contains(QStringLiteral("<b>")));
    // Cell gives the first of the three heat cells, so it is compared with the text of heat 1.
    EXPECT_EQ(Cell(rows[0], QStringLiteral("Heats")), figures.GetHeatCellText(1, 0, 0, 0));
    EXPECT_TRUE(Cell(rows[0], QStringLiteral("Heats")).endsWith(QStringLiteral(")</b>")));
}

// ---- Excluded drivers ----

TEST_F(RankingTableTest, AnExcludedDriverKeepsHisPlaceWithTheRankOnlyAndIsListedApart)
{
    const TDrivers d = FourDriversTwoHeats();
    // Racer 2 excluded in qualifying, his second heat carrying the reason;
    // seated in a final, so the race engine keeps him in the qualifying.
    Punish(*engine_, d[1], kQualy, {6});
    d[1]->SetGroupPosition(1, TGroupType::gtFinal);
    // The exclusion itself is noted on the driver, its wording on the result of a heat. The
    // excluded list takes the reason from there.
    TQOR_LiveResult &result = Result(d[1], kQualy, 2);
    result.SetPunishmentFlag(true, 6);
    // The characters <, > and & must come out escaped in the reason cell.
    result.SetPunishText(QStringLiteral("Cut the track <3 times> & more"));
    // A registration of the section excluded without any classification.
    TQOR_UserAdds *outsider = Driver(50, true);
    // The test owns this person and the driver gets a bare pointer, so it has to live until the
    // last block has been read.
    auto person = std::make_unique<TQOR_User>(*engine_);
    person->SetLastName(QStringLiteral("Outsider"));
    person->SetFirstName(QStringLiteral("O"));
    outsider->SetUser(person.get());

    ASSERT_TRUE(Classify(kQualy));
    ASSERT_EQ(Ranking(kQualy).size(), 3u) << "the excluded driver stays in the classification";
    auto table = Table(kQualy);
    ASSERT_TRUE(table->Build(&Section()));

    const QStringList rows = DataRows(table->GetRankingBlock());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(Cell(rows[1], QStringLiteral("Rank")), QStringLiteral("2"));
    // Apart from the rank, all cells of the excluded driver's row hold a blank. The row itself
    // stays, so Racer 1 keeps third place and does not move up.
    QStringList blank = Cells(rows[1]);
    blank.removeFirst();
    EXPECT_EQ(blank, QStringList(blank.size(), QStringLiteral("&nbsp;")));
    EXPECT_EQ(Cell(rows[2], QStringLiteral("Name")), QStringLiteral("Racer 1"));

    // Still among the first places.
    EXPECT_EQ(RankedNames(table->GetTopBlock()), (QStringList{"1 Racer 3", "2 Racer 2", "3 Racer 1"}));

    const QString excluded = table->GetExcludedBlock();
    EXPECT_TRUE(excluded.contains(QStringLiteral("<td class=\"tableinfo\" width=\"100%\">Excluded drivers</td>")));
    EXPECT_TRUE(excluded.contains(QStringLiteral("<td class=\"tableheader\" width=\"150\">Name</td>\r\n"
                                                 "<td class=\"tableheader\" width=\"120\">Phase</td>\r\n"
                                                 "<td class=\"tableheader\">Reason</td>")));
    // The list covers the section's registrations and not just the classified drivers, which is
    // why the outsider is in it as well.
    const QStringList listed = DataRows(excluded);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0], QStringLiteral("<td class=\"tabledata1\" valign=\"top\">Racer 2</td>\r\n"
                                        "<td class=\"tabledata1\" valign=\"top\">Qualifying</td>\r\n"
                                        "<td class=\"tabledata1\">Cut the track &lt;3 times&gt; &amp; more</td>\r\n"));
    // Excluded in no phase and in no heat: the fallback shows as "<!>".
    EXPECT_EQ(listed[1], QStringLiteral("<td class=\"tabledata2\" valign=\"top\">Outsider O</td>\r\n"
                                        "<td class=\"tabledata2\" valign=\"top\">&lt;!&gt;</td>\r\n"
                                        "<td class=\"tabledata2\">&lt;!&gt;</td>\r\n"));
    EXPECT_FALSE(excluded.contains(QStringLiteral("<!>")));
    // The free function gives the same block from the section and the texts, without a table or a
    // template.
    EXPECT_EQ(BuildExcludedRowsBlock(&Section(), reports_->ReportTexts()), excluded);
}

TEST_F(RankingTableTest, WithoutExcludedDriversTheBlockIsEmpty)
{
    // The drivers are not needed by name here, so the returned list is dropped.
    FourDriversTwoHeats();
    ASSERT_TRUE(Classify(kQualy));
    auto table = Table(kQualy);
    ASSERT_TRUE(table->Build(&Section()));
    EXPECT_TRUE(table->GetExcludedBlock().isEmpty());
    // A null section is accepted and gives an empty block.
    EXPECT_TRUE(BuildExcludedRowsBlock(nullptr, reports_->ReportTexts()).isEmpty());
}

TEST_F(RankingTableTest, APracticePageNamesThePhaseOfTheExclusion)
{
    const TDrivers d = Racers(2);
    PlaceInGroups(kPractice, {d}, 3);
    Run(d[0], kPractice, 1, 10, 300000);
    Run(d[1], kPractice, 1, 9, 300000);
    // The exclusion is for qualifying while the page shows practice. The driver is listed there
    // too, and the phase cell names the qualifying.
    Punish(*engine_, d[1], kQualy, {6});
    ASSERT_TRUE(Classify(kPractice));
    auto table = Table(kPractice);
    ASSERT_TRUE(table->Build(&Section()));
    const QStringList listed = DataRows(table->GetExcludedBlock());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(Cells(listed[0]).value(1), QStringLiteral("Qualifying"));
}

// ---- The Top-N table ----

TEST_F(RankingTableTest, TheTopTableTakesTheFirstPlacesWithLaps)
{
    FourDriversTwoHeats();
    // Puts the driver without laps into the classification at place 4. The Top table then has to
    // leave him out by itself.
    Config().QualyIncludeAllPilots = true;
    ASSERT_TRUE(Classify(kQualy));
    struct TCase {
        int size;
        QStringList names;
    };
    // A size of zero or below gives no rows, and a size above the number of drivers ends with the
    // last driver who has laps.
    const TCase cases[] = {
        {0, {}},
        {-3, {}},
        {2, {"1 Racer 3", "2 Racer 2"}},
        {10, {"1 Racer 3", "2 Racer 2", "3 Racer 1"}}, // the fourth place has no laps
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.size);
        Config().Top10TableSize = c.size;
        auto table = Table(kQualy);
        ASSERT_TRUE(table->Build(&Section()));
        const QString top = table->GetTopBlock();
        EXPECT_EQ(RankedNames(top), c.names);
        // The title table stands before the rows for each size, also when there are none.
        EXPECT_TRUE(top.startsWith(QStringLiteral(
            "<table class=\"tabledata\" width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n<tr>\r\n"
            "<td class=\"tableinfo\" width=\"100%\">Top places</td>\r\n</tr>\r\n</table>\r\n")));
        EXPECT_TRUE(top.contains(QStringLiteral("<tr valign=\"top\">"))) << "the header row is always there";
        EXPECT_TRUE(top.endsWith(QStringLiteral("</table>\r\n</td>\r\n</tr>\r\n</table>\r\n<br>\r\n")));
    }

    // A place without laps inside the first places is skipped, not replaced
    // by a later one.
    TQOR_UserAddsList &list = Section().QualyClassification();
    // The classification changes from 3, 2, 1, 4 to 3, 4, 2, 1. The driver is fetched before his
    // place is deleted, and Classify is not called again because it would restore the order.
    TQOR_UserAdds *withoutLaps = list.GetItem(3);
    list.Delete(3);
    list.Insert(1, withoutLaps);
    Config().Top10TableSize = 3;
    auto table = Table(kQualy);
    ASSERT_TRUE(table->Build(&Section()));
    // The first three places are Racers 3, 4 and 2. Racer 4 is skipped and Racer 1 in place 4 is
    // not drawn in. The Top table numbers its own rows, so Racer 2 is 2 here and 3 in the full
    // table below.
    EXPECT_EQ(RankedNames(table->GetTopBlock()), (QStringList{"1 Racer 3", "2 Racer 2"}));
    EXPECT_EQ(RankedNames(table->GetRankingBlock()),
              (QStringList{"1 Racer 3", "2 Racer 4", "3 Racer 2", "4 Racer 1"}));
}

// ---- Rows keep the header's columns ----

TEST_F(RankingTableTest, EveryRowHasACellPerHeading)
{
    // A column no table knows, a car-data column, and no heat at all in
    // one of the schemes.
    QStringList columns = kColumns;
    // Set between known columns, so a row that left the unknown cell out would shift all cells
    // after it. Such rows are read by count here, since Cell does not know the extra columns.
    columns.insert(2, QStringLiteral("Unknown"));
    columns << QStringLiteral("Comment");
    for (int key : {1, 3, 4})
        WriteTemplate(kQualy, key, columns);
    Load();
    const TDrivers d = FourDriversTwoHeats();
    // Gives one blanked row, which must have as many cells as the others.
    Punish(*engine_, d[1], kQualy, {6});
    d[1]->SetGroupPosition(1, TGroupType::gtFinal);
    Config().QualyIncludeAllPilots = true;
    for (uint32_t heats : {3u, 0u}) {
        SCOPED_TRACE(heats);
        ASSERT_TRUE(Classify(kQualy));
        // Set after Classify, so both rounds classify with three heats and it is just the table
        // that sees a count of 0 in the second.
        Scheme(kQualy).SetHeatCount(heats);
        auto table = Table(kQualy);
        ASSERT_TRUE(table->Build(&Section()));
        const int headings = int(Cells(HeaderRow(table->GetRankingBlock())).size());
        // Without heats the column is one single cell.
        EXPECT_EQ(headings, columns.size() - 1 + int(std::max(heats, 1u)));
        for (const QString &block : {table->GetRankingBlock(), table->GetTopBlock()}) {
            const QStringList rows = DataRows(block);
            ASSERT_FALSE(rows.isEmpty());
            for (const QString &row : rows)
                EXPECT_EQ(Cells(row).size(), headings) << row.toStdString();
        }
        // Racer 4 without laps and the excluded Racer 2 are both among the four rows.
        EXPECT_EQ(DataRows(table->GetRankingBlock()).size(), 4);
    }
}

// ---- The shipped templates ----

TEST_F(RankingTableTest, TheShippedTemplatesMakeWholeTables)
{
    // The small test templates go first, so that a shipped template that is missing cannot be
    // covered by one of them.
    for (TGroupType phase : {kPractice, kTraining, kQualy})
        RemoveTemplates(phase);
    ASSERT_TRUE(CopyFolder(QStringLiteral(QOR_DATA_DIR "/Config/Template"), reports_->File("Config/Template")));
    Load();
    const TDrivers d = Racers(3);
    struct TCase {
        uint8_t usePoints, ratingCode;
        int qualyKey, otherKey;
    };
    // One case for each template in use: points, best laps and counted heats. Just the last has
    // different keys, 4 for qualifying and 5 for the other two phases.
    const TCase cases[] = {{1, 0, 1, 1}, {0, 1, 3, 3}, {0, 0, 4, 5}};
    for (TGroupType phase : {kPractice, kTraining, kQualy}) {
        PlaceInGroups(phase, {d}, 3);
        // Racer 3 has the most laps and the lowest last figure, 83000 against 84000 and 85000, so
        // he leads under each of the three ratings.
        for (int heat = 1; heat <= 2; ++heat)
            for (int i = 0; i < 3; ++i)
                Run(d[size_t(i)], phase, heat, uint32_t(10 + i), 300000, 28000, 85000 - uint32_t(i) * 1000);
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << int(phase) << ": points " << int(c.usePoints) << ", rating "
                                            << int(c.ratingCode));
            Rate(phase, 3, 2, c.ratingCode, c.usePoints);
            Scheme(phase).SetBestLapsCount(3);
            ASSERT_TRUE(Classify(phase));
            auto table = Table(phase);
            ASSERT_TRUE(table->Build(&Section()));
            EXPECT_EQ(table->Configuration()->GetTemplateKey(), phase == kQualy ? c.qualyKey : c.otherKey);
            const QString block = table->GetRankingBlock();
            // The number of columns is read from the block's own heading row, so the shipped
            // templates can gain or lose a column without a change here.
            const int headings = int(Cells(HeaderRow(block)).size());
            EXPECT_GT(headings, 3);
            const QStringList rows = DataRows(block);
            ASSERT_EQ(rows.size(), 3);
            for (const QString &row : rows)
                EXPECT_EQ(Cells(row).size(), headings);
            EXPECT_TRUE(Cells(rows[0]).contains(QStringLiteral("Racer 3")));
            EXPECT_EQ(Cells(rows[0]).value(0), QStringLiteral("1"));
            // All three drivers have laps and fit into the ten Top places, so both tables must
            // give the same rows, down to the alternating row class.
            EXPECT_EQ(DataRows(table->GetTopBlock()), rows);
        }
    }
}

// ---- Data texts ----

TEST_F(RankingTableTest, DataTextsShowLiterally)
{
    const TDrivers d = FourDriversTwoHeats();
    // Holds a tag, an ampersand, a quote and a page token. The opening bracket is escaped as well,
    // so a later replacement of tokens in the page cannot take the data text for one.
    const QString hostile = QStringLiteral("<b>&\"[$REPORT_DATA]");
    const QString shown = QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]");
    d[2]->GetUser()->SetLastName(hostile);
    // With an empty first name the shown name ends in the blank between the two parts. That is why
    // one check below trims the cell and another expects the blank.
    d[2]->GetUser()->SetFirstName(QString());
    d[2]->SetSponsor(hostile);
    d[2]->SetTeamId(77);
    // The driver holds just the team's id, and its name is looked up in the services.
    engineServices_.teams[77] = hostile;
    TQOR_Club club(*engine_);
    club.SetName(hostile);
    d[2]->SetClub(&club);
    Section().SetCode(QStringLiteral("A&B"));
    // Excluding this driver brings his name and a reason text into the third block. The seat in a
    // final on the next line keeps him in the classification.
    Punish(*engine_, d[2], kQualy, {6});
    d[2]->SetGroupPosition(1, TGroupType::gtFinal);
    Result(d[2], kQualy, 1).SetPunishmentFlag(true, 6);
    Result(d[2], kQualy, 1).SetPunishText(hostile);
    ASSERT_TRUE(Classify(kQualy));
    auto table = Table(kQualy);
    ASSERT_TRUE(table->Build(&Section()));

    // In the Top-N table with all his values, in the full table blank, in
    // the excluded list with name and reason.
    const QStringList top = DataRows(table->GetTopBlock());
    ASSERT_FALSE(top.isEmpty());
    for (const char *column : {"Name", "Club", "Team", "Sponsor"})
        EXPECT_EQ(Cell(top[0], QString::fromLatin1(column)).trimmed(), shown.trimmed()) << column;
    const QStringList excluded = DataRows(table->GetExcludedBlock());
    ASSERT_EQ(excluded.size(), 1);
    EXPECT_EQ(Cells(excluded[0]).value(0), shown + u' ');
    EXPECT_EQ(Cells(excluded[0]).value(2), shown);
    // The opening tag of the data text is searched together with its ampersand, because a plain
    // <b> is allowed: counted heats are printed in bold.
    for (const QString &block : {table->GetTopBlock(), table->GetRankingBlock(), table->GetExcludedBlock(),
                                 table->Title(), table->InfoBlock()}) {
        EXPECT_FALSE(block.contains(QStringLiteral("[$"))) << block.toStdString();
        EXPECT_FALSE(block.contains(QStringLiteral("<b>&"))) << block.toStdString();
    }
    // The section code is a data text too, and its ampersand is escaped in the title.
    EXPECT_EQ(table->Title(), QStringLiteral("A&amp;B - Qualifying"));
}

} // namespace
