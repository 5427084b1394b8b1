/*
 * Checks TZipArchive from two directions: archives it writes are read back by unzip, Python's
 * zipfile module and a second TZipArchive, and fixture archives made by Info-ZIP and Python are
 * read through it. Small helpers build repeatable contents, so a test can generate the expected
 * bytes again instead of keeping them. Other helpers edit a saved archive's bytes directly, which
 * yields names and damaged fields that the writer itself does not produce. The damage tests open
 * such bytes in a fresh TZipArchive and demand either a clear false or the true content. Tests
 * that write files do so in a QTemporaryDir of their own, and the writing tests need unzip on the
 * path and Python at /usr/bin/python3.
 */
#include "common/ZipArchive.h"

#include "TestFiles.h"
#include "ToolRun.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// QOR_FIXTURES_DIR has to be a string literal set by the build, since it is joined to "/zip/" by
// the preprocessor. The closing slash lets tests append a file name directly.
const QString kFixtures = QStringLiteral(QOR_FIXTURES_DIR "/zip/");

// Lists "name<TAB>UTF-8 flag<TAB>method" per entry after Python's own CRC
// check of every entry, then extracts everything into the folder.
const char *const kPythonReader = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None:
    sys.exit("bad entry " + bad)
for i in z.infolist():
    print("%s\t%d\t%d" % (i.filename, 1 if i.flag_bits & 0x800 else 0, i.compress_type))
z.extractall(sys.argv[2])
)";

// Text that compresses like a database table dump.
QByteArray LapText(int lines) {
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += QByteArray::number(i / 60 + 1) + ';' + QByteArray::number(i % 20 + 1) + ";Pilot "
             + QByteArray::number(i % 37) + ';' + QByteArray::number(15000 + (i * 7919) % 4000) + "\r\n";
    return out;
}

// Gives bytes that deflate cannot shrink, yet the same ones for the same seed. The seed must not
// be 0: shifts and XORs of 0 stay 0, and the result would be a run of zero bytes that compresses
// very well.
QByteArray Noise(int size, uint32_t seed) {
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        // One round of the xorshift generator with the shifts 13, 17 and 5. The full 32 bits carry
        // over to the next round, while only the low byte goes into the output.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        out[i] = static_cast<char>(seed);
    }
    return out;
}

// Returns whatever reached the buffer, even when extraction fails, so an empty result alone does
// not tell a failure from an empty entry. Tests that expect a failure pass ok and look at that.
QByteArray Extract(TZipArchive &zip, const QString &name, bool *ok = nullptr) {
    QByteArray data;
    const bool done = zip.ExtractToStream(name, data);
    if (ok)
        *ok = done;
    return data;
}

// Offset of the central directory record of the named entry.
qsizetype CentralRecordOf(const QByteArray &archive, const QByteArray &name) {
    // A central directory record starts with the signature PK 01 02 and has 46 fixed bytes before
    // its name. Comparing the name as well skips signature bytes that turn up by chance in
    // compressed data. Only name.size() bytes are compared, so a record whose longer name begins
    // with the given one matches too.
    for (qsizetype pos = archive.indexOf("PK\x01\x02"); pos >= 0; pos = archive.indexOf("PK\x01\x02", pos + 4))
        if (archive.mid(pos + 46, name.size()) == name)
            return pos;
    return -1;
}

// Writes the value with its lowest byte first, as ZIP stores its numbers: 0x7FFFFFF0 becomes F0 FF
// FF 7F. The four bytes from at onwards must already exist, because they are overwritten and not
// inserted.
void Patch32(QByteArray &bytes, qsizetype at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

struct TNamedData {
    QString name;
    QByteArray data;
};

// An entry whose stored name our writer refuses or never writes ("..",
// absolute, '\\'): it is added under a stand-in name of the same length, which
// is then replaced in the archive's bytes.
struct TStoredEntry {
    // The length must equal that of stored, because the name length fields and the offsets in the
    // archive are not adjusted afterwards. "xx/xx/evil.ini" and "..\..\evil.ini" both have 14
    // characters.
    const char *standIn;
    const char *stored;
    QByteArray data;
};

bool WriteArchiveWithStoredNames(const QString &file, const std::vector<TStoredEntry> &entries) {
    TZipArchive writer;
    for (const TStoredEntry &entry : entries)
        if (!writer.AddStream(QString::fromLatin1(entry.standIn), entry.data))
            return false;
    if (!writer.SaveToFile(file))
        return false;
    QByteArray bytes = TestFiles::ReadAll(file);
    for (const TStoredEntry &entry : entries)
        bytes.replace(entry.standIn, entry.stored);
    return TestFiles::WriteAll(file, bytes);
}

} // namespace

// --- Writing: checked with the standard tools ------------------------------

TEST(ZipWrite, ArchivePassesUnzipTestAndReadsBackWithPython) {
    QTemporaryDir dir;
    // Order matters here, because the listing from Python is compared line by line with the
    // expected one below. A name ending in a slash with no data makes a folder entry.
    const std::vector<TNamedData> added = {
        {u"hello.txt"_s, "Hello, ZIP!\n"},
        {u"data/laps.csv"_s, LapText(12000)},       // deflated, several blocks of input
        {u"data/noise.bin"_s, Noise(300000, 7)},     // does not shrink: stored
        {u"data/sub/"_s, {}},
        {u"data/sub/empty.txt"_s, {}},
        {u"Grüße/café.txt"_s, "Caf\xc3\xa9\r\n"},
        {u"Config\\Race\\RaceConfig.ini"_s, "[Race]\r\nLaps=10\r\n"},
    };
    TZipArchive zip;
    for (const TNamedData &entry : added)
        ASSERT_TRUE(zip.AddStream(entry.name, entry.data)) << entry.name.toStdString();
    const QString file = dir.filePath(u"out.zip"_s);
    ASSERT_TRUE(zip.SaveToFile(file));

    const TToolResult unzip = RunTool(u"unzip"_s, {u"-t"_s, file});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();

    const QString target = dir.filePath(u"python"_s);
    const TToolResult python = RunTool(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(kPythonReader), file, target});
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
    // Python's print ends the last line with a newline too, and without SkipEmptyParts that would
    // add an empty string to the list.
    const QStringList lines = python.output.split(u'\n', Qt::SkipEmptyParts);
    // The columns are name, UTF-8 flag and method, where 0 is stored and 8 is deflated. Only the
    // name with non-ASCII letters sets the flag. The short texts are stored like the noise, and
    // the name added with backslashes comes out with forward slashes.
    const QStringList expected = {
        u"hello.txt\t0\t0"_s,           u"data/laps.csv\t0\t8"_s,
        u"data/noise.bin\t0\t0"_s,      u"data/sub/\t0\t0"_s,
        u"data/sub/empty.txt\t0\t0"_s,  u"Grüße/café.txt\t1\t0"_s,
        u"Config/Race/RaceConfig.ini\t0\t0"_s,
    };
    EXPECT_EQ(lines, expected);
    for (const TNamedData &entry : added) {
        // The entry was written with forward slashes, so the name as it was added has to be
        // converted before it leads to the extracted file.
        const QString path = target + u'/' + QString(entry.name).replace(u'\\', u'/');
        if (entry.name.endsWith(u'/'))
            EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
        else
            EXPECT_EQ(TestFiles::ReadAll(path), entry.data) << path.toStdString();
    }
}

TEST(ZipWrite, AnEmptyArchiveIsAValidZipFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"empty.zip"_s);
    TZipArchive zip;
    ASSERT_TRUE(zip.SaveToFile(file));
    // An archive without entries consists of the end of central directory record alone, which is
    // 22 bytes long when it has no comment.
    EXPECT_EQ(QFileInfo(file).size(), 22);
    const TToolResult python =
        RunTool(u"/usr/bin/python3"_s, {u"-c"_s, u"import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))"_s, file});
    EXPECT_EQ(python.output.trimmed(), u"0"_s);
    // Opens the file with the object that wrote it, so that reading an archive with no entries
    // counts as success and not as a failure to find any.
    EXPECT_TRUE(zip.OpenFile(file));
    EXPECT_TRUE(zip.IsEmpty());
}

// Adding to an archive that another tool wrote keeps its entries; also with
// bytes in front of the archive (as a self-extractor has).
TEST(ZipWrite, AddingToAForeignArchiveKeepsItReadable) {
    QTemporaryDir dir;
    const QByteArray laps = TestFiles::ReadAll(kFixtures + u"content/data/laps.csv"_s);
    struct TCase {
        const char *label;
        QByteArray archive;
        QString oldEntry;
    };
    // Each case pairs an archive layout with an entry that holds the same laps.csv content.
    // Info-ZIP gives data piped into it the name "-". In the prefix case the offsets inside the
    // archive still count from its own first byte, so each is 100 too small when taken from the
    // start of the file.
    const TCase cases[] = {
        {"zip64 end records", TestFiles::ReadAll(kFixtures + u"infozip-zip64.zip"_s), u"-"_s},
        {"data descriptors", TestFiles::ReadAll(kFixtures + u"infozip-pipe.zip"_s), u"data/laps.csv"_s},
        {"prefix bytes", QByteArray(100, 'x') + TestFiles::ReadAll(kFixtures + u"infozip.zip"_s), u"data/laps.csv"_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(QString::fromLatin1(c.label) + u".zip"_s);
        ASSERT_TRUE(TestFiles::WriteAll(file, c.archive));
        TZipArchive zip;
        ASSERT_TRUE(zip.OpenFile(file));
        // Taken before the addition, so the check after reopening needs no fixed entry count for
        // each fixture.
        const int before = zip.Count();
        ASSERT_TRUE(zip.AddStream(u"added/new.txt"_s, QByteArray("new entry")));
        // Saves over the very file the archive was opened from, so the old entries have to outlive
        // the replacement of their source.
        ASSERT_TRUE(zip.SaveToFile(file));

        const QString target = dir.filePath(QString::fromLatin1(c.label));
        const TToolResult python = RunTool(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(kPythonReader), file, target});
        // The script exits with an error at the first entry whose CRC is wrong, so an exit code of
        // 0 vouches for the old entries as well as the new one.
        ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
        EXPECT_EQ(TestFiles::ReadAll(target + u"/added/new.txt"_s), "new entry");

        // A second object reads everything from disk; the first one could still answer from what
        // it holds in memory.
        TZipArchive reopened;
        ASSERT_TRUE(reopened.OpenFile(file));
        EXPECT_EQ(reopened.Count(), before + 1);
        EXPECT_EQ(Extract(reopened, c.oldEntry), laps);
        EXPECT_EQ(Extract(reopened, u"added/new.txt"_s), "new entry");
    }
}

// --- Reading archives of Info-ZIP and Python -------------------------------

TEST(ZipRead, ArchivesOfInfoZipAndPythonReadBackByteIdentical) {
    struct TExpected {
        const char *path;
        const char *content; // file under content/, none for a folder entry
    };
    struct TCase {
        const char *archive;
        std::vector<TExpected> entries;
    };
    const std::vector<TExpected> infoZipTree = {
        {"hello.txt", "hello.txt"},         {"data/", nullptr},
        {"data/noise.bin", "data/noise.bin"}, {"data/laps.csv", "data/laps.csv"},
        {"data/sub/", nullptr},             {"data/sub/empty.txt", "data/sub/empty.txt"},
    };
    // The tree plus one folder and one file with non-ASCII names. Only infozip.zip holds these
    // two, and they come last because entries are compared in archive order.
    std::vector<TExpected> infoZipFull = infoZipTree;
    infoZipFull.push_back({"Grüße/", nullptr});
    infoZipFull.push_back({"Grüße/café.txt", "Grüße/café.txt"});
    const TCase cases[] = {
        // Stored and deflated, raw UTF-8 names without the flag.
        {"infozip.zip", infoZipFull},
        {"infozip-stored.zip", infoZipTree},
        // Data descriptors, among them a stored empty entry.
        {"infozip-pipe.zip", infoZipTree},
        // ZIP64 extra field in the local header and ZIP64 end records.
        {"infozip-zip64.zip", {{"-", "data/laps.csv"}}},
        {"python.zip",
         {{"data/", nullptr},
          {"hello.txt", "hello.txt"},
          {"data/laps.csv", "data/laps.csv"},
          {"data/noise.bin", "data/noise.bin"},
          {"data/sub/", nullptr},
          {"data/sub/empty.txt", "data/sub/empty.txt"},
          {"Grüße/café.txt", "Grüße/café.txt"},
          {"zip64/laps.csv", "data/laps.csv"}}},
        {"python-stream.zip", {{"hello.txt", "hello.txt"}, {"data/laps.csv", "data/laps.csv"}}},
        // Code page 437, the Unicode path field, and a stale one that is ignored.
        {"cp437.zip",
         {{"Grüße/café.txt", "Grüße/café.txt"},
          {"unicode/café.txt", "Grüße/café.txt"},
          {"stale.txt", "hello.txt"}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.archive);
        TZipArchive zip;
        ASSERT_TRUE(zip.OpenFile(kFixtures + QString::fromUtf8(c.archive)));
        // This has to be an ASSERT, because the loop below uses the archive's count to index
        // c.entries; a larger count would read past the end of the vector.
        ASSERT_EQ(zip.Count(), static_cast<int>(c.entries.size()));
        for (int i = 0; i < zip.Count(); ++i) {
            const TExpected &expected = c.entries[i];
            const TZipFile *entry = zip.GetEntry(i);
            const QString path = QString::fromUtf8(expected.path);
            SCOPED_TRACE(expected.path);
            EXPECT_EQ(entry->Path(), path);
            EXPECT_EQ(entry->Index(), i);
            // An entry points back to the archive that owns it, and the test compares the address,
            // not just equal content.
            EXPECT_EQ(entry->Archive(), &zip);
            bool ok = false;
            const QByteArray data = Extract(zip, path, &ok);
            // A null content marks a folder entry. Its path ends in a slash, which leaves nothing
            // after it for FileName, and extracting it must report failure instead of an empty
            // success.
            if (!expected.content) {
                EXPECT_TRUE(entry->IsFolder());
                EXPECT_TRUE(entry->FileName().isEmpty());
                EXPECT_FALSE(ok) << "a folder entry has no content to extract";
                continue;
            }
            const QByteArray content = TestFiles::ReadAll(kFixtures + u"content/"_s + QString::fromUtf8(expected.content));
            EXPECT_TRUE(ok);
            EXPECT_EQ(data, content);
            EXPECT_EQ(entry->UncompressedSize(), content.size());
            // Without a slash lastIndexOf gives -1, and mid(0) then returns the whole path, so
            // "hello.txt" needs no case of its own.
            EXPECT_EQ(entry->FileName(), path.mid(path.lastIndexOf(u'/') + 1));
        }
    }
}

TEST(ZipRead, EntryDatesComeFromTheDirectory) {
    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(kFixtures + u"python.zip"_s));
    // The last entry is the one with the known date. Its path is asserted first, so a changed
    // fixture shows up as a wrong path and not as a wrong date.
    const TZipFile *entry = zip.GetEntry(zip.Count() - 1);
    ASSERT_EQ(entry->Path(), u"zip64/laps.csv"_s);
    EXPECT_EQ(entry->Date(), QDateTime(QDate(2012, 12, 24), QTime(18, 30, 0)));
}

// --- The archive's own behaviour -------------------------------------------

TEST(ZipArchive, OpeningAMissingFileGivesFalseAndAnEmptyArchive) {
    TZipArchive zip;
    // Opens a good archive first, so the failed open that follows also has to drop entries that
    // were already loaded.
    ASSERT_TRUE(zip.OpenFile(kFixtures + u"infozip.zip"_s));
    EXPECT_FALSE(zip.OpenFile(kFixtures + u"missing.zip"_s));
    EXPECT_TRUE(zip.IsEmpty());
    EXPECT_EQ(zip.Count(), 0);
    // Starts as true, so that only a failure reported by Extract can turn it to false.
    bool ok = true;
    Extract(zip, u"hello.txt"_s, &ok);
    EXPECT_FALSE(ok);
}

TEST(ZipArchive, TwoAdditionsKeepOrderNamesDatesAndSizesAfterSaveAndReopen) {
    QTemporaryDir dir;
    const QString source = dir.filePath(u"laps.nx1"_s);
    ASSERT_TRUE(TestFiles::WriteAll(source, LapText(500)));
    {
        QFile f(source);
        // Qt changes file times only on an open file. The enclosing block closes it again before
        // AddFile reads the file and its time.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The odd second makes the rounding visible: 11 seconds are 5 whole two-second steps,
        // which read back as 10.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2012, 12, 24), QTime(18, 30, 11)), QFileDevice::FileModificationTime));
    }
    TZipArchive zip;
    ASSERT_TRUE(zip.AddFile(source, u"Database\\laps.nx1"_s));
    ASSERT_TRUE(zip.AddStream(u"Export.ini"_s, QByteArray("[Export]\r\nVersion=2\r\n")));
    ASSERT_EQ(zip.Count(), 2);
    // DOS times have two-second steps.
    EXPECT_EQ(zip.GetEntry(0)->Date(), QDateTime(QDate(2012, 12, 24), QTime(18, 30, 10)));
    // The compressed size has to be known as soon as the entry is added, before the archive is
    // saved.
    EXPECT_LT(zip.GetEntry(0)->CompressedSize(), zip.GetEntry(0)->UncompressedSize());

    const QString file = dir.filePath(u"archive.zip"_s);
    ASSERT_TRUE(zip.SaveToFile(file));
    TZipArchive reopened;
    ASSERT_TRUE(reopened.OpenFile(file));
    ASSERT_EQ(reopened.Count(), 2);
    // Compares the entries as they were in memory with those read from disk, so a value that is
    // only set on one of the two sides shows up here.
    for (int i = 0; i < 2; ++i) {
        const TZipFile *a = zip.GetEntry(i);
        const TZipFile *b = reopened.GetEntry(i);
        EXPECT_EQ(b->Path(), a->Path());
        EXPECT_EQ(b->FileName(), a->FileName());
        EXPECT_EQ(b->Date(), a->Date());
        EXPECT_EQ(b->CompressedSize(), a->CompressedSize());
        EXPECT_EQ(b->UncompressedSize(), a->UncompressedSize());
    }
    EXPECT_EQ(reopened.GetEntry(0)->Path(), u"Database/laps.nx1"_s);
    EXPECT_EQ(reopened.GetEntry(0)->FileName(), u"laps.nx1"_s);
    EXPECT_EQ(reopened.GetEntry(1)->Path(), u"Export.ini"_s);
    EXPECT_EQ(Extract(reopened, u"Database/laps.nx1"_s), LapText(500));
}

TEST(ZipArchive, LookUpsTakeEitherSeparator) {
    QTemporaryDir dir;
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream(u"Database/event.nx1"_s, QByteArray("event table")));

    EXPECT_EQ(Extract(zip, u"Database\\event.nx1"_s), "event table");
    const QString target = dir.filePath(u"event.nx1"_s);
    ASSERT_TRUE(zip.ExtractToFile(target, u"Database\\event.nx1"_s));
    EXPECT_EQ(TestFiles::ReadAll(target), "event table");
    // A failed lookup must not leave an empty target file behind, which the next check confirms.
    EXPECT_FALSE(zip.ExtractToFile(dir.filePath(u"other.nx1"_s), u"Database\\other.nx1"_s));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"other.nx1"_s)));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The text written first shows that extraction continues at the device's current position and
    // neither rewinds nor clears it.
    buffer.write("head:");
    ASSERT_TRUE(zip.ExtractToStream(u"Database/event.nx1"_s, buffer));
    EXPECT_EQ(buffer.data(), "head:event table");
}

TEST(ZipArchive, HasEntryComparesFileNamesWithoutFolderAndCase) {
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream(u"Database/event.nx1"_s, QByteArray("x")));
    // The folder entry has an empty file name. It is here so that the lookup of "" below has
    // something it could wrongly match.
    ASSERT_TRUE(zip.AddStream(u"Database/"_s, QByteArray()));
    const struct {
        const char *name;
        bool found;
    } cases[] = {
        {"EVENT.NX1", true},           {"event.nx1", true},
        {"Database/event.nx1", false}, {"Database\\event.nx1", false},
        {"event", false},              {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zip.HasEntry(QString::fromUtf8(c.name)), c.found) << c.name;
}

TEST(ZipArchive, GetEntryOutOfRangeGivesNone) {
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream(u"a.txt"_s, QByteArray("a")));
    EXPECT_EQ(zip.GetEntry(-1), nullptr);
    EXPECT_EQ(zip.GetEntry(zip.Count()), nullptr);
    ASSERT_NE(zip.GetEntry(0), nullptr);
    // ClearEntries empties only the list that GetEntry reads. The archive's own data stays, and
    // RebuildEntries makes the list from it again.
    zip.ClearEntries();
    EXPECT_EQ(zip.GetEntry(0), nullptr);
    zip.RebuildEntries();
    EXPECT_EQ(zip.GetEntry(0)->Path(), u"a.txt"_s);
}

TEST(ZipArchive, ExtractionMatchesCaseOnlyWhenUnambiguousAndTakesTheLaterOfTwoEqualNames) {
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream(u"Config/a.ini"_s, QByteArray("lower")));
    ASSERT_TRUE(zip.AddStream(u"Config/A.INI"_s, QByteArray("upper")));
    ASSERT_TRUE(zip.AddStream(u"Config/b.ini"_s, QByteArray("first")));
    ASSERT_TRUE(zip.AddStream(u"Config/b.ini"_s, QByteArray("second")));
    EXPECT_EQ(Extract(zip, u"Config/a.ini"_s), "lower");
    EXPECT_EQ(Extract(zip, u"Config/A.INI"_s), "upper");
    bool ok = true;
    // This spelling matches neither name exactly and both when case is ignored, so there is no
    // single answer and extraction has to fail. The exact spellings above still work, as an exact
    // match comes first.
    Extract(zip, u"config/A.ini"_s, &ok);
    EXPECT_FALSE(ok) << "two entries differ only in case";
    EXPECT_EQ(Extract(zip, u"Config/b.ini"_s), "second");
    // Two entries match here too, but their names are identical, so the later one wins just as it
    // does for the exact spelling.
    EXPECT_EQ(Extract(zip, u"CONFIG/B.INI"_s), "second");
}

TEST(ZipArchive, ProgressEventsReportFromZeroToHundredWithTheArchiveAsSender) {
    TZipArchive zip;
    std::vector<int> total;
    std::vector<int> file;
    // The callbacks capture the vectors by reference and run during AddStream and ExtractToStream,
    // so the vectors must live as long as the archive is in use.
    zip.OnProgress = [&](TZipArchive &sender, int percent) {
        EXPECT_EQ(&sender, &zip);
        total.push_back(percent);
    };
    zip.OnFileProgress = [&](TZipArchive &sender, int percent) {
        EXPECT_EQ(&sender, &zip);
        file.push_back(percent);
    };
    ASSERT_TRUE(zip.AddStream(u"big.csv"_s, LapText(60000)));
    ASSERT_GT(file.size(), 3u) << "several steps for a file of several chunks";
    EXPECT_EQ(file.front(), 0);
    EXPECT_EQ(file.back(), 100);
    EXPECT_TRUE(std::is_sorted(file.begin(), file.end()));
    // With a single entry the progress of the whole addition equals that of the file, so both
    // callbacks must report the same steps.
    EXPECT_EQ(total, file);

    // Drops the steps of the addition, so that the checks below see only those of the extraction.
    file.clear();
    ASSERT_EQ(Extract(zip, u"big.csv"_s), LapText(60000));
    EXPECT_EQ(file.front(), 0);
    EXPECT_EQ(file.back(), 100);
    EXPECT_TRUE(std::is_sorted(file.begin(), file.end()));
}

TEST(ZipArchive, AddFileOfAMissingFileLeavesTheArchiveUnchanged) {
    QTemporaryDir dir;
    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream(u"a.txt"_s, QByteArray("a")));
    EXPECT_FALSE(zip.AddFile(dir.filePath(u"missing"_s), u"b.txt"_s));
    // The source path exists but is a folder, which must be refused just like a missing file.
    EXPECT_FALSE(zip.AddFile(dir.path(), u"c.txt"_s));
    EXPECT_FALSE(zip.AddStream(u"d/"_s, QByteArray("a folder has no content")));
    EXPECT_EQ(zip.Count(), 1);
    const QString file = dir.filePath(u"a.zip"_s);
    ASSERT_TRUE(zip.SaveToFile(file));
    EXPECT_EQ(RunTool(u"unzip"_s, {u"-tq"_s, file}).exitCode, 0);
}

// --- Entry names that climb out of a folder --------------------------------

TEST(ZipArchive, UnsafeEntryNamesAreRecognised) {
    // A ".." is refused only as a whole path component: "a..b.txt" and "..a" pass, while "a/.."
    // fails although it does not climb above its start. "c:x.txt" fails without any slash because
    // Windows reads it relative to a drive. Control characters are refused up to U+0085, written
    // here as C2 85, whereas the letter in C3 A9 passes.
    const struct {
        const char *name;
        bool safe;
    } cases[] = {
        {"a.txt", true},        {"Config/Race/x.ini", true}, {"Config\\x.ini", true}, {"dir/", true},
        {"a..b.txt", true},     {"..a", true},               {"", false},             {"/etc/passwd", false},
        {"\\x.txt", false},     {"C:/x.txt", false},         {"c:x.txt", false},      {"../x.txt", false},
        {"..\\x.txt", false},   {"a/../../x.txt", false},    {"a/..", false},         {"..", false},
        {"a\x01.txt", false},   {"a\tb.txt", false},         {"a\nb.txt", false},      {"\x1B[2Jx.txt", false},
        {"a\x7F.txt", false},   {"Caf\xC3\xA9.txt", true},   {"a\xC2\x85.txt", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TZipArchive::IsSafeEntryName(QString::fromUtf8(c.name)), c.safe) << c.name;
    // A NUL inside the name would cut the path short where the system reads it.
    EXPECT_FALSE(TZipArchive::IsSafeEntryName(u"Config/evil.ini\0.txt"_s));
    EXPECT_FALSE(TZipArchive::IsSafeEntryName(QString(QChar(0)) + u"x"_s));
}

// Archives made on Windows store "Config\Race\x.ini". Such an entry is found
// and extracted under either spelling, by file name as well, and a name that
// climbs out with "\" is refused as one with "/".
TEST(ZipArchive, NamesStoredWithBackslashesAreFoundUnderEitherSpelling) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"windows.zip"_s);
    ASSERT_TRUE(WriteArchiveWithStoredNames(
        file, {{"Config/Race/RaceConfig.ini", "Config\\Race\\RaceConfig.ini", "race"},
               {"xx/xx/evil.ini", "..\\..\\evil.ini", "evil"}}));

    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(file));
    // The path is already converted when the archive is opened. FileName and HasEntry depend on
    // that, since the part after the last slash can only be found in the converted form.
    EXPECT_EQ(zip.GetEntry(0)->Path(), u"Config/Race/RaceConfig.ini"_s);
    EXPECT_EQ(zip.GetEntry(0)->FileName(), u"RaceConfig.ini"_s);
    EXPECT_TRUE(zip.HasEntry(u"raceconfig.ini"_s));
    for (const QString &name : {u"Config/Race/RaceConfig.ini"_s, u"Config\\Race\\RaceConfig.ini"_s}) {
        EXPECT_EQ(Extract(zip, name), "race") << name.toStdString();
        const QString target = dir.filePath(u"RaceConfig.ini"_s);
        // Removes the result of the first spelling, so the second one cannot pass by reading a
        // file left from the round before.
        QFile::remove(target);
        EXPECT_TRUE(zip.ExtractToFile(target, name)) << name.toStdString();
        EXPECT_EQ(TestFiles::ReadAll(target), "race");
    }
    // The target lies inside the temporary folder, so the refusal can only come from the entry's
    // name. It is asked for once by the path the archive reports and once in the stored spelling.
    EXPECT_FALSE(zip.ExtractToFile(dir.filePath(u"evil.ini"_s), zip.GetEntry(1)->Path()));
    EXPECT_FALSE(zip.ExtractToFile(dir.filePath(u"evil.ini"_s), u"..\\..\\evil.ini"_s));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"evil.ini"_s)));
}

TEST(ZipArchive, ExtractToFileRefusesEntryNamesThatClimbOutOrAreAbsolute) {
    QTemporaryDir dir;
    // Our writer refuses such names, so they are put into a written archive
    // in place of names of the same length.
    TZipArchive writer;
    ASSERT_TRUE(writer.AddStream(u"xx/evil.txt"_s, QByteArray("evil")));
    ASSERT_TRUE(writer.AddStream(u"xabs.txt"_s, QByteArray("abs")));
    EXPECT_FALSE(writer.AddStream(u"../evil.txt"_s, QByteArray("evil")));
    EXPECT_FALSE(writer.AddStream(u"/abs.txt"_s, QByteArray("abs")));
    // The two refused names must not leave half-made entries behind.
    EXPECT_EQ(writer.Count(), 2);
    const QString file = dir.filePath(u"evil.zip"_s);
    ASSERT_TRUE(writer.SaveToFile(file));
    QByteArray bytes = TestFiles::ReadAll(file);
    // Both pairs keep their length, 11 and 8 characters, so the offsets and name lengths in the
    // archive still hold.
    bytes.replace("xx/evil.txt", "../evil.txt");
    bytes.replace("xabs.txt", "/abs.txt");
    ASSERT_TRUE(TestFiles::WriteAll(file, bytes));

    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(file));
    ASSERT_EQ(zip.GetEntry(0)->Path(), u"../evil.txt"_s);
    // Reading into memory derives no path and stays possible.
    EXPECT_EQ(Extract(zip, u"../evil.txt"_s), "evil");
    const QString target = dir.filePath(u"sub/out.txt"_s);
    // The folder is created so that a missing parent folder cannot be the reason why extraction
    // fails.
    QDir().mkpath(dir.filePath(u"sub"_s));
    for (const QString &name : {u"../evil.txt"_s, u"..\\evil.txt"_s, u"/abs.txt"_s}) {
        EXPECT_FALSE(zip.ExtractToFile(target, name)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(target));
    }
}

// --- Damaged archives ------------------------------------------------------

namespace {

// Kept small because two tests below write and open the archive again for each of its bytes. It
// leaves small.zip in the folder, so callers use other names for their own files.
QByteArray SmallArchive(const QString &folder) {
    TZipArchive zip;
    zip.AddStream(u"hello.txt"_s, QByteArray("Hello, ZIP!\n"));
    zip.AddStream(u"data/"_s, QByteArray());
    zip.AddStream(u"data/laps.csv"_s, LapText(40));
    const QString file = folder + u"/small.zip"_s;
    zip.SaveToFile(file);
    return TestFiles::ReadAll(file);
}

// The folder entry "data/" is left out, as extracting a folder reports failure even from an
// undamaged archive.
const QString kSmallNames[] = {u"hello.txt"_s, u"data/laps.csv"_s};

// Must give the same bytes that SmallArchive adds. Any name other than "hello.txt" is taken as the
// lap table, so a further entry needs a case of its own here.
QByteArray SmallContent(const QString &name) {
    return name == u"hello.txt"_s ? QByteArray("Hello, ZIP!\n") : LapText(40);
}

} // namespace

TEST(ZipDamage, ATruncatedArchiveDoesNotOpen) {
    QTemporaryDir dir;
    const QByteArray archive = SmallArchive(dir.path());
    const QString file = dir.filePath(u"cut.zip"_s);
    // Stops one byte short of the full size. Even the longest cut therefore loses the last byte of
    // the end of central directory record, without which the directory cannot be located reliably.
    for (qsizetype length = 0; length < archive.size(); ++length) {
        ASSERT_TRUE(TestFiles::WriteAll(file, archive.left(length)));
        TZipArchive zip;
        EXPECT_FALSE(zip.OpenFile(file)) << "length " << length;
        EXPECT_TRUE(zip.IsEmpty());
    }
}

TEST(ZipDamage, AWrongCrcFailsAndLeavesTheTargetFileAsItWas) {
    QTemporaryDir dir;
    QByteArray archive = SmallArchive(dir.path());
    const qsizetype record = CentralRecordOf(archive, "data/laps.csv");
    ASSERT_GE(record, 0);
    // The CRC lies 16 bytes into the central directory record. The copy in the local header stays
    // correct, so the test demands that the value in the directory counts.
    archive[record + 16] = static_cast<char>(archive[record + 16] ^ 0x01);
    const QString file = dir.filePath(u"crc.zip"_s);
    ASSERT_TRUE(TestFiles::WriteAll(file, archive));

    TZipArchive zip;
    // The archive still opens, because the content is checked only when the entry is extracted.
    ASSERT_TRUE(zip.OpenFile(file));
    EXPECT_EQ(Extract(zip, u"hello.txt"_s), "Hello, ZIP!\n");
    bool ok = true;
    Extract(zip, u"data/laps.csv"_s, &ok);
    EXPECT_FALSE(ok);
    const QString target = dir.filePath(u"laps.csv"_s);
    // An existing file shows that extraction replaces the target only after the CRC has matched;
    // writing straight into it would destroy the old content.
    ASSERT_TRUE(TestFiles::WriteAll(target, "old content"));
    EXPECT_FALSE(zip.ExtractToFile(target, u"data/laps.csv"_s));
    EXPECT_EQ(TestFiles::ReadAll(target), "old content");
}

TEST(ZipDamage, SizesAndOffsetsBeyondTheArchiveFail) {
    QTemporaryDir dir;
    const QByteArray archive = SmallArchive(dir.path());
    const qsizetype record = CentralRecordOf(archive, "data/laps.csv");
    ASSERT_GE(record, 0);
    // The field numbers are offsets from the start of the central directory record: 20 is the
    // compressed size, 24 the uncompressed size and 42 the position of the local header. Position
    // 1 lies inside the archive but one byte behind the first header's signature, so a range check
    // alone does not catch it.
    const struct {
        const char *label;
        int field;
        uint32_t value;
    } cases[] = {
        {"huge uncompressed size", 24, 0x7FFFFFF0},
        {"uncompressed size one too small", 24, static_cast<uint32_t>(LapText(40).size() - 1)},
        {"uncompressed size one too large", 24, static_cast<uint32_t>(LapText(40).size() + 1)},
        {"compressed size past the end", 20, 0xFFFFFF00},
        {"local header past the end", 42, 0x00FFFFFF},
        {"local header at the wrong place", 42, 1},
    };
    for (const auto &c : cases) {
        QByteArray damaged = archive;
        // Only the directory is changed; the local header keeps the true sizes, and the two then
        // contradict each other.
        Patch32(damaged, record + c.field, c.value);
        const QString file = dir.filePath(u"damaged.zip"_s);
        ASSERT_TRUE(TestFiles::WriteAll(file, damaged));
        TZipArchive zip;
        ASSERT_TRUE(zip.OpenFile(file)) << c.label;
        bool ok = true;
        Extract(zip, u"data/laps.csv"_s, &ok);
        EXPECT_FALSE(ok) << c.label;
        // Damage to one record must not spoil its neighbour, so the first entry still has to come
        // out complete.
        EXPECT_EQ(Extract(zip, u"hello.txt"_s), "Hello, ZIP!\n") << c.label;
    }
}

// Every single damaged byte: the archive either does not open, or each entry
// either fails or comes out exactly as it went in.
TEST(ZipDamage, EveryDamagedByteGivesFalseOrTheTrueContent) {
    QTemporaryDir dir;
    const QByteArray archive = SmallArchive(dir.path());
    const QString file = dir.filePath(u"flip.zip"_s);
    for (qsizetype i = 0; i < archive.size(); ++i) {
        // The first mask flips the lowest bit and the second all eight: 0x50 becomes 0x51 and
        // 0xAF. Neither mask is 0, so the byte always differs from the original.
        for (char mask : {char(0x01), char(0xFF)}) {
            QByteArray damaged = archive;
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            ASSERT_TRUE(TestFiles::WriteAll(file, damaged));
            TZipArchive zip;
            if (!zip.OpenFile(file))
                continue;
            for (const QString &name : kSmallNames) {
                bool ok = false;
                const QByteArray data = Extract(zip, name, &ok);
                // A false is accepted, for instance when the damage hits the entry's name and it
                // is no longer found. Success is accepted too, as when only a date changed, but
                // then the content must be exact.
                if (ok) {
                    EXPECT_EQ(data, SmallContent(name)) << "byte " << i << " entry " << name.toStdString();
                }
            }
        }
    }
}
