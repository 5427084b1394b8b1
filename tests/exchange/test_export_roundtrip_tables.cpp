// Persons exported as table files come back with the same values: a CSV or
// an Excel file read by the grid the table import reads with, an XML table
// file through the XML import into a fresh program folder.

#include "ExportFixture.h"

#include "model/Club.h"
#include "model/User.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The person columns of a persons table file, in order, as the table files
// show them (booleans and dates in their display forms).
QStringList PersonCells(TExportProgram &program, const TQOR_User &person)
{
    TCore_MasterData &data = program.MasterData();
    return {person.GetLastName(),
            person.GetFirstName(),
            person.GetStreet(),
            person.GetZipCode(),
            person.GetLocation(),
            person.GetCountry(),
            person.GetPhone(),
            person.GetEmail(),
            person.GetBirthday().toString(QStringLiteral("dd.MM.yyyy")),
            data.GetBlockName(person.GetBlockNr()),
            data.GetClubName(person.GetClubId()),
            person.GetIsLicenced() ? QStringLiteral("Ja") : QStringLiteral("Nein"),
            person.GetLicCode(),
            person.GetLicAddOn(),
            person.GetLicCountryCode(),
            person.GetLicLicenser()};
}

// What the program's visible persons give, one list of cells each, sorted.
std::vector<QStringList> ExpectedPersons(TExportProgram &program)
{
    std::vector<QStringList> rows;
    const TQOR_UserList &users = program.MasterData().Users();
    for (int i = 0; i < users.Count(); ++i) {
        if (users.Item(i)->GetVisible())
            rows.push_back(PersonCells(program, *users.Item(i)));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The grid's records as cell texts, sorted; its header in `header`.
std::vector<QStringList> GridRows(const TGridData &grid, QStringList &header)
{
    header.clear();
    for (int c = 0; c < grid.GetFieldCount(); ++c)
        header << grid.GetFieldName(c);
    std::vector<QStringList> rows;
    for (int r = 0; r < grid.GetRecordCount(); ++r) {
        QStringList cells;
        const TGridRecord *record = grid.GetRecord(r);
        for (int c = 0; c < grid.GetFieldCount(); ++c) {
            const TGridField *field = record->GetField(c);
            cells << (field ? field->AsString() : QString());
        }
        rows.push_back(cells);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string Show(const std::vector<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows)
        lines << row.join(u'|');
    return lines.join(u'\n').toStdString();
}

struct TTableCase {
    const char *name;
    int format;
    const char *prefix;
};

class PersonsTableRoundTrip : public TExportFixture, public ::testing::WithParamInterface<TTableCase> {};

TEST_P(PersonsTableRoundTrip, GridReadsBackEveryVisiblePerson)
{
    const TTableCase &kind = GetParam();
    ASSERT_TRUE(program.RunTableExport(kind.format, ExportKind::kPersons)) << program.LastError().toStdString();
    QStringList exportedHeader;
    for (int c = 0; c < program.ExportGrid().GetFieldCount(); ++c)
        exportedHeader << program.ExportGrid().GetFieldName(c);
    const QString file = FindResultFile(program.ExportFolder(), QString::fromLatin1(kind.prefix));
    ASSERT_FALSE(file.isEmpty());

    TGridData read(&program.texts);
    const bool loaded = kind.format == ExportFormat::kCsv ? read.LoadFromText(file, false, u';')
                                                          : read.LoadFromExcel(file);
    ASSERT_TRUE(loaded) << file.toStdString();
    QStringList header;
    const std::vector<QStringList> rows = GridRows(read, header);
    EXPECT_EQ(Joined(header), Joined(exportedHeader));
    EXPECT_EQ(header.size(), 16);
    const std::vector<QStringList> expected = ExpectedPersons(program);
    EXPECT_EQ(rows, expected) << "read:\n" << Show(rows) << "\nexpected:\n" << Show(expected);
    // The hidden person is not among them, the others are.
    EXPECT_EQ(int(rows.size()), int(std::count_if(PopulatedPersons().begin(), PopulatedPersons().end(),
                                                  [](const TPopulatedPerson &p) { return p.visible; })));
}

INSTANTIATE_TEST_SUITE_P(Formats, PersonsTableRoundTrip,
                         ::testing::Values(TTableCase{"Csv", ExportFormat::kCsv, "CSV Export"},
                                           TTableCase{"Excel", ExportFormat::kExcel, "XLS Export"}),
                         [](const ::testing::TestParamInfo<TTableCase> &info) { return std::string(info.param.name); });

// The person values the XML table file carries and the XML import reads,
// one line per person, sorted; the club and the association by the names the
// file gives them.
QStringList PersonLines(TCore_MasterData &data)
{
    QStringList lines;
    const TQOR_UserList &users = data.Users();
    for (int i = 0; i < users.Count(); ++i) {
        const TQOR_User &p = *users.Item(i);
        if (!p.GetVisible())
            continue;
        lines << QStringList{p.GetLastName(),      p.GetFirstName(),
                             p.GetStreet(),        p.GetZipCode(),
                             p.GetLocation(),      p.GetCountry(),
                             p.GetPhone(),         p.GetEmail(),
                             p.GetBirthday().date().toString(Qt::ISODate),
                             p.GetIsLicenced() ? QStringLiteral("1") : QStringLiteral("0"),
                             p.GetLicCode(),       p.GetLicAddOn(),
                             p.GetLicCountryCode(), p.GetLicLicenser(),
                             data.GetClubName(p.GetClubId()), data.GetBlockName(p.GetBlockNr())}
                     .join(u'|');
    }
    lines.sort();
    return lines;
}

TEST_F(TExportFixture, PersonsXmlTableComesBackThroughTheXmlImport)
{
    ASSERT_TRUE(program.RunTableExport(ExportFormat::kXml, ExportKind::kPersons)) << program.LastError().toStdString();
    const QString file = FindResultFile(program.ExportFolder(), QStringLiteral("XML Export"));
    ASSERT_FALSE(file.isEmpty());
    const QStringList expected = PersonLines(program.MasterData());
    ASSERT_FALSE(expected.isEmpty());

    // The clubs and associations the file names are known where it goes
    // (a table file carries the persons only).
    TExportProgram fresh;
    fresh.AddNamesOf(program.MasterData(), false);
    fresh.ReloadMasterData();
    ASSERT_TRUE(fresh.ImportFile(file, ImportKind::kXml));
    fresh.ReloadMasterData();
    const QStringList imported = PersonLines(fresh.MasterData());
    EXPECT_TRUE(imported == expected) << LineDiff(expected.join(u'\n'), imported.join(u'\n')).toStdString();
}

} // namespace
