// A CSV export is opened in spreadsheet programs, which run a cell that
// starts with "=", "+", "-", "@", a tab or a carriage return as a formula.
// Such text cells are written behind an apostrophe (numbers stay as they
// are), and the program's own CSV import takes every value back exactly as
// it was stored.

#include "CsvImportFixture.h"
#include "ExportFixture.h"

#include "model/User.h"

#include <gtest/gtest.h>

namespace {

struct TPersonValues {
    const char *last;
    const char *first;
    const char *street;
    const char *zip;
    const char *location;
    const char *phone;
    const char *email;
};

const std::vector<TPersonValues> &HostilePersons()
{
    static const std::vector<TPersonValues> persons = {
        {"=cmd|' /C calc'!A0", "Anna", "@SUM(1+1)*cmd|' /C calc'!A0", "-3", "-", "+49 171 1234567",
         "-2+3+cmd|' /C calc'!A0"},
        {"'t Hooft", "Gerard", "+1.5", "-1,5", "\tTab", "-00:01:23", "=HYPERLINK(\"http://x\")"},
        {"'=Schon", "''+Zwei", "'", "+", "@", "'-", "'@a;b"},
    };
    return persons;
}

QString Text(const char *text)
{
    return QString::fromUtf8(text);
}

QStringList StoredPersons(TImportProgram &program)
{
    QStringList rows = QueryRowLines(program.Engine(),
                                 QStringLiteral("SELECT last_name, first_name, ifnull(address_street_nr, ''), "
                                                "ifnull(address_zip_code, ''), ifnull(address_location, ''), "
                                                "ifnull(phone, ''), ifnull(email, '') FROM users"));
    rows.sort();
    return rows;
}

TEST(CsvExportFormulas, CellsThatWouldRunAsFormulasAreGuardedAndComeBackAsTheyWere)
{
    TExportProgram program;
    for (const TPersonValues &values : HostilePersons()) {
        program.Add<TQOR_User>([&](TQOR_User &person) {
            person.SetLastName(Text(values.last));
            person.SetFirstName(Text(values.first));
            person.SetStreet(Text(values.street));
            person.SetZipCode(Text(values.zip));
            person.SetLocation(Text(values.location));
            person.SetPhone(Text(values.phone));
            person.SetEmail(Text(values.email));
            person.SetVisible(true);
        });
    }
    program.ReloadMasterData();
    const QStringList stored = StoredPersons(program);
    ASSERT_EQ(stored.size(), 3);

    ASSERT_TRUE(program.RunTableExport(ExportFormat::kCsv, ExportKind::kPersons)) << program.LastError().toStdString();
    const QString file = program.Manager().ExportFactory().ResultFile;
    QString text;
    ASSERT_TRUE(TextCodec::ReadTextFile(file, text)) << file.toStdString();
    QStringList cells;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        cells << TGridData::SplitLine(line, u';');

    // Guarded: every text cell a spreadsheet would start a formula with.
    for (const char *guarded : {"'=cmd|' /C calc'!A0", "'@SUM(1+1)*cmd|' /C calc'!A0", "'+49 171 1234567",
                                "'-2+3+cmd|' /C calc'!A0", "'=HYPERLINK(\"http://x\")", "''=Schon", "'''+Zwei",
                                "''-", "'@"})
        EXPECT_TRUE(cells.contains(Text(guarded))) << guarded << "\n" << text.toStdString();
    // A number or a time, a lone sign, and an apostrophe before anything
    // else stay.
    for (const char *kept : {"-3", "+1.5", "-1,5", "-00:01:23", "-", "+", "'t Hooft", "'"})
        EXPECT_TRUE(cells.contains(Text(kept))) << kept << "\n" << text.toStdString();
    for (const QString &cell : cells)
        EXPECT_FALSE(cell.startsWith(u'=') || cell.startsWith(u'@') || cell.startsWith(u'\t')) << cell.toStdString();

    // The program's own import takes every value back as it was.
    TExportProgram fresh;
    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
    ASSERT_TRUE(fresh.Manager().PrepareImport(&job)) << fresh.Manager().Factory().PrepareError().toStdString();
    TGridData &grid = fresh.Manager().Factory().Grid();
    FieldMatching::AutoMatch(grid.Columns(), grid.Matches());
    ASSERT_TRUE(fresh.Manager().RunImport(&job)) << fresh.Manager().LastError().toStdString();
    const QStringList imported = StoredPersons(fresh);
    EXPECT_EQ(ShowRows(imported), ShowRows(stored));
}

// A CSV file from elsewhere: only an apostrophe in front of a guarded
// character is taken off, once.
TEST(CsvExportFormulas, TheImportDropsOneGuardOnly)
{
    struct TCase {
        const char *written;
        const char *read;
    };
    const std::vector<TCase> cases = {
        {"'=1+2", "=1+2"}, {"''=1+2", "'=1+2"}, {"'t Hooft", "'t Hooft"}, {"'", "'"},
        {"'-", "-"},       {"'abc", "'abc"},    {"=1+2", "=1+2"},         {"-3", "-3"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(TGridData::WithoutFormulaGuard(Text(c.written)), Text(c.read)) << c.written;
        // What the export writes for a value reads back as that value.
        EXPECT_EQ(TGridData::WithoutFormulaGuard(TGridData::FormulaSafe(Text(c.written))), Text(c.written))
            << c.written;
    }
}

} // namespace
