// Association packages (import kind 5) through the data manager: a ZIP with
// info.ini and the members' CSV, whose lines are enciphered with the
// program's string cipher unless info.ini says Encrypted=0. A good package
// brings its clubs and persons (a hidden person it names stays hidden); a
// package of another association, one without info.ini, and one whose
// FileName reaches outside the package are refused, and nothing is written
// or imported.

#include "CsvImportFixture.h"

#include "common/Security.h"
#include "common/ZipArchive.h"
#include "exchange/GridData.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The members' table of a package: the columns named after the fields
// ("users:<column>", "clubs:<column>"); a quoted value loses its quotes.
QStringList MemberLines()
{
    return {
        QStringLiteral("users:last_name;users:first_name;users:lic_code;users:lic_add_on;users:block_nr;"
                       "clubs:clubinitial;clubs:clubname;clubs:clubort"),
        QStringLiteral("Schäfer;Lena;Z-100;2012;ZOV;MSCK;MSC Kiel;Kiel"),
        QStringLiteral("Verborgen;Harald;Z-200;1980;ZOV;MSCK;MSC Kiel;Kiel"),
        QStringLiteral("\"Vogel\";Veit;Z-300;1975;ZOV;RCB;RC Bergland;Graz"),
    };
}

struct TPackage {
    QString association = QStringLiteral("ZOV");
    QString fileName = QStringLiteral("members.csv");
    bool enciphered = true;
    bool withInfo = true;
    QStringList lines = MemberLines();
    // The entry that holds the table; empty: the one FileName names (or
    // "x", what a path like ../../x ends in, where FileName is no entry
    // name).
    QString entry;
};

// The package as the association sends it, made with the program's own
// zip class and cipher.
QByteArray BuildPackage(const TPackage &package)
{
    TZipArchive zip;
    if (package.withInfo) {
        const QString info =
            QStringLiteral("[ExportInfo]\r\nAssociation=%1\r\nFileName=%2\r\nVersion=7\r\nEncrypted=%3\r\n")
                .arg(package.association, package.fileName, package.enciphered ? u"1" : u"0");
        zip.AddStream(QStringLiteral("info.ini"), info.toLatin1());
    }
    const TSecurity cipher;
    QStringList lines;
    for (const QString &line : package.lines)
        lines << (package.enciphered ? cipher.Encrypt(line) : line);
    const QString entry = !package.entry.isEmpty()                               ? package.entry
                          : TZipArchive::IsSafeEntryName(package.fileName) ? package.fileName
                                                                            : QStringLiteral("x");
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    zip.AddStream(entry, package.enciphered ? text.toLatin1() : TextCodec::ToCp1252(text));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.zip"));
    if (!zip.SaveToFile(path))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CsvPackage : public TCsvImportFixture {
protected:
    void SetUp() override
    {
        // A hidden person the package names, and one it does not.
        hidden_ = program.AddUser(QStringLiteral("Verborgen"), QStringLiteral("Harald"), false);
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.ReloadServices();
    }

    QString WritePackage(const TPackage &package, const QString &name = QStringLiteral("zov.zip"))
    {
        const QByteArray bytes = BuildPackage(package);
        if (bytes.isEmpty())
            throw std::runtime_error("the package could not be built");
        return program.WriteSource(name, bytes);
    }
    TDataImport PackageJob(const QString &file)
    {
        return TableJob(file, ImportKind::kAssociation, CsvDataKind::kAssociationMembers);
    }

    // Nor is anything left in Temp/.
    void ExpectNothingChanged()
    {
        TCsvImportFixture::ExpectNothingChanged();
        EXPECT_TRUE(program.TempEntries().isEmpty()) << ShowRows(program.TempEntries());
    }

    uint32_t hidden_ = 0;
};

TEST_F(CsvPackage, GoodPackageBringsClubsAndPersons)
{
    for (const bool enciphered : {true, false}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        TCsvImportProgram fresh;
        const uint32_t hidden = fresh.AddUser(QStringLiteral("Verborgen"), QStringLiteral("Harald"), false);
        fresh.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        fresh.ReloadServices();
        TPackage package;
        package.enciphered = enciphered;
        const QByteArray bytes = BuildPackage(package);
        ASSERT_FALSE(bytes.isEmpty());
        TDataImport job = TableJob(fresh.WriteSource(QStringLiteral("zov.zip"), bytes), ImportKind::kAssociation,
                                   CsvDataKind::kAssociationMembers);
        ASSERT_TRUE(fresh.Import(job));
        EXPECT_EQ(job.PackageVersion, 7);
        EXPECT_EQ(job.PackageEnciphered, enciphered);
        EXPECT_EQ(fresh.Grid().GetRecordCount(), 3);

        // The two clubs, once each.
        const QStringList clubs = fresh.SortedRows(QStringLiteral("SELECT clubinitial, clubname, clubort FROM clubs"));
        EXPECT_EQ(ShowRows(clubs), ShowRows({QStringLiteral("MSCK|MSC Kiel|Kiel"),
                                             QStringLiteral("RCB|RC Bergland|Graz")}));
        // Two new persons (the umlaut and the quoted name intact) with their
        // clubs; the hidden one matched, updated and still hidden; nobody
        // twice.
        const QStringList persons = fresh.SortedRows(QStringLiteral(
            "SELECT u.last_name, u.first_name, ifnull(u.lic_code, ''), ifnull(c.clubinitial, '') FROM users u "
            "LEFT JOIN clubs c ON c.\"key\" = u.club_id"));
        EXPECT_EQ(ShowRows(persons), ShowRows({QStringLiteral("Schäfer|Lena|Z-100|MSCK"),
                                               QStringLiteral("Stamm|Stefan||"),
                                               QStringLiteral("Verborgen|Harald|Z-200|MSCK"),
                                               QStringLiteral("Vogel|Veit|Z-300|RCB")}));
        const QStringList harald =
            fresh.Rows(QStringLiteral("SELECT \"key\", visible FROM users WHERE last_name = 'Verborgen'"));
        EXPECT_EQ(ShowRows(harald), ShowRows({QStringLiteral("%1|0").arg(hidden)}));
        EXPECT_TRUE(fresh.TempEntries().isEmpty()) << ShowRows(fresh.TempEntries());
    }
}

// Refused packages: the prepare answers false and leaves the grid empty;
// a run of such a job (the wizard would not start it) imports nothing,
// also not the rows of the good package read before it.
struct TRefusedCase {
    const char *name;
    TPackage package;
};

std::vector<TRefusedCase> RefusedPackages()
{
    std::vector<TRefusedCase> cases;
    TPackage lower;
    lower.association = QStringLiteral("zov");
    cases.push_back({"AssociationLowerCase", lower});
    TPackage other;
    other.association = QStringLiteral("DMV");
    cases.push_back({"OtherAssociation", other});
    TPackage noInfo;
    noInfo.withInfo = false;
    cases.push_back({"NoInfoIni", noInfo});
    TPackage missingEntry;
    missingEntry.fileName = QStringLiteral("mitglieder.csv");
    missingEntry.entry = QStringLiteral("members.csv");
    cases.push_back({"NoSuchEntry", missingEntry});
    for (const char *path : {"../../x", "..\\..\\x", "sub/../../x", "/tmp/x"}) {
        TPackage escaping;
        escaping.fileName = QString::fromLatin1(path);
        cases.push_back({"FileNameOutside", escaping});
    }
    return cases;
}

class CsvRefusedPackage : public CsvPackage, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(CsvRefusedPackage, NothingIsReadWrittenOrImported)
{
    const TRefusedCase &kind = GetParam();
    // A good package read first fills the grid.
    const QString good = WritePackage(TPackage{}, QStringLiteral("good.zip"));
    TDataImport goodJob = PackageJob(good);
    ASSERT_TRUE(program.Manager().PrepareImport(&goodJob)) << program.Chain().PrepareError().toStdString();
    ASSERT_EQ(program.Grid().GetRecordCount(), 3);
    MatchAllColumns(program.Grid());

    const QString file = WritePackage(kind.package);
    // Where a path in FileName would lead from Temp/ (and from the
    // package's folder): nothing may appear there.
    const QString fileName = QString(kind.package.fileName).replace(u'\\', u'/');
    QStringList outside;
    for (const QString &base : {program.File(QStringLiteral("Temp/")), program.SourceFolder(), program.Root()})
        outside << QDir::cleanPath(QDir(base).absoluteFilePath(fileName));
    QStringList existedBefore;
    for (const QString &path : outside) {
        if (QFileInfo::exists(path))
            existedBefore << path;
    }
    const QStringList sourcesBefore = QDir(program.SourceFolder()).entryList(QDir::Files);
    Snapshot();

    TDataImport job = PackageJob(file);
    EXPECT_FALSE(program.Manager().PrepareImport(&job));
    EXPECT_FALSE(program.Chain().PrepareError().isEmpty());
    EXPECT_EQ(program.Grid().GetRecordCount(), 0);
    EXPECT_EQ(program.Grid().GetFieldCount(), 0);
    program.Manager().RunImport(&job);

    ExpectNothingChanged();
    for (const QString &path : outside) {
        if (!existedBefore.contains(path)) {
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString() << " was written";
        }
    }
    EXPECT_EQ(QDir(program.SourceFolder()).entryList(QDir::Files), sourcesBefore);
}

// FileName naming a readable file on disk by its full path: the package
// reads entries only, never a file outside it.
TEST_F(CsvPackage, FileNameOfAFileOnDiskIsNotRead)
{
    const QString onDisk = program.WriteSource(QStringLiteral("outside.csv"),
                                               TextCodec::ToCp1252(MemberLines().join(QStringLiteral("\r\n"))));
    TPackage package;
    package.fileName = onDisk;
    package.enciphered = false;
    package.entry = QStringLiteral("members.csv");
    const QString file = WritePackage(package);
    Snapshot();

    TDataImport job = PackageJob(file);
    EXPECT_FALSE(program.Manager().PrepareImport(&job));
    EXPECT_EQ(program.Grid().GetRecordCount(), 0);
    program.Manager().RunImport(&job);
    ExpectNothingChanged();
}

// A package is a table file of master data in a ZIP: its data file may
// hold what a table file may. One that unpacks past that (blank lines
// around one member, a few hundred KB deflated) is refused by the size its
// entry states, before it is unpacked; so is a package file larger than
// such a data file can make it, before it is read.
TEST_F(CsvPackage, APackageLargerThanATableFileIsRefusedByItsSize)
{
    const QString limit = QString::number(TGridData::kMaxTextFileBytes >> 20);
    TPackage package;
    package.enciphered = false;
    package.lines = MemberLines().mid(0, 2);
    package.lines << QString(TGridData::kMaxTextFileBytes + 1024, u'\n');
    const QString bomb = WritePackage(package);
    ASSERT_LT(QFileInfo(bomb).size(), qint64(4) << 20);

    const QString huge = program.WriteSource(QStringLiteral("huge.zip"), BuildPackage(TPackage()));
    ASSERT_TRUE(QFile::resize(huge, TGridData::kMaxTextFileBytes + (qint64(2) << 20)));

    for (const QString &file : {bomb, huge}) {
        SCOPED_TRACE(file.toStdString());
        Snapshot();
        TDataImport job = PackageJob(file);
        EXPECT_FALSE(program.Manager().PrepareImport(&job));
        const QString cause = program.Chain().PrepareError();
        EXPECT_TRUE(cause.contains(limit + QStringLiteral(" MB"))) << cause.toStdString();
        EXPECT_EQ(program.Grid().GetRecordCount(), 0);
        program.Manager().RunImport(&job);
        ExpectNothingChanged();
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, CsvRefusedPackage, ::testing::ValuesIn(RefusedPackages()),
                         [](const ::testing::TestParamInfo<TRefusedCase> &info) {
                             return std::string(info.param.name) + std::to_string(info.index);
                         });

} // namespace
