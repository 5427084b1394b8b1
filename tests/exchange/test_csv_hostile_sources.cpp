// CSV files as they come from other programs: every text encoding a
// spreadsheet or an editor writes, other separators, columns the program
// does not know (and columns it never takes from a file), and a file of
// 100,000 rows. The names must come in exactly as written.

#include "CsvImportFixture.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Persons whose names and places need more than ASCII; every character is
// in Windows-1252 too ("€" included), so every encoding can carry them.
const QStringList &UmlautLines()
{
    static const QStringList lines = {
        QStringLiteral("last_name;first_name;address_location;address_street_nr"),
        QStringLiteral("Müller;Jürgen;Köln;Domplatz 1"),
        QStringLiteral("Weiß;Zoë;München;Preis 5 €"),
        QStringLiteral("Ärger;Ödön;Düsseldorf;Königsallee 9"),
        QStringLiteral("Straße;Émile;Genève;Rue du Rhône"),
    };
    return lines;
}

QStringList ExpectedUmlautPersons()
{
    QStringList rows;
    for (int i = 1; i < UmlautLines().size(); ++i)
        rows << UmlautLines()[i].split(u';').join(u'|');
    rows.sort();
    return rows;
}

struct TEncodingCase {
    TCsvEncoding encoding;
    QChar separator;
    const char *separatorName;
};

class CsvEncodings : public TCsvImportFixture, public ::testing::WithParamInterface<TEncodingCase> {};

TEST_P(CsvEncodings, NamesComeInAsWritten)
{
    const TEncodingCase &kind = GetParam();
    program.parameter->SetFieldDelimiter(kind.separator);
    QStringList lines = UmlautLines();
    for (QString &line : lines)
        line.replace(u';', kind.separator);
    const QString file = program.WriteCsv(QStringLiteral("persons.csv"), lines, kind.encoding);

    ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kPersons));
    // The header became four columns, the lines four records.
    EXPECT_EQ(program.Grid().GetFieldCount(), 4);
    EXPECT_EQ(program.Grid().GetRecordCount(), 4);
    const QStringList stored = program.SortedRows(
        QStringLiteral("SELECT last_name, first_name, address_location, address_street_nr FROM users"));
    EXPECT_EQ(ShowRows(stored), ShowRows(ExpectedUmlautPersons()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvEncodings,
    ::testing::Values(TEncodingCase{TCsvEncoding::Utf8, u';', "Semicolon"},
                      TEncodingCase{TCsvEncoding::Utf8Mark, u';', "Semicolon"},
                      TEncodingCase{TCsvEncoding::Windows1252, u';', "Semicolon"},
                      TEncodingCase{TCsvEncoding::Utf16Le, u';', "Semicolon"},
                      TEncodingCase{TCsvEncoding::Utf16Be, u';', "Semicolon"},
                      TEncodingCase{TCsvEncoding::Utf16LeNoMark, u';', "Semicolon"},
                      TEncodingCase{TCsvEncoding::Utf16BeNoMark, u';', "Semicolon"},
                      TEncodingCase{TCsvEncoding::Windows1252, u',', "Comma"},
                      TEncodingCase{TCsvEncoding::Utf16Le, u'\t', "Tab"}),
    [](const ::testing::TestParamInfo<TEncodingCase> &info) {
        return std::string(CsvEncodingName(info.param.encoding)) + info.param.separatorName;
    });

// Columns the program has no field for are left unpaired and ignored; the
// columns of fields a file never sets (the row key, the sync key, the
// visible flag, the picture) are not offered, so whatever they hold does
// not reach the person.
TEST_F(TCsvImportFixture, UnknownAndInternalColumnsAreIgnored)
{
    const QString file = program.WriteCsv(
        QStringLiteral("members.csv"),
        {QStringLiteral("Mitgliedsnummer;last_name;Lieblingsfarbe;first_name;key;visible;sync_key;picture_file;;email"),
         QStringLiteral("4711;Neumann;grün;Nina;999;0;77;../../etc/passwd;leer;nina@example.org"),
         QStringLiteral("4712;Otto;blau;Olaf;998;0;78;/etc/shadow;leer;olaf@example.org")});
    int paired = 0;
    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
    ASSERT_TRUE(program.Import(job, &paired));
    EXPECT_EQ(paired, 3) << "last_name, first_name and email are the only fields the file has";

    // The unknown columns stayed unpaired; none of the internal fields is
    // even offered.
    TGridData &grid = program.Grid();
    for (const char *unknown : {"Mitgliedsnummer", "Lieblingsfarbe", "key", "visible", "sync_key", "picture_file"}) {
        const int index = grid.IndexOfField(QString::fromLatin1(unknown));
        ASSERT_GE(index, 0) << unknown;
        EXPECT_FALSE(grid.Columns().Get(index)->Assigned) << unknown;
    }
    for (int i = 0; i < grid.Matches().GetCount(); ++i) {
        const QString field = grid.Matches().GetItem(i)->FieldName;
        EXPECT_TRUE(field != QLatin1String("key") && field != QLatin1String("visible") &&
                    field != QLatin1String("sync_key") && field != QLatin1String("picture_file"))
            << field.toStdString() << " is offered";
    }

    const QStringList stored = program.SortedRows(QStringLiteral(
        "SELECT last_name, first_name, email, visible, ifnull(picture_file, ''), \"key\" < 900 FROM users"));
    EXPECT_EQ(ShowRows(stored), ShowRows({QStringLiteral("Neumann|Nina|nina@example.org|1||1"),
                                      QStringLiteral("Otto|Olaf|olaf@example.org|1||1")}));
}

// 100,000 persons in one file come in whole, every row a person.
TEST_F(TCsvImportFixture, HundredThousandRowsComeInWhole)
{
    constexpr int kRows = 100000;
    QByteArray text = "last_name;first_name;address_location;email\r\n";
    text.reserve(kRows * 48);
    for (int i = 1; i <= kRows; ++i)
        text += "Fahrer" + QByteArray::number(i) + ";Vorname" + QByteArray::number(i % 97) + ";Ort "
                + QByteArray::number(i % 500) + ";f" + QByteArray::number(i) + "@example.org\r\n";
    const QString file = program.WriteSource(QStringLiteral("big.csv"), text);
    program.AddUser(QStringLiteral("Vorher"), QStringLiteral("Vera"));

    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons, 0);
    ASSERT_TRUE(program.Import(job));
    EXPECT_EQ(program.Grid().GetRecordCount(), kRows);
    EXPECT_EQ(program.Persons(), kRows + 1);
    EXPECT_EQ(program.Chain().Inserted, kRows);
    // The first, a middle and the last row, each once.
    for (int i : {1, 50000, kRows}) {
        const QStringList rows = program.Rows(
            QStringLiteral("SELECT first_name, address_location, email FROM users WHERE last_name = 'Fahrer%1'")
                .arg(i));
        const QString expected = QStringLiteral("Vorname%1|Ort %2|f%3@example.org").arg(i % 97).arg(i % 500).arg(i);
        EXPECT_EQ(ShowRows(rows), ShowRows({expected})) << "row " << i;
    }
}

} // namespace
