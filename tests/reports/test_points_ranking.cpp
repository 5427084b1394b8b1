// The points ranking of a section, computed by the race engine on a real
// event database and written through the shipped miscellaneous template
// 3, and the detail lap page of one driver written into the Temp folder
// through the shipped template 6 and page template.

#include "reports/PointsRanking.h"

#include "model/Group.h"
#include "model/Lap.h"
#include "model/MasterData.h"
#include "model/PointsScheme.h"
#include "model/Ranking.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "race/SectionManager.h"

#include "race/RacePhases.h"
#include "ReportProductionFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The data rows of a points ranking block and the texts of their cells.
QStringList PointsRows(const QString &block)
{
    QStringList rows;
    // A row counts when its first cell has the class tabledata1 or tabledata2, so the heading row,
    // which opens with <tr valign="top">, is left out. The lazy .*? runs across line breaks but
    // stops at the first </tr>, which keeps two rows from merging into one.
    static const QRegularExpression row(QStringLiteral("<tr>\r\n(<td class=\"tabledata[12]\".*?)</tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = row.globalMatch(block); it.hasNext();)
        rows << it.next().captured(1);
    return rows;
}

QStringList PointsCells(const QString &row)
{
    QStringList cells;
    // Attributes of the cell are skipped and markup inside it is kept, so a bold or escaped text
    // reaches the checks as it stands in the page.
    static const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = cell.globalMatch(row); it.hasNext();) {
        // trimmed() removes ordinary white space but not the entity. "105&nbsp;" becomes "105" by
        // chopping its six characters, while a cell holding nothing but "&nbsp;" stays as it is
        // and marks an empty cell.
        QString text = it.next().captured(1).trimmed();
        // A right-aligned cell keeps a blank after its text.
        if (text != QStringLiteral("&nbsp;") && text.endsWith(QStringLiteral("&nbsp;")))
            text.chop(6);
        cells << text;
    }
    return cells;
}

// The visible columns of the shipped points ranking template, in order.
enum TPointsColumn { cRank, cName, cClub, cNat, cAttQualy, cQualy, cAttFinal, cFinal, cPenalty, cTotal, cCount };

// Fixture for the points ranking and, through the derived class below, for the detail lap page. It
// adds a stored points scheme, a rule that gives qualifying points from it, and optional Top and
// Plus sections to the event of the base fixture. Tests change the rule or the results first and
// call Build afterwards.
class PointsRankingTest : public TReportProductionFixture {
protected:
    void SetUp() override
    {
        // The base comes first: the engine, race manager, report services and section used below
        // are set up there.
        TReportProductionFixture::SetUp();
        // Expected headings in the tests are put together from these texts. The level text gets a
        // letter appended (level 1 gives "Level A"), and the two %s of the laps text take the
        // driver and the heat.
        for (auto [id, text] : std::initializer_list<std::pair<int, const char *>>{
                 {12452, "Ranking list"}, {12485, "Licensed"}, {12486, "Unlicensed"}, {12523, "Level"},
                 {16415, "Wet"}, {16416, "Dry"}, {10367, "Laps of %s - %s"}})
            reports_->SetReportText(id, QString::fromLatin1(text));
        // The points schemes the race engine gives points from.
        masterData_ = std::make_unique<TCore_MasterData>(*engine_);
        // The race manager is given a bare pointer while the fixture keeps the ownership, which is
        // why TearDown hands it nullptr before the master data goes.
        race_->SetMasterData(masterData_.get());
        // The key has to exist before RankPoints below, which writes it into the rule.
        schemeKey_ = CountingDown(10);

        // Qualifying by counted heats: the best heat counts.
        QualyScheme().SetCountedHeatCount(1);
        QualyScheme().SetRatingCode(0);
        QualyScheme().SetUsePoints(0);
        // No attendance points by default, so a driver's total is his rank points alone: 100, 99,
        // 98.
        RankPoints(Rule(), 0, 0);
    }
    void TearDown() override
    {
        // The derived sections leave the race manager and the services
        // before they go.
        if (!derived_.empty()) {
            // Clear empties the whole list, so the fixture's own section is added again for the
            // base TearDown to find the manager as SetUp left it.
            TRace_SectionManager &sections = race_->GetSectionManager();
            sections.Clear(false);
            sections.AddSection(&Section());
            busServices_.sections = {&Section()};
        }
        // By now neither the section manager nor the services list the derived sections, so they
        // can be destroyed.
        derived_.clear();
        race_->SetMasterData(nullptr);
        masterData_.reset();
        TReportProductionFixture::TearDown();
    }

    // The managers are dereferenced anew on each call, so a test that calls MakeManagers gets an
    // environment made from what the pointers hold afterwards.
    TReport_Environment Env() const { return {*reports_, *race_, *configs_, *header_}; }

    // A stored points scheme 100, 99, 98 ... for `ranks` ranks.
    uint32_t CountingDown(int ranks)
    {
        auto scheme = std::make_unique<TQOR_P_Scheme>(*engine_);
        scheme->SetPointName(QStringLiteral("Down"));
        // Rank 1 gets 101 - 1 = 100 points and rank 10 gets 91. The difference is cast to
        // unsigned, so more than 101 ranks would wrap round to huge values.
        for (int rank = 1; rank <= ranks; ++rank)
            scheme->AddItem(rank, uint32_t(101 - rank));
        scheme->Insert();
        // The key is read through the pointer that Add returns, because the local unique_ptr is
        // empty after the move.
        return masterData_->PointsSchemes().Add(std::move(scheme), false)->GetKey();
    }
    // Qualifying rank points from the scheme, attendance points once per
    // classified driver; no final points.
    void RankPoints(TQOR_Rule &rule, uint32_t onceAttendance, uint32_t heatAttendance)
    {
        // The scheme key is taken from the fixture, so CountingDown must have run before.
        // Everything is set on each call, and a later call with zeros switches attendance off
        // again.
        TQOR_CH_Scheme &scheme = *rule.GetChampionshipScheme();
        scheme.SetQualyPoints(1);
        scheme.SetQualyPointsSchemeId(schemeKey_);
        // Attendance once per driver wins over attendance per heat when both are given.
        // RankPoints(rule, 5, 0) sets mode 2 with 5 points; two zeros set mode 0.
        scheme.SetQualyAttendanceMode(onceAttendance ? 2 : heatAttendance ? 1 : 0);
        scheme.SetQualyAttendancePoints(onceAttendance ? onceAttendance : heatAttendance);
        scheme.SetFinalPoints(0);
        scheme.SetFinalAttendanceMode(0);
    }
    // The fixture's three drivers ran qualifying heat 1: driver 3 ahead of
    // driver 2 ahead of driver 1.
    void RunQualifying()
    {
        // All three drive the same 300000 ms, with 10, 11 and 12 laps, so the number of laps alone
        // decides and the finishing order is the reverse of drivers_.
        for (int i = 0; i < 3; ++i)
            Run(drivers_[size_t(i)], kQualy, 1, uint32_t(10 + i), 300000);
    }

    // A Top or Plus section derived from the fixture's section, whose
    // qualifying classification is the drivers in that order (its own
    // qualifying table builds nothing) and whose rule gives rank points.
    TQOR_Section &Derived(int16_t kind, const std::vector<TQOR_UserAdds *> &drivers)
    {
        derived_.push_back(std::make_unique<TTiedSection>(*engine_));
        // The tied section lives on the heap, so the reference returned here stays valid when a
        // later call makes derived_ grow. It ends with TearDown.
        TQOR_Section &section = *derived_.back()->section;
        section.Insert();
        section.SetVirtual(true);
        // The parent key and the kind tie the section to the fixture's own one, which is how a
        // build for the parent section comes to rank these drivers too.
        section.GetSectionData().SetParentId(Section().GetKey());
        section.GetSectionData().SetAuxiliary(kind);
        TQOR_Rule &rule = *derived_.back()->Rule();
        // With this rating code the qualifying table builds nothing, so the classification filled
        // in by hand below is still there when the points are given.
        rule.GetQualifyingScheme()->SetRatingCode(9);
        RankPoints(rule, 0, 0);
        TRace_GroupManager &groups = *section.GetGroupManager(kQualy);
        groups.SetGroupCount(1);
        for (TQOR_UserAdds *driver : drivers)
            groups.GetGroup(0)->AppendParticipant(driver, true);
        // The order of this list is the order of the points: the first driver takes the best place
        // of his section.
        for (TQOR_UserAdds *driver : drivers)
            section.QualyClassification().Add(driver);
        // Both the race manager and the services have to know the section. TearDown takes it out
        // of both again.
        race_->GetSectionManager().AddSection(&section);
        busServices_.sections.push_back(&section);
        return section;
    }

    // The name is escaped the same way as in the table, so it can be compared with a cell
    // directly.
    static QString NameOf(const TQOR_UserAdds *driver) { return ReportDataText(driver->GetUser()->GetDisplayName()); }

    // Holds copies of the table's texts, because the table itself is local to Build and gone when
    // the checks run.
    struct TBuilt {
        bool ok = false;
        QString block;
        QString title;
        QString infoLine;
        QString sectionName;
    };
    TBuilt Build(int kind = 0, int32_t level = 0)
    {
        TReport_RankingTable table(Env());
        TBuilt built;
        // The table takes the level before the kind, the other way round from this helper. The
        // texts below are copied even when the build fails, so a test has to look at ok first.
        built.ok = table.Build(nullptr, Section(), level, kind);
        built.block = table.GetBlock();
        built.title = table.Title();
        built.infoLine = table.InfoLine();
        built.sectionName = table.SectionName();
        return built;
    }

    std::unique_ptr<TCore_MasterData> masterData_;
    std::vector<std::unique_ptr<TTiedSection>> derived_;
    uint32_t schemeKey_ = 0;
};

// ---- Points ranking ----------------------------------------------------------------------------

TEST_F(PointsRankingTest, TheKindNamesTheDriversRankedInTheInfoLine)
{
    RunQualifying();
    const QString sep = QStringLiteral("&nbsp;&nbsp;-&nbsp;&nbsp;");
    struct TCase {
        int kind;
        int32_t level;
        QString tail; // after "Ranking list - <section>"
    };
    // A tail is the part the kind adds to the info line. Kinds 0 to 2 are tried with level 0; kind
    // 3 takes its letter from the level, 1 for A and 2 for B.
    const TCase cases[] = {
        {0, 0, QString()},
        {1, 0, sep + QStringLiteral("Licensed")},
        {2, 0, sep + QStringLiteral("Unlicensed")},
        {3, 1, sep + QStringLiteral("Level A")},
        {3, 2, sep + QStringLiteral("Level B")},
        // Level 0 or less ranks every driver, as kind 0.
        {3, 0, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", level " << c.level);
        const TBuilt built = Build(c.kind, c.level);
        ASSERT_TRUE(built.ok);
        EXPECT_EQ(built.title, QStringLiteral("EL - Ranking list"));
        EXPECT_EQ(built.infoLine, QStringLiteral("Ranking list") + sep + built.sectionName + c.tail);
    }
    // A kind above 3 is refused and does not fall back to ranking every driver.
    EXPECT_FALSE(Build(4, 0).ok);
}

TEST_F(PointsRankingTest, AStandardRuleRanksTheQualifyingOrderWithAttendance)
{
    // Five points once per classified driver, on top of the 100, 99 and 98 for the places.
    RankPoints(Rule(), 5, 0);
    RunQualifying();
    const TBuilt built = Build();
    ASSERT_TRUE(built.ok);
    const QStringList rows = PointsRows(built.block);
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QStringList cells = PointsCells(rows[i]);
        // Has to stop the test on a mismatch, because the enum values index the list directly
        // below.
        ASSERT_EQ(cells.size(), cCount);
        EXPECT_EQ(cells[cRank], QString::number(i + 1));
        // Row 0 belongs to drivers_[2], who drove the most laps, and row 2 to drivers_[0].
        EXPECT_EQ(cells[cName], NameOf(drivers_[size_t(2 - i)]));
        EXPECT_EQ(cells[cAttQualy], QStringLiteral("5"));
        EXPECT_EQ(cells[cQualy], QString::number(100 - i));
        EXPECT_EQ(cells[cAttFinal], QStringLiteral("0"));
        EXPECT_EQ(cells[cFinal], QStringLiteral("0"));
        EXPECT_EQ(cells[cPenalty], QStringLiteral("0"));
        // Rank points plus attendance: 100 + 5 = 105 for the winner, then 104 and 103.
        EXPECT_EQ(cells[cTotal], QString::number(105 - i));
    }
    // The headings of the shipped template's columns are page text.
    EXPECT_TRUE(built.block.contains(QStringLiteral("<tr valign=\"top\">")));
}

TEST_F(PointsRankingTest, APlusSectionRanksAfterTheTopSectionsDriverCount)
{
    Rule().SetType(RuleType::kTopPlus);
    Rule().SetQualyMode(RulePhaseMode::kSeparately);
    Rule().SetFinalMode(RulePhaseMode::kSeparately);
    // Three Top places although the Top section gets two drivers. The offset is thus seen to come
    // from the rule: place 4 earns 101 - 4 = 97, while counting the Top drivers would start Plus
    // at 98.
    Rule().SetTopPilotCount(3);
    const std::vector<TQOR_UserAdds *> top = Racers(2);
    const std::vector<TQOR_UserAdds *> plus = Racers(2);
    TQOR_Section &topSection = Derived(SectionKind::kTop, top);
    TQOR_Section &plusSection = Derived(SectionKind::kPlus, plus);
    // What an earlier computation left in the derived sections' lists.
    for (TQOR_Section *derived : {&topSection, &plusSection}) {
        // One leftover entry in each derived list. If a build kept them, the row count of four or
        // the empty lists checked at the end would not hold.
        auto stale = std::make_unique<TQOR_Ranking>(*engine_);
        stale->SetDriver(top[0]);
        derived->GetRankingList().Add(std::move(stale));
    }

    const TBuilt built = Build();
    ASSERT_TRUE(built.ok);
    const QStringList rows = PointsRows(built.block);
    ASSERT_EQ(rows.size(), 4);
    // Top: places 1, 2; Plus: its best driver the points of place 3 + 1.
    const int points[] = {100, 99, 97, 96};
    // Top drivers come before Plus drivers, and the rank column runs on from 1 to 4 across both
    // sections.
    const TQOR_UserAdds *order[] = {top[0], top[1], plus[0], plus[1]};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QStringList cells = PointsCells(rows[i]);
        ASSERT_EQ(cells.size(), cCount);
        EXPECT_EQ(cells[cRank], QString::number(i + 1));
        EXPECT_EQ(cells[cName], NameOf(order[i]));
        EXPECT_EQ(cells[cQualy], QString::number(points[i]));
        EXPECT_EQ(cells[cTotal], QString::number(points[i]));
    }
    // The entries for the block are not left behind in the derived sections' lists.
    EXPECT_EQ(topSection.GetRankingList().Count(), 0);
    EXPECT_EQ(plusSection.GetRankingList().Count(), 0);
}

TEST_F(PointsRankingTest, ARuleWithoutPointsShowsNoPointsOfAnEarlierComputation)
{
    RunQualifying();
    // This first build fills the section's ranking list with three entries, the ones that must not
    // show up after the rule has changed.
    ASSERT_TRUE(Build().ok);
    ASSERT_EQ(Section().GetRankingList().Count(), 3);

    // Under this rule type the build still succeeds, but the block has just its heading row and
    // the old entries are gone from the list.
    Rule().SetType(RuleType::kCombination);
    const TBuilt built = Build();
    ASSERT_TRUE(built.ok);
    EXPECT_TRUE(PointsRows(built.block).isEmpty());
    EXPECT_TRUE(built.block.contains(QStringLiteral("<tr valign=\"top\">")));
    EXPECT_EQ(Section().GetRankingList().Count(), 0);
}

TEST_F(PointsRankingTest, PenaltiesAboveThePointsGiveANegativeTotal)
{
    TReport_RankingTable table(Env());
    // FillRow is called without a Build here, so the template that gives the row its columns has
    // to be loaded by hand.
    ASSERT_TRUE(table.UseTemplate(nullptr));
    struct TCase {
        uint16_t points, qualyPenalty, finalPenalty, extra;
        QString penalty, total;
    };
    // The penalty cell is the sum of both phase penalties and the extra value: 30 + 0 + 5 = 35.
    // The total is 10 - 35 = -25, so it must be worked out signed although the inputs are unsigned
    // 16-bit numbers.
    const TCase cases[] = {
        {10, 30, 0, 5, QStringLiteral("35"), QStringLiteral("-25")},
        {40, 0, 15, 0, QStringLiteral("15"), QStringLiteral("25")},
        {0, 0, 0, 0, QStringLiteral("0"), QStringLiteral("0")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.total.toStdString());
        TQOR_Ranking entry(*engine_);
        entry.SetDriver(drivers_[0]);
        entry.QualyPoints().SetListPoints(c.points, 1);
        entry.QualyPoints().SetFourth(c.qualyPenalty);
        entry.FinalPoints().SetFourth(c.finalPenalty);
        entry.SetExtraValue(c.extra);
        // The second argument is the zero-based row index, so 6 shows as rank 7.
        const QStringList cells = PointsCells(table.FillRow(entry, 6));
        ASSERT_EQ(cells.size(), cCount);
        EXPECT_EQ(cells[cRank], QStringLiteral("7"));
        EXPECT_EQ(cells[cName], NameOf(drivers_[0]));
        EXPECT_EQ(cells[cPenalty], c.penalty);
        EXPECT_EQ(cells[cTotal], c.total);
    }
    // An entry without a driver leaves the driver's cells empty.
    TQOR_Ranking empty(*engine_);
    // value() gives an empty string for a row that is too short, so the check fails in that case
    // and does not index past the end.
    EXPECT_EQ(PointsCells(table.FillRow(empty, 0)).value(cName), QStringLiteral("&nbsp;"));
}

TEST_F(PointsRankingTest, WithoutTheTemplateTheBuildFails)
{
    QFile::remove(programFolder_ + QStringLiteral("Config/Template/Miscellaneous/T003.tpl"));
    // The managers are made again after the file is gone, so that the missing template is noticed.
    // The drivers have results, which leaves the template as the reason for the failure.
    MakeManagers();
    RunQualifying();
    EXPECT_FALSE(Build().ok);
}

// ---- Detail lap list ---------------------------------------------------------------------------

class DetailLapListTest : public PointsRankingTest {
protected:
    // programFolder_ is joined without a separator and therefore has to end in a slash.
    QString TempFolder() const { return programFolder_ + QStringLiteral("Temp/"); }
    QString PageFile() const { return TempFolder() + QStringLiteral("DetailLapList.html"); }
    // The frame of the page. The lap table comes from the separate template T006.tpl, and the
    // tests below take away one or the other.
    QString PageTemplate() const { return programFolder_ + QStringLiteral("Template/Analysis/Template.html"); }

    // Lap 1 wet without voltage, lap 2 dry with readings.
    std::unique_ptr<TQOR_LapList> Laps()
    {
        auto laps = std::make_unique<TQOR_LapList>(*engine_);
        auto wet = std::make_unique<TQOR_Lap>(*engine_);
        // The position first: a lap with a key stores its position.
        wet->SetLapPosition(1);
        wet->SetKey(41);
        // Times are in milliseconds: 65123 shows as 01:05.123. The second lap's 25477 is the
        // difference between its absolute time and this one, 90600 - 65123.
        wet->SetLapTimeAbs(65123);
        wet->SetLapTime(25500);
        wet->SetTxNr(QStringLiteral("1001"));
        wet->SetTrackCondition(1);
        wet->SetValidLap(1);
        wet->SetAMBIDSource(4);
        wet->SetVoltage(0);
        laps->Add(std::move(wet));
        auto dry = std::make_unique<TQOR_Lap>(*engine_);
        dry->SetLapPosition(2);
        dry->SetKey(42);
        dry->SetLapTimeAbs(90600);
        dry->SetLapTime(25477);
        // The angle brackets show that a transponder text is escaped on its way into the page.
        dry->SetTxNr(QStringLiteral("<1001>"));
        dry->SetTrackCondition(0);
        dry->SetValidLap(0);
        dry->SetAMBIDSource(4);
        dry->SetHitNr(12);
        dry->SetStrengthNr(80);
        dry->SetBatteryLoop(3);
        dry->SetCarId(7);
        // Voltage is stored in tenths, so 123 shows as 12.3 V. The first lap has voltage 0 and no
        // temperature set, and both of its cells read n/a.
        dry->SetVoltage(123);
        dry->SetTemperatur(75);
        laps->Add(std::move(dry));
        return laps;
    }
    QString Make(const TQOR_LapList &laps)
    {
        // Make answers the path of the written page, an empty string when the page template is
        // missing, or "-" when the page cannot be written.
        TReport_DetailLapList page(Env());
        return page.Make(QStringLiteral("Racer 1"), QStringLiteral("Heat 1"), laps);
    }
};

TEST_F(DetailLapListTest, EveryLapIsARowOfThePageInTheTempFolder)
{
    const auto laps = Laps();
    ASSERT_EQ(Make(*laps), PageFile());
    const QByteArray bytes = Bytes(PageFile());
    // The byte order mark of little-endian UTF-16.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString page = Text(PageFile());
    // Every line ends in CR LF; no token is left.
    EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral("\r(?!\n)"))));
    // Together with the check above, a lone CR and a lone LF are both ruled out.
    EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral("(?<!\r)\n"))));
    EXPECT_FALSE(page.contains(QStringLiteral("[$")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"../Template/Layout/CSS/qor.css\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("Laps of Racer 1 - Heat 1")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Club Cup</title>")));

    const QStringList rows = PointsRows(page);
    ASSERT_EQ(rows.size(), 2);
    // Key, position, absolute time, lap time, transponder, condition,
    // classification, counted, source, hit, strength, battery, car id,
    // voltage, temperature.
    EXPECT_EQ(PointsCells(rows[0]),
              (QStringList{"41", "1", "01:05.123", "25.500", "1001", "Wet", "Start", "OK", "AMBrc4", "0", "0", "0",
                           "0", "n/a", "n/a"}));
    // The lap marked as not valid still gets its row and is shown as NOK.
    EXPECT_EQ(PointsCells(rows[1]), (QStringList{"42", "2", "01:30.600", "25.477", "&lt;1001&gt;", "Dry", "Start", "NOK",
                                           "AMBrc4", "12", "80", "3", "7", "12.3 V",
                                           QString::fromUtf8("25 \u00B0C")}));

    // A second page replaces the first.
    TQOR_LapList none(*engine_);
    // An empty lap list is no failure: the page is written to the same path again, this time
    // without data rows.
    ASSERT_EQ(Make(none), PageFile());
    EXPECT_TRUE(PointsRows(Text(PageFile())).isEmpty());
}

TEST_F(DetailLapListTest, ThePageTemplateIsReadInItsOwnEncoding)
{
    const QString umlaut = QString::fromUtf8("Gr\u00FC\u00DFe");
    struct TCase {
        const char *name;
        QByteArray bytes;
    };
    // The template names no charset, so the encoding has to be told from the bytes themselves.
    const QByteArray body = "<html><head><link href=\"[$CSS_REFERENZ]\"></head><body>";
    // The byte FC cannot occur in UTF-8, so the second template does not pass as UTF-8 and is read
    // as Windows-1252. The literal is split before the "e" because that letter would otherwise be
    // taken as part of the hex escape.
    const TCase cases[] = {
        {"UTF-8 without mark", body + umlaut.toUtf8() + "[$DATA]</body></html>"},
        {"Windows-1252", body + QByteArray("Gr\xFC\xDF" "e") + "[$DATA]</body></html>"},
    };
    const auto laps = Laps();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(PageTemplate(), c.bytes));
        ASSERT_EQ(Make(*laps), PageFile());
        const QString page = Text(PageFile());
        EXPECT_TRUE(page.contains(umlaut));
        EXPECT_EQ(PointsRows(page).size(), 2);
    }
}

TEST_F(DetailLapListTest, WithoutThePageTemplateNothingIsWritten)
{
    ASSERT_TRUE(QFile::remove(PageTemplate()));
    const auto laps = Laps();
    EXPECT_EQ(Make(*laps), QString());
    EXPECT_FALSE(QFile::exists(PageFile()));
    // No write was tried, so there is no save failure to report either.
    EXPECT_TRUE(reports_->SaveFailures().empty());
}

TEST_F(DetailLapListTest, WithoutTheLapTemplateThePageHasNoTable)
{
    QFile::remove(programFolder_ + QStringLiteral("Config/Template/Miscellaneous/T006.tpl"));
    // Makes the managers read the template folder again, now without T006.tpl.
    MakeManagers();
    const auto laps = Laps();
    ASSERT_EQ(Make(*laps), PageFile());
    const QString page = Text(PageFile());
    EXPECT_TRUE(PointsRows(page).isEmpty());
    // The place of the table is emptied, so the token does not show in the page.
    EXPECT_FALSE(page.contains(QStringLiteral("[$DATA]")));
}

TEST_F(DetailLapListTest, APageThatCannotBeWrittenAnswersADashReportedOnce)
{
    const auto laps = Laps();
    struct TCase {
        const char *name;
        // Makes the page unwritable.
        std::function<bool()> refuse;
    };
    // The first case keeps the folder from being made, the second keeps the file from being
    // opened. mkpath also makes the Temp folder that the loop has just removed.
    const TCase cases[] = {
        // A file where the Temp folder should be.
        {"Temp folder", [&] { return WriteBytes(programFolder_ + QStringLiteral("Temp"), "x"); }},
        // A folder where the page should be.
        {"page", [&] { return QDir().mkpath(PageFile()); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both kinds of obstacle are cleared away, as a file and as a folder, so that one case
        // does not fail because of the one before. Clearing the records makes the count of one
        // below hold per case.
        QFile::remove(programFolder_ + QStringLiteral("Temp"));
        QDir(TempFolder()).removeRecursively();
        reports_->ClearRecords();
        ASSERT_TRUE(c.refuse());
        EXPECT_EQ(Make(*laps), QStringLiteral("-"));
        ASSERT_EQ(reports_->SaveFailures().size(), 1u);
        EXPECT_EQ(reports_->SaveFailures()[0].Title, QStringLiteral("ReportManager"));
    }
}

} // namespace
