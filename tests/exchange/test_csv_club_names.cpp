// Clubs that a table import creates: a person's club column, or a clubs file
// that gives only the initial or only the name, makes a club with both, so
// that it is found by its initial and printed by its name.

#include "CsvImportFixture.h"

#include "model/Club.h"
#include "model/MasterData.h"
#include "model/User.h"

namespace {

class CsvClubNames : public TCsvImportFixture {
protected:
    // "initial|name" of every stored club, sorted.
    QStringList StoredClubs() { return program.SortedRows(QStringLiteral("SELECT clubinitial, clubname FROM clubs")); }
};

TEST_F(CsvClubNames, PersonsClubColumnGivesTheClubItsNameForListsAndReports)
{
    // The columns as the program's own captions name them, the way a club
    // secretary's spreadsheet comes in.
    const QString file = program.WriteCsv(QStringLiteral("persons.csv"),
                                          {QStringLiteral("Name;First Name;Club"),
                                           QStringLiteral("Adams;Anna;MSC Nordheide"),
                                           QStringLiteral("Zeller;Zeno;MSC Nordheide"),
                                           QStringLiteral("Berg;Bea;RC Team Süd")});
    int paired = 0;
    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
    ASSERT_TRUE(program.Import(job, &paired));
    EXPECT_EQ(paired, 3);

    EXPECT_EQ(ShowRows(StoredClubs()), ShowRows({QStringLiteral("MSC Nordheide|MSC Nordheide"),
                                                 QStringLiteral("RC Team Süd|RC Team Süd")}));

    // What the participant and ranking lists print for a driver's club.
    program.DropManager();
    program.ReloadServices();
    TCore_MasterData &data = program.MasterData();
    TQOR_User *adams = data.FindUser(QStringLiteral("Adams"), QStringLiteral("Anna"), QString(), QString(), QString());
    ASSERT_NE(adams, nullptr);
    const TQOR_Club *club = data.Clubs().FindByKey(adams->GetClubId());
    ASSERT_NE(club, nullptr);
    EXPECT_EQ(club->GetName(), QStringLiteral("MSC Nordheide"));
    EXPECT_EQ(club->GetClubInitial(), QStringLiteral("MSC Nordheide"));
    EXPECT_EQ(data.GetClubName(adams->GetClubId()), QStringLiteral("MSC Nordheide"));
}

TEST_F(CsvClubNames, ClubsFileWithOneTextFillsBothOnlyForNewClubs)
{
    // A stored club keeps its long name when a file names it by its initial.
    program.Add<TQOR_Club>([](TQOR_Club &club) {
        club.SetInitial(QStringLiteral("MCB"));
        club.SetName(QStringLiteral("Motor Club Berlin"));
    });
    struct Case {
        const char *header;
        const char *row;
    };
    const Case cases[] = {
        {"clubinitial", "RCK"},             // only the initial
        {"clubname", "Racing Club Köln"},   // only the name
        {"clubinitial;clubname", "AMC;Auto Modell Club"}, // both as given
        {"clubinitial", "MCB"},             // an existing club
    };
    for (const Case &c : cases) {
        const QString file = program.WriteCsv(QStringLiteral("clubs.csv"), {QString::fromUtf8(c.header),
                                                                             QString::fromUtf8(c.row)});
        ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kClubs)) << c.header;
    }
    EXPECT_EQ(ShowRows(StoredClubs()), ShowRows({QStringLiteral("AMC|Auto Modell Club"),
                                                 QStringLiteral("MCB|Motor Club Berlin"),
                                                 QStringLiteral("RCK|RCK"),
                                                 QStringLiteral("Racing Club Köln|Racing Club Köln")}));

    // The same name-only file again finds the club it made.
    const QString again = program.WriteCsv(QStringLiteral("clubs.csv"), {QStringLiteral("clubname"),
                                                                         QStringLiteral("Racing Club Köln")});
    ASSERT_TRUE(program.ImportCsv(again, CsvDataKind::kClubs));
    EXPECT_EQ(program.Clubs(), 4);
}

} // namespace
