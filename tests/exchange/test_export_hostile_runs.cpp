// Exports under hostile conditions: a full disk under the target folder or
// under Temp/, a picture that vanishes while the archive is written, a link
// loop in an event's report folder and a Cancel half way. Every run either
// writes a whole file that agrees with its own index, or fails with its
// cause, leaving no new file, older exports intact and Temp/ empty.

#include "ExportFixture.h"
#include "Utf8Text.h"

#include "../support/HangGuard.h"
#include "../support/SmallDisk.h"

#include "exchange/ExportFactory.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Fills the file system of the folder to its last byte with a file in a
// sub-folder (a run empties the files directly in Temp/, so a filler there
// would make room again).
bool FillBelow(const QString &folder)
{
    if (!QDir().mkpath(folder + S("/keep")))
        return false;
    QFile filler(folder + S("/keep/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) {
    }
    // Small files still fit into the last partial block: take them too.
    while (filler.write("f", 1) > 0) {
    }
    return true;
}

struct TFormatCase {
    const char *name;
    int format;
};

const TFormatCase kFormats[] = {
    {"csv", ExportFormat::kCsv},
    {"xls", ExportFormat::kExcel},
    {"xml", ExportFormat::kXml},
    {"archive", ExportFormat::kArchive},
};

class ExportHostile : public TExportFixture {
protected:
    void SetUp() override
    {
        TExportFixture::SetUp();
        // Every yield of the chain lets the window's events run.
        program.services.Clock = &clock;
    }

    TExportFactory &Factory() { return program.Manager().ExportFactory(); }

    // A job of the format: persons for the table formats, the master data of
    // every section for the archive.
    std::unique_ptr<TDataExport> JobOf(int format)
    {
        if (format == ExportFormat::kArchive)
            return program.MasterDataJob();
        EXPECT_TRUE(Factory().PrepareColumns(ExportKind::kPersons));
        return program.Job(format, ExportKind::kPersons);
    }

    // The name the run of the job would give its file at that moment.
    QString ResultName(TDataExport &job, const QDateTime &when)
    {
        const QString stamp = when.toString(S("ddMMyyyyhhmmss"));
        switch (job.Format) {
        case ExportFormat::kCsv: return S("CSV Export [") + stamp + S("].csv");
        case ExportFormat::kExcel: return S("XLS Export [") + stamp + S("].xls");
        case ExportFormat::kXml: return S("XML Export [") + stamp + S("].xml");
        default:
            Factory().SetJob(&job);
            return Factory().ArchiveTitle(when) + S(".arv");
        }
    }

    // Older exports under every name the run may pick in the next seconds.
    void WriteOlderExports(TDataExport &job)
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -1; second <= 8; ++second)
            WriteTestFile(program.ExportFolder() + ResultName(job, now.addSecs(second)), "an older export");
    }

    TSteppingClock clock;

    QString ExportChecksum() const { return FolderChecksum(program.ExportFolder(), {S("filler"), S("keep/")}); }

    // The run failed as a whole: its cause told, no new file, Temp/ empty.
    void ExpectFailedWhole(const QString &exportBefore)
    {
        EXPECT_FALSE(program.LastError().isEmpty());
        EXPECT_TRUE(Factory().ResultFile.isEmpty());
        EXPECT_EQ(ExportChecksum(), exportBefore) << LineDiff(exportBefore, ExportChecksum()).toStdString();
        EXPECT_TRUE(program.TempEntries().isEmpty() || program.TempEntries() == QStringList{S("keep")})
            << program.TempEntries().join(u',').toStdString();
    }
};

// ---- A full disk ------------------------------------------------------------------

TEST_F(ExportHostile, AFullTargetDiskFailsTheRunAndKeepsOlderExports)
{
    for (const TFormatCase &c : kFormats) {
        SCOPED_TRACE(c.name);
        TSmallDisk disk;
        const QString why = disk.Mount(QDir(program.ExportFolder()).absolutePath(), 256);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        auto job = JobOf(c.format);
        WriteOlderExports(*job);
        ASSERT_TRUE(disk.Fill());
        const QString before = ExportChecksum();
        int finished = 0;
        Factory().OnFinished = [&] { ++finished; };

        EXPECT_FALSE(program.RunExport(*job));

        ExpectFailedWhole(before);
        EXPECT_EQ(finished, 0);
        disk.Unmount();
    }
}

TEST_F(ExportHostile, AFullTempDiskFailsAnArchiveRun)
{
    TSmallDisk disk;
    const QString why = disk.Mount(program.File(S("Temp")), 64);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    auto job = program.MasterDataJob();
    WriteOlderExports(*job);
    ASSERT_TRUE(FillBelow(program.File(S("Temp"))));
    const QString before = ExportChecksum();

    EXPECT_FALSE(program.RunExport(*job));

    ExpectFailedWhole(before);
    EXPECT_TRUE(program.LastError().contains(S("Temp"))) << program.LastError().toStdString();
    // Still nothing but the filler's folder in Temp/.
    EXPECT_EQ(program.TempEntries(), QStringList{S("keep")});
}

// ---- A picture that vanishes ----------------------------------------------------------

TEST_F(ExportHostile, APictureRemovedDuringTheRunIsNeverListedWithoutItsFile)
{
    const QString picture = program.keys.personPictures.first();
    const QString picturePath = program.File(S("Images/") + picture);
    const QByteArray pictureBytes = TestFiles::ReadAll(picturePath);
    ASSERT_FALSE(pictureBytes.isEmpty());
    const struct {
        const char *name;
        // The status text at which the picture goes; empty: it stays.
        QString moment;
        // The picture goes in the window's events instead of the status.
        bool fromEvents;
    } cases[] = {
        {"stays", QString(), false},
        {"before the persons are read", S("Exporting \"users\""), false},
        {"after the persons were read", S("Exporting \"record\""), false},
        {"while it is being copied", S("Exporting \"") + picture + u'"', false},
        {"in the window's events after the count", S("Exporting \"p_scheme\""), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(program.ExportFolder()).removeRecursively();
        WriteTestFile(picturePath, pictureBytes);
        bool armed = false;
        Factory().OnStatus = [&](const QString &text) {
            if (c.moment.isEmpty() || text != c.moment)
                return;
            if (c.fromEvents)
                armed = true;
            else
                QFile::remove(picturePath);
        };
        program.exportHost.onProcessEvents = [&] {
            if (armed)
                QFile::remove(picturePath);
        };
        auto job = program.MasterDataJob();

        const bool done = program.RunExport(*job);
        program.exportHost.onProcessEvents = nullptr;

        if (!done) {
            // A failure names its cause and leaves nothing.
            EXPECT_FALSE(program.LastError().isEmpty());
            EXPECT_TRUE(QDir(program.ExportFolder()).entryList(QDir::Files).isEmpty());
            EXPECT_TRUE(program.TempEntries().isEmpty());
            continue;
        }
        TArchiveView archive(Factory().ResultFile);
        ASSERT_TRUE(archive.IsOpen());
        const QStringList lines = archive.PartList(S("MasterData.ini"));
        for (const QString &line : lines) {
            const QStringList parts = line.split(u'|');
            ASSERT_EQ(parts.size(), 3) << line.toStdString();
            const QString entry = QString(parts[0] + parts[1]).replace(u'\\', u'/');
            EXPECT_TRUE(archive.Has(entry)) << "listed without its file: " << entry.toStdString();
        }
        const bool kept = c.moment.isEmpty();
        EXPECT_EQ(archive.Has(S("Images/") + picture), kept);
        EXPECT_EQ(lines.filter(picture).size(), kept ? 1 : 0);
        // The index counts what the part holds.
        TDataImport index;
        ASSERT_TRUE(archive.ReadIndex(index));
        EXPECT_EQ(index.Part(TArchivePart::MasterData).DataFiles, lines.size());
        EXPECT_TRUE(program.TempEntries().isEmpty());
    }
}

// ---- A link loop -------------------------------------------------------------------

TEST_F(ExportHostile, ALinkLoopInTheReportFolderIsNotFollowed)
{
    program.StoreEvent(TExportProgram::SmallEvent(), 3);
    const QString reports = program.File(program.reportFolder);
    // A link to the folder itself and one to its parent: followed, either
    // would never end.
    ASSERT_TRUE(QFile::link(QDir(reports).absolutePath(), reports + S("loop")));
    ASSERT_TRUE(QFile::link(program.File(S("Reports")), reports + S("up")));
    auto job = program.EventJob(true);

    bool done = false;
    {
        THangWatchdog watchdog("an event export over a link loop", 60000);
        done = program.RunExport(*job);
    }

    ASSERT_TRUE(done) << program.LastError().toStdString();
    TArchiveView archive(Factory().ResultFile);
    ASSERT_TRUE(archive.IsOpen());
    QStringList copied;
    for (const QString &entry : archive.Entries()) {
        EXPECT_FALSE(entry.contains(S("/loop")) || entry.contains(S("/up/"))) << entry.toStdString();
        if (entry.startsWith(program.reportFolder))
            copied << entry.mid(program.reportFolder.size());
    }
    copied.sort();
    EXPECT_EQ(copied, (QStringList{S("Seite1.htm"), S("Seite2.htm"), S("Seite3.htm")}));
    TDataImport index;
    ASSERT_TRUE(archive.ReadIndex(index));
    EXPECT_EQ(index.Part(TArchivePart::EventReport).DataFiles, 3);
}

// ---- Cancel -----------------------------------------------------------------------

TEST_F(ExportHostile, CancelHalfWayLeavesNoFileAndAnEmptyTemp)
{
    program.StoreEvent(TExportProgram::SmallEvent(), 3);
    const struct {
        const char *name;
        int format;
        int kind;
    } cases[] = {
        {"csv persons", ExportFormat::kCsv, ExportKind::kPersons},
        {"xls registrations", ExportFormat::kExcel, ExportKind::kRegistrations},
        {"xml participants", ExportFormat::kXml, ExportKind::kParticipants},
        {"event archive", ExportFormat::kArchive, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(program.ExportFolder()).removeRecursively();
        std::unique_ptr<TDataExport> job;
        if (c.format == ExportFormat::kArchive) {
            job = program.EventJob(true);
        } else {
            ASSERT_TRUE(Factory().PrepareColumns(c.kind));
            job = program.Job(c.format, c.kind);
        }
        int finished = 0;
        bool asked = false;
        Factory().OnFinished = [&] { ++finished; };
        Factory().OnProgress = [&](int32_t position, int32_t maximum) {
            if (!asked && maximum > 0 && 2 * position >= maximum) {
                asked = true;
                Factory().RequestStop();
            }
        };

        EXPECT_FALSE(program.RunExport(*job));

        EXPECT_TRUE(asked);
        EXPECT_EQ(program.LastError(), program.texts.GetText(0x31A8));
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(Factory().ResultFile.isEmpty());
        EXPECT_TRUE(QDir(program.ExportFolder()).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
        // The next run is not cancelled by the stop of this one.
        Factory().OnProgress = nullptr;
        EXPECT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
        EXPECT_EQ(finished, 1);
    }
}

} // namespace
