// Entry attributes (Unix mode, symbolic links) and the bounded extraction of
// one entry to a file, which never holds the entry whole in memory and stops
// at the size the directory states.

#include "common/ZipArchive.h"

#include "BadPackages.h"
#include "PeakMemory.h"
#include "SeededBytes.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstring>

namespace {

using BadPackages::Crc;
using BadPackages::RawDeflate;

// A one-entry archive whose directory says whatever the test wants it to.
QByteArray OneEntryZip(const QByteArray &name, const QByteArray &stored, uint16_t method, uint32_t crc,
                       uint32_t uncompressedSize, uint32_t attributes = 0100644u << 16) {
    BadPackages::TRawEntry entry;
    entry.Name = name;
    entry.Stored = stored;
    entry.Method = method;
    entry.DeclaredCrc = crc;
    entry.DeclaredSize = uncompressedSize;
    entry.UnixMode = attributes >> 16;
    BadPackages::TRawZip zip;
    zip.Add(entry);
    return zip.Bytes();
}

class ZipEntryFile : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.filePath(name); }
    bool Open(TZipArchive &zip, const QByteArray &bytes) {
        return TestFiles::WriteAll(Path("a.zip"), bytes) && zip.OpenFile(Path("a.zip"));
    }
    QTemporaryDir dir;
};

TEST_F(ZipEntryFile, AttributesOfWrittenArchivesAndOfInfoZipSymlinks) {
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream("Help/", QByteArray()));
    ASSERT_TRUE(zip.AddStream("Help/a.txt", QByteArray("text")));
    ASSERT_TRUE(zip.SaveToFile(Path("own.zip")));
    TZipArchive read;
    ASSERT_TRUE(read.OpenFile(Path("own.zip")));
    EXPECT_EQ(read.GetEntry(0)->UnixMode(), 040755u);
    EXPECT_EQ(read.GetEntry(1)->UnixMode(), 0100644u);
    EXPECT_EQ(zip.GetEntry(1)->UnixMode(), 0100644u) << "kept also for an entry just added";
    EXPECT_FALSE(read.GetEntry(0)->IsSymlink());
    EXPECT_FALSE(read.GetEntry(1)->IsSymlink());

    // Info-ZIP stores a link as a link with -y.
    ASSERT_TRUE(TestFiles::WriteAll(Path("src/real.txt"), "real"));
    ASSERT_TRUE(QFile::link("real.txt", Path("src/link.txt")));
    QProcess zipTool;
    zipTool.setWorkingDirectory(Path("src"));
    zipTool.start("zip", {"-y", "-q", Path("links.zip"), "real.txt", "link.txt"});
    if (!zipTool.waitForFinished(60000) || zipTool.exitCode() != 0)
        GTEST_SKIP() << "Info-ZIP zip is not available";
    TZipArchive links;
    ASSERT_TRUE(links.OpenFile(Path("links.zip")));
    ASSERT_EQ(links.Count(), 2);
    EXPECT_FALSE(links.GetEntry(0)->IsSymlink());
    EXPECT_TRUE(links.GetEntry(1)->IsSymlink());
    EXPECT_EQ(links.GetEntry(1)->UnixMode() & 0170000u, 0120000u);
}

TEST_F(ZipEntryFile, ExtractsStoredAndDeflatedEntriesWhole) {
    // Larger than one piece of the extraction, both incompressible and not.
    const QByteArray random = RandomBytes(700 * 1024, 39);
    const QByteArray text = QByteArray("Lap;Time;Pilot\r\n").repeated(80000);
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream("random.bin", random));
    ASSERT_TRUE(zip.AddStream("laps.csv", text));
    ASSERT_TRUE(zip.AddStream("empty.txt", QByteArray()));
    ASSERT_TRUE(zip.SaveToFile(Path("a.zip")));
    TZipArchive read;
    ASSERT_TRUE(read.OpenFile(Path("a.zip")));
    ASSERT_TRUE(TestFiles::WriteAll(Path("laps.csv"), "old"));

    EXPECT_TRUE(read.ExtractEntryToFile(0, Path("random.bin")));
    EXPECT_TRUE(read.ExtractEntryToFile(1, Path("laps.csv"))) << "an existing target is replaced";
    EXPECT_TRUE(read.ExtractEntryToFile(2, Path("empty.txt")));
    EXPECT_EQ(TestFiles::ReadAll(Path("random.bin")), random);
    EXPECT_EQ(TestFiles::ReadAll(Path("laps.csv")), text);
    EXPECT_TRUE(QFileInfo(Path("empty.txt")).isFile());
    EXPECT_EQ(QFileInfo(Path("empty.txt")).size(), 0);

    EXPECT_FALSE(read.ExtractEntryToFile(3, Path("x")));
    EXPECT_FALSE(read.ExtractEntryToFile(-1, Path("x")));
    EXPECT_FALSE(QFileInfo::exists(Path("x")));
}

// Each damaged entry fails, leaves no new file and an existing target as it was.
TEST_F(ZipEntryFile, DamagedEntriesLeaveTheTargetAsItWas) {
    const QByteArray zeros(1 << 20, '\0');
    const QByteArray deflatedZeros = RawDeflate(zeros);
    const QByteArray text = QByteArray("0123456789").repeated(500);
    const QByteArray deflatedText = RawDeflate(text);
    struct TCase {
        const char *what;
        QByteArray zip;
    } cases[] = {
        // A megabyte of zeros whose directory claims 1000 bytes (with the
        // CRC of those 1000): unpacking must stop at the stated size.
        {"bomb", OneEntryZip("a.bin", deflatedZeros, 8, Crc(zeros.left(1000)), 1000)},
        {"stream shorter than stated", OneEntryZip("a.bin", deflatedText, 8, Crc(text), uint32_t(text.size() + 1))},
        {"wrong CRC deflated", OneEntryZip("a.bin", deflatedText, 8, Crc(text) ^ 1, uint32_t(text.size()))},
        {"wrong CRC stored", OneEntryZip("a.bin", text, 0, Crc(text) ^ 1, uint32_t(text.size()))},
        {"stored sizes differ", OneEntryZip("a.bin", text, 0, Crc(text), uint32_t(text.size() - 1))},
        {"cut deflate stream", OneEntryZip("a.bin", deflatedText.left(deflatedText.size() / 2), 8, Crc(text),
                                           uint32_t(text.size()))},
        {"unknown method", OneEntryZip("a.bin", text, 12, Crc(text), uint32_t(text.size()))},
        {"folder entry", OneEntryZip("a/", QByteArray(), 0, 0, 0, 040755u << 16)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TZipArchive zip;
        ASSERT_TRUE(Open(zip, c.zip));
        ASSERT_TRUE(TestFiles::WriteAll(Path("old.bin"), "old"));
        EXPECT_FALSE(zip.ExtractEntryToFile(0, Path("new.bin")));
        EXPECT_FALSE(zip.ExtractEntryToFile(0, Path("old.bin")));
        QString why;
        EXPECT_FALSE(zip.VerifyEntry(0, nullptr, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(Path("new.bin")));
        EXPECT_EQ(TestFiles::ReadAll(Path("old.bin")), QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
    }

    // The same stream with its true size unpacks: the cases fail for their fault.
    TZipArchive good;
    ASSERT_TRUE(Open(good, OneEntryZip("a.bin", deflatedText, 8, Crc(text), uint32_t(text.size()))));
    EXPECT_TRUE(good.ExtractEntryToFile(0, Path("good.bin")));
    EXPECT_EQ(TestFiles::ReadAll(Path("good.bin")), text);
    EXPECT_TRUE(good.VerifyEntry(0));
}

// Testing an entry costs no more than its true content, whatever the
// directory claims, and a cancel stops it between pieces.
TEST_F(ZipEntryFile, VerifyEntryIsBoundedAndCancellable) {
    // 3.75 GB claimed for 100 bytes (a reader that trusted the claim would
    // reserve that much memory first), and a true 8 MiB entry.
    TZipArchive zip;
    ASSERT_TRUE(Open(zip, BadPackages::OverDeclaredPackage(1)));
    QString why;
    EXPECT_FALSE(zip.VerifyEntry(0, nullptr, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("stated size"))) << why.toStdString();

    TZipArchive big;
    ASSERT_TRUE(Open(big, BadPackages::RepeatedPackage({8u << 20})));
    std::atomic<bool> cancel{true};
    why.clear();
    EXPECT_FALSE(big.VerifyEntry(0, &cancel, &why));
    EXPECT_EQ(why, QStringLiteral("cancelled"));
    cancel = false;
    EXPECT_TRUE(big.VerifyEntry(0, &cancel, &why)) << why.toStdString();
    EXPECT_FALSE(big.VerifyEntry(1));
    EXPECT_FALSE(big.VerifyEntry(-1));
}

// An extraction with a limit refuses an entry that states more than the
// limit or than the disk has free before it writes a byte, and says why;
// what it refuses leaves no file and an existing target as it was.
TEST_F(ZipEntryFile, ABoundedExtractionSaysWhyItRefusesAndLeavesNoFile) {
    using Failure = TZipArchive::TExtractFailure;
    const QByteArray small = QByteArray("0123456789").repeated(1000);
    struct TCase {
        const char *what;
        BadPackages::TRawEntry entry;
        qint64 maxSize;
        const char *target;
        Failure failure;
    };
    const TCase cases[] = {
        {"states more than the limit", BadPackages::TiledZeros("big.bin", 64), 8 << 20, "old.bin", Failure::TooLarge},
        // A bomb: 64 MiB behind a directory that states 1000 bytes.
        {"gives more than it states", BadPackages::TiledZeros("bomb.bin", 64, 1000), 8 << 20, "old.bin",
         Failure::Damaged},
        {"target folder missing", BadPackages::TRawEntry::File("a.txt", small), 8 << 20, "missing/a.txt",
         Failure::CannotWrite},
        {"within the limit", BadPackages::TiledZeros("fits.bin", 8), 8 << 20, "old.bin", Failure::None},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        BadPackages::TRawZip raw;
        raw.Add(c.entry);
        TZipArchive zip;
        ASSERT_TRUE(Open(zip, raw.Bytes()));
        ASSERT_TRUE(TestFiles::WriteAll(Path("old.bin"), "old"));
        Failure failure = Failure::Damaged;
        QString why;
        const bool done = zip.ExtractEntryToFile(0, Path(c.target), c.maxSize, &failure, &why);
        EXPECT_EQ(done, c.failure == Failure::None);
        EXPECT_EQ(failure, c.failure) << why.toStdString();
        EXPECT_EQ(why.isEmpty(), c.failure == Failure::None);
        if (done) {
            EXPECT_EQ(QFileInfo(Path(c.target)).size(), 8 << 20);
        } else {
            EXPECT_EQ(TestFiles::ReadAll(Path("old.bin")), QByteArray("old"));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no other file left";
        }
    }
}

// On a disk without room for the entry nothing is written, and the cause is
// the full disk, whether the disk is small or full to the last byte.
TEST_F(ZipEntryFile, AnEntryThatDoesNotFitOnTheDiskIsRefusedAsADiskFull) {
    TSmallDisk disk;
    const QString target = Path("disk");
    if (const QString why = disk.Mount(target, 1024); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    BadPackages::TRawZip raw;
    raw.Add(BadPackages::TiledZeros("big.bin", 4));
    raw.Add(BadPackages::TRawEntry::File("small.txt", QByteArray(20000, 'x')));
    TZipArchive zip;
    ASSERT_TRUE(Open(zip, raw.Bytes()));

    using Failure = TZipArchive::TExtractFailure;
    Failure failure = Failure::None;
    QString why;
    EXPECT_FALSE(zip.ExtractEntryToFile(0, disk.Path("big.bin"), qint64(1) << 30, &failure, &why));
    EXPECT_EQ(failure, Failure::DiskFull) << why.toStdString();
    EXPECT_TRUE(zip.ExtractEntryToFile(1, disk.Path("small.txt"), qint64(1) << 30, &failure, &why))
        << why.toStdString();
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(zip.ExtractEntryToFile(1, disk.Path("again.txt"), qint64(1) << 30, &failure, &why));
    EXPECT_EQ(failure, Failure::DiskFull) << why.toStdString();
    ASSERT_TRUE(disk.MakeRoom());
    EXPECT_EQ(QDir(disk.Path(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{"small.txt"});
}

// Extracting by name goes to the file a piece at a time: a large entry is
// never held whole in memory.
TEST_F(ZipEntryFile, ExtractToFileNeverHoldsTheEntryInMemory) {
    constexpr uint64_t kMebibytes = 256;
    BadPackages::TRawZip raw;
    raw.Add(BadPackages::TiledZeros("Database/event.db", kMebibytes));
    TZipArchive zip;
    ASSERT_TRUE(Open(zip, raw.Bytes()));
    const TPeakMemory peak;
    ASSERT_TRUE(zip.ExtractToFile(Path("event.db"), "Database\\event.db"));
    EXPECT_LT(peak.GrowthBytes(), int64_t(kMebibytes << 20) / 4);
    EXPECT_EQ(QFileInfo(Path("event.db")).size(), qint64(kMebibytes << 20));
}

TEST_F(ZipEntryFile, UnwritableTargetFails) {
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream("a.txt", QByteArray("text")));
    EXPECT_FALSE(zip.ExtractEntryToFile(0, Path("missing/folder/a.txt")));
    ASSERT_TRUE(QDir().mkpath(Path("taken")));
    EXPECT_FALSE(zip.ExtractEntryToFile(0, Path("taken")));
    EXPECT_TRUE(QFileInfo(Path("taken")).isDir());
}

} // namespace
