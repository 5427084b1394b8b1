// Every row of a table file becomes a person held in memory, so a table
// file of more rows than the program holds is refused as a whole, naming
// the file and the limit, before its rows are kept: a CSV file, an XML
// table document. The characters of a file count, not its bytes: a UTF-8
// file holds twice the characters of a UTF-16 file of its size. A
// federation's whole file of members, 100,000 persons with a registration
// each, still comes in whole as a CSV file and as an XML file of up to 13
// fields a member, and so does the program's own export of persons with
// their registrations.

#include "CsvImportFixture.h"
#include "MemberFiles.h"
#include "OwnPersonsExport.h"

#include "exchange/ImportXml.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PersonLimits : public TCsvImportFixture {
protected:
    void SetUp() override
    {
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.AddSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"));
        program.ReloadServices();
        Snapshot();
    }
    // The XML file of the job is refused as a CSV file is, naming the file
    // and the limit; not as a run that failed and was undone.
    void ExpectXmlRefused(const QString &file, qint64 limit)
    {
        TDataImport job = TableJob(file, ImportKind::kXml, 0);
        EXPECT_FALSE(program.Manager().RunImport(&job));
        const QString error = program.Manager().LastError();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(file)) || error.contains(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::number(limit))) << error.toStdString();
        const QString undone = program.texts.GetText(0x319A).section(u'%', 0, 0);
        ASSERT_FALSE(undone.isEmpty());
        EXPECT_FALSE(error.contains(undone)) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("Nothing was imported."))) << error.toStdString();
        ExpectNothingChanged();
    }
};

// A one-column file of that many rows: the shortest rows there are.
QByteArray OneColumnRows(qint64 rows)
{
    QByteArray text = "last_name\r\n";
    text.reserve(text.size() + rows * 3);
    for (qint64 i = 0; i < rows; ++i)
        text += "x\n";
    return text;
}

TEST_F(PersonLimits, ACsvOfMoreRowsThanTheProgramHoldsIsRefused)
{
    // The grid takes a file of exactly the limit, and refuses one row more
    // keeping nothing.
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const qint64 rows : {qint64(TGridData::kMaxTextRecords), qint64(TGridData::kMaxTextRecords) + 1}) {
            SCOPED_TRACE(rows);
            const QString file = folder.filePath(QStringLiteral("rows.csv"));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(OneColumnRows(rows));
            out.close();
            TGridData grid;
            const bool read = grid.LoadFromText(file, false, u';');
            EXPECT_EQ(read, rows <= TGridData::kMaxTextRecords) << grid.LastError().toStdString();
            EXPECT_EQ(grid.GetRecordCount(), read ? rows : 0);
            EXPECT_EQ(grid.GetFieldCount(), read ? 1 : 0);
        }
    }

    // The import refuses it with a cause that names the file and the
    // limit, and stores nothing.
    const QString file = program.WriteSource(QStringLiteral("rows.csv"), OneColumnRows(TGridData::kMaxTextRecords + 1));
    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
    EXPECT_FALSE(program.Manager().PrepareImport(&job));
    const QString cause = program.Chain().PrepareError();
    EXPECT_TRUE(cause.contains(QDir::toNativeSeparators(file))) << cause.toStdString();
    EXPECT_TRUE(cause.contains(QString::number(TGridData::kMaxTextRecords))) << cause.toStdString();
    EXPECT_EQ(program.Grid().GetRecordCount(), 0);
    program.Manager().RunImport(&job);
    ExpectNothingChanged();
}

TEST_F(PersonLimits, AnXmlTableOfMoreRowsThanTheProgramHoldsIsRefused)
{
    // Rows without a name: were the file read, each would be refused on its
    // own; the file as a whole is refused before that.
    QByteArray text = "<?xml version=\"1.0\"?>\r\n<users>";
    text.reserve(text.size() + (TImportXMLFile::kMaxXmlRows + 1) * 14 + 10);
    for (int i = 0; i <= TImportXMLFile::kMaxXmlRows; ++i)
        text += "<DataRecord/>";
    text += "</users>\r\n";
    ExpectXmlRefused(program.WriteSource(QStringLiteral("rows.xml"), text), TImportXMLFile::kMaxXmlRows);
}

// ---- Characters, not bytes ------------------------------------------------------

// A UTF-8 text of exactly that many characters: a table of one person,
// padded with what a reader skips (empty lines, blanks between tags).
QByteArray PaddedUtf8(const QByteArray &table, qint64 characters, char pad)
{
    QByteArray text = table;
    text.append(QByteArray(characters - table.size(), pad));
    return text;
}

TEST_F(PersonLimits, AFileOfMoreCharactersThanTheLimitIsRefusedWhateverItsBytes)
{
    // UTF-8 holds a character in one byte: a file of one character more
    // than the limit is refused by its characters, naming the file and the
    // limit, with nothing stored.
    const QString csv = program.WriteSource(
        QStringLiteral("wide.csv"), PaddedUtf8("last_name;first_name\r\nBreit;Bernd\r\n", TGridData::kMaxTextChars + 1, '\n'));
    TDataImport csvJob = TableJob(csv, ImportKind::kCsv, CsvDataKind::kPersons);
    EXPECT_FALSE(program.Manager().PrepareImport(&csvJob));
    const QString cause = program.Chain().PrepareError();
    EXPECT_TRUE(cause.contains(QDir::toNativeSeparators(csv))) << cause.toStdString();
    EXPECT_TRUE(cause.contains(QString::number(TGridData::kMaxTextChars))) << cause.toStdString();

    const QString xml = program.WriteSource(
        QStringLiteral("wide.xml"),
        PaddedUtf8("<?xml version=\"1.0\"?><users><DataRecord><last_name>Breit</last_name>"
                   "<first_name>Bernd</first_name></DataRecord></users>",
                   TImportXMLFile::kMaxXmlChars + 1, ' '));
    ExpectXmlRefused(xml, TImportXMLFile::kMaxXmlChars);

    // UTF-16 takes two bytes a character: a file of the limit's characters
    // is read whole.
    QByteArray utf16 = EncodeCsv(QStringLiteral("last_name;first_name\r\nBreit;Bernd\r\n"), TCsvEncoding::Utf16Le);
    const qint64 characters = (utf16.size() - 2) / 2;
    utf16.append(EncodeCsv(QString(TGridData::kMaxTextChars - characters, u'\n'), TCsvEncoding::Utf16Le).mid(2));
    const QString wide = program.WriteSource(QStringLiteral("wide16.csv"), utf16);
    TGridData grid;
    EXPECT_TRUE(grid.LoadFromText(wide, false, u';')) << grid.LastError().toStdString();
    EXPECT_EQ(grid.GetRecordCount(), 1);
}

// ---- The program's own persons export -------------------------------------------

// As many persons as the test time allows: more than the old limits took
// (1,500,000 values of a CSV file are 30,612 persons of 49 columns, and
// 1,000,000 elements of an XML file 19,999 persons).
struct TOwnExportCase {
    int format;
    int importKind;
    int persons;
    const char *file;
};

class OwnPersonsExport : public PersonLimits, public ::testing::WithParamInterface<TOwnExportCase> {};

TEST_P(OwnPersonsExport, ComesBackWhole)
{
    const TOwnExportCase &c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = WriteOwnPersonsExport(c.format, c.persons, folder.filePath(QString::fromLatin1(c.file)));
    ASSERT_FALSE(file.isEmpty());
    // The export's program is gone; this one has its section.
    TDataImport job = TableJob(file, c.importKind,
                               c.importKind == ImportKind::kXml ? 0 : CsvDataKind::kPersonsWithRegistrations);
    if (c.importKind == ImportKind::kXml) {
        ASSERT_TRUE(program.Manager().RunImport(&job)) << program.Manager().LastError().toStdString();
    } else {
        ASSERT_TRUE(program.Import(job));
    }
    EXPECT_EQ(program.Persons(), c.persons + 1);
    EXPECT_EQ(program.Registrations(), c.persons);
    for (const int i : {1, c.persons / 2, c.persons}) {
        const QStringList rows = program.Rows(
            QStringLiteral("SELECT u.first_name, u.email, a.transponder_id1, a.model, a.comment FROM users u "
                           "JOIN user_adds a ON a.user_id = u.\"key\" WHERE u.last_name = 'Fahrer%1'")
                .arg(i));
        const QString expected = QStringList{QStringLiteral("Vorname%1").arg(i % 97),
                                             QStringLiteral("f%1@example.org").arg(i), QString::number(5000000 + i),
                                             QStringLiteral("Modell %1").arg(i % 13),
                                             QStringLiteral("Anmerkung %1").arg(i % 7)}
                                     .join(u'|');
        EXPECT_EQ(ShowRows(rows), ShowRows({expected})) << "person " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnPersonsExport,
                         ::testing::Values(TOwnExportCase{ExportFormat::kCsv, ImportKind::kCsv, 31000, "own.csv"},
                                           TOwnExportCase{ExportFormat::kXml, ImportKind::kXml, 21000, "own.xml"}),
                         [](const ::testing::TestParamInfo<TOwnExportCase> &info) {
                             return info.param.importKind == ImportKind::kXml ? std::string("Xml")
                                                                              : std::string("Csv");
                         });

// ---- A federation's file --------------------------------------------------------

constexpr int kMembers = 100000;

class FederationFile : public PersonLimits {
protected:
    // Every member stored once with the registration of the file.
    void ExpectAllMembers()
    {
        EXPECT_EQ(program.Persons(), kMembers + 1);
        EXPECT_EQ(program.Registrations(), kMembers);
        for (const int i : {1, kMembers / 2, kMembers}) {
            const QStringList rows = program.Rows(
                QStringLiteral("SELECT u.first_name, u.email, a.pilot_nr, a.transponder_id1, a.model FROM users u "
                               "JOIN user_adds a ON a.user_id = u.\"key\" WHERE u.last_name = 'Fahrer%1'")
                    .arg(i));
            const QStringList member = MemberRow(i);
            const QString expected = QStringList{member[1], member[3], member[5], member[6], member[7]}.join(u'|');
            EXPECT_EQ(ShowRows(rows), ShowRows({expected})) << "member " << i;
        }
    }
};

TEST_F(FederationFile, HundredThousandMembersComeInWholeFromCsv)
{
    const QString text = MemberCsvText(kMembers);
    const QString file = program.WriteSource(QStringLiteral("members.csv"), text.toUtf8());
    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersonsWithRegistrations);
    ASSERT_TRUE(program.Import(job));
    ExpectAllMembers();
}

TEST_F(FederationFile, HundredThousandMembersComeInWholeFromXml)
{
    // As the XML export writes persons with their registrations.
    const QString text = MemberXmlText(kMembers);
    const QString file =
        program.WriteSource(QStringLiteral("XML Export [userdata].xml"), EncodeCsv(text, TCsvEncoding::Utf16Le));
    TDataImport job = TableJob(file, ImportKind::kXml, 0);
    ASSERT_TRUE(program.Manager().RunImport(&job)) << program.Manager().LastError().toStdString();
    ExpectAllMembers();
}

// The fields of a member beyond those of MemberColumns(), in the XML files
// of more fields.
const QStringList &ExtraMemberFields()
{
    static const QStringList fields = {QStringLiteral("address_street_nr"), QStringLiteral("address_zip_code"),
                                       QStringLiteral("address_location"),  QStringLiteral("phone"),
                                       QStringLiteral("lic_code"),          QStringLiteral("lic_add_on")};
    return fields;
}

// Members 1 to count as an XML table file, indented one field a line as
// MemberXmlText writes it, with the first `extra` fields of
// ExtraMemberFields() as well. With lineChars, the extra fields' values are
// long enough that the member's field lines average that many characters
// (indentation, tags and line end included); without, they hold a letter.
QString WideMemberXmlText(int count, int extra, int lineChars = 0)
{
    const QStringList &columns = MemberColumns();
    const QStringList fields = ExtraMemberFields().mid(0, extra);
    const auto line = [](const QString &name, const QString &value) {
        return QStringLiteral("    <%1>%2</%1>\r\n").arg(name, value);
    };
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<userdata>\r\n");
    for (int i = 1; i <= count; ++i) {
        QString member = QStringLiteral("  <DataRecord>\r\n");
        const QStringList row = MemberRow(i);
        for (int c = 0; c < columns.size(); ++c) {
            const QString value =
                columns[c] == QLatin1String("birthday") ? row[c] + QStringLiteral(" 00:00:00") : row[c];
            member += line(columns[c], value);
        }
        // What the extra fields' values fill: each holds its member number
        // first, the rest in letters.
        qsizetype room = lineChars > 0 ? qsizetype(lineChars) * (columns.size() + extra) - (member.size() - 16) : 0;
        for (const QString &field : fields)
            room -= line(field, QString()).size();
        for (int f = 0; f < extra; ++f) {
            const qsizetype share = lineChars > 0 ? room / (extra - f) : 1;
            room -= share;
            const QString number = QString::number(i);
            member += line(fields[f], number + QString(qMax<qsizetype>(share - number.size(), 0), u'x'));
        }
        text += member + QStringLiteral("  </DataRecord>\r\n");
    }
    text += QStringLiteral("</userdata>\r\n");
    return text;
}

// What the README promises of an XML file: 100,000 members of up to 13
// fields come in, as long as a field's line, indented, averages at most 49
// characters (the file then holds at most the character limit and
// 1,400,001 elements); with a 14th field the file holds more elements than
// the limit, however short its lines, and is refused naming that limit.
TEST_F(FederationFile, HundredThousandMembersOfThirteenFieldsComeInWholeFromXml)
{
    constexpr int kFields = 13;
    constexpr int kLineChars = 49;
    const int extra = kFields - int(MemberColumns().size());
    ASSERT_GT(extra, 0);
    const QString text = WideMemberXmlText(kMembers, extra, kLineChars);
    ASSERT_LE(text.size(), TImportXMLFile::kMaxXmlChars);
    // Just within: lines of a character more would not be.
    ASSERT_GT(text.size() + qint64(kMembers) * kFields, TImportXMLFile::kMaxXmlChars);
    ASSERT_EQ(text.count(u'<') - text.count(QStringLiteral("</")) - 1, qint64(kMembers) * (kFields + 1) + 1);
    const QString file =
        program.WriteSource(QStringLiteral("XML Export [userdata].xml"), EncodeCsv(text, TCsvEncoding::Utf16Le));
    TDataImport job = TableJob(file, ImportKind::kXml, 0);
    ASSERT_TRUE(program.Manager().RunImport(&job)) << program.Manager().LastError().toStdString();
    ExpectAllMembers();
    const QStringList streets =
        program.Rows(QStringLiteral("SELECT address_street_nr, address_location FROM users WHERE last_name = 'Fahrer77777'"));
    ASSERT_EQ(streets.size(), 1);
    EXPECT_TRUE(streets[0].startsWith(QStringLiteral("77777x"))) << streets[0].toStdString();
    EXPECT_TRUE(streets[0].contains(QStringLiteral("|77777x"))) << streets[0].toStdString();
}

TEST_F(FederationFile, HundredThousandMembersOfFourteenFieldsAreTooManyElements)
{
    const int extra = 14 - int(MemberColumns().size());
    const QString text = WideMemberXmlText(kMembers, extra);
    ASSERT_LE(text.size(), TImportXMLFile::kMaxXmlChars);
    const QString file =
        program.WriteSource(QStringLiteral("XML Export [userdata].xml"), EncodeCsv(text, TCsvEncoding::Utf16Le));
    ExpectXmlRefused(file, TImportXMLFile::kMaxXmlElements);
}

} // namespace
