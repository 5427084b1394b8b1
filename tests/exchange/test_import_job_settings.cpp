// The import job of the wizard: its import folder and the race
// configuration, its reset with the mapping files, the configuration parts,
// the encoding of its source and the dates and defaults of an archive index.

#include "Utf8Text.h"

#include "common/TextCodec.h"
#include "exchange/DataImport.h"
#include "exchange/ImportHost.h"
#include "exchange/ImportMapping.h"
#include "race/RaceConfig.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Must be declared before the configuration and the jobs of a test, so that the temporary folder
// is removed only after they are gone.
struct TJobProgram {
    QTemporaryDir dir;
    // Ends with a slash because callers append file and folder names directly.
    QString Folder() const { return dir.path() + u'/'; }
    QString MappingFolder() const { return Folder() + S("Config/Import/"); }
    bool AddMapping(const QString &file, const QString &name, int key) const
    {
        // mkpath also succeeds for a folder that already exists, so a test can add several
        // mappings one after another.
        return QDir().mkpath(MappingFolder()) &&
               TestFiles::WriteAll(
                   MappingFolder() + file,
                   TextCodec::ToUtf16Le(S("[Mapping]\r\nName=%1\r\nMapKey=%2\r\n").arg(name).arg(key), true));
    }
};

} // namespace

// The job reads its folder from the configuration when it is made and writes it back when it is
// destroyed. The inner blocks end each job at a known point, and the configuration has to outlive
// them all.
TEST(ImportJob, ImportFolderComesFromAndGoesBackToTheRaceConfiguration)
{
    TJobProgram program;
    ASSERT_TRUE(program.dir.isValid());
    TCore_RaceConfig config(program.Folder());
    const QString chosen = program.Folder() + S("Incoming");
    // The folder must exist, or the job would fall back to the program's own import folder, as the
    // last case shows.
    ASSERT_TRUE(QDir().mkpath(chosen));
    config.ImportPath = chosen;

    TImportServices services;
    services.ProgramFolder = program.Folder();
    services.RaceConfig = &config;
    {
        TDataImport job(services);
        EXPECT_EQ(job.ImportFolder, chosen);
        job.ImportFolder = program.Folder() + S("Elsewhere/");
        // Not stored before the job ends.
        EXPECT_EQ(config.ImportPath, chosen);
    }
    EXPECT_EQ(config.ImportPath, program.Folder() + S("Elsewhere/"));

    // A job moved on stores only what its last owner holds.
    {
        TDataImport first(services);
        // Locals die in reverse order, so second stores its folder first and first goes last. If
        // the moved-from job still stored anything, its text would overwrite the expected folder.
        TDataImport second(std::move(first));
        first.ImportFolder = S("from the moved-from job");
        second.ImportFolder = program.Folder() + S("Moved/");
    }
    EXPECT_EQ(config.ImportPath, program.Folder() + S("Moved/"));

    // A job without a race configuration touches none.
    config.ImportPath = chosen;
    {
        TDataImport job;
        EXPECT_TRUE(job.ImportFolder.isEmpty());
        job.ImportFolder = S("nowhere");
    }
    EXPECT_EQ(config.ImportPath, chosen);

    // A configured folder that is gone: the program's Import/ folder.
    config.ImportPath = program.Folder() + S("gone");
    // The folder "gone" was never created, so the job does not take it over although it is
    // configured.
    TDataImport fallback(&config, program.Folder());
    EXPECT_EQ(fallback.ImportFolder, program.Folder() + S("Import/"));
}

// Fills the job with values other than the defaults, adds a second mapping file and then checks
// that one Reset puts everything back.
TEST(ImportJob, ResetRestoresDefaultsAndRereadsTheMappingFiles)
{
    TJobProgram program;
    ASSERT_TRUE(program.dir.isValid());
    ASSERT_TRUE(program.AddMapping(S("b.ini"), S("clubs"), 3));
    TCore_RaceConfig config(program.Folder());

    TDataImport job(&config, program.Folder());
    // The constructor has already read the mapping folder, so the one file is there before any
    // reset.
    ASSERT_EQ(job.Mappings().Count(), 1);
    ASSERT_NE(job.Mappings().FindByKey(3), nullptr);

    job.FileName = S("x.csv");
    job.ImportKind = ImportKind::kCsv;
    job.MergeMode = 0;
    job.DataKind = 41;
    job.PackageVersion = 4;
    job.PackageEnciphered = true;
    job.Part(TArchivePart::EventData).Enabled = true;
    job.Part(TArchivePart::EventData).DataCount = 12;
    job.Event.MaxRegistrations = 5;
    job.ImportFolder = S("changed");
    // A file added while the wizard is open counts from the next reset on.
    ASSERT_TRUE(program.AddMapping(S("a.ini"), S("persons"), 1));
    EXPECT_EQ(job.Mappings().FindByKey(1), nullptr);

    job.Reset();
    EXPECT_TRUE(job.FileName.isEmpty());
    EXPECT_EQ(job.ImportKind, ImportKind::kArchive);
    EXPECT_EQ(job.MergeMode, 2);
    EXPECT_EQ(job.DataKind, 0);
    EXPECT_EQ(job.PackageVersion, 0);
    EXPECT_FALSE(job.PackageEnciphered);
    EXPECT_FALSE(job.Part(TArchivePart::EventData).Enabled);
    EXPECT_EQ(job.Part(TArchivePart::EventData).DataCount, 0);
    EXPECT_EQ(job.Event.MaxRegistrations, 120);
    EXPECT_EQ(job.Event.StartDate, QDate::currentDate());
    // The folder comes from the configuration again. "changed" never reached it, as a job stores
    // its folder only at its end.
    EXPECT_EQ(job.ImportFolder, config.GetImportPath());
    // Reread, not appended to the earlier list; by name, so a.ini first.
    ASSERT_EQ(job.Mappings().Count(), 2);
    // The order is that of the files. Sorted by their mapping names, clubs would come before
    // persons.
    EXPECT_EQ(job.Mappings().Get(0)->Name, S("persons"));
    EXPECT_EQ(job.Mappings().Get(1)->Name, S("clubs"));

    // A job of the import chain reads no mapping files.
    TDataImport plain;
    plain.Reset();
    EXPECT_EQ(plain.Mappings().Count(), 0);
}

TEST(ImportJob, ConfigurationPartsAreReportTemplatesAndMediaConfiguration)
{
    for (int i = 0; i < kArchivePartCount; ++i) {
        const auto part = static_cast<TArchivePart>(i);
        SCOPED_TRACE(ArchivePartName(part).toStdString());
        // A new job for each part, so that exactly one is enabled and the answer depends on that
        // part alone.
        TDataImport job;
        EXPECT_FALSE(job.HasConfigurationParts());
        job.Part(part).Enabled = true;
        EXPECT_EQ(job.HasConfigurationParts(),
                  part == TArchivePart::ReportTemplates || part == TArchivePart::MediaConfiguration);
    }
}

// For CSV and XML the first bytes of the file decide, for an archive the encoding noted from its
// index, and for Excel and association imports the answer is UTF-16 whatever the file holds.
TEST(ImportJob, FileEncodingByKindAndFirstBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString utf16 = dir.filePath(S("utf16.csv"));
    const QString utf8 = dir.filePath(S("utf8.csv"));
    const QString plain = dir.filePath(S("plain.csv"));
    const QString oneByte = dir.filePath(S("one.csv"));
    ASSERT_TRUE(TestFiles::WriteAll(utf16, TextCodec::ToUtf16Le(S("a;b\r\n"), true)));
    // The literal is split after the mark because a hex escape runs on as long as hex digits
    // follow, and the "a" would be taken into it.
    ASSERT_TRUE(TestFiles::WriteAll(utf8, QByteArray("\xEF\xBB\xBF" "a;b\r\n")));
    ASSERT_TRUE(TestFiles::WriteAll(plain, QByteArray("a;b\r\n")));
    // FF is only the first half of the UTF-16 mark FF FE. A file that ends there must count as
    // ANSI and must not be read past its end.
    ASSERT_TRUE(TestFiles::WriteAll(oneByte, QByteArray("\xFF")));

    struct TCase {
        int Kind;
        QString File;
        TImportEncoding Index;
        TImportEncoding Expected;
    };
    // Except in the archive rows, Index is the opposite of Expected, so a job that wrongly went by
    // the index would fail. The two archive rows use the same plain file and differ only in Index.
    // missing.csv is never written: a file that cannot be read counts as ANSI.
    const std::vector<TCase> cases = {
        {ImportKind::kCsv, utf16, TImportEncoding::Ansi, TImportEncoding::Utf16},
        {ImportKind::kCsv, utf8, TImportEncoding::Utf16, TImportEncoding::Ansi},
        {ImportKind::kXml, plain, TImportEncoding::Utf16, TImportEncoding::Ansi},
        {ImportKind::kXml, utf16, TImportEncoding::Ansi, TImportEncoding::Utf16},
        {ImportKind::kCsv, oneByte, TImportEncoding::Utf16, TImportEncoding::Ansi},
        {ImportKind::kCsv, dir.filePath(S("missing.csv")), TImportEncoding::Utf16, TImportEncoding::Ansi},
        {ImportKind::kArchive, plain, TImportEncoding::Ansi, TImportEncoding::Ansi},
        {ImportKind::kArchive, plain, TImportEncoding::Utf16, TImportEncoding::Utf16},
        {ImportKind::kExcel, plain, TImportEncoding::Ansi, TImportEncoding::Utf16},
        {ImportKind::kAssociation, plain, TImportEncoding::Ansi, TImportEncoding::Utf16},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("kind %1, %2").arg(c.Kind).arg(c.File).toStdString());
        TDataImport job;
        job.ImportKind = c.Kind;
        job.FileName = c.File;
        job.ArchiveEncoding = c.Index;
        EXPECT_EQ(job.GetFileEncoding(), c.Expected);
    }
}

TEST(ImportJob, IndexDatesAndDefaultsOfTheWizardJob)
{
    TJobProgram program;
    ASSERT_TRUE(program.dir.isValid());
    const QString index = program.Folder() + S("Export.ini");
    struct TCase {
        const char *Label;
        const char *StartDateLine;
        QDate Expected;
    };
    // A missing line and an unreadable one differ: without the line the date is 1 January 1970,
    // while a line that is empty, not a date or not in day.month.year form gives today. 31.02.2012
    // has the right form but names no real day, so it gives today as well.
    const std::vector<TCase> cases = {
        {"a date", "StartDate=24.12.2012\r\n", QDate(2012, 12, 24)},
        {"missing", "", QDate(1970, 1, 1)},
        {"empty", "StartDate=\r\n", QDate::currentDate()},
        {"garbage", "StartDate=soon\r\n", QDate::currentDate()},
        {"no such day", "StartDate=31.02.2012\r\n", QDate::currentDate()},
        {"another format", "StartDate=2012-12-24\r\n", QDate::currentDate()},
    };
    TCore_RaceConfig config(program.Folder());
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        // The index is written anew for each case and holds nothing but the date line, so the
        // other values checked below are the job's defaults.
        ASSERT_TRUE(TestFiles::WriteAll(
            index, TextCodec::ToUtf16Le(S("[Metadata]\r\n[Event]\r\n") + S(c.StartDateLine), true)));
        TDataImport job(&config, program.Folder());
        ASSERT_TRUE(job.ReadArchiveIndex(index));
        EXPECT_EQ(job.Event.StartDate, c.Expected);
        EXPECT_EQ(job.DataVersion, 79);
        // Tells an index that gives no event version from one that gives 0.
        EXPECT_EQ(job.Event.Version, -1);
        EXPECT_EQ(job.Event.MaxRegistrations, 120);
        EXPECT_FALSE(job.HasConfigurationParts());

        TDataImport again(&config, program.Folder());
        ASSERT_TRUE(again.ReadArchiveIndex(index));
        // The index names no key, so each job makes its own: it is filled, and a second job
        // reading the same file gets a different one.
        EXPECT_FALSE(job.Event.IdentKey.isEmpty());
        EXPECT_NE(again.Event.IdentKey, job.Event.IdentKey);
    }
}
