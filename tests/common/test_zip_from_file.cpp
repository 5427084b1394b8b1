// An archive opened from a file reads its entries from the file: opening
// and unpacking a large archive holds no copy of it in memory, an archive
// opened so is still saved and added to as before, and a file that changes
// under an open archive gives false, never wrong bytes.

#include "common/ZipArchive.h"
#include "common/ZipWriter.h"

#include "PeakMemory.h"
#include "SeededBytes.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

// Bytes that do not compress, made quickly: xorshift64, eight bytes a step.
QByteArray FastNoise(qsizetype size, uint64_t seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qsizetype at = 0; at < size; at += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(bytes.data() + at, &x, size_t(std::min<qsizetype>(8, size - at)));
    }
    return bytes;
}

QByteArray Sha1(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// The SHA-1 of a file, read a piece at a time.
QByteArray Sha1OfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result();
}

} // namespace

// An archive of 96 MiB (a stored entry of noise and a deflated one of text)
// is opened, tested and unpacked to a file: the process's peak grows by far
// less than the archive, which a reader holding the archive's bytes (once,
// or twice while it copies them) cannot do.
TEST(ZipFromFile, OpeningAndUnpackingALargeArchiveHoldsNoCopyOfIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString noisePath = dir.filePath(u"noise.bin"_s);
    const QString textPath = dir.filePath(u"laps.txt"_s);
    QByteArray noiseSha;
    QByteArray textSha;
    {
        // Made and dropped before the peak is measured.
        const QByteArray noise = FastNoise(80 * kMiB, 96);
        QByteArray text;
        for (int i = 0; text.size() < 16 * kMiB; ++i)
            text += "  <DataRecord><key>" + QByteArray::number(i) + "</key><l_time>"
                    + QByteArray::number(15000 + (i * 7919) % 4000) + "</l_time></DataRecord>\r\n";
        noiseSha = Sha1(noise);
        textSha = Sha1(text);
        ASSERT_TRUE(TestFiles::WriteAll(noisePath, noise));
        ASSERT_TRUE(TestFiles::WriteAll(textPath, text));
    }
    const QString archivePath = dir.filePath(u"large.zip"_s);
    {
        TZipStreamWriter writer;
        ASSERT_TRUE(writer.Open(archivePath));
        ASSERT_TRUE(writer.AddFile(noisePath, u"Database/noise.bin"_s)) << writer.LastError().toStdString();
        ASSERT_TRUE(writer.AddFile(textPath, u"Database/laps.txt"_s)) << writer.LastError().toStdString();
        ASSERT_TRUE(writer.Finish()) << writer.LastError().toStdString();
    }
    ASSERT_GT(QFileInfo(archivePath).size(), 80 * kMiB);
    QFile::remove(noisePath);
    QFile::remove(textPath);

    const TPeakMemory peak;
    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(archivePath));
    ASSERT_EQ(zip.Count(), 2);
    QString why;
    EXPECT_TRUE(zip.VerifyEntry(0, nullptr, &why)) << why.toStdString();
    EXPECT_TRUE(zip.VerifyEntry(1, nullptr, &why)) << why.toStdString();
    const QString noiseOut = dir.filePath(u"noise.out"_s);
    const QString textOut = dir.filePath(u"laps.out"_s);
    EXPECT_TRUE(zip.ExtractEntryToFile(0, noiseOut));
    EXPECT_TRUE(zip.ExtractToFile(textOut, u"Database\\laps.txt"_s));
    const int64_t growth = peak.GrowthBytes();
    zip.Clear();

    // Two pieces of 256 KiB and zlib's state are what unpacking needs; the
    // bound leaves room for the allocator, and is a quarter of the archive.
    EXPECT_LT(growth, 24 * kMiB) << "the peak grew by " << growth / kMiB << " MiB"
                                 << (peak.Usable() ? "" : " (the peak could not be set back)");
    EXPECT_EQ(Sha1OfFile(noiseOut), noiseSha);
    EXPECT_EQ(Sha1OfFile(textOut), textSha);
}

// An archive opened from a file and saved (as it is, or with an entry added)
// holds the same entries with the same bytes, for our reader and for unzip.
TEST(ZipFromFile, AnOpenedArchiveIsSavedAndAddedToAsBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::pair<QString, QByteArray>> original = {
        {u"Export.ini"_s, QByteArray("[Metadata]\r\nVersion=1\r\n")},
        {u"Database/laps"_s, RandomBytes(700 * 1024, 7)},
        {u"Reports/Event/Seite 1.htm"_s, QByteArray(300000, 'x')},
    };
    const QString source = dir.filePath(u"source.zip"_s);
    {
        TZipArchive zip;
        for (const auto &[name, data] : original)
            ASSERT_TRUE(zip.AddStream(name, data));
        ASSERT_TRUE(zip.SaveToFile(source));
    }
    struct TCase {
        const char *name;
        bool add;
    };
    for (const TCase &c : {TCase{"saved as it is", false}, TCase{"saved with one more entry", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<QString, QByteArray>> expected = original;
        const QString copy = dir.filePath(QString::fromLatin1(c.name) + u".zip"_s);
        {
            TZipArchive zip;
            ASSERT_TRUE(zip.OpenFile(source));
            if (c.add) {
                expected.push_back({u"Config/added.ini"_s, QByteArray("added")});
                ASSERT_TRUE(zip.AddStream(expected.back().first, expected.back().second));
                // The entries opened from the file still unpack after it.
                QByteArray laps;
                ASSERT_TRUE(zip.ExtractToStream(u"Database/laps"_s, laps));
                EXPECT_EQ(laps, original[1].second);
            }
            ASSERT_TRUE(zip.SaveToFile(copy));
        }
        if (!c.add) {
            // Nothing but the end records is made anew.
            EXPECT_EQ(TestFiles::ReadAll(copy), TestFiles::ReadAll(source));
        }
        TZipArchive back;
        ASSERT_TRUE(back.OpenFile(copy));
        ASSERT_EQ(back.Count(), int(expected.size()));
        for (int i = 0; i < back.Count(); ++i) {
            EXPECT_EQ(back.GetEntry(i)->Path(), expected[size_t(i)].first);
            QByteArray data;
            EXPECT_TRUE(back.ExtractToStream(expected[size_t(i)].first, data));
            EXPECT_EQ(data, expected[size_t(i)].second) << expected[size_t(i)].first.toStdString();
        }
        const TToolResult unzip = UnzipTest(copy);
        EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
    }
}

// The file is cut short or overwritten after the archive was opened: the
// entries whose bytes are gone or changed give false (wrong CRC, bytes
// missing), those untouched still unpack whole.
TEST(ZipFromFile, AFileThatChangesUnderAnOpenArchiveGivesFalseNotWrongBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray first = RandomBytes(200 * 1024, 1);
    const QByteArray second = QByteArray(400 * 1024, 'b');
    const QString path = dir.filePath(u"changing.zip"_s);
    {
        TZipArchive zip;
        ASSERT_TRUE(zip.AddStream(u"first"_s, first));
        ASSERT_TRUE(zip.AddStream(u"second"_s, second));
        ASSERT_TRUE(zip.SaveToFile(path));
    }
    const QByteArray bytes = TestFiles::ReadAll(path);
    const qsizetype secondAt = bytes.indexOf("second") - 30;
    ASSERT_GT(secondAt, 200 * 1024);

    struct TCase {
        const char *name;
        QByteArray changed;
    };
    QByteArray flipped = bytes;
    flipped[secondAt + 60] = char(flipped[secondAt + 60] ^ 0x55);
    const std::vector<TCase> cases = {
        {"cut short inside the second entry", bytes.left(secondAt + 40)},
        {"a byte of the second entry changed", flipped},
        {"emptied", QByteArray()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestFiles::WriteAll(path, bytes));
        TZipArchive zip;
        ASSERT_TRUE(zip.OpenFile(path));
        // Written in place: the open archive reads the changed file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.changed), c.changed.size());
        file.close();

        QByteArray data;
        EXPECT_FALSE(zip.ExtractToStream(u"second"_s, data));
        EXPECT_TRUE(data.isEmpty());
        QString why;
        EXPECT_FALSE(zip.VerifyEntry(1, nullptr, &why));
        EXPECT_FALSE(why.isEmpty());
        const QString target = dir.filePath(u"second.out"_s);
        EXPECT_FALSE(zip.ExtractEntryToFile(1, target));
        EXPECT_FALSE(QFile::exists(target));
        const bool firstThere = c.changed.size() > secondAt;
        data.clear();
        EXPECT_EQ(zip.ExtractToStream(u"first"_s, data), firstThere);
        if (firstThere) {
            EXPECT_EQ(data, first);
        }
    }
}
