// Where the report pages of an event go: the page names and folders of every
// kind of page, the online race's day folder with its own layout copies, the
// event folder's layout copies, and folders that cannot be made.

#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Rule.h"
#include "model/Section.h"

#include "ReadOnlyFiles.h"
#include "ReportPageObjects.h"
#include "ReportProductionFixture.h"

#include <QDate>
#include <QTime>

#include <functional>
#include <memory>

namespace {

// Checks on a real folder tree that asking manager_ for a page name gives the expected path and
// also makes the folder the page lies in. The helpers build groups and heats and set the final
// mode; the tests then compare names, file bytes and directory trees. Besides a path, a name can
// be "-", for a kind with no page or a folder that cannot be made, or empty in final mode 3.
// Folder failures are counted in reports_->SaveFailures(). Rule, clock and programFolder_ are
// shared fixture state, so a test sets them before it asks. The closing test reads the shipped
// templates without the fixture.
class ReportFilesTest : public TReportProductionFixture {
protected:
    // A group of the race type with its number, final letter ("A" = 0) and
    // final level.
    std::unique_ptr<TQOR_Group> Group(TGroupType raceType, int number, uint8_t letter = 0, uint32_t level = 1)
    {
        auto group = NewPageGroup(*engine_, Section(), raceType, letter, level);
        group->SetNumber(number);
        return group;
    }
    std::unique_ptr<TQOR_Heat> Heat(uint32_t number, bool warmUp = false) { return NewPageHeat(*engine_, number, warmUp); }
    // The final mode as the final scheme stores it (mode 1 is stored as 2,
    // mode 2 as 1).
    void SetFinalMode(uint8_t mode)
    {
        // Indexed by the mode: 0 gives 0, 1 gives 2, 2 gives 1 and 3 gives 3. A mode above 3 would
        // read past the end of the array.
        static const uint8_t kStored[] = {0, 2, 1, 3};
        Rule().GetFinalScheme()->SetFinalModeCode(kStored[mode]);
        // Reads the mode back through the scheme, so a wrong stored code shows here and not as a
        // puzzling page name. A failed ASSERT leaves only this helper: the calling test is marked
        // failed but goes on with its next line.
        ASSERT_EQ(Rule().GetFinalScheme()->GetFinalMode(), mode);
    }
};

TEST_F(ReportFilesTest, NamesEachPageInItsFolder)
{
    // The space and the dot both turn into underscores in the folder name, so this code gives
    // "F1_2_0".
    Section().SetCode(QStringLiteral("F1 2.0"));
    auto group2 = Group(TGroupType::gtPractice, 2);
    auto heat3 = Heat(3);
    // Letter 0 and level 2 appear in the names as "A" and "s2". The group number 1 appears in none
    // of the expected final names.
    auto finalA = Group(TGroupType::gtFinal, 1, 0, 2);
    auto heat1 = Heat(1);
    auto warmUp1 = Heat(1, true);
    const QString section = EventFolder() + QStringLiteral("F1_2_0/");

    // One expected name. make is a function and not a ready string because the name depends on the
    // final mode, which the loop sets just before the call; it also lets the loop ask twice.
    struct TCase {
        const char *name;
        int finalMode;
        std::function<QString()> make;
        QString expected;
    };
    TRace_ReportManager &m = *manager_;
    // In "P_h2_r3" the 2 is the group number and the 3 the heat number. Finals use the letter and,
    // in modes 0 and 1, the level: "F_hA_s2_r1". Mode 2 drops the level, mode 3 drops the letter
    // too and leaves "F__r1", and a warm-up has "p" in place of "r". Practice and training heats
    // share the prefix "P_", so only their folders, FreePractice and Practice, keep them apart. A
    // slash in a country code becomes a hyphen, while the schedule name "Day 1" keeps its space.
    const std::vector<TCase> table = {
        {"practice heat", 0, [&] { return m.GetPracticeHeatFileName(Section(), *group2, *heat3); },
         section + "FreePractice/P_h2_r3.html"},
        {"training heat", 0, [&] { return m.GetTrainingHeatFileName(Section(), *group2, *heat3); },
         section + "Practice/P_h2_r3.html"},
        {"qualifying heat", 0, [&] { return m.GetQualyHeatFileName(Section(), *group2, *heat3); },
         section + "Qualifying/Q_h2_r3.html"},
        {"final race heat, mode 0", 0, [&] { return m.GetFinalHeatFileName(Section(), *finalA, *heat1); },
         section + "Final/F_hA_s2_r1.html"},
        {"final race heat, mode 1", 1, [&] { return m.GetFinalHeatFileName(Section(), *finalA, *heat1); },
         section + "Final/F_hA_s2_r1.html"},
        {"final warm-up heat, mode 2", 2, [&] { return m.GetFinalHeatFileName(Section(), *finalA, *warmUp1); },
         section + "Final/F_hA_p1.html"},
        {"final race heat, mode 3", 3, [&] { return m.GetFinalHeatFileName(Section(), *finalA, *heat1); },
         section + "Final/F__r1.html"},
        {"section practice ranking", 0, [&] { return m.GetSectionPracticeRankingFileName(Section(), 0); },
         section + "Ranking/P_Ranking.html"},
        {"section practice ranking _M", 0, [&] { return m.GetSectionPracticeRankingFileName(Section(), 1); },
         section + "Ranking/P_Ranking_M.html"},
        {"section practice ranking variant 2", 0,
         [&] { return m.GetSectionPracticeRankingFileName(Section(), 2); }, "-"},
        {"section training ranking", 0, [&] { return m.GetSectionTrainingRankingFileName(Section(), 0); },
         section + "Ranking/T_Ranking.html"},
        {"section qualifying ranking _M", 0, [&] { return m.GetSectionQualyRankingFileName(Section(), 1); },
         section + "Ranking/Q_Ranking_M.html"},
        {"section final ranking", 0, [&] { return m.GetSectionFinalRankingFileName(Section(), 0); },
         section + "Ranking/F_Ranking.html"},
        {"final group ranking, mode 0", 0, [&] { return m.GetFinalGroupRankingFileName(Section(), *finalA); },
         section + "Ranking/F_Ranking_gA_s2.html"},
        {"final group ranking, mode 2", 2, [&] { return m.GetFinalGroupRankingFileName(Section(), *finalA); },
         section + "Ranking/F_Ranking_gA.html"},
        {"final group ranking, mode 3", 3, [&] { return m.GetFinalGroupRankingFileName(Section(), *finalA); }, ""},
        {"event qualifying ranking", 0, [&] { return m.GetEventQualyRankingFileName(); },
         EventFolder() + "Ranking/Q_Ranking.html"},
        {"event final ranking", 0, [&] { return m.GetEventFinalRankingFileName(); },
         EventFolder() + "Ranking/F_Ranking.html"},
        {"participant list", 0, [&] { return m.GetParticipantListFileName(3); },
         EventFolder() + "Lists/Participants_3.html"},
        {"section participant list", 0, [&] { return m.GetSectionParticipantListFileName(Section(), 2); },
         section + "Lists/Participants_2.html"},
        {"country participant list", 0,
         [&] { return m.GetCountryParticipantListFileName(Section(), QStringLiteral("D/A")); },
         section + "Lists/Participants_D-A.html"},
        {"event heat list", 0, [&] { return m.GetHeatListFileName(TGroupType::gtTraining, 4); },
         EventFolder() + "Lists/T_Heats_4.html"},
        {"event heat list, race type 0", 0, [&] { return m.GetHeatListFileName(TGroupType::gtOnline, 4); }, "-"},
        {"event heat list, race type 5", 0, [&] { return m.GetHeatListFileName(TGroupType::gtAll, 4); }, "-"},
        {"section heat list", 0, [&] { return m.GetSectionHeatListFileName(Section(), TGroupType::gtFinal, 1); },
         section + "Lists/F_Heats_1.html"},
        {"section heat list, race type 0", 0,
         [&] { return m.GetSectionHeatListFileName(Section(), TGroupType::gtOnline, 1); }, "-"},
        {"section heat list, race type 5", 0,
         [&] { return m.GetSectionHeatListFileName(Section(), TGroupType::gtAll, 1); }, "-"},
        {"group heat list", 0, [&] { return m.GetGroupHeatListFileName(Section(), *group2); },
         section + "Lists/P_Heats_g2.html"},
        {"final group heat list, mode 1", 1, [&] { return m.GetGroupHeatListFileName(Section(), *finalA); },
         section + "Lists/F_Heats_gA_s2.html"},
        {"final group heat list, mode 3", 3, [&] { return m.GetGroupHeatListFileName(Section(), *finalA); }, ""},
        {"country section heat list", 0,
         [&] { return m.GetCountrySectionHeatListFileName(Section(), TGroupType::gtQualy, QStringLiteral("NL")); },
         section + "Lists/Q_Heats_NL.html"},
        {"country group heat list", 0,
         [&] { return m.GetCountryGroupHeatListFileName(Section(), *group2, QStringLiteral("NL")); },
         section + "Lists/P_Heats_g2_NL.html"},
        {"country final group heat list, mode 2", 2,
         [&] { return m.GetCountryGroupHeatListFileName(Section(), *finalA, QStringLiteral("NL")); },
         section + "Lists/F_Heats_gA_NL.html"},
        {"points ranking", 0, [&] { return m.GetRankingListFileName(Section(), 2); },
         section + "Ranking/RankingUnlic.html"},
        {"points ranking, kind 4", 0, [&] { return m.GetRankingListFileName(Section(), 4); }, "-"},
        {"time schedule page", 0, [&] { return m.GetTimeSchedulePath(QStringLiteral("Day 1")); },
         EventFolder() + "TimeSchedule/Day 1.html"},
        {"time schedule folder", 0, [&] { return m.GetTimeSchedulePath(QString()); },
         EventFolder() + "TimeSchedule/"},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.name);
        // Set for each row, since the scheme outlives the row and would otherwise keep the mode of
        // the one before.
        SetFinalMode(uint8_t(row.finalMode));
        const QString name = row.make();
        EXPECT_EQ(name, row.expected);
        // An empty name or "-" has no folder to look for.
        if (!row.expected.isEmpty() && row.expected != QStringLiteral("-")) {
            // path() cuts off what follows the last slash. For the row that expects
            // "TimeSchedule/" this leaves the TimeSchedule folder itself, so that row is checked
            // too.
            EXPECT_TRUE(QFileInfo(QFileInfo(name).path()).isDir()) << "the page's folder is made";
        }
        // Asked again: the same name, and nothing new on the disk.
        const QStringList before = Tree(ReportsFolder());
        EXPECT_EQ(row.make(), row.expected);
        EXPECT_EQ(Tree(ReportsFolder()), before);
    }
    // The rows that gave "-" or an empty name are kinds without a page, which is not reported as a
    // failure. A folder that cannot be made also gives "-", but does add a report.
    EXPECT_TRUE(reports_->SaveFailures().empty());
}

TEST_F(ReportFilesTest, OnlineRacePageGoesToTheDayFolderWithItsOwnLayout)
{
    // The day folder is named from this clock, with month and day padded to two digits:
    // 2013_05_04.
    SetNow(QDateTime(QDate(2013, 5, 4), QTime(14, 5, 33)));
    const QString day = ReportsFolder() + QStringLiteral("OnlineRace/2013_05_04/");

    // The page name comes from the argument and not from the clock. Dots and spaces become
    // underscores and a colon becomes a hyphen, so "Race 1: Club" ends up as "Race_1-_Club".
    EXPECT_EQ(manager_->GetOnlineRaceFileName(QStringLiteral("14.05.33")), day + QStringLiteral("14_05_33.html"));
    EXPECT_EQ(manager_->GetOnlineRaceFileName(QStringLiteral("Race 1: Club")), day + QStringLiteral("Race_1-_Club.html"));
    // Its pages find the logo and every style sheet beside them.
    EXPECT_EQ(Bytes(day + QStringLiteral("Layout/Images/logo.gif")),
              Bytes(programFolder_ + QStringLiteral("Template/Layout/Images/logo.gif")));
    // Two empty results would also compare equal, so the comparison above proves a copy only
    // together with this check.
    EXPECT_FALSE(Bytes(day + QStringLiteral("Layout/Images/logo.gif")).isEmpty());
    QStringList css;
    ListFiles(programFolder_ + QStringLiteral("Template/Layout/CSS/"), false, css, false);
    KeepFilesWithExtension(css, QStringLiteral("css"));
    // With an empty list the loop below would pass without comparing anything.
    ASSERT_FALSE(css.isEmpty()) << "the shipped qor.css";
    for (const QString &file : css)
        EXPECT_EQ(Bytes(day + QStringLiteral("Layout/CSS/") + file),
                  Bytes(programFolder_ + QStringLiteral("Template/Layout/CSS/") + file))
            << file.toStdString();

    // A second call makes no new folder or file.
    const QStringList before = Tree(ReportsFolder());
    // The clock has not moved, so the same day folder is used again.
    EXPECT_EQ(manager_->GetOnlineRaceFileName(QStringLiteral("14.05.33")), day + QStringLiteral("14_05_33.html"));
    EXPECT_EQ(Tree(ReportsFolder()), before);

    // Another day, another folder.
    SetNow(QDateTime(QDate(2013, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(manager_->GetOnlineRaceFileName(QStringLiteral("x")),
              ReportsFolder() + QStringLiteral("OnlineRace/2013_12_31/x.html"));
}

TEST_F(ReportFilesTest, OnlineDayFolderWithoutLayoutFilesStillNamesThePage)
{
    // Takes away the source of the copies, before the day folder is first asked for.
    QDir(programFolder_ + QStringLiteral("Template/Layout")).removeRecursively();
    SetNow(QDateTime(QDate(2013, 5, 4), QTime(14, 5, 33)));
    EXPECT_EQ(manager_->GetOnlineRaceFileName(QStringLiteral("a")),
              ReportsFolder() + QStringLiteral("OnlineRace/2013_05_04/a.html"));
    // Missing layout files count as nothing to copy: the page still gets its name and no failure
    // is reported.
    EXPECT_TRUE(reports_->SaveFailures().empty());
}

TEST_F(ReportFilesTest, EventFolderGetsTheLayoutFiles)
{
    // Building the start pages also brings the layout into the event folder; nothing here calls
    // CopyEventLayout() before the first comparisons.
    ASSERT_TRUE(manager_->BuildWebStartPages());
    QStringList images;
    ListFiles(programFolder_ + QStringLiteral("Template/Layout/Images/"), false, images, false);
    ASSERT_FALSE(images.isEmpty());
    for (const QString &file : images)
        EXPECT_EQ(Bytes(EventFolder() + QStringLiteral("Layout/Images/") + file),
                  Bytes(programFolder_ + QStringLiteral("Template/Layout/Images/") + file));
    EXPECT_EQ(Bytes(EventFolder() + QStringLiteral("Layout/CSS/qor.css")),
              Bytes(programFolder_ + QStringLiteral("Template/Layout/CSS/qor.css")));
    EXPECT_FALSE(Bytes(EventFolder() + QStringLiteral("Layout/CSS/qor.css")).isEmpty());

    // Only style sheets go to Layout/CSS/, and a changed one replaces the copy.
    ASSERT_TRUE(WriteBytes(programFolder_ + QStringLiteral("Template/Layout/CSS/notes.txt"), "x"));
    // The capital extension shows that style sheets are picked without regard to case, and that
    // the copy keeps the spelling of its source.
    ASSERT_TRUE(WriteBytes(programFolder_ + QStringLiteral("Template/Layout/CSS/OWN.CSS"), ".a {}"));
    ASSERT_TRUE(manager_->CopyEventLayout());
    EXPECT_FALSE(QFileInfo::exists(EventFolder() + QStringLiteral("Layout/CSS/notes.txt")));
    EXPECT_EQ(Bytes(EventFolder() + QStringLiteral("Layout/CSS/OWN.CSS")), QByteArray(".a {}"));
    // The new text is as long as the old one, five bytes, so a copy step that compared only file
    // sizes would leave the old sheet in place.
    ASSERT_TRUE(WriteBytes(programFolder_ + QStringLiteral("Template/Layout/CSS/OWN.CSS"), ".b {}"));
    ASSERT_TRUE(manager_->CopyEventLayout());
    EXPECT_EQ(Bytes(EventFolder() + QStringLiteral("Layout/CSS/OWN.CSS")), QByteArray(".b {}"));
}

TEST_F(ReportFilesTest, WithoutALoadedEventNoLayoutIsCopied)
{
    // Key 0 stands for no loaded event.
    race_->GetCurrentEvent().SetKey(0);
    // Having no event is no error: the call succeeds, yet not even the reports folder is made.
    EXPECT_TRUE(manager_->BuildWebStartPages());
    EXPECT_FALSE(QFileInfo::exists(ReportsFolder()));
}

TEST_F(ReportFilesTest, FolderThatCannotBeMadeGivesNoNameAndIsReportedOnce)
{
    // The reports folder is otherwise made on demand, so it has to exist before it can be set
    // read-only.
    ASSERT_TRUE(QDir().mkpath(ReportsFolder()));
    TReadOnlyFolder readOnly;
    // Some systems or accounts cannot make a folder read-only. The test is then skipped with the
    // reason, as the calls below would succeed.
    if (!readOnly.Set(ReportsFolder()))
        GTEST_SKIP() << readOnly.Why().toStdString();
    auto group = Group(TGroupType::gtQualy, 1);
    auto heat = Heat(1);

    // The heat page is asked for twice, then a section ranking and an event ranking. Their own
    // folders differ, but all lie under the event folder, which is what cannot be made, so the
    // four calls leave a single report.
    EXPECT_EQ(manager_->GetQualyHeatFileName(Section(), *group, *heat), QStringLiteral("-"));
    EXPECT_EQ(manager_->GetQualyHeatFileName(Section(), *group, *heat), QStringLiteral("-"));
    EXPECT_EQ(manager_->GetSectionQualyRankingFileName(Section(), 0), QStringLiteral("-"));
    EXPECT_EQ(manager_->GetEventQualyRankingFileName(), QStringLiteral("-"));
    SetNow(QDateTime(QDate(2013, 5, 4), QTime(14, 5, 33)));
    EXPECT_EQ(manager_->GetOnlineRaceFileName(QStringLiteral("a")), QStringLiteral("-"));
    // Fails on the same event folder and adds no report of its own; the count of two below depends
    // on that.
    EXPECT_FALSE(manager_->CopyEventLayout());
    EXPECT_TRUE(Tree(ReportsFolder()).isEmpty());

    // One report per folder that cannot be made, under production's title.
    ASSERT_EQ(reports_->SaveFailures().size(), 2u);
    for (const auto &failure : reports_->SaveFailures())
        EXPECT_EQ(failure.Title, QStringLiteral("ReportManager"));
    // Reports stand in the order of the calls, and each error text begins with the path concerned:
    // the event folder first, then the online race folder.
    EXPECT_TRUE(reports_->SaveFailures()[0].Error.startsWith(EventFolder()));
    EXPECT_TRUE(reports_->SaveFailures()[1].Error.startsWith(ReportsFolder() + QStringLiteral("OnlineRace/")));
}

// A file where a folder should be: the name is "-", and once the way is
// clear again the folder is made.
TEST_F(ReportFilesTest, FileInPlaceOfAFolder)
{
    auto group = Group(TGroupType::gtQualy, 1);
    auto heat = Heat(1);
    // EL is the folder of the fixture's section, as the expected path further down shows. A plain
    // file of that name blocks every folder below it.
    ASSERT_TRUE(WriteBytes(EventFolder() + QStringLiteral("EL"), "not a folder"));
    EXPECT_EQ(manager_->GetQualyHeatFileName(Section(), *group, *heat), QStringLiteral("-"));
    EXPECT_EQ(reports_->SaveFailures().size(), 1u);
    ASSERT_TRUE(QFile::remove(EventFolder() + QStringLiteral("EL")));
    // The earlier failure is not remembered as final: the same call tries again and now makes both
    // EL and Qualifying.
    EXPECT_EQ(manager_->GetQualyHeatFileName(Section(), *group, *heat),
              EventFolder() + QStringLiteral("EL/Qualifying/Q_h1_r1.html"));
    // Still the one report from the blocked call; success neither adds to the list nor clears it.
    EXPECT_EQ(reports_->SaveFailures().size(), 1u);
}

} // namespace

namespace {

// The page templates as shipped: the program's text form, every placeholder
// the makers fill, a style-sheet link the print engine takes, no scripts.
TEST(ShippedPageTemplates, HoldEveryPlaceholder)
{
    for (const char *name : {"Template.html", "Template_online.html"}) {
        SCOPED_TRACE(name);
        QByteArray bytes;
        // QOR_DATA_DIR has to be a string literal, because it is joined to the path at compile
        // time.
        ASSERT_TRUE(ReadFileBytes(QStringLiteral(QOR_DATA_DIR "/Template/Report/") + QLatin1String(name), bytes));
        EXPECT_TRUE(TextCodec::HasUtf16LeBom(bytes));
        const QString text = TextCodec::FromUtf16Le(bytes);
        // Each "\r\n" also counts as one "\n", so the counts are equal only if no line ends in a
        // bare "\n".
        EXPECT_EQ(text.count(QStringLiteral("\n")), text.count(QStringLiteral("\r\n")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
        // Matched exactly as spelled, case included, so a name changed here must change in both
        // templates as well.
        for (const char *placeholder :
             {"[$CSS_REFERENZ]", "[$ENCODING]", "[$REPORT_TITLE]", "[$EVEMT_NAME]", "[$QOR_INFO]", "[$REPORT_HEADER]",
              "[$REPORT_INFO]", "[$REPORT_DATA]", "[$REPORT_ADDON_1]", "[$REPORT_ADDON_2]", "[$REPORT_ADDON_3]",
              "[$REPORT_ADDON_4]", "[$REPORT_ADDON_5]", "[$REPORT_FOOTER]"})
            EXPECT_TRUE(text.contains(QLatin1String(placeholder))) << placeholder;
        EXPECT_TRUE(text.contains(
            QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"[$CSS_REFERENZ]\">")));
        EXPECT_TRUE(text.contains(QStringLiteral("<meta charset=\"[$ENCODING]\">")));
        // The tag is left open so that a script element with attributes is found too.
        EXPECT_FALSE(text.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    }
    QByteArray logo;
    ASSERT_TRUE(ReadFileBytes(QStringLiteral(QOR_DATA_DIR "/Template/Layout/Images/logo.gif"), logo));
    // The signature that opens a GIF file of the 89a format; it shows that the logo is an image of
    // that kind and not just a file with the right name.
    EXPECT_TRUE(logo.startsWith("GIF89a"));
}

} // namespace
