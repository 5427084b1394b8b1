// The streaming ZIP writer: archives read back by TZipArchive, Info-ZIP
// unzip and Python's zipfile; ZIP64 for a huge file and for many entries;
// sources that cannot be read; a full disk.

#include "common/ZipArchive.h"
#include "common/ZipWriter.h"

#include "SeededBytes.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Python's own check of every entry (testzip), then the entry count and, for
// small archives, one line per entry: name, size, CRC, DOS time, UTF-8 flag,
// method.
const char *const kPythonCheck = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None:
    print("BAD", bad)
    sys.exit(3)
infos = z.infolist()
print("N=%d" % len(infos))
if len(infos) <= 100:
    for i in infos:
        print("%s\t%d\t%08x\t%04d-%02d-%02d %02d:%02d:%02d\t%d\t%d" % ((i.filename, i.file_size, i.CRC) + i.date_time
              + (1 if i.flag_bits & 0x800 else 0, i.compress_type)))
)";

TToolResult PythonCheck(const QString &zip, int limitMs = 120000) {
    return RunTool(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(kPythonCheck), zip}, limitMs);
}

// True when the archive ends with the ZIP64 end records.
bool HasZip64End(const QString &zip) {
    QFile f(zip);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 98)
        return false;
    f.seek(f.size() - 98);
    const QByteArray tail = f.read(98);
    return tail.startsWith(QByteArray("PK\x06\x06", 4)) && tail.mid(56, 4) == QByteArray("PK\x06\x07", 4);
}

// The peak resident memory of this process, in kilobytes.
qint64 PeakRssKb() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

class ZipWriter : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.filePath(name); }
    QString Make(const QString &name, const QByteArray &bytes, const QDateTime &modified) {
        const QString path = Path(u"src/"_s + name);
        EXPECT_TRUE(TestFiles::WriteAll(path, bytes));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(modified, QFileDevice::FileModificationTime));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(ZipWriter, RoundTripNamesBytesTimesAndModes) {
    ASSERT_TRUE(dir.isValid());
    const QDateTime odd(QDate(2026, 3, 7), QTime(14, 5, 9));
    const QDateTime even(QDate(2019, 12, 31), QTime(23, 59, 58));
    struct TCase {
        QString entry;
        QByteArray bytes;
        QDateTime modified;
    };
    QByteArray laps;
    for (int i = 0; i < 40000; ++i)
        laps += QByteArray::number(i) + ";12.345;Kart " + QByteArray::number(i % 17) + "\r\n";
    const std::vector<TCase> cases = {
        {u"qor-server"_s, "#!/bin/sh\necho server\n", even},
        {u"hello.txt"_s, "Hello, world\n", odd},
        {u"Config/Race/x.ini"_s, "[Race]\r\nLaps=10\r\n", odd},
        {u"Grüße/café.txt"_s, "Umlaute\n", even},
        {u"Database/noise.bin"_s, RandomBytes(700 * 1024, 40), odd}, // several chunks, incompressible
        {u"Reports/laps.csv"_s, laps, even},                          // several chunks, compressible
        {u"Archiv/empty.txt"_s, QByteArray(), odd},
    };
    std::vector<QString> sources;
    for (const TCase &c : cases)
        sources.push_back(Make(c.entry, c.bytes, c.modified));
    for (size_t i = 0; i < sources.size(); ++i)
        ASSERT_TRUE(QFile::setPermissions(sources[i], QFileDevice::Permissions(i == 0 ? 0x7755 : 0x6644)));

    const QString target = Path(u"out/backup.zip"_s);
    ASSERT_TRUE(TestFiles::WriteAll(target, "older backup"));
    std::vector<std::vector<int>> progress(cases.size());
    {
        TZipStreamWriter writer;
        ASSERT_TRUE(writer.Open(target)) << writer.LastError().toStdString();
        for (size_t i = 0; i < cases.size(); ++i) {
            writer.OnFileProgress = [&progress, i](int percent) { progress[i].push_back(percent); };
            ASSERT_TRUE(writer.AddFile(sources[i], cases[i].entry)) << writer.LastError().toStdString();
        }
        EXPECT_EQ(writer.Count(), int64_t(cases.size()));
        // Until Finish the older archive stays as it was.
        EXPECT_EQ(TestFiles::ReadAll(target), QByteArray("older backup"));
        EXPECT_EQ(QFileInfo(TZipStreamWriter::PartPathFor(target)).size(), writer.Size());
        ASSERT_TRUE(writer.Finish()) << writer.LastError().toStdString();
        EXPECT_TRUE(writer.LastError().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(TZipStreamWriter::PartPathFor(target)));
    EXPECT_FALSE(HasZip64End(target));

    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_GE(progress[i].size(), 2u) << i;
        EXPECT_EQ(progress[i].front(), 0);
        EXPECT_EQ(progress[i].back(), 100);
        EXPECT_TRUE(std::is_sorted(progress[i].begin(), progress[i].end()));
    }
    EXPECT_GT(progress[4].size(), 3u); // the multi-chunk file reports steps between

    // Our own reader: names, bytes, DOS times, Unix modes.
    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(target));
    ASSERT_EQ(zip.Count(), int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const TZipFile *entry = zip.GetEntry(int(i));
        EXPECT_EQ(entry->Path(), cases[i].entry);
        QByteArray bytes;
        EXPECT_TRUE(zip.ExtractToStream(cases[i].entry, bytes)) << i;
        EXPECT_EQ(bytes, cases[i].bytes) << i;
        const QDateTime dos = cases[i].modified.addSecs(-(cases[i].modified.time().second() % 2));
        EXPECT_EQ(entry->Date(), dos) << i;
        EXPECT_EQ(entry->UnixMode() & 0777u, i == 0 ? 0755u : 0644u) << i;
    }

    const TToolResult unzip = UnzipTest(target);
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();

    const TToolResult python = PythonCheck(target);
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
    QStringList expected = {u"N=%1"_s.arg(cases.size())};
    for (const TCase &c : cases) {
        const QDateTime dos = c.modified.addSecs(-(c.modified.time().second() % 2));
        const uint crc = uint(crc32(0, reinterpret_cast<const Bytef *>(c.bytes.constData()), uInt(c.bytes.size())));
        expected << u"%1\t%2\t%3\t%4\t%5\t%6"_s.arg(c.entry)
                        .arg(c.bytes.size())
                        .arg(crc, 8, 16, QChar(u'0'))
                        .arg(dos.toString(u"yyyy-MM-dd HH:mm:ss"_s))
                        .arg(c.entry == u"Grüße/café.txt"_s ? 1 : 0)
                        .arg(c.bytes.isEmpty() ? 0 : 8);
    }
    EXPECT_EQ(python.output.split(u'\n', Qt::SkipEmptyParts), expected);

    // unzip restores the exact modification time and the permissions.
    const QString unpacked = Path(u"unpacked"_s);
    ASSERT_EQ(RunTool(u"unzip"_s, {u"-qo"_s, target, u"-d"_s, unpacked}).exitCode, 0);
    for (const TCase &c : cases)
        EXPECT_EQ(QFileInfo(unpacked + u'/' + c.entry).lastModified(), c.modified) << c.entry.toStdString();
    EXPECT_TRUE(QFileInfo(unpacked + u"/qor-server"_s).isExecutable());
}

TEST_F(ZipWriter, GivenTimeAndBackslashNames) {
    ASSERT_TRUE(dir.isValid());
    const QString copy = Make(u"tmp1234.db"_s, "database copy", QDateTime::currentDateTime());
    const QDateTime original(QDate(2025, 6, 1), QTime(8, 30, 0));
    const QString target = Path(u"a.zip"_s);
    TZipStreamWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.AddFile(copy, u"Database\\qor.db"_s, original));
    ASSERT_TRUE(writer.Finish());
    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(target));
    ASSERT_EQ(zip.Count(), 1);
    EXPECT_EQ(zip.GetEntry(0)->Path(), u"Database/qor.db"_s);
    EXPECT_EQ(zip.GetEntry(0)->Date(), original);
}

// A source that cannot be added leaves no trace and the writer goes on.
TEST_F(ZipWriter, UnreadableSourcesFailOnlyTheirEntry) {
    ASSERT_TRUE(dir.isValid());
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 6));
    const QString good = Make(u"good.txt"_s, "good", when);
    QDir().mkpath(Path(u"src/folder"_s));
    const QString target = Path(u"a.zip"_s);
    TZipStreamWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.AddFile(good, u"first.txt"_s));

    struct TCase {
        QString source;
        QString entry;
    };
    const std::vector<TCase> cases = {
        {Path(u"src/missing.txt"_s), u"missing.txt"_s},
        {Path(u"src/folder"_s), u"folder.txt"_s},
        {good, u"../climb.txt"_s},
        {good, u"/absolute.txt"_s},
        {good, u""_s},
        {good, u"folder/"_s},
        // A pipe put in a file's place would block the reader for good.
        {Path(u"src/pipe"_s), u"pipe.bin"_s},
        // Opens, then the first read fails (EIO): what was written of the
        // entry is cut off again.
        {u"/proc/self/mem"_s, u"mem.bin"_s},
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(u"src/pipe"_s)).constData(), 0600), 0);
    for (const TCase &c : cases) {
        const int64_t before = writer.Size();
        std::vector<int> progress;
        writer.OnFileProgress = [&progress](int percent) { progress.push_back(percent); };
        EXPECT_FALSE(writer.AddFile(c.source, c.entry)) << c.entry.toStdString();
        EXPECT_FALSE(writer.LastError().isEmpty()) << c.entry.toStdString();
        EXPECT_FALSE(writer.IsFailed()) << c.entry.toStdString();
        EXPECT_EQ(writer.Size(), before) << c.entry.toStdString();
        EXPECT_EQ(QFileInfo(TZipStreamWriter::PartPathFor(target)).size(), before) << c.entry.toStdString();
        EXPECT_TRUE(std::find(progress.begin(), progress.end(), 100) == progress.end());
        // /proc/self/mem opens, so its local header was written before the
        // read failed.
        if (c.source == u"/proc/self/mem"_s) {
            EXPECT_EQ(progress, std::vector<int>{0});
        }
    }
    EXPECT_TRUE(writer.LastError().contains(u"/proc/self/mem"_s)) << writer.LastError().toStdString();
    writer.OnFileProgress = nullptr;
    ASSERT_TRUE(writer.AddFile(good, u"last.txt"_s));
    ASSERT_TRUE(writer.Finish()) << writer.LastError().toStdString();

    const TToolResult unzip = UnzipTest(target);
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
    const TToolResult python = PythonCheck(target);
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
    EXPECT_EQ(python.output.split(u'\n', Qt::SkipEmptyParts).mid(1).join(u'|'),
              u"first.txt\t4\t%1\t2026-01-02 03:04:06\t0\t8|last.txt\t4\t%1\t2026-01-02 03:04:06\t0\t8"_s.arg(
                  uint(crc32(0, reinterpret_cast<const Bytef *>("good"), 4)), 8, 16, QChar(u'0')));
}

TEST_F(ZipWriter, AbortAndDestructorRemoveThePartFile) {
    ASSERT_TRUE(dir.isValid());
    const QString source = Make(u"x.txt"_s, "x", QDateTime::currentDateTime());
    const QString target = Path(u"a.zip"_s);
    ASSERT_TRUE(TestFiles::WriteAll(target, "older"));
    for (const bool viaAbort : {true, false}) {
        {
            TZipStreamWriter writer;
            ASSERT_TRUE(writer.Open(target));
            ASSERT_TRUE(writer.AddFile(source, u"x.txt"_s));
            ASSERT_TRUE(QFile::exists(TZipStreamWriter::PartPathFor(target)));
            if (viaAbort) {
                writer.Abort();
                EXPECT_FALSE(writer.AddFile(source, u"y.txt"_s));
                EXPECT_FALSE(writer.Finish());
            }
        }
        EXPECT_FALSE(QFile::exists(TZipStreamWriter::PartPathFor(target))) << viaAbort;
        EXPECT_EQ(TestFiles::ReadAll(target), QByteArray("older")) << viaAbort;
    }
    // A stale .part of an earlier run is replaced, and a folder that is not
    // there gives a reason.
    ASSERT_TRUE(TestFiles::WriteAll(TZipStreamWriter::PartPathFor(target), "stale stale stale"));
    TZipStreamWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Finish());
    const TToolResult python = PythonCheck(target);
    EXPECT_EQ(python.output.trimmed(), u"N=0"_s);
    TZipStreamWriter nowhere;
    EXPECT_FALSE(nowhere.Open(Path(u"no/such/folder/a.zip"_s)));
    EXPECT_TRUE(nowhere.IsFailed());
    EXPECT_FALSE(nowhere.LastError().isEmpty());
}

TEST_F(ZipWriter, ManyEntriesGetZip64EndRecords) {
    ASSERT_TRUE(dir.isValid());
    const QString source = Make(u"tiny.txt"_s, "tiny", QDateTime::currentDateTime());
    const QString target = Path(u"many.zip"_s);
    constexpr int kEntries = 70000;
    {
        TZipStreamWriter writer;
        ASSERT_TRUE(writer.Open(target));
        for (int i = 0; i < kEntries; ++i) {
            const QString name = u"d%1/%2.txt"_s.arg(i / 1000).arg(i, 5, 10, QChar(u'0'));
            ASSERT_TRUE(writer.AddFile(source, name)) << i << writer.LastError().toStdString();
        }
        ASSERT_TRUE(writer.Finish()) << writer.LastError().toStdString();
    }
    EXPECT_TRUE(HasZip64End(target));

    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(target));
    ASSERT_EQ(zip.Count(), kEntries);
    EXPECT_EQ(zip.GetEntry(kEntries - 1)->Path(), u"d69/69999.txt"_s);
    QByteArray last;
    EXPECT_TRUE(zip.ExtractToStream(u"d69/69999.txt"_s, last));
    EXPECT_EQ(last, QByteArray("tiny"));

    const TToolResult unzip = UnzipTest(target);
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.left(2000).toStdString();
    const TToolResult python = PythonCheck(target);
    ASSERT_EQ(python.exitCode, 0) << python.output.left(2000).toStdString();
    EXPECT_EQ(python.output.trimmed(), u"N=%1"_s.arg(kEntries));
}

// A 5 GiB file (sparse, so it costs no disk) needs ZIP64 sizes; it is
// streamed, so the process's memory hardly grows.
TEST_F(ZipWriter, HugeSparseFileIsStreamedAsZip64) {
    ASSERT_TRUE(dir.isValid());
    if (QStorageInfo(dir.path()).bytesAvailable() < 6LL * 1024 * 1024 * 1024)
        GTEST_SKIP() << "less than 6 GB free";
    constexpr qint64 kSize = 5LL * 1024 * 1024 * 1024;
    const QString huge = Path(u"huge.bin"_s);
    {
        const int fd = ::open(QFile::encodeName(huge).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // A few real bytes near the start and the end, so the CRC sees them.
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ASSERT_EQ(::pwrite(fd, "start", 5, 1000), 5);
        ASSERT_EQ(::pwrite(fd, "end", 3, kSize - 3), 3);
        ::close(fd);
    }
    const QString small = Make(u"after.txt"_s, "after the huge one", QDateTime::currentDateTime());
    const QString target = Path(u"huge.zip"_s);

    const qint64 peakBefore = PeakRssKb();
    std::vector<int> progress;
    {
        TZipStreamWriter writer;
        writer.OnFileProgress = [&progress](int percent) { progress.push_back(percent); };
        ASSERT_TRUE(writer.Open(target));
        ASSERT_TRUE(writer.AddFile(huge, u"Database/huge.bin"_s)) << writer.LastError().toStdString();
        ASSERT_TRUE(writer.AddFile(small, u"after.txt"_s)) << writer.LastError().toStdString();
        ASSERT_TRUE(writer.Finish()) << writer.LastError().toStdString();
    }
    const qint64 peakAfter = PeakRssKb();
    ASSERT_GT(peakBefore, 0);
    EXPECT_LT(peakAfter - peakBefore, 100 * 1024) << "peak RSS grew from " << peakBefore << " kB to " << peakAfter;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_GT(progress.size(), 50u);

    const TToolResult unzip = UnzipTest(target, 600000);
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
    const TToolResult python = PythonCheck(target, 600000);
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
    const QStringList lines = python.output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(u"Database/huge.bin\t%1\t"_s.arg(kSize))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(u"after.txt\t18\t"_s)) << lines[2].toStdString();
}

// A full disk fails the writer with the reason; the .part file goes and the
// older archive stays.
TEST_F(ZipWriter, FullDiskFailsAndKeepsTheOlderArchive) {
    ASSERT_TRUE(dir.isValid());
    const QString out = Path(u"out"_s);
    const QString target = out + u"/backup.zip"_s;
    ASSERT_TRUE(TestFiles::WriteAll(target, "older backup"));
    TSmallDisk disk;
    const QString why = disk.Mount(out, 256);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString noise = Make(u"noise.bin"_s, RandomBytes(1024 * 1024, 41), QDateTime::currentDateTime());
    const QString small = Make(u"small.txt"_s, "small", QDateTime::currentDateTime());

    TZipStreamWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.AddFile(small, u"small.txt"_s));
    EXPECT_FALSE(writer.AddFile(noise, u"noise.bin"_s));
    EXPECT_TRUE(writer.IsFailed());
    EXPECT_TRUE(writer.LastError().contains(u"backup.zip.part"_s)) << writer.LastError().toStdString();
    EXPECT_FALSE(QFile::exists(TZipStreamWriter::PartPathFor(target)));
    EXPECT_FALSE(writer.AddFile(small, u"again.txt"_s));
    EXPECT_FALSE(writer.Finish());
    EXPECT_FALSE(QFile::exists(TZipStreamWriter::PartPathFor(target)));
    EXPECT_EQ(TestFiles::ReadAll(target), QByteArray("older backup"));

    // Filled to the last byte after the entries: the central directory (more
    // than a page, with its long names) does not fit, and Finish says so.
    TZipStreamWriter second;
    ASSERT_TRUE(second.Open(target));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(second.AddFile(small, u"%1/%2.txt"_s.arg(QString(100, u'n')).arg(i)));
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(second.Finish());
    EXPECT_TRUE(second.IsFailed());
    EXPECT_FALSE(second.LastError().isEmpty());
    EXPECT_FALSE(QFile::exists(TZipStreamWriter::PartPathFor(target)));
    EXPECT_EQ(TestFiles::ReadAll(target), QByteArray("older backup"));
}

} // namespace

namespace {

// Entries made by their writer a piece at a time: an empty one, a short text
// in many small pieces, noise of several chunks in uneven pieces, and a
// large text in pieces of a megabyte.
struct TPieceCase {
    QString entry;
    QByteArray bytes;
    qsizetype piece;
};

std::vector<TPieceCase> PieceCases() {
    QByteArray text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += "  <DataRecord>\r\n    <key>" + QByteArray::number(i) + "</key>\r\n  </DataRecord>\r\n";
    return {
        {u"empty"_s, QByteArray(), 1},
        {u"Database/clubs"_s, QByteArray("a short table document"), 3},
        {u"Images/noise.bin"_s, RandomBytes(1000 * 1000 + 17, 5), 77777},
        {u"Database/laps"_s, text, 1024 * 1024},
        {u"Reports/Ergebnis Lauf 1.htm"_s, QByteArray("<html>Ergebnis</html>"), 1000},
    };
}

} // namespace

// Entries written a piece at a time read back byte for byte with our
// reader, unzip and Python; one cancelled half-way leaves no trace; the
// archive takes the name given at its end, and no .part is left.
TEST_F(ZipWriter, EntriesWrittenInPiecesReadBackAndACancelledOneLeavesNoTrace) {
    ASSERT_TRUE(dir.isValid());
    const QString provisional = Path(u"QOR Export.arv"_s);
    const QString target = Path(u"QOR Event Export [Club] [17-12-2026 06.10.00].arv"_s);
    ASSERT_TRUE(TestFiles::WriteAll(target, "an older export of the same name"));
    const std::vector<TPieceCase> cases = PieceCases();
    const QDateTime when(QDate(2026, 12, 17), QTime(6, 10, 0));

    TZipStreamWriter writer;
    writer.SetCompressionLevel(-1);
    ASSERT_TRUE(writer.Open(provisional));
    for (size_t i = 0; i < cases.size(); ++i) {
        const TPieceCase &c = cases[i];
        ASSERT_TRUE(writer.BeginEntry(c.entry, when)) << writer.LastError().toStdString();
        EXPECT_TRUE(writer.IsEntryOpen());
        // No other entry while this one is under way.
        EXPECT_FALSE(writer.AddBytes(u"other"_s, "x"));
        EXPECT_FALSE(writer.Finish());
        EXPECT_FALSE(writer.IsFailed());
        for (qsizetype at = 0; at < c.bytes.size(); at += c.piece)
            ASSERT_TRUE(writer.WriteEntry(c.bytes.constData() + at, std::min(c.piece, c.bytes.size() - at)));
        ASSERT_TRUE(writer.EndEntry()) << writer.LastError().toStdString();
        EXPECT_FALSE(writer.IsEntryOpen());
        if (i == 1) {
            // A document that ends half-way (a cancel, a refusal) is cut out.
            ASSERT_TRUE(writer.BeginEntry(u"Database/half"_s));
            ASSERT_TRUE(writer.WriteEntry(RandomBytes(600 * 1024, 9)));
            writer.CancelEntry();
            EXPECT_FALSE(writer.IsEntryOpen());
        }
    }
    ASSERT_TRUE(writer.AddBytes(u"Export.ini"_s, "[Metadata]\r\n", when));
    EXPECT_FALSE(writer.WriteEntry("late", 4));
    ASSERT_TRUE(writer.Finish(target)) << writer.LastError().toStdString();
    EXPECT_FALSE(QFile::exists(TZipStreamWriter::PartPathFor(provisional)));
    EXPECT_FALSE(QFile::exists(provisional));

    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(target));
    ASSERT_EQ(zip.Count(), int(cases.size()) + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].entry.toStdString());
        EXPECT_EQ(zip.GetEntry(int(i))->Path(), cases[i].entry);
        EXPECT_EQ(zip.GetEntry(int(i))->Date(), when);
        QByteArray data;
        EXPECT_TRUE(zip.ExtractToStream(cases[i].entry, data));
        EXPECT_EQ(data, cases[i].bytes);
    }
    EXPECT_EQ(zip.GetEntry(int(cases.size()))->Path(), u"Export.ini"_s);

    const TToolResult unzip = UnzipTest(target);
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
    const TToolResult python = PythonCheck(target);
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
    const QStringList lines = python.output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(cases.size()) + 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString expected = u"%1\t%2\t%3\t2026-12-17 06:10:00\t"_s.arg(cases[i].entry)
                                     .arg(cases[i].bytes.size())
                                     .arg(crc32(0, reinterpret_cast<const Bytef *>(cases[i].bytes.constData()),
                                                uInt(cases[i].bytes.size())),
                                          8, 16, QChar(u'0'));
        EXPECT_TRUE(lines[int(i) + 1].startsWith(expected)) << lines[int(i) + 1].toStdString();
    }
}

// A full disk while an entry is written piece by piece fails the writer and
// says that the disk is full; the .part goes, the older archive stays. A
// write error of another kind is not called a full disk.
TEST_F(ZipWriter, AFullDiskWhileAnEntryIsWrittenInPiecesIsToldAsSuch) {
    ASSERT_TRUE(dir.isValid());
    const QString out = Path(u"out"_s);
    const QString target = out + u"/export.arv"_s;
    ASSERT_TRUE(TestFiles::WriteAll(target, "older export"));
    TSmallDisk disk;
    const QString why = disk.Mount(out, 512);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    TZipStreamWriter writer;
    ASSERT_TRUE(writer.Open(out + u"/provisional.arv"_s));
    ASSERT_TRUE(writer.BeginEntry(u"Database/laps"_s));
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i)
        failed = !writer.WriteEntry(RandomBytes(128 * 1024, quint32(i)));
    if (!failed)
        failed = !writer.EndEntry();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(writer.IsFailed());
    EXPECT_TRUE(writer.IsDiskFull()) << writer.LastError().toStdString();
    EXPECT_TRUE(writer.LastError().contains(u"provisional.arv.part"_s)) << writer.LastError().toStdString();
    writer.CancelEntry();
    EXPECT_FALSE(writer.Finish(target));
    EXPECT_FALSE(QFile::exists(out + u"/provisional.arv.part"_s));
    EXPECT_EQ(TestFiles::ReadAll(target), QByteArray("older export"));

    // A folder that is gone is no full disk.
    TZipStreamWriter gone;
    EXPECT_FALSE(gone.Open(Path(u"no such folder/x.arv"_s)));
    EXPECT_FALSE(gone.IsDiskFull());
}
