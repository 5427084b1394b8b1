// Persons, and persons with their section entries, exported as a CSV file,
// an Excel workbook and an XML table file and imported into a fresh
// program folder come back with every value the file carries: the CSV and
// Excel files the way the import wizard reads them (Auto match on the
// captions the export wrote), the XML file through the XML import.

#include "CsvImportFixture.h"
#include "ExportFixture.h"

#include "model/Section.h"

#include <gtest/gtest.h>

namespace {

// The person values a persons file carries, one row per visible person,
// clubs and associations by the names the file gives them; `withEntries`
// keeps only the persons with an entry and the columns a persons-with-
// entries file has (no licence).
QStringList PersonRows(TImportProgram &program, bool withEntries)
{
    QString columns = QStringLiteral(
        "u.last_name, u.first_name, ifnull(u.address_street_nr, ''), ifnull(u.address_zip_code, ''), "
        "ifnull(u.address_location, ''), ifnull(u.address_country, ''), ifnull(u.phone, ''), ifnull(u.email, ''), "
        "round(ifnull(u.birthday, 0), 6), ifnull(c.clubinitial, ''), ifnull(a.name, '')");
    if (!withEntries)
        columns += QStringLiteral(", ifnull(u.is_licenced, 0), ifnull(u.lic_code, ''), ifnull(u.lic_add_on, ''), "
                                  "ifnull(u.lic_country_code, ''), ifnull(u.lic_licenser, '')");
    QString sql = QStringLiteral("SELECT ") + columns
                  + QStringLiteral(" FROM users u LEFT JOIN clubs c ON c.\"key\" = u.club_id "
                                   "LEFT JOIN association a ON a.\"key\" = u.block_nr WHERE u.visible = 1");
    if (withEntries)
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM user_adds r WHERE r.user_id = u.\"key\")");
    QStringList rows = QueryRowLines(program.Engine(), sql);
    rows.sort();
    return rows;
}

// The entry values a persons-with-entries file carries, one row per entry
// of a visible person: the person by name, the section by code, the team
// by name.
QStringList EntryRows(TImportProgram &program)
{
    QStringList rows = QueryRowLines(
        program.Engine(),
        QStringLiteral(
            "SELECT u.last_name, u.first_name, s.section_code, ifnull(t.name, ''), ifnull(m.last_name, ''), "
            "ifnull(r.pilot_nr, 0), ifnull(r.frequency_1, 0), ifnull(r.frequency_2, 0), ifnull(r.frequency_3, 0), "
            "ifnull(r.frequency_4, 0), ifnull(r.synthesizer, 0), ifnull(r.active_frequency, 0), "
            "ifnull(r.transponder_id1, ''), ifnull(r.transponder_id2, ''), ifnull(r.transponder_id3, ''), "
            "ifnull(r.transponder_id4, ''), ifnull(r.car_id1, 0), ifnull(r.car_id2, 0), ifnull(r.car_id3, 0), "
            "ifnull(r.car_id4, 0), ifnull(r.model, ''), ifnull(r.engine, ''), ifnull(r.body, ''), "
            "ifnull(r.tyres, ''), ifnull(r.radio, ''), ifnull(r.battery, ''), ifnull(r.addon, ''), "
            "ifnull(r.sponsor, ''), ifnull(r.agegroup, 0), ifnull(r.level, 0), ifnull(r.personal_goal1, ''), "
            "ifnull(r.personal_goal2, ''), ifnull(r.skill, 0), ifnull(r.registered, 0), ifnull(r.comment, '') "
            "FROM user_adds r JOIN users u ON u.\"key\" = r.user_id JOIN sections s ON s.\"key\" = r.section_id "
            "LEFT JOIN team t ON t.\"key\" = r.team_id LEFT JOIN users m ON m.\"key\" = r.mech_id "
            "WHERE u.visible = 1"));
    rows.sort();
    return rows;
}

struct TRoundTripCase {
    const char *name;
    int format;
    int exportKind;
};

class CsvRoundTrip : public TExportFixture, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(CsvRoundTrip, FreshProgramGetsTheSamePersonsAndEntries)
{
    const TRoundTripCase &kind = GetParam();
    const bool withEntries = kind.exportKind == ExportKind::kPersonsWithRegistrations;
    // One entry richer than the populated set: a mechanic, a second
    // transponder and car, every text field, level, skill, age group.
    {
        TQueryGuard query(program.Engine());
        query->SetSQL(QStringLiteral(
            "UPDATE user_adds SET mech_id = %1, transponder_id2 = '7777777', car_id2 = 2, engine = 'Novarossi', "
            "body = 'Blitz', tyres = 'Matrix 35', radio = 'Sanwa M17', battery = 'LiPo 2S', addon = 'Diff', "
            "sponsor = 'Acme & Söhne', personal_goal1 = 'A-Finale', personal_goal2 = 'Top 3', level = 2, "
            "skill = 5, agegroup = 1, synthesizer = 1, active_frequency = 2 WHERE \"key\" = %2")
                          .arg(program.keys.persons[0])
                          .arg(program.keys.registrations[1][0].second));
        ASSERT_EQ(query->ExecSQL(), 1);
    }
    program.ReloadMasterData();
    ASSERT_TRUE(program.RunTableExport(kind.format, kind.exportKind)) << program.LastError().toStdString();
    const QString file = program.Manager().ExportFactory().ResultFile;
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    const QStringList persons = PersonRows(program, withEntries);
    const QStringList entries = EntryRows(program);
    ASSERT_GE(persons.size(), 5);
    ASSERT_GE(entries.size(), 8);

    TExportProgram fresh;
    // The entries are imported as the file gives them, age groups and all.
    fresh.parameter->ImportUpdateAgeGroup = false;
    // The sections an entry names by code exist in the program it goes to.
    const TQOR_SectionList &sections = program.MasterData().Sections();
    for (int i = 0; i < sections.Count(); ++i) {
        const QString name = sections.Item(i)->GetName();
        const QString code = sections.Item(i)->GetCode();
        fresh.AddSection(name, code);
    }
    // The XML import finds clubs, associations and teams by name; it
    // creates none.
    if (kind.format == ExportFormat::kXml)
        fresh.AddNamesOf(program.MasterData(), true);
    fresh.ReloadMasterData();

    if (kind.format == ExportFormat::kXml) {
        ASSERT_TRUE(fresh.ImportFile(file, ImportKind::kXml));
    } else {
        TDataImport job = TableJob(file, kind.format == ExportFormat::kCsv ? ImportKind::kCsv : ImportKind::kExcel,
                                   withEntries ? CsvDataKind::kPersonsWithRegistrations : CsvDataKind::kPersons);
        ASSERT_TRUE(fresh.Manager().PrepareImport(&job)) << fresh.Manager().Factory().PrepareError().toStdString();
        TGridData &grid = fresh.Manager().Factory().Grid();
        // Auto match pairs every column the export wrote: the captions are
        // the same texts on both sides.
        FieldMatching::AutoMatch(grid.Columns(), grid.Matches());
        QStringList unpaired;
        for (int c = 0; c < grid.Columns().Count(); ++c) {
            if (!grid.Columns().Get(c)->Assigned)
                unpaired << grid.Columns().Get(c)->Name;
        }
        EXPECT_TRUE(unpaired.isEmpty()) << "Auto match left unpaired: " << ShowRows(unpaired);
        ASSERT_TRUE(fresh.Manager().RunImport(&job)) << fresh.Manager().LastError().toStdString();
    }

    const QStringList freshPersons = PersonRows(fresh, withEntries);
    EXPECT_TRUE(freshPersons == persons) << RowsDiff(persons, freshPersons);
    if (withEntries) {
        const QStringList freshEntries = EntryRows(fresh);
        EXPECT_TRUE(freshEntries == entries) << RowsDiff(entries, freshEntries);
    } else {
        EXPECT_EQ(TableCount(fresh.Engine(), QStringLiteral("user_adds")), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvRoundTrip,
    ::testing::Values(TRoundTripCase{"PersonsCsv", ExportFormat::kCsv, ExportKind::kPersons},
                      TRoundTripCase{"PersonsXls", ExportFormat::kExcel, ExportKind::kPersons},
                      TRoundTripCase{"PersonsXml", ExportFormat::kXml, ExportKind::kPersons},
                      TRoundTripCase{"EntriesCsv", ExportFormat::kCsv, ExportKind::kPersonsWithRegistrations},
                      TRoundTripCase{"EntriesXls", ExportFormat::kExcel, ExportKind::kPersonsWithRegistrations},
                      TRoundTripCase{"EntriesXml", ExportFormat::kXml, ExportKind::kPersonsWithRegistrations}),
    [](const ::testing::TestParamInfo<TRoundTripCase> &info) { return std::string(info.param.name); });

} // namespace
