// The archives the import tests write must be what they claim: the program's
// own ZIP reader opens them, their index and lists read back, their CRCs and
// sizes hold (or lie exactly where a hostile case wants them to).

#include "ArchiveBuilder.h"
#include "ImportFixture.h"

#include "common/IniFile.h"
#include "common/ZipArchive.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The data comes back even when unpacking failed, so a caller that expects a refusal must look at
// ok rather than at the bytes. Since ok is written on every call, one variable can serve several
// entries in a row.
QByteArray Entry(TZipArchive &zip, const QString &name, bool *ok = nullptr)
{
    QByteArray data;
    const bool extracted = zip.ExtractToStream(name, data);
    if (ok)
        *ok = extracted;
    return data;
}

// True needs both the write and the opening to succeed. The file name is fixed, so a second call
// with the same folder replaces the archive of the first.
bool OpenBytes(TZipArchive &zip, const QByteArray &bytes, QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("a.arv"));
    return TArchiveBuilder::SaveBytes(path, bytes) && zip.OpenFile(path);
}

// Holds one table and one plain file in the master data, plus an event. The tests below depend on
// these counts, on this order and on these names.
TArchiveBuilder SmallArchive(TImportEncoding encoding)
{
    TArchiveBuilder arv;
    arv.SetEncoding(encoding);
    // The first club name has characters that XML must escape and an umlaut whose bytes differ
    // between the two encodings, so a slip in either shows when the name is read back.
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"),
                 {{{QStringLiteral("key"), QStringLiteral("7")}, {QStringLiteral("club_name"), QStringLiteral("MSC <Süd> & @home")}},
                  {{QStringLiteral("key"), QStringLiteral("8")}, {QStringLiteral("club_name"), QStringLiteral("RC Nord")}}});
    // The length is given because the bytes are binary: two for the marker and four letters make
    // 6, without the literal's closing zero.
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("logo.jpg"), QByteArray("\xFF\xD8jpeg", 6));
    arv.SetEvent(3, QStringLiteral("123456789012"), QStringLiteral("Sommerlauf"));
    return arv;
}

} // namespace

class ArchiveBuilderEncoding : public ::testing::TestWithParam<TImportEncoding> {};

// Follows the way an import takes through an archive: the index first, then the list of a part,
// then the table and the plain file which that list names.
TEST_P(ArchiveBuilderEncoding, ProgramReadsIndexListsAndTables)
{
    QTemporaryDir dir;
    TZipArchive zip;
    ASSERT_TRUE(OpenBytes(zip, SmallArchive(GetParam()).Build(), dir));

    bool ok = false;
    const QByteArray index = Entry(zip, QStringLiteral("Export.ini"), &ok);
    ASSERT_TRUE(ok);
    // The byte order mark must be there for UTF-16 and must be absent for ANSI, so one comparison
    // covers both parameters.
    EXPECT_EQ(TextCodec::HasUtf16LeBom(index), GetParam() == TImportEncoding::Utf16);
    TIniFile ini;
    ini.SetText(TextCodec::DecodeTextFile(index));
    EXPECT_EQ(ini.ReadString(QStringLiteral("MasterData"), QStringLiteral("Enabled"), QString()), QStringLiteral("1"));
    // The two entries are the clubs table and logo.jpg. The default of -1 makes a missing key fail
    // instead of passing for a count.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MasterData"), QStringLiteral("DataCount"), -1), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MasterData"), QStringLiteral("DataFiles"), -1), 2);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Event"), QStringLiteral("IdentKey"), QString()), QStringLiteral("123456789012"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Metadata"), QStringLiteral("Version"), QString()), QStringLiteral("2.0.1.93"));

    TIniFile list;
    // The File-n sections are numbered from 1 in the order SmallArchive added the entries.
    // SyncItem tells them apart: 1 for the table, 0 for the plain file.
    list.SetText(TextCodec::DecodeTextFile(Entry(zip, QStringLiteral("MasterData.ini"), &ok)));
    ASSERT_TRUE(ok);
    EXPECT_EQ(list.ReadString(QStringLiteral("File-1"), QStringLiteral("FilePath"), QString()), QStringLiteral("Database\\"));
    EXPECT_EQ(list.ReadString(QStringLiteral("File-1"), QStringLiteral("FileName"), QString()), QStringLiteral("clubs"));
    EXPECT_EQ(list.ReadString(QStringLiteral("File-1"), QStringLiteral("SyncItem"), QString()), QStringLiteral("1"));
    EXPECT_EQ(list.ReadString(QStringLiteral("File-2"), QStringLiteral("FileName"), QString()), QStringLiteral("logo.jpg"));
    EXPECT_EQ(list.ReadString(QStringLiteral("File-2"), QStringLiteral("SyncItem"), QString()), QStringLiteral("0"));

    // Asked for with a backslash here, while the image below is asked for with a slash: the reader
    // has to find entries under both spellings.
    const QByteArray table = Entry(zip, QStringLiteral("Database\\clubs"), &ok);
    ASSERT_TRUE(ok);
    QBuffer buffer;
    // The data must be set before the buffer is opened, because QBuffer ignores setData while it
    // is open.
    buffer.setData(table);
    buffer.open(QIODevice::ReadOnly);
    TXMLDocument document;
    // Unlike the INI texts, which are decoded from their bytes alone, the XML reader is told which
    // encoding to expect.
    document.LoadFromStreamAs(buffer, GetParam() == TImportEncoding::Utf16 ? TXMLEncoding::Utf16 : TXMLEncoding::Ansi);
    EXPECT_TRUE(document.IsComplete());
    const TXMLNode *clubs = document.FindNode(QStringLiteral("clubs"));
    ASSERT_NE(clubs, nullptr);
    ASSERT_EQ(clubs->ChildCount(), 2);
    EXPECT_EQ(clubs->Child(0)->FindPath(QStringLiteral("club_name"))->text, QStringLiteral("MSC <Süd> & @home"));
    EXPECT_EQ(clubs->Child(1)->FindPath(QStringLiteral("key"))->text, QStringLiteral("8"));

    EXPECT_EQ(Entry(zip, QStringLiteral("Images/logo.jpg"), &ok), QByteArray("\xFF\xD8jpeg", 6));
    EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ArchiveBuilderEncoding,
                         ::testing::Values(TImportEncoding::Utf16, TImportEncoding::Ansi));

TEST(ArchiveBuilderHostile, RawNamesStayAsWritten)
{
    QTemporaryDir dir;
    TArchiveBuilder arv;
    // A parent step, an absolute path and a drive letter. The builder must pass them through
    // untouched, or tests that rely on such names would check nothing.
    for (const char *name : {"../x", "/etc/x", "C:\\x"})
        arv.AddRawEntry(QString::fromLatin1(name), QByteArray("bad"));
    TZipArchive zip;
    ASSERT_TRUE(OpenBytes(zip, arv.Build(), dir));
    QStringList paths;
    for (int i = 0; i < zip.Count(); ++i)
        paths << zip.GetEntry(i)->Path();
    EXPECT_TRUE(paths.contains(QStringLiteral("../x")));
    EXPECT_TRUE(paths.contains(QStringLiteral("/etc/x")));
    // Only the separator is changed on reading; the drive letter stays, just as the leading dots
    // do above.
    EXPECT_TRUE(paths.contains(QStringLiteral("C:/x")));
}

TEST(ArchiveBuilderHostile, DamagedEntriesDoNotUnpack)
{
    QTemporaryDir dir;
    // The build step adds one entry named "bomb", and declared is the size the archive should
    // claim for it, whether or not that is true.
    struct TCase {
        const char *what;
        std::function<void(TArchiveBuilder &)> build;
        uint64_t declared;
    };
    // AddZeroBomb takes the claimed size first and the real one second. The first case claims
    // 10,240 bytes for 67,108,864, the second claims 10,737,418,240, more than 32 bits hold, for
    // 10,240. The third tells the truth about its 500 bytes, so the CRC alone can give it away.
    const std::vector<TCase> cases = {
        {"declares 10 KB, inflates to 64 MB",
         [](TArchiveBuilder &a) { a.AddZeroBomb(QStringLiteral("bomb"), 10 * 1024, 64ull << 20); }, 10 * 1024},
        {"declares 10 GB", [](TArchiveBuilder &a) { a.AddZeroBomb(QStringLiteral("bomb"), 10ull << 30, 10 * 1024); },
         10ull << 30},
        {"wrong CRC",
         [](TArchiveBuilder &a) {
             a.AddRawEntry(QStringLiteral("bomb"), QByteArray(500, 'x'));
             a.CorruptCrc(QStringLiteral("bomb"));
         },
         500},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TArchiveBuilder arv;
        c.build(arv);
        TZipArchive zip;
        ASSERT_TRUE(OpenBytes(zip, arv.Build(), dir));
        TZipFile *entry = nullptr;
        for (int i = 0; i < zip.Count(); ++i) {
            if (zip.GetEntry(i)->Path() == QLatin1String("bomb"))
                entry = zip.GetEntry(i);
        }
        ASSERT_NE(entry, nullptr);
        // The archive opens and reports the claimed size as it stands; the refusal comes only when
        // the entry is unpacked.
        EXPECT_EQ(uint64_t(entry->UncompressedSize()), c.declared);
        // Starts as true so that only a failure reported by the reader can turn it to false.
        bool ok = true;
        Entry(zip, QStringLiteral("bomb"), &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(ArchiveBuilderHostile, FlippedCrcAndCutArchive)
{
    QTemporaryDir dir;
    const QByteArray good = SmallArchive(TImportEncoding::Utf16).Build();
    // A copy, because the byte is flipped in place and the undamaged archive is still needed for
    // the cut below.
    QByteArray flipped = good;
    ASSERT_TRUE(TArchiveBuilder::FlipCrcByte(flipped, "Database/clubs"));
    TZipArchive zip;
    ASSERT_TRUE(OpenBytes(zip, flipped, dir));
    bool ok = true;
    Entry(zip, QStringLiteral("Database/clubs"), &ok);
    EXPECT_FALSE(ok);
    // The damage stays with its own entry: the index of the same archive still unpacks.
    Entry(zip, QStringLiteral("Export.ini"), &ok);
    EXPECT_TRUE(ok);

    TZipArchive cut;
    // A ZIP keeps its directory at the end, so half a file has lost it and cannot even be opened.
    EXPECT_FALSE(OpenBytes(cut, TArchiveBuilder::Truncate(good, good.size() / 2), dir));
}

TEST_F(TImportFixture, ProgramFolderIsComplete)
{
    EXPECT_TRUE(QFileInfo::exists(program.File(QStringLiteral("Database/qor.db"))));
    EXPECT_TRUE(QFileInfo::exists(program.File(QStringLiteral("Config/parameter.ini"))));
    EXPECT_TRUE(QFileInfo(program.File(QStringLiteral("Config/Template"))).isDir());
    EXPECT_EQ(program.texts.GetText(0x310E), QStringLiteral("Importing"));
    EXPECT_EQ(program.services.ProgramFolder, program.Root());

    const QString before = program.ProgramChecksum();
    const QString dumped = program.DatabaseDump();
    program.AddClub(QStringLiteral("MSC"));
    // One added club has to show in the dump, or a test comparing dumps could not notice a stored
    // row.
    EXPECT_NE(program.DatabaseDump(), dumped);
    QFile file(program.File(QStringLiteral("Images/x.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Closed before the checksum is taken, so that the byte is on disk and not still in the
    // buffer.
    file.close();
    EXPECT_NE(program.ProgramChecksum(), before);
}

TEST_F(TImportFixture, HeldEventIsOpen)
{
    const TStoredEventKeys keys = program.HoldStoredEvent();
    EXPECT_EQ(program.host.OpenEventKey(), keys.event);
    EXPECT_TRUE(program.archiveManager->HasOpenEvent());
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("pilot")), 10);
}
