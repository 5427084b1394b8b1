// An event of many laps goes into an export archive with bounded memory:
// its table documents are written into the archive file as their rows are
// read, never held whole. The archive passes the outside tools and comes
// back through the import. A table whose document the import would not
// read back is refused with that cause (before anything is written where
// its size shows it, else once the document reaches the bound), and a disk
// that fills up is named as full; no file and no ".part" is left behind.

#include "LargeEvent.h"
#include "Utf8Text.h"

#include "../support/PeakMemory.h"
#include "../support/SmallDisk.h"
#include "../support/TestFiles.h"

#include "common/ArchiveLimits.h"
#include "database/SqliteDb.h"
#include "exchange/ExportFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

// The event of the populated program with that many laps more, open.
void StoreLargeEvent(TExportProgram &program, int64_t extraLaps, int64_t &laps)
{
    program.Populate();
    program.StoreEvent(TExportProgram::SmallEvent(), 2);
    laps = AddCopiedLaps(program, extraLaps);
}

// "<DataRecord>" elements of a UTF-16 document, counted a piece at a time
// as the reader unpacks the entry; the tail of each piece is carried over,
// so that a tag across two pieces is seen once.
int64_t CountRecords(TZipArchive &zip, const QString &entry)
{
    int index = -1;
    for (int i = 0; i < zip.Count(); ++i) {
        if (zip.GetEntry(i)->Path() == entry)
            index = i;
    }
    if (index < 0)
        return -1;
    const QByteArray tag(reinterpret_cast<const char *>(u"<DataRecord>"), 24);
    QByteArray carry;
    int64_t records = 0;
    const bool whole = zip.ExtractEntryToSink(index, [&](const char *bytes, qint64 size) {
        const QByteArray piece = carry + QByteArray(bytes, size);
        for (qsizetype at = piece.indexOf(tag); at >= 0; at = piece.indexOf(tag, at + 1))
            ++records;
        // Shorter than a tag: no tag is counted twice.
        carry = piece.right(tag.size() - 1);
        return true;
    });
    return whole ? records : -1;
}

// Nothing but older files in the folder: no archive of the run, no ".part".
QStringList FilesOfFolder(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// 60,000 laps more: a laps document of about 100 MB. The run's peak grows by
// a fraction of that (a writer that holds the document, and its deflated
// copy, grows by more than the document); the archive passes unzip and
// Python and holds every lap.
TEST(ExportLargeEvent, AnEventOfManyLapsIsWrittenWithBoundedMemory)
{
    TExportProgram program;
    int64_t laps = 0;
    StoreLargeEvent(program, 60000, laps);
    auto job = program.EventJob(true);

    const TPeakMemory peak;
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    const int64_t growth = peak.GrowthBytes();

    const QString file = FindResultFile(program.ExportFolder(), S("QOR Event Export"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(FilesOfFolder(program.ExportFolder()), QStringList{QFileInfo(file).fileName()});
    TArchiveView archive(file);
    ASSERT_TRUE(archive.IsOpen());
    const int lapsIndex = int(archive.Entries().indexOf(S("Database/laps")));
    ASSERT_GE(lapsIndex, 0);
    const int64_t documentBytes = archive.Zip().GetEntry(lapsIndex)->UncompressedSize();
    ASSERT_GT(documentBytes, 80 * kMiB) << "the document is smaller than this test needs";
    // A few pieces of a megabyte, zlib's state and SQLite's page cache; a
    // third of the document leaves the allocator its room.
    EXPECT_LT(growth, documentBytes / 3) << "the peak grew by " << growth / kMiB << " MiB for a document of "
                                         << documentBytes / kMiB << " MiB"
                                         << (peak.Usable() ? "" : " (the peak could not be set back)");
    EXPECT_EQ(CountRecords(archive.Zip(), S("Database/laps")), laps);
    EXPECT_TRUE(ArchivePassesOutsideTools(file));
    // Every part and the index, Export.ini last.
    EXPECT_EQ(archive.Entries().last(), S("Export.ini"));
    TDataImport index(program.services);
    ASSERT_TRUE(archive.ReadIndex(index));
    EXPECT_EQ(index.Part(TArchivePart::EventData).DataFiles, 12);
}

// An event of a few thousand laps more travels through an archive written
// piece by piece into a fresh program folder: every lap comes back, with
// its numbers and times.
TEST(ExportLargeEvent, AStreamedArchiveComesBackThroughTheImport)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const QString kept = store.filePath(S("event.arv"));
    int64_t laps = 0;
    int64_t timeSum = 0;
    {
        TExportProgram first;
        StoreLargeEvent(first, 4000, laps);
        TSqliteStatement sum = first.Engine().GetDatabase().Prepare(
            S("SELECT sum(l_time) FROM ") + first.Engine().FindTable(S("laps"))->GetQualifiedName());
        ASSERT_TRUE(sum.Step());
        timeSum = sum.ColumnInt(0);
        auto job = first.EventJob(true);
        ASSERT_TRUE(first.RunExport(*job)) << first.LastError().toStdString();
        const QString file = FindResultFile(first.ExportFolder(), S("QOR Event Export"));
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(QFile::copy(file, kept));
    }
    TExportProgram second;
    ASSERT_TRUE(second.ImportFile(kept));
    EXPECT_EQ(StoredLapCount(second), laps);
    TSqliteStatement sum = second.Engine().GetDatabase().Prepare(
        S("SELECT sum(l_time) FROM ") + second.Engine().FindTable(S("laps"))->GetQualifiedName());
    ASSERT_TRUE(sum.Step());
    EXPECT_EQ(sum.ColumnInt(0), timeSum);
}

// A laps table whose document the import would refuse: with 320,000 laps
// more its least size is past the bound and the run is refused before a
// table is written; with 200,000 its least size is below and the document
// reaches the bound while it is written. Either way the cause names the
// table and the bound, memory stays bounded, and no file is left.
TEST(ExportLargeEvent, ATableTheImportWouldRefuseIsRefusedWithItsCause)
{
    struct TCase {
        const char *name;
        int64_t extraLaps;
        bool beforeAnyTable;
    };
    const TCase cases[] = {
        {"past the bound by its size", 320000, true},
        {"past the bound as it is written", 200000, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TExportProgram program;
        int64_t laps = 0;
        StoreLargeEvent(program, c.extraLaps, laps);
        WriteTestFile(program.ExportFolder() + S("QOR Event Export [older].arv"), "an older export");
        auto job = program.EventJob(true);
        TExportFactory &factory = program.Manager().ExportFactory();
        QStringList statuses;
        factory.OnStatus = [&](const QString &text) { statuses << text; };

        const TPeakMemory peak;
        EXPECT_FALSE(program.RunExport(*job));
        const int64_t growth = peak.GrowthBytes();

        const QString error = program.LastError();
        EXPECT_TRUE(error.contains(S("laps"))) << error.toStdString();
        EXPECT_TRUE(error.contains(S("256.0 MB"))) << error.toStdString();
        EXPECT_LT(growth, 64 * kMiB) << "the peak grew by " << growth / kMiB << " MiB";
        EXPECT_EQ(FilesOfFolder(program.ExportFolder()), QStringList{S("QOR Event Export [older].arv")});
        EXPECT_TRUE(factory.ResultFile.isEmpty());
        EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
        const bool anyTable = std::any_of(statuses.begin(), statuses.end(),
                                          [](const QString &text) { return text.contains(S("laps")); });
        EXPECT_EQ(anyTable, !c.beforeAnyTable) << statuses.join(u'|').toStdString();
        factory.OnStatus = nullptr;
    }
}

// The disk of the target folder fills up while the laps are written: the
// run fails saying that the disk of that folder is full; an older export
// stays and no ".part" is left.
TEST(ExportLargeEvent, AFullDiskIsNamedAsSuch)
{
    TExportProgram program;
    int64_t laps = 0;
    StoreLargeEvent(program, 30000, laps);
    const QString folder = QDir(program.ExportFolder()).absolutePath();
    WriteTestFile(program.ExportFolder() + S("QOR Event Export [older].arv"), "an older export");
    TSmallDisk disk;
    const QString why = disk.Mount(folder, 512);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    auto job = program.EventJob(true);

    EXPECT_FALSE(program.RunExport(*job));

    const QString error = program.LastError();
    EXPECT_TRUE(error.contains(S("is full"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(folder))) << error.toStdString();
    EXPECT_EQ(FilesOfFolder(program.ExportFolder()), QStringList{S("QOR Event Export [older].arv")});
    EXPECT_EQ(TestFiles::ReadAll(program.ExportFolder() + S("QOR Event Export [older].arv")),
              QByteArray("an older export"));
    EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
    disk.Unmount();
}
