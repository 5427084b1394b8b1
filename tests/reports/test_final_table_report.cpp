// The final classification as report blocks: level finals with their
// separator and history rows, letter finals split into the tables with and
// without points, the table a scheme asks for, one final group's table, and
// the texts of the qualifying columns. The finals are real: drivers qualify
// in heats of a stored section, the finals are built and run, and the race
// engine classifies them before a table is written.

#include "race/RaceEngineFixture.h"

#include "common/TextCodec.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/User.h"
#include "model/phases/FinalManager.h"
#include "race/FinalTable.h"
#include "race/RaceManager.h"
#include "race/TableManager.h"
#include "reports/FinalTable.h"
#include "reports/HeaderManager.h"
#include "reports/ReportManager.h"
#include "reports/ReportConfigManager.h"

#include "reports/ReportFakes.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <vector>

namespace {

const QStringList kLevelColumns{"Rank",         "Name",          "Rnd",         "EndTime",    "Points",
                                "PointsInfo",   "HeatInfo",      "HeatName",    "HeatCondition",
                                "QualyResult",  "QualyOrder",    "History",     "Heats"};
const QStringList kNoPointsColumns{"Rank",          "Name",        "Rnd",        "EndTime", "HeatInfo",
                                   "HeatOrder",     "HeatCondition", "QualyResult", "QualyOrder", "Heats"};
const QStringList kPointsColumns{"Rank",     "Name",          "Rnd",         "EndTime",    "Points", "PointsInfo",
                                 "HeatInfo", "HeatCondition", "QualyResult", "QualyOrder", "Heats"};

// A template file as the template folders hold them: UTF-16 with BOM, CR LF;
// every column enabled and visible in the order given.
void WriteTemplate(const QString &path, int key, const QStringList &columns, const QString &name)
{
    QStringList lines{QStringLiteral("[Template]"), QStringLiteral("Name=") + name,
                      QStringLiteral("StyleSheet=final.css"), QStringLiteral("TemplateKey=%1").arg(key),
                      QStringLiteral("FieldCount=%1").arg(columns.size())};
    for (int i = 0; i < columns.size(); ++i) {
        lines << QStringLiteral("[Field%1]").arg(i + 1) << QStringLiteral("Pos=%1").arg(i + 1)
              << QStringLiteral("Name=") + columns[i] << QStringLiteral("TextKey=0") << QStringLiteral("Mode=0")
              << QStringLiteral("Width=0") << QStringLiteral("Align=0") << QStringLiteral("Enabled=1")
              << QStringLiteral("Visible=1");
    }
    ASSERT_TRUE(TestFiles::WriteUtf16(path, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// One data row of a table text: the class of its cells and the cell texts by
// the template's column names; the Heats sub-cells apart.
struct TRow {
    QString cls;
    std::map<QString, QString> cells;
    QStringList heats;
    const QString &operator[](const QString &column) const { return cells.at(column); }
};

// The data rows of every table frame in the text, table by table.
std::vector<std::vector<TRow>> Tables(const QString &text, const QStringList &columns)
{
    std::vector<std::vector<TRow>> tables;
    static const QRegularExpression row(QStringLiteral("<tr>\r\n((?:<td[^\r\n]*\r\n)*)</tr>"));
    static const QRegularExpression cell(QStringLiteral("<td class=\"(tabledata\\d)\"[^>]*>(.*)</td>"));
    const QString frameStart = QStringLiteral("<td class=\"tableborder\" width=\"100%\">");
    for (qsizetype at = text.indexOf(frameStart); at >= 0; at = text.indexOf(frameStart, at + 1)) {
        const qsizetype end = text.indexOf(QStringLiteral("</table>"), at);
        const QString frame = text.mid(at, end - at);
        std::vector<TRow> rows;
        for (auto match = row.globalMatch(frame); match.hasNext();) {
            const QStringList lines = match.next().captured(1).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            TRow parsed;
            for (int i = 0; i < lines.size(); ++i) {
                const auto found = cell.match(lines[i]);
                if (!found.hasMatch())
                    continue;
                parsed.cls = found.captured(1);
                if (i < columns.size() - 1)
                    parsed.cells[columns[i]] = found.captured(2);
                else
                    parsed.heats << found.captured(2);
            }
            rows.push_back(parsed);
        }
        tables.push_back(rows);
    }
    return tables;
}

class FinalReportTest : public TRaceEngineFixture {
protected:
    void SetUp() override
    {
        TRaceEngineFixture::SetUp();
        reportServices_ = std::make_unique<TFakeReportServices>();
        for (auto [id, text] : std::vector<std::pair<int, QString>>{{12378, "Final ranking"},
                                                                   {12395, "Dry"},
                                                                   {12396, "Wet"},
                                                                   {12439, "Q:"},
                                                                   {12353, "Heat"},
                                                                   {12374, "Final"},
                                                                   {12507, "Excluded drivers"},
                                                                   {10343, "Final"}})
            reportServices_->SetReportText(id, text);
        const QString ranking = reportServices_->File(QStringLiteral("Config/Template/Ranking/"));
        WriteTemplate(ranking + "SubFinal/T001.tpl", 1, kLevelColumns, "level points");
        WriteTemplate(ranking + "SubFinal/T002.tpl", 2, kLevelColumns, "level");
        WriteTemplate(ranking + "Final/T001.tpl", 1, kPointsColumns, "letters points");
        WriteTemplate(ranking + "Final/T002.tpl", 2, kNoPointsColumns, "letters");
        configs_ = std::make_unique<TReport_ConfigManager>(*reportServices_);
        configs_->LoadAll();
        header_ = std::make_unique<TReport_HeaderManager>(*reportServices_);
        Section().SetCode(QStringLiteral("F1"));
    }
    void TearDown() override
    {
        Section().FreeTemporaryPilots();
        header_.reset();
        configs_.reset();
        reportServices_.reset();
        TRaceEngineFixture::TearDown();
    }

    TReport_Environment Env() { return {*reportServices_, *raceManager_, *configs_, *header_}; }
    // The templates the program ships in place of the test's own.
    void UseShippedTemplates()
    {
        for (const QString &kind : {QStringLiteral("SubFinal"), QStringLiteral("Final")}) {
            const QString from = QStringLiteral(QOR_DATA_DIR "/Config/Template/Ranking/") + kind + u'/';
            const QString to = reportServices_->File(QStringLiteral("Config/Template/Ranking/") + kind + u'/');
            QDir(to).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(to));
            const QStringList files = QDir(from).entryList(QDir::Files);
            ASSERT_FALSE(files.isEmpty()) << from.toStdString();
            for (const QString &file : files)
                ASSERT_TRUE(QFile::copy(from + file, to + file));
        }
        configs_->LoadAll();
    }
    TQOR_F_Scheme &Finals() { return *Rule().GetFinalScheme(); }
    TRace_FinalManager &FinalManager() { return Section().GetFinalManager(); }

    // n drivers qualify in one group over `heats` heats: driver r (from 1)
    // drives 100 - r laps in heat 1 and nothing else, so the qualifying
    // ranks are the driver numbers.
    void Qualify(int n, int heats = 1)
    {
        racers_ = Racers(n);
        Scheme(TGroupType::gtQualy).SetUsePoints(0);
        Scheme(TGroupType::gtQualy).SetRatingCode(0);
        Scheme(TGroupType::gtQualy).SetHeatCount(uint32_t(heats));
        Scheme(TGroupType::gtQualy).SetCountedHeatCount(1);
        PlaceInGroups(TGroupType::gtQualy, {racers_}, heats);
        for (int r = 1; r <= n; ++r)
            Run(Racer(r), TGroupType::gtQualy, 1, uint32_t(100 - r), 300000 + uint32_t(r));
        ASSERT_TRUE(raceManager_->TableManager().BuildQualyTable(&Section()));
        FinalManager().SetQualifiedList(&Section().QualyClassification());
    }
    TQOR_UserAdds *Racer(int r) const { return racers_.at(size_t(r - 1)); }
    QString NameOf(int r) const { return ReportDataText(Racer(r)->GetUser()->GetDisplayName()); }

    // The main final of 4 direct entries and two 1/2 finals of 6 each.
    void Levels(int qualified = 16)
    {
        Finals().SetFinalModeCode(0);
        Finals().SetLetters({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"), QStringLiteral("-"),
                             QStringLiteral("-")});
        Finals().SetDirectEntries({4, 6, 0, 0, 0});
        Finals().SetHeatCounts({1, 1, 1, 1, 1});
        Finals().SetCountedHeatCounts({1, 1, 1, 1, 1});
        Finals().SetTrainingFlags({false, false, false, false, false});
        Finals().SetMaxDrivers(14);
        ASSERT_NO_FATAL_FAILURE(Qualify(qualified));
        ASSERT_TRUE(FinalManager().BuildFinals());
    }
    // The extended mode: finals of 5 drivers up to the letter, mix finals
    // of 5 after it.
    void Letters(int qualified, const QString &untilMix, uint8_t pointsInFinal, uint8_t pointsInMix)
    {
        Finals().SetFinalModeCode(1);
        Finals().SetUntilMixFinal(untilMix);
        Finals().SetExtMaxDrivers(5);
        Finals().SetExtFinalDrivers(false, 5);
        Finals().SetExtMixDrivers(false, 5);
        Finals().SetExtFinalHeats(1, 1);
        Finals().SetExtMixHeats(1, 1);
        Finals().SetExtPointsInFinal(pointsInFinal);
        Finals().SetExtPointsInMix(pointsInMix);
        ASSERT_NO_FATAL_FAILURE(Qualify(qualified));
        ASSERT_TRUE(FinalManager().BuildFinals());
    }
    TQOR_Group *Group(uint32_t level, uint8_t letter) { return FinalManager().FindGroup(level, letter); }

    // Every member of the group drove race heat `number`: the first of its
    // start order `topLaps`, one lap less per place.
    void RunFinal(TQOR_Group *group, int number, uint32_t topLaps, bool wet = false)
    {
        ASSERT_NE(group, nullptr);
        TQOR_HeatData &data =
            *group->GetFinalHeats().FindByNumberAndKind(uint32_t(number), HeatKind::kRace)->GetHeatData();
        data.SetStarted(true);
        data.SetCounted(true);
        data.SetRating(wet ? 1 : 0);
        for (int i = 0; i < group->GetParticipantCount(); ++i) {
            TQOR_UserAdds *driver = group->GetParticipant(i);
            TQOR_Heat *heat = driver->GetFinalHeats()->FindHeatEntry(group->GetKey(), uint32_t(number), HeatKind::kRace);
            ASSERT_NE(heat, nullptr);
            heat->SetStarted(1);
            heat->SetCounted(1);
            heat->GetLiveResult()->SetLaps(topLaps - uint32_t(i));
            heat->GetLiveResult()->EndTime().SetMilliseconds(300000 + uint32_t(i));
        }
    }
    void Classify() { ASSERT_NE(raceManager_->TableManager().BuildFinalTable(&Section()), TFinalTableResult::Failed); }

    // 20 drivers in the finals A and B without points and the mix finals C
    // and D with points; every final has run its heat, none is classified.
    void RunMixSplitAtB()
    {
        ASSERT_NO_FATAL_FAILURE(Letters(20, QStringLiteral("B"), 0, 2));
        for (uint8_t letter = 0; letter < 4; ++letter)
            RunFinal(Group(0, letter), 1, 30 - letter);
    }

    // Over the levels: the two 1/2 finals are run and confirmed, the best
    // two of the 1/2 final A move up into the main final, and the main final
    // is run; the classification is built after each step.
    void RunLevelsWithAMoveUp()
    {
        Finals().SetMoveUps({2, 0, 0, 0});
        Finals().SetMoveUpsBetter({0, 0, 0, 0});
        RunFinal(Group(2, 0), 1, 30);
        RunFinal(Group(2, 1), 1, 28);
        ASSERT_NO_FATAL_FAILURE(Classify());
        for (TQOR_Group *group : {Group(2, 0), Group(2, 1)}) {
            group->GetFinalHeats()[0]->GetHeatData()->SetConfirmed(true);
            group->GetFinalHeats()[0]->GetHeatData()->Update();
        }
        ASSERT_NE(FinalManager().MoveUp(Group(2, 0), 0), nullptr);
        RunFinal(Group(1, 0), 1, 40);
        ASSERT_NO_FATAL_FAILURE(Classify());
    }
    // How many history rows the drivers listed bring.
    static size_t ExtraEntries(const std::vector<TQOR_UserAdds *> &listed)
    {
        size_t extras = 0;
        for (const TQOR_UserAdds *driver : listed)
            extras += driver ? size_t(FinalFiguresOf(driver).GetExtraEntryCount()) : 0;
        return extras;
    }

    // The registrations of the final classification (none for a place held).
    std::vector<TQOR_UserAdds *> Listed() const
    {
        std::vector<TQOR_UserAdds *> listed;
        const TQOR_UserAddsList &list = Section().FinalClassification();
        for (int i = 0; i < list.Count(); ++i)
            listed.push_back(list.GetItem(i)->IsReducedCopy() ? nullptr : list.GetItem(i));
        return listed;
    }
    static TQOR_ReportData &FinalFiguresOf(const TQOR_UserAdds *driver)
    {
        return *driver->GetReportData(3);
    }
    void Exclude(int r) { Punish(*engine_, Racer(r), TGroupType::gtFinal, {6}); }

    std::unique_ptr<TFakeReportServices> reportServices_;
    std::unique_ptr<TReport_ConfigManager> configs_;
    std::unique_ptr<TReport_HeaderManager> header_;
    std::vector<TQOR_UserAdds *> racers_;
};

// The rows of the first table of a final table (a list of excluded drivers
// may follow it).
std::vector<TRow> OnlyTable(const TReport_FinalTable &table, const QStringList &columns)
{
    const auto tables = Tables(table.GetDataText(), columns);
    EXPECT_FALSE(tables.empty());
    return tables.empty() ? std::vector<TRow>{} : tables.front();
}

// ---- Level finals --------------------------------------------------------------

TEST_F(FinalReportTest, LevelFinalsGetOneSeparatorBeforeTheNextLevelAndAnExcludedDriverTriggersNone)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    RunFinal(Group(1, 0), 1, 40);
    RunFinal(Group(2, 0), 1, 30);
    RunFinal(Group(2, 1), 1, 28);
    Exclude(4); // the last of the main final
    ASSERT_NO_FATAL_FAILURE(Classify());

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    EXPECT_EQ(table.Title(), QStringLiteral("F1 - Final ranking"));
    ASSERT_NE(table.Configuration(), nullptr);
    EXPECT_EQ(table.Configuration()->GetName(), QStringLiteral("level"));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    const std::vector<TQOR_UserAdds *> listed = Listed();
    ASSERT_EQ(listed.size(), 16u);
    // 16 drivers and one separator row.
    ASSERT_EQ(rows.size(), 17u);

    // The main final: no separator before its first row; the excluded
    // driver shows his position alone and triggers no separator.
    EXPECT_EQ(rows[0]["Rank"], QStringLiteral("1"));
    EXPECT_EQ(rows[0]["Name"], NameOf(1));
    EXPECT_EQ(rows[0]["HeatName"], QStringLiteral("Final - A"));
    EXPECT_EQ(rows[0]["HeatCondition"], QStringLiteral("Dry"));
    EXPECT_EQ(rows[0]["Rnd"], QStringLiteral("40"));
    EXPECT_EQ(rows[0].cls, QStringLiteral("tabledata1"));
    EXPECT_EQ(rows[3]["Rank"], QStringLiteral("4"));
    EXPECT_EQ(rows[3]["Name"], QStringLiteral("&nbsp;"));
    EXPECT_EQ(rows[3]["Rnd"], QStringLiteral("&nbsp;"));
    EXPECT_EQ(rows[3].heats, QStringList{QStringLiteral("&nbsp;")});
    EXPECT_EQ(rows[3].cls, QStringLiteral("tabledata2"));

    // Then one blank row with its own row index before the first driver of
    // the 1/2 finals.
    EXPECT_EQ(rows[4]["Rank"], QStringLiteral("&nbsp;"));
    EXPECT_EQ(rows[4]["Name"], QStringLiteral("&nbsp;"));
    EXPECT_EQ(rows[4].cls, QStringLiteral("tabledata1"));
    EXPECT_EQ(rows[5]["Rank"], QStringLiteral("5"));
    EXPECT_EQ(rows[5]["HeatName"], QStringLiteral("1/2 Final - A"));
    EXPECT_EQ(rows[5].cls, QStringLiteral("tabledata2"));
    int separators = 0;
    for (const TRow &row : rows)
        separators += row["Rank"] == QStringLiteral("&nbsp;") ? 1 : 0;
    EXPECT_EQ(separators, 1);

    // The excluded driver is listed below the table with the final as his
    // phase.
    const QString text = table.GetDataText();
    EXPECT_EQ(Tables(text, kLevelColumns).size(), 2u);
    const qsizetype excluded = text.indexOf(QStringLiteral("Excluded drivers"));
    ASSERT_GT(excluded, 0);
    EXPECT_GT(text.indexOf(NameOf(4), excluded), excluded);
}

TEST_F(FinalReportTest, ADriverWhoCameThroughALowerFinalGetsItAsAnItalicHistoryRowInHisRowClass)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    ASSERT_NO_FATAL_FAILURE(RunLevelsWithAMoveUp());

    // Who came up from a lower final, and where he is listed.
    int moved = -1;
    const std::vector<TQOR_UserAdds *> listed = Listed();
    for (int i = 0; i < int(listed.size()); ++i) {
        if (listed[size_t(i)] && FinalFiguresOf(listed[size_t(i)]).GetExtraEntryCount() > 0) {
            moved = i;
            break;
        }
    }
    ASSERT_GE(moved, 0);
    const TQOR_ReportData &lower = *FinalFiguresOf(listed[size_t(moved)]).GetExtraEntry(0);
    ASSERT_EQ(FinalFiguresOf(listed[size_t(moved)]).GetExtraEntryCount(), 1);

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    // Every row before his lies in the main final: one row each.
    ASSERT_GT(rows.size(), size_t(moved + 1));
    const TRow &own = rows[size_t(moved)];
    const TRow &history = rows[size_t(moved + 1)];
    EXPECT_EQ(own["Name"], ReportDataText(listed[size_t(moved)]->GetUser()->GetDisplayName()));
    EXPECT_EQ(own["HeatName"], QStringLiteral("Final - A"));
    EXPECT_EQ(history.cls, own.cls);
    EXPECT_EQ(history["Rank"], QStringLiteral("&nbsp;"));
    EXPECT_EQ(history["Name"], QStringLiteral("&nbsp;"));
    EXPECT_EQ(history["Rnd"], QStringLiteral("<i>%1</i>").arg(lower.GetLaps()));
    EXPECT_EQ(history["EndTime"], QStringLiteral("<i>") + lower.EndTime().ToShortHourText() + QStringLiteral("</i>"));
    EXPECT_EQ(history["HeatName"], QStringLiteral("<i>1/2 Final - A</i>"));
    EXPECT_EQ(history["HeatCondition"], QStringLiteral("Dry"));
    EXPECT_EQ(history["History"], QStringLiteral("&nbsp;"));
    // The next driver takes the next row class again.
    ASSERT_GT(rows.size(), size_t(moved + 2));
    EXPECT_NE(rows[size_t(moved + 2)].cls, own.cls);

    // Without an enabled History column there are no history rows.
    const size_t extras = ExtraEntries(listed);
    configs_->Find(TReport_TemplateType::Ranking, TReport_TemplateKind::SubFinal, 2)->FindField("History")->SetEnabled(false);
    TReport_FinalTable plain(Env());
    ASSERT_TRUE(plain.Build(&Section()));
    const auto plainTables = Tables(plain.GetDataText(), kLevelColumns);
    ASSERT_EQ(plainTables.size(), 1u);
    EXPECT_EQ(plainTables[0].size(), rows.size() - extras);

    // The page of his lower final names that final in his row and leaves
    // his figures as the race engine left them: the page of the whole
    // section still lists him in the main final.
    TQOR_UserAdds *driver = listed[size_t(moved)];
    TReport_FinalTable lowerPage(Env());
    ASSERT_TRUE(lowerPage.BuildGroup(&Section(), Group(2, 0)));
    bool named = false;
    for (const TRow &row : OnlyTable(lowerPage, kLevelColumns))
        named = named || (row["Name"] == ReportDataText(driver->GetUser()->GetDisplayName())
                          && row["HeatName"] == QStringLiteral("1/2 Final - A"));
    EXPECT_TRUE(named);
    EXPECT_EQ(FinalFiguresOf(driver).GetFinalLevel(), 1);
    EXPECT_EQ(FinalFiguresOf(driver).GetFinalLetter(), 0);
    TReport_FinalTable again(Env());
    ASSERT_TRUE(again.Build(&Section()));
    EXPECT_EQ(again.GetDataText(), plain.GetDataText());
}

TEST_F(FinalReportTest, LevelFinalsWithPointsUseThePointsTemplateAndShowThePointsText)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    Finals().SetUsePoints(1);
    RunFinal(Group(1, 0), 1, 40);
    ASSERT_NO_FATAL_FAILURE(Classify());
    const TQOR_UserAdds *first = Listed().front();
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(FinalFiguresOf(first).GetHeatText().isEmpty());

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    ASSERT_NE(table.Configuration(), nullptr);
    EXPECT_EQ(table.Configuration()->GetName(), QStringLiteral("level points"));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["PointsInfo"], TReport_ConfigItem::HtmlText(FinalFiguresOf(first).GetHeatText()));
    EXPECT_EQ(rows[0]["Points"], QString::number(FinalFiguresOf(first).GetPoints()));

    // Without points the PointsInfo cells stay empty.
    Finals().SetUsePoints(0);
    ASSERT_NO_FATAL_FAILURE(Classify());
    TReport_FinalTable plain(Env());
    ASSERT_TRUE(plain.Build(&Section()));
    EXPECT_EQ(plain.Configuration()->GetName(), QStringLiteral("level"));
    const std::vector<TRow> plainRows = OnlyTable(plain, kLevelColumns);
    ASSERT_FALSE(plainRows.empty());
    EXPECT_EQ(plainRows[0]["PointsInfo"], QStringLiteral("&nbsp;"));
}

TEST_F(FinalReportTest, AFinalNotRunShowsItsReservedPlacesWithThePositionAndDashedHeats)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    RunFinal(Group(2, 0), 1, 30);
    RunFinal(Group(2, 1), 1, 28);
    ASSERT_NO_FATAL_FAILURE(Classify());
    ASSERT_EQ(Listed()[0], nullptr);

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    ASSERT_GE(rows.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[size_t(i)]["Rank"], QString::number(i + 1));
        EXPECT_EQ(rows[size_t(i)]["Name"], QStringLiteral("&nbsp;"));
        EXPECT_EQ(rows[size_t(i)]["HeatName"], QStringLiteral("&nbsp;"));
        EXPECT_EQ(rows[size_t(i)].heats, QStringList{QStringLiteral("-")});
    }
}

TEST_F(FinalReportTest, AQualifiedDriverInNoFinalShowsTheNoFinalTextAndNoCondition)
{
    Finals().SetRankingListMode(1);
    ASSERT_NO_FATAL_FAILURE(Levels(18));
    RunFinal(Group(1, 0), 1, 40);
    RunFinal(Group(2, 0), 1, 30);
    RunFinal(Group(2, 1), 1, 28);
    ASSERT_NO_FATAL_FAILURE(Classify());
    ASSERT_EQ(Listed().size(), 18u);
    ASSERT_EQ(Listed().back(), Racer(18));

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    ASSERT_EQ(rows.size(), 20u); // two separators: before the 1/2 finals and before the rest
    const TRow &last = rows.back();
    EXPECT_EQ(last["Name"], NameOf(18));
    EXPECT_EQ(last["Rank"], QStringLiteral("18"));
    EXPECT_EQ(last["HeatName"], QStringLiteral("Heat"));
    EXPECT_EQ(last["HeatCondition"], QStringLiteral("&nbsp;"));
    EXPECT_EQ(rows[rows.size() - 3]["Rank"], QStringLiteral("&nbsp;"));
}

TEST_F(FinalReportTest, AWetFinalReadsWetInTheConditionColumn)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    RunFinal(Group(1, 0), 1, 40, true);
    ASSERT_NO_FATAL_FAILURE(Classify());
    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["HeatCondition"], QStringLiteral("Wet"));
}

// ---- One final group -----------------------------------------------------------

TEST_F(FinalReportTest, AGroupTableTakesItsRowClassesFromTheClassificationPositions)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    RunFinal(Group(2, 0), 1, 30);
    RunFinal(Group(2, 1), 1, 28);
    ASSERT_NO_FATAL_FAILURE(Classify());
    TQOR_Group *half = Group(2, 1);

    // Where the members of the 1/2 final B stand in the whole list.
    const std::vector<TQOR_UserAdds *> listed = Listed();
    QStringList classes;
    for (int i = 0; i < int(listed.size()); ++i) {
        if (listed[size_t(i)] && half->ContainsParticipant(listed[size_t(i)]))
            classes << QStringLiteral("tabledata%1").arg(i % 2 + 1);
    }
    ASSERT_EQ(classes.size(), 6);
    // Counting the written rows would alternate; the list positions do not.
    ASSERT_NE(classes, (QStringList{"tabledata1", "tabledata2", "tabledata1", "tabledata2", "tabledata1",
                                    "tabledata2"}));

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.BuildGroup(&Section(), half));
    EXPECT_EQ(table.InfoLine(),
              QStringLiteral("Final ranking&nbsp;&nbsp;-&nbsp;&nbsp;") + half->GetFinalLevelName(reportServices_->ReportTexts())
                  + QStringLiteral("&nbsp;B&nbsp;&nbsp;-&nbsp;&nbsp;") + table.SectionName());
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    ASSERT_EQ(rows.size(), 6u);
    QStringList written;
    for (const TRow &row : rows) {
        written << row.cls;
        EXPECT_EQ(row["HeatName"], QStringLiteral("1/2 Final - B"));
    }
    EXPECT_EQ(written, classes);
    // No list of excluded drivers on a group's page.
    EXPECT_EQ(table.GetDataText().indexOf(QStringLiteral("Excluded drivers")), -1);
}

// ---- Letter finals -------------------------------------------------------------

TEST_F(FinalReportTest, AMixSplitAtBWritesTheFinalsWithoutPointsFirstAndPrintsWithTheirTemplate)
{
    ASSERT_NO_FATAL_FAILURE(RunMixSplitAtB());
    ASSERT_EQ(FinalManager().GetGroupCount(), 4);
    ASSERT_NO_FATAL_FAILURE(Classify());

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    ASSERT_NE(table.Configuration(), nullptr);
    EXPECT_EQ(table.Configuration()->GetName(), QStringLiteral("letters"));
    // Two tables: the one without points, then the one with points.
    const QString text = table.GetDataText();
    const qsizetype second = text.indexOf(QStringLiteral("<td class=\"tableborder\""),
                                          text.indexOf(QStringLiteral("<td class=\"tableborder\"")) + 1);
    ASSERT_GT(second, 0);
    const auto first = Tables(text.left(second), kNoPointsColumns);
    const auto last = Tables(text.mid(second), kPointsColumns);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(last.size(), 1u);
    QStringList firstLetters, lastLetters;
    for (const TRow &row : first[0])
        firstLetters << row["HeatInfo"];
    for (const TRow &row : last[0])
        lastLetters << row["HeatInfo"];
    firstLetters.removeDuplicates();
    lastLetters.removeDuplicates();
    EXPECT_EQ(firstLetters, (QStringList{"A", "B"}));
    EXPECT_EQ(lastLetters, (QStringList{"C", "D"}));
    EXPECT_EQ(first[0].size() + last[0].size(), 20u);
    // Row classes count the rows of each table from 0.
    EXPECT_EQ(last[0][0].cls, QStringLiteral("tabledata1"));
    EXPECT_EQ(last[0][1].cls, QStringLiteral("tabledata2"));
    // Without excluded drivers no list of them follows.
    EXPECT_EQ(text.indexOf(QStringLiteral("Excluded drivers")), -1);
    // The letter finals give the qualifying result with the end time.
    EXPECT_EQ(first[0][0]["QualyResult"].endsWith(QStringLiteral(" (1)")), true);
}

// The section's final ranking page and a final group's page carry what the
// final table gives, in the section's ranking folder.
TEST_F(FinalReportTest, TheSectionAndGroupRankingPagesHoldTheFinalTable)
{
    ASSERT_NO_FATAL_FAILURE(RunMixSplitAtB());
    ASSERT_NO_FATAL_FAILURE(Classify());
    ASSERT_TRUE(QDir().mkpath(reportServices_->File(QStringLiteral("Template/Report/"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Template/Report/Template.html"),
                            reportServices_->File(QStringLiteral("Template/Report/Template.html"))));
    TRace_ReportManager manager(Env());

    const auto pageText = [](const QString &file) {
        QString text;
        EXPECT_TRUE(TextCodec::ReadTextFile(file, text)) << file.toStdString();
        return text;
    };
    const QString section = manager.MakeSectionFinalRanking(Section(), 0);
    ASSERT_NE(section, QStringLiteral("-"));
    EXPECT_TRUE(section.endsWith(QStringLiteral("/F1/Ranking/F_Ranking.html"))) << section.toStdString();
    TReport_FinalTable whole(Env());
    ASSERT_TRUE(whole.Build(&Section()));
    EXPECT_TRUE(pageText(section).contains(whole.GetDataText()));

    TQOR_Group *group = FinalManager().GetGroup(2);
    ASSERT_NE(group, nullptr);
    const QString groupPage = manager.MakeFinalGroupRanking(Section(), *group);
    ASSERT_NE(groupPage, QStringLiteral("-"));
    EXPECT_EQ(groupPage, manager.GetFinalGroupRankingFileName(Section(), *group));
    TReport_FinalTable one(Env());
    ASSERT_TRUE(one.BuildGroup(&Section(), group));
    EXPECT_TRUE(pageText(groupPage).contains(one.GetDataText()));
    EXPECT_TRUE(reportServices_->SaveFailures().empty());
}

TEST_F(FinalReportTest, APageOfTwoTablesListsTheExcludedDriversOnceBelowTheLast)
{
    ASSERT_NO_FATAL_FAILURE(RunMixSplitAtB());
    Exclude(3);
    ASSERT_NO_FATAL_FAILURE(Classify());
    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const QString text = table.GetDataText();
    EXPECT_EQ(text.count(QStringLiteral("Excluded drivers")), 1);
    const qsizetype excluded = text.indexOf(QStringLiteral("Excluded drivers"));
    // Both tables come before the list.
    EXPECT_EQ(Tables(text.left(excluded), kNoPointsColumns).size(), 2u);
    EXPECT_GT(text.indexOf(NameOf(3), excluded), excluded);
}

// Which tables a scheme of the extended mode asks for: the names of the
// templates of the tables written, in order.
TEST_F(FinalReportTest, TheExtendedModeChoosesItsTablesByTheMixFinalsAndThePoints)
{
    struct TCase {
        int qualified;
        QString untilMix;
        uint8_t pointsInFinal;
        uint8_t pointsInMix;
        int tables;
        QString configuration;
    };
    const std::vector<TCase> cases{
        // The letter D with three finals: no mix finals, the finals decide.
        {15, QStringLiteral("D"), 0, 2, 1, QStringLiteral("letters")},
        {15, QStringLiteral("D"), 2, 0, 1, QStringLiteral("letters points")},
        // No last final letter: no mix finals either.
        {15, QString(), 0, 2, 1, QStringLiteral("letters")},
        // Mix finals after A: points in the finals only, then the mix finals.
        {15, QStringLiteral("A"), 2, 0, 2, QStringLiteral("letters points")},
        {15, QStringLiteral("A"), 2, 3, 1, QStringLiteral("letters points")},
        {15, QStringLiteral("A"), 0, 0, 1, QStringLiteral("letters")},
        // Points outside 0 to 3: no table.
        {15, QStringLiteral("A"), 4, 0, 0, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("until %1, points %2/%3").arg(c.untilMix).arg(c.pointsInFinal).arg(c.pointsInMix).toStdString());
        ASSERT_NO_FATAL_FAILURE(Letters(c.qualified, c.untilMix, c.pointsInFinal, c.pointsInMix));
        ASSERT_EQ(FinalManager().GetGroupCount(), 3);
        // The race engine's own build does not matter here; the table
        // choice reads the scheme.
        Finals().SetUntilMixFinal(c.untilMix);
        TReport_FinalTable table(Env());
        ASSERT_TRUE(table.Build(&Section()));
        EXPECT_EQ(table.GetDataText().count(QStringLiteral("<td class=\"tableborder\"")), c.tables);
        EXPECT_EQ(table.Configuration() ? table.Configuration()->GetName() : QString(), c.configuration);

        // The next case starts afresh.
        FinalManager().Clear(true);
        Section().FinalClassification().Clear();
        Section().FreeTemporaryPilots();
        RestartSection();
        Section().SetCode(QStringLiteral("F1"));
    }
}

TEST_F(FinalReportTest, FinalsThatAskForNoTableGiveAnEmptyTableAndStillSucceed)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    RunFinal(Group(1, 0), 1, 40);
    ASSERT_NO_FATAL_FAILURE(Classify());
    for (auto [mode, points] : std::vector<std::pair<uint8_t, uint8_t>>{{3, 0}, {0, 2}}) {
        Finals().SetFinalModeCode(mode);
        Finals().SetUsePoints(points);
        TReport_FinalTable table(Env());
        ASSERT_TRUE(table.Build(&Section()));
        EXPECT_TRUE(table.GetDataText().isEmpty());
        EXPECT_EQ(table.Configuration(), nullptr);
        EXPECT_EQ(table.Title(), QStringLiteral("F1 - Final ranking"));
        EXPECT_FALSE(table.EventBlock().isEmpty());
    }
    // Without a template of its kind the table is empty too.
    Finals().SetFinalModeCode(0);
    Finals().SetUsePoints(0);
    ASSERT_TRUE(QFile::remove(reportServices_->File("Config/Template/Ranking/SubFinal/T002.tpl")));
    configs_->LoadAll();
    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    EXPECT_TRUE(table.GetDataText().isEmpty());
}

// ---- The shipped templates ---------------------------------------------------

TEST_F(FinalReportTest, TheShippedTemplatesWriteLevelFinalsWithHistoryRowsAndTheMixSplit)
{
    ASSERT_NO_FATAL_FAILURE(UseShippedTemplates());
    ASSERT_NO_FATAL_FAILURE(Levels());
    ASSERT_NO_FATAL_FAILURE(RunLevelsWithAMoveUp());
    const size_t extras = ExtraEntries(Listed());
    ASSERT_GT(extras, 0u);

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    ASSERT_NE(table.Configuration(), nullptr);
    EXPECT_EQ(table.Configuration()->GetTemplateKey(), 2);
    const auto tables = Tables(table.GetDataText(), kLevelColumns);
    ASSERT_EQ(tables.size(), 1u);
    // Every driver, one separator and the history rows.
    EXPECT_EQ(tables[0].size(), Listed().size() + 1 + extras);
    EXPECT_GE(table.GetDataText().indexOf(NameOf(1)), 0);
    EXPECT_GE(table.GetDataText().indexOf(QStringLiteral("<i>1/2 Final - A</i>")), 0);
    EXPECT_EQ(table.GetDataText().indexOf(QStringLiteral("%d")), -1);

    // Points: the template with points.
    Finals().SetUsePoints(1);
    ASSERT_NO_FATAL_FAILURE(Classify());
    TReport_FinalTable points(Env());
    ASSERT_TRUE(points.Build(&Section()));
    ASSERT_NE(points.Configuration(), nullptr);
    EXPECT_EQ(points.Configuration()->GetTemplateKey(), 1);
    EXPECT_FALSE(points.GetDataText().isEmpty());
}

TEST_F(FinalReportTest, TheShippedTemplatesWriteTheMixSplitAsTwoTables)
{
    ASSERT_NO_FATAL_FAILURE(UseShippedTemplates());
    ASSERT_NO_FATAL_FAILURE(RunMixSplitAtB());
    ASSERT_NO_FATAL_FAILURE(Classify());
    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    ASSERT_NE(table.Configuration(), nullptr);
    EXPECT_EQ(table.Configuration()->GetTemplateKey(), 2);
    const auto tables = Tables(table.GetDataText(), kNoPointsColumns);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].size() + tables[1].size(), 20u);
}

// ---- Letter finals: one group --------------------------------------------------

TEST_F(FinalReportTest, ALetterFinalGroupTableHoldsItsMembersOnly)
{
    ASSERT_NO_FATAL_FAILURE(RunMixSplitAtB());
    ASSERT_NO_FATAL_FAILURE(Classify());
    TQOR_Group *mix = Group(0, 2);
    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.BuildGroup(&Section(), mix));
    // A mix final with points: only the table with points is written for it,
    // the other one has no rows.
    const auto tables = Tables(table.GetDataText(), kPointsColumns);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_TRUE(tables[0].empty());
    ASSERT_EQ(int(tables[1].size()), mix->GetParticipantCount());
    for (size_t i = 0; i < tables[1].size(); ++i) {
        EXPECT_EQ(tables[1][i]["HeatInfo"], QStringLiteral("C"));
        EXPECT_EQ(tables[1][i].cls, QStringLiteral("tabledata%1").arg(i % 2 + 1));
    }
}

// ---- Qualifying columns --------------------------------------------------------

TEST_F(FinalReportTest, TheQualifyingColumnsShowResultAndStartedHeatsBestFirst)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    RunFinal(Group(1, 0), 1, 40);
    ASSERT_NO_FATAL_FAILURE(Classify());
    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    ASSERT_FALSE(rows.empty());
    const TQOR_ReportData &qualy = *Racer(1)->GetReportData(2);
    EXPECT_EQ(rows[0]["QualyResult"], QStringLiteral("99 ") + qualy.EndTime().ToShortHourText() + QStringLiteral(" (1)"));
    EXPECT_EQ(rows[0]["QualyOrder"], QStringLiteral("Q:1"));
}

TEST_F(FinalReportTest, QualifyingHeatsReadInTheirOrderWithTheHeatsNotCountedInBrackets)
{
    // Four heats, two count; driver 1 drove heat 2 best, then 4, then 1 and
    // did not start heat 3. Driver 2 never drove.
    Finals().SetFinalModeCode(0);
    Finals().SetLetters({QStringLiteral("A"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                         QStringLiteral("-")});
    Finals().SetDirectEntries({2, 0, 0, 0, 0});
    Finals().SetHeatCounts({1, 1, 1, 1, 1});
    Finals().SetCountedHeatCounts({1, 1, 1, 1, 1});
    Finals().SetTrainingFlags({false, false, false, false, false});
    Finals().SetMaxDrivers(10);
    racers_ = Racers(2);
    Scheme(TGroupType::gtQualy).SetUsePoints(0);
    Scheme(TGroupType::gtQualy).SetRatingCode(0);
    Scheme(TGroupType::gtQualy).SetHeatCount(4);
    Scheme(TGroupType::gtQualy).SetCountedHeatCount(2);
    raceManager_->RaceConfig().QualyIncludeAllPilots = true;
    PlaceInGroups(TGroupType::gtQualy, {racers_}, 4);
    Run(Racer(1), TGroupType::gtQualy, 1, 10, 300000);
    Run(Racer(1), TGroupType::gtQualy, 2, 12, 300000);
    Run(Racer(1), TGroupType::gtQualy, 4, 11, 300000);
    ASSERT_TRUE(raceManager_->TableManager().BuildQualyTable(&Section()));
    ASSERT_EQ(Section().QualyClassification().Count(), 2);
    FinalManager().SetQualifiedList(&Section().QualyClassification());
    ASSERT_TRUE(FinalManager().BuildFinals());
    RunFinal(Group(1, 0), 1, 40);
    ASSERT_NO_FATAL_FAILURE(Classify());

    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const std::vector<TRow> rows = OnlyTable(table, kLevelColumns);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["Name"], NameOf(1));
    EXPECT_EQ(rows[0]["QualyOrder"], QStringLiteral("Q:24 [1]"));
    EXPECT_EQ(rows[1]["Name"], NameOf(2));
    EXPECT_EQ(rows[1]["QualyResult"], QStringLiteral("- (-)"));
    EXPECT_EQ(rows[1]["QualyOrder"], QStringLiteral("Q:"));
}

TEST(FinalReportQualyOrder, NumbersGoTogetherOnlyWhileEveryOneHasASingleDigit)
{
    struct TCase {
        QList<uint32_t> heats;
        int counted;
        QString text;
    };
    const std::vector<TCase> cases{
        {{2, 4, 1}, 2, QStringLiteral("24 [1]")},
        {{1, 2, 3}, 3, QStringLiteral("123")},
        {{1, 12}, 2, QStringLiteral("1,12")},
        {{12, 1}, 1, QStringLiteral("12 [1]")},
        {{3, 10, 1, 2}, 2, QStringLiteral("3,10 [1,2]")},
        {{5}, 0, QStringLiteral(" [5]")},
        {{}, 2, QString()},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FormatQualyOrder(c.heats, c.counted), c.text) << c.text.toStdString();
}

// ---- Data texts ----------------------------------------------------------------

TEST_F(FinalReportTest, ADriversNameShowsLiterallyAndNeverAsAToken)
{
    ASSERT_NO_FATAL_FAILURE(Levels());
    Racer(1)->GetUser()->SetLastName(QStringLiteral("<b>&\"[$REPORT_DATA]"));
    RunFinal(Group(1, 0), 1, 40);
    ASSERT_NO_FATAL_FAILURE(Classify());
    TReport_FinalTable table(Env());
    ASSERT_TRUE(table.Build(&Section()));
    const QString text = table.GetDataText();
    EXPECT_EQ(text.indexOf(QStringLiteral("[$REPORT_DATA]")), -1);
    EXPECT_EQ(text.indexOf(QStringLiteral("<b>&")), -1);
    EXPECT_GE(text.indexOf(QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]")), 0);
}

} // namespace
