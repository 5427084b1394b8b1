// The export factory and the data manager: a run writes its file whole or
// not at all. Success means a written file (and only then OnFinished); a
// failure, a cancel or a job that can give no file answers false with its
// cause, leaves no file and an empty Temp/, and the buffers are emptied
// while the prepared columns stay.

#include "ImportFixture.h"
#include "Utf8Text.h"

#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "database/SqliteDb.h"
#include "exchange/DataExport.h"
#include "exchange/DataManager.h"
#include "exchange/ExportFactory.h"
#include "exchange/GridData.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The columns of the grid with their fields and export marks, one line each.
QStringList ColumnLines(const TGridData &grid)
{
    // Turning the grid into text lets one comparison cover names, order and marks, and a mismatch
    // prints the differing column. A column at position 2 that was unticked ends in "|2|0".
    QStringList lines;
    for (int i = 0; i < grid.Columns().Count(); ++i) {
        const TFieldItem *item = grid.Columns().Get(i);
        lines << QStringLiteral("%1|%2|%3|%4")
                     .arg(item->Name, item->FieldName)
                     .arg(item->Position)
                     .arg(item->Export ? 1 : 0);
    }
    return lines;
}

// What the four events of a run reported.
struct TRunEvents {
    // A count and not a flag, so an event that fired twice for one run would be noticed as well.
    int finished = 0;
    int progress = 0;
    int counter = 0;
    QStringList status;
    // The result file existed when OnFinished fired.
    bool fileAtFinish = false;
};

// Stores one club and three persons, and gives every test its own manager. The manager owns the
// factory under test, and the handlers set by Attach write into the events member.
class ExportFactoryRun : public TImportFixture {
protected:
    void SetUp() override
    {
        // The club comes first because each person stores its id. The three persons are the rows
        // the tests below count on: a failure at the second row, a record counter of 3.
        const uint32_t club = program.AddClub(S("MSC Nord"));
        for (const char *name : {"Albers", "Berger", "Claasen"}) {
            program.Add<TQOR_User>([&](TQOR_User &user) {
                user.SetLastName(S(name));
                user.SetFirstName(S("Kai"));
                user.SetClubId(club);
                user.SetVisible(true);
            });
        }
        program.ReloadServices();
        manager = std::make_unique<TDataManager>(program.services);
        // This has to follow the creation of the manager, since Factory() dereferences it.
        Attach(Factory());
    }

    TExportFactory &Factory() { return manager->ExportFactory(); }

    // The caller owns the job. RunExport takes a bare pointer to it, so the returned pointer has
    // to be kept until the run is over.
    std::unique_ptr<TDataExport> Job(int format, int kind = ExportKind::kPersons)
    {
        auto job = std::make_unique<TDataExport>(program.services);
        job->SetTargetFolder(Target());
        // The format is narrowed to one byte: 255 is the largest value that arrives unchanged, 256
        // would turn into 0. The same holds for the kind below.
        job->Format = static_cast<uint8_t>(format);
        job->ExportKind = static_cast<uint8_t>(kind);
        return job;
    }

    // Sets one handler per event. A test that assigns its own handler afterwards replaces the one
    // from here, and the matching count then no longer moves.
    void Attach(TExportFactory &factory)
    {
        // The handler keeps a reference to the factory and reads ResultFile at the moment of the
        // event. The factory therefore has to set the path and complete the file before it fires
        // OnFinished, or fileAtFinish stays false.
        factory.OnFinished = [this, &factory] {
            ++events.finished;
            events.fileAtFinish = !factory.ResultFile.isEmpty() && QFileInfo(factory.ResultFile).isFile();
        };
        factory.OnProgress = [this](int32_t, int32_t) { ++events.progress; };
        factory.OnCounter = [this](int32_t) { ++events.counter; };
        factory.OnStatus = [this](const QString &text) { events.status << text; };
    }

    // The closing slash matters: tests append a file name directly to get the full path.
    QString Target() const { return program.File(S("Export/")); }
    QStringList TargetFiles() const
    {
        // Hidden files are listed too, so a leftover whose name starts with a dot is not
        // overlooked. A folder that does not exist gives an empty list, so "no file" also holds
        // where the run never made the folder.
        return QDir(Target()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<TDataManager> manager;
    TRunEvents events;
};

// ---- Without a job ---------------------------------------------------------------

TEST_F(ExportFactoryRun, RunsWithoutJobAreDoneAndTouchNothing)
{
    // This file is the witness for Temp/: a run with a real job would have removed it.
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/left.txt")), "left by someone"));
    const QString before = program.ProgramChecksum();
    const QStringList temp = program.TempEntries();

    EXPECT_TRUE(manager->RunExport(nullptr));
    EXPECT_TRUE(manager->RunImport(nullptr));
    EXPECT_FALSE(manager->PrepareImport(nullptr));

    // PrepareImport answered false just before, yet that is no failure: having nothing to prepare
    // leaves no cause behind.
    EXPECT_TRUE(manager->LastError().isEmpty());
    EXPECT_EQ(program.ProgramChecksum(), before);
    // Temp/ is emptied by runs only, and there was none.
    EXPECT_EQ(program.TempEntries(), temp);
    EXPECT_FALSE(QDir(Target()).exists());
    EXPECT_EQ(events.finished, 0);
    EXPECT_TRUE(program.host.calls.empty());
}

TEST_F(ExportFactoryRun, PreparingAnXmlImportReadsNothing)
{
    // A well-formed table file: there is still nothing to prepare.
    const QString file = program.File(S("Import/users.xml"));
    const QByteArray bytes = "<?xml version=\"1.0\"?><users><DataRecord><last_name>Albers</last_name>"
                             "</DataRecord></users>";
    ASSERT_TRUE(TestFiles::WriteAll(file, bytes));
    // The time is kept besides the bytes because a rewrite with the same content would leave the
    // bytes equal and show only here.
    const QDateTime modified = QFileInfo(file).lastModified();
    TDataImport job = TImportProgram::Job(file, ImportKind::kXml);

    EXPECT_FALSE(manager->PrepareImport(&job));

    EXPECT_EQ(TestFiles::ReadAll(file), bytes);
    EXPECT_EQ(QFileInfo(file).lastModified(), modified);
    EXPECT_TRUE(program.TempEntries().isEmpty());
}

// ---- Jobs that can give no file ------------------------------------------------------

TEST_F(ExportFactoryRun, JobsWithoutWriterFailWithTheirCauseAndWriteNothing)
{
    // The cause depends on what does not fit: a known kind without an XML form gives 0x31B8, an
    // unknown kind 0x31BA and an unknown format 0x31B9. The last two cases use a valid kind, so
    // the format alone can be at fault.
    const struct {
        int format;
        int kind;
        int cause;
    } cases[] = {
        // The rankings and the association list are tables only.
        {ExportFormat::kXml, ExportKind::kQualyRanking, 0x31B8},
        {ExportFormat::kXml, ExportKind::kFinalRanking, 0x31B8},
        {ExportFormat::kXml, ExportKind::kAssociationResults, 0x31B8},
        // Kinds that no format knows.
        {ExportFormat::kXml, 2, 0x31BA},
        {ExportFormat::kXml, 18, 0x31BA},
        {ExportFormat::kCsv, 2, 0x31BA},
        {ExportFormat::kExcel, 18, 0x31BA},
        // Formats above the archive.
        {4, ExportKind::kPersons, 0x31B9},
        {255, ExportKind::kPersons, 0x31B9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("format %1 kind %2").arg(c.format).arg(c.kind).toStdString());
        // The handlers write through the fixture into this member, so a fresh value resets the
        // counts and leaves the handlers attached.
        events = {};
        // A refused job still counts as a run and clears Temp/, unlike the null job above. Without
        // this file the check for an empty Temp/ would prove nothing.
        ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/Export.ini")), "left by an earlier run"));
        auto job = Job(c.format, c.kind);

        EXPECT_FALSE(manager->RunExport(job.get()));

        EXPECT_EQ(manager->LastError(), program.texts.GetText(c.cause));
        EXPECT_TRUE(TargetFiles().isEmpty()) << TargetFiles().join(u',').toStdString();
        EXPECT_TRUE(Factory().ResultFile.isEmpty());
        EXPECT_EQ(events.finished, 0);
        EXPECT_TRUE(program.TempEntries().isEmpty());
    }
}

// ---- A failing writer ---------------------------------------------------------------

TEST_F(ExportFactoryRun, AnExceptionOfAWriterFailsTheRunWithItsCause)
{
    // Each function throws from inside the progress event, so the exception passes through the
    // writer as one of its own would. The thrown 42 carries no message. Its expected text is thus
    // the general one up to its first percent sign: "Failed: %1" would leave "Failed: ".
    const struct {
        const char *name;
        int format;
        std::function<void()> raise;
        QString cause;
    } cases[] = {
        {"export error", ExportFormat::kCsv, [] { throw TExportError(S("the table is gone")); }, S("the table is gone")},
        {"sqlite error", ExportFormat::kExcel, [] { throw TSqliteError(13, S("database or disk is full")); },
         S("database or disk is full")},
        {"std exception", ExportFormat::kXml, [] { throw std::runtime_error("out of memory"); }, S("out of memory")},
        {"anything", ExportFormat::kCsv, [] { throw 42; }, program.texts.GetText(0x31BC).section(u'%', 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events = {};
        Factory().PrepareColumns(ExportKind::kPersons);
        auto job = Job(c.format);
        // The writer meets the failure at its second row.
        int rows = 0;
        // By the second call the first row has been through the writer, so the run has begun its
        // output and has to discard it. The counter starts at 0 for each case, and the handler is
        // set anew to refer to it.
        Factory().OnProgress = [&](int32_t, int32_t) {
            if (++rows == 2)
                c.raise();
        };

        EXPECT_FALSE(manager->RunExport(job.get()));

        // The message may hold more than the cause, so it is searched and not compared whole.
        EXPECT_TRUE(manager->LastError().contains(c.cause)) << manager->LastError().toStdString();
        EXPECT_EQ(events.finished, 0);
        EXPECT_TRUE(TargetFiles().isEmpty()) << TargetFiles().join(u',').toStdString();
        EXPECT_TRUE(Factory().ResultFile.isEmpty());
        EXPECT_TRUE(program.TempEntries().isEmpty());
    }
}

TEST_F(ExportFactoryRun, AFolderThatCannotBeMadeFailsTheRunWithoutFinishing)
{
    // The target lies below a plain file.
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("blocker")), "a file, not a folder"));
    // The same failure has to reach the caller whichever writer meets it, so the table formats and
    // the archive are tried alike.
    for (int format : {ExportFormat::kXml, ExportFormat::kCsv, ExportFormat::kExcel, ExportFormat::kArchive}) {
        SCOPED_TRACE(format);
        events = {};
        Factory().PrepareColumns(ExportKind::kClubs);
        auto job = Job(format, ExportKind::kClubs);
        job->Part(TArchivePart::AddOnData).Enabled = true;
        // Replaces the folder set by Job. No folder can be created below a plain file whatever
        // rights the user has, so this fails where a write-protected folder might not.
        job->SetTargetFolder(program.File(S("blocker/Export")));

        EXPECT_FALSE(manager->RunExport(job.get()));

        EXPECT_FALSE(manager->LastError().isEmpty());
        EXPECT_EQ(events.finished, 0);
        EXPECT_TRUE(Factory().ResultFile.isEmpty());
        EXPECT_TRUE(program.TempEntries().isEmpty());
        // The file in the way is neither replaced nor removed to make room for the folder.
        EXPECT_EQ(TestFiles::ReadAll(program.File(S("blocker"))), QByteArray("a file, not a folder"));
    }
}

// ---- A successful run ---------------------------------------------------------------

TEST_F(ExportFactoryRun, SuccessMeansAWrittenFileAndEmptyBuffersWithTheColumnsKept)
{
    const struct {
        int format;
        const char *suffix;
    } cases[] = {
        {ExportFormat::kXml, ".xml"},
        {ExportFormat::kCsv, ".csv"},
        {ExportFormat::kExcel, ".xls"},
        {ExportFormat::kArchive, ".arv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        events = {};
        // Removes the file of the previous case, so that exactly one file can be expected below.
        // The run has to create the folder again.
        QDir(Target()).removeRecursively();
        ASSERT_TRUE(Factory().PrepareColumns(ExportKind::kPersons));
        // The user unticked a column: it stays unticked for the next run.
        Factory().Grid().FindExportField(S("phone"))->Export = false;
        // Taken after the untick, so the comparison after the run also fails if the mark of the
        // phone column comes back.
        const QStringList columns = ColumnLines(Factory().Grid());
        auto job = Job(c.format);
        job->Part(TArchivePart::AddOnData).Enabled = true;
        ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/stale.ini")), "stale"));

        ASSERT_TRUE(manager->RunExport(job.get())) << manager->LastError().toStdString();

        EXPECT_TRUE(manager->LastError().isEmpty());
        // Stops the test here on an empty list, since first() below needs at least one entry.
        ASSERT_EQ(TargetFiles().size(), 1);
        EXPECT_TRUE(TargetFiles().first().endsWith(S(c.suffix)));
        EXPECT_EQ(Factory().ResultFile, Target() + TargetFiles().first());
        EXPECT_EQ(events.finished, 1);
        EXPECT_TRUE(events.fileAtFinish);
        EXPECT_GT(events.progress, 0);
        // The stream, the archive and the document are checked for every format, not just the
        // buffer that the format at hand would fill.
        EXPECT_TRUE(Factory().Stream().isEmpty());
        EXPECT_TRUE(Factory().Zip().IsEmpty());
        EXPECT_EQ(Factory().Document().Root().ChildCount(), 0);
        EXPECT_EQ(ColumnLines(Factory().Grid()), columns);
        EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
    }
}

TEST_F(ExportFactoryRun, ASecondRunWritesTheRowsOnce)
{
    // The columns are prepared once for both runs. The second one depends on the first having kept
    // them.
    ASSERT_TRUE(Factory().PrepareColumns(ExportKind::kPersons));
    auto job = Job(ExportFormat::kCsv);
    ASSERT_TRUE(manager->RunExport(job.get())) << manager->LastError().toStdString();
    const QString first = Factory().ResultFile;
    const QByteArray firstBytes = TestFiles::ReadAll(first);
    // Result names carry a time stamp in seconds, so two runs in quick succession may pick the
    // same name. With the first file gone, the bytes read below can come only from the second run.
    QFile::remove(first);

    ASSERT_TRUE(manager->RunExport(job.get())) << manager->LastError().toStdString();

    EXPECT_EQ(TestFiles::ReadAll(Factory().ResultFile), firstBytes);
    // The counter starts again with each run: after two runs over three persons it is 3, not 6.
    EXPECT_EQ(Factory().RecordCounter, 3);
}

TEST_F(ExportFactoryRun, ArchivePartsAreWrittenInTheirFixedOrder)
{
    // Report templates only with the Configuration switch; the event report
    // only with the event part.
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Config/Template/page.htm")), "<html></html>"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Config/StyleSheets/style.css")), "body {}"));
    // Within a part the data files come first and its own index last. Export.ini closes the
    // archive after all parts.
    const QStringList addOn = {S("Database/country_code"), S("Database/frequency"), S("Database/frequency_lock"),
                               S("AddOnData.ini")};
    const QStringList master = {S("Database/clubs"), S("MasterData.ini")};
    const QStringList log = {S("Database/message"), S("Database/db_update"), S("LogEvent.ini")};
    const struct {
        const char *name;
        bool configuration;
        QStringList entries;
    } cases[] = {
        {"with configuration", true,
         addOn + master + QStringList{S("Config/Template/page.htm"), S("Config/StyleSheets/style.css"),
                                      S("ReportTemplates.ini")} + log + QStringList{S("Export.ini")}},
        {"without configuration", false, addOn + master + log + QStringList{S("Export.ini")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Target()).removeRecursively();
        auto job = Job(ExportFormat::kArchive);
        // The parts are enabled in another order than the expected one, so the order in the file
        // has to come from the writer and not from the job.
        for (TArchivePart part : {TArchivePart::LogEvent, TArchivePart::ReportTemplates, TArchivePart::MasterData,
                                  TArchivePart::AddOnData, TArchivePart::EventReport})
            job->Part(part).Enabled = true;
        job->Configuration = c.configuration;
        // Limits the master data to one table, which is why Database/clubs is its single data
        // entry in the expected list.
        job->SelectedTables = {S("clubs")};

        ASSERT_TRUE(manager->RunExport(job.get())) << manager->LastError().toStdString();

        // The entries in the order they were added; of the templates that
        // the program folder brings only the two of this test.
        TZipArchive zip;
        ASSERT_TRUE(zip.OpenFile(Factory().ResultFile));
        QStringList entries;
        for (int i = 0; i < zip.Count(); ++i) {
            const QString path = zip.GetEntry(i)->Path();
            // Paths outside Config/ all pass; below it only the two files of this test do.
            // "Config/Template/other.htm" is dropped while "ReportTemplates.ini" is kept. The
            // slash in "/page.htm" keeps out names that merely end alike.
            if (!path.startsWith(S("Config/")) || path.endsWith(S("/page.htm")) || path.endsWith(S("/style.css")))
                entries << path;
        }
        EXPECT_EQ(entries, c.entries) << entries.join(u',').toStdString();
    }
}

TEST_F(ExportFactoryRun, ARunAskedForDuringARunIsRefusedAndTheFirstGoesOn)
{
    ASSERT_TRUE(Factory().PrepareColumns(ExportKind::kPersons));
    auto job = Job(ExportFormat::kCsv);
    auto second = Job(ExportFormat::kArchive);
    second->Part(TArchivePart::AddOnData).Enabled = true;
    int nested = 0;
    // Starts as true, so the check for false below also fails if the handler was not called at
    // all.
    bool nestedDone = true;
    QString nestedError;
    // The window's events run between rows: a second click starts a run.
    Factory().OnCounter = [&](int32_t) {
        // Only the first call asks for a second run; later rows just count on.
        if (nested++ == 0) {
            nestedDone = manager->RunExport(second.get());
            // The cause has to be copied here, while the first run is still going: its success
            // clears the manager's error, as checked below.
            nestedError = manager->LastError();
        }
    };

    ASSERT_TRUE(manager->RunExport(job.get())) << manager->LastError().toStdString();

    EXPECT_FALSE(nestedDone);
    EXPECT_EQ(nestedError, program.texts.GetText(0x31BE));
    EXPECT_TRUE(manager->LastError().isEmpty());
    EXPECT_TRUE(Factory().LastError().isEmpty());
    ASSERT_EQ(TargetFiles().size(), 1);
    // The two jobs differ in format, so the suffix tells which of them wrote the file.
    EXPECT_TRUE(TargetFiles().first().endsWith(S(".csv")));
    EXPECT_EQ(events.finished, 1);
}

// ---- Temp/ ------------------------------------------------------------------------

TEST_F(ExportFactoryRun, ClearingTempTakesItsFilesAndLeavesItsFolders)
{
    // One entry of each sort is laid out: a plain file, a hidden one, a file in a sub-folder, a
    // link to a folder and a link to a file.
    const QString outside = program.File(S("Reports/keep.txt"));
    ASSERT_TRUE(TestFiles::WriteAll(outside, "outside"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/Export.ini")), "index"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/.hidden")), "hidden"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/Sub/inner.txt")), "inner"));
    ASSERT_TRUE(QFile::link(program.File(S("Reports")), program.File(S("Temp/to-reports"))));
    ASSERT_TRUE(QFile::link(outside, program.File(S("Temp/to-file"))));

    // Called directly, without a run, so nothing else can have changed the folder.
    Factory().ClearTempFolder();

    EXPECT_EQ(program.TempEntries(), QStringList{S("Sub")});
    EXPECT_EQ(TestFiles::ReadAll(program.File(S("Temp/Sub/inner.txt"))), QByteArray("inner"));
    // Links go themselves; what they point at stays.
    EXPECT_EQ(TestFiles::ReadAll(outside), QByteArray("outside"));

    // A program folder without Temp/ is no failure.
    QDir(program.File(S("Temp"))).removeRecursively();
    // The folder is not created on the way either, as the next line checks.
    Factory().ClearTempFolder();
    EXPECT_FALSE(QDir(program.File(S("Temp"))).exists());
}

// ---- The data manager ------------------------------------------------------------------

TEST_F(ExportFactoryRun, TheManagerTellsTheCauseOfItsLastRun)
{
    // The three runs share one manager and build on each other: the first leaves a cause, the
    // second has to replace it and the third has to clear it.
    auto refused = Job(ExportFormat::kXml, ExportKind::kFinalRanking);
    EXPECT_FALSE(manager->RunExport(refused.get()));
    EXPECT_EQ(manager->LastError(), program.texts.GetText(0x31B8));

    // An import that fails says its own cause.
    TDataImport missing = TImportProgram::Job(program.File(S("Import/missing.arv")));
    EXPECT_FALSE(manager->RunImport(&missing));
    EXPECT_FALSE(manager->LastError().isEmpty());
    // Without this check, the text left by the refused export could pass for the cause of the
    // import.
    EXPECT_NE(manager->LastError(), program.texts.GetText(0x31B8));

    // A run that succeeds clears it.
    ASSERT_TRUE(Factory().PrepareColumns(ExportKind::kClubs));
    auto clubs = Job(ExportFormat::kCsv, ExportKind::kClubs);
    EXPECT_TRUE(manager->RunExport(clubs.get())) << manager->LastError().toStdString();
    EXPECT_TRUE(manager->LastError().isEmpty());
}

TEST_F(ExportFactoryRun, ResettingTheManagerEmptiesBothChainsBuffers)
{
    Factory().Document().NewDocument();
    // The buffers are filled by hand through the references the factory gives out, as a run that
    // ended would have emptied them already.
    Factory().Stream() = "half a table";
    ASSERT_TRUE(Factory().Zip().AddStream(S("Database/clubs"), QByteArray("rows")));
    ASSERT_TRUE(Factory().PrepareColumns(ExportKind::kClubs));
    const QStringList columns = ColumnLines(Factory().Grid());

    manager->Reset();

    EXPECT_TRUE(Factory().Stream().isEmpty());
    EXPECT_TRUE(Factory().Zip().IsEmpty());
    EXPECT_EQ(Factory().Document().Root().ChildCount(), 0);
    // Reset spares the prepared columns just as a run does, so they need not be prepared again
    // afterwards.
    EXPECT_EQ(ColumnLines(Factory().Grid()), columns);
}

} // namespace
