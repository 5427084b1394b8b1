// The import job's reading of an archive index ("Export.ini"), the encoding
// of a source file, the never-extract masks and the section mapping list.

#include "common/TextCodec.h"
#include "exchange/DataImport.h"
#include "exchange/ImportArchive.h"
#include "exchange/ImportItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives a test one index file in a temporary folder of its own. QTemporaryDir removes the folder
// when the struct is destroyed, so the struct has to live as long as Path() is read.
struct TIndexFile {
    QTemporaryDir dir;
    QString Path() const { return dir.path() + QStringLiteral("/Export.ini"); }
    // The bytes go to disk as given, without text mode, so the caller decides the byte mark, the
    // encoding and the line ends. True means that the file opened and write() took all bytes; the
    // QFile closes on return, so the data is flushed before a job reads the same path.
    bool Write(const QByteArray &bytes) const
    {
        QFile file(Path());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};

} // namespace

TEST(ImportArchiveIndex, PartNamesAndListNames)
{
    // The names are spelt out instead of being built from the enum, because they are also section
    // names inside the index: a changed spelling would make existing archives unreadable.
    const std::vector<std::pair<TArchivePart, const char *>> parts = {
        {TArchivePart::MasterData, "MasterData"},       {TArchivePart::ChampionshipData, "ChampionshipData"},
        {TArchivePart::AddOnData, "AddOnData"},         {TArchivePart::EventData, "EventData"},
        {TArchivePart::EventReport, "EventReport"},     {TArchivePart::ReportTemplates, "ReportTemplates"},
        {TArchivePart::MediaConfiguration, "MediaConfiguration"}, {TArchivePart::LogEvent, "LogEvent"},
    };
    for (const auto &[part, name] : parts) {
        EXPECT_EQ(ArchivePartName(part), QString::fromLatin1(name));
        EXPECT_EQ(ArchivePartListName(part), QString::fromLatin1(name) + QStringLiteral(".ini"));
    }
}

TEST(ImportArchiveIndex, MissingKeysTakeTheirDefaults)
{
    TIndexFile index;
    // Two section heads without a single key, so each value checked below has to come from a
    // default.
    ASSERT_TRUE(index.Write(TextCodec::ToUtf16Le(QStringLiteral("[Metadata]\r\n[Event]\r\n"), true)));
    TDataImport job;
    // Set beforehand to show that a reading replaces what the job held: the absent EventName has
    // to end empty, not stay "stale".
    job.Event.EventName = QStringLiteral("stale");
    ASSERT_TRUE(job.ReadArchiveIndex(index.Path()));
    EXPECT_EQ(job.ArchiveVersion, QStringLiteral("1.0.0.0"));
    EXPECT_EQ(job.DataVersion, 79);
    // The cast relies on the parts being numbered from 0 without gaps. A part whose section is
    // absent is off, counts nothing and still gets a list name, its own name plus ".ini".
    for (int i = 0; i < kArchivePartCount; ++i) {
        const auto part = static_cast<TArchivePart>(i);
        EXPECT_FALSE(job.Part(part).Enabled);
        EXPECT_EQ(job.Part(part).DataCount, 0);
        EXPECT_EQ(job.Part(part).DataFiles, 0);
        EXPECT_EQ(job.Part(part).FileList, ArchivePartListName(part));
    }
    const TArchiveEventInfo &e = job.Event;
    EXPECT_EQ(e.EventKey, 0);
    EXPECT_FALSE(e.IsTemplate);
    // An absent Version gives -1, while an absent EventKey gives 0.
    EXPECT_EQ(e.Version, -1);
    EXPECT_TRUE(e.EventName.isEmpty());
    // An absent date key gives 1 January 1970. A key that is there but empty or unreadable gives
    // today instead, as the next test shows.
    EXPECT_EQ(e.StartDate, QDate(1970, 1, 1));
    EXPECT_EQ(e.EndDate, QDate(1970, 1, 1));
    EXPECT_EQ(e.OpenRegistration, QDate(1970, 1, 1));
    EXPECT_EQ(e.MaxRegistrations, 120);
    EXPECT_EQ(e.EntryFee, 0);
    EXPECT_FALSE(e.SectionEntryFee);
    EXPECT_FALSE(e.LimitBySection);
    // A missing IdentKey: a fresh 64-bit number, new at each reading.
    bool ok = false;
    // toLongLong() returns 0 and clears ok when the text is no whole number in the signed 64-bit
    // range, so ok is checked before the sign.
    const qint64 first = e.IdentKey.toLongLong(&ok);
    EXPECT_TRUE(ok) << e.IdentKey.toStdString();
    EXPECT_GT(first, 0);
    // A second job reads the same file. A different key shows that the number does not depend on
    // the file's content or path.
    TDataImport again;
    ASSERT_TRUE(again.ReadArchiveIndex(index.Path()));
    EXPECT_NE(again.Event.IdentKey, e.IdentKey);
}

TEST(ImportArchiveIndex, ReadsValuesNumbersAsNumbersAndDates)
{
    // One index mixes good values with values that cannot be converted, so each fallback is seen
    // beside a normal read. The IdentKey is far beyond 32 bits and has to come back digit for
    // digit as text.
    const QString text = QStringLiteral(
        "[Metadata]\r\nVersion=2.0.1.93\r\n"
        "[MasterData]\r\nEnabled=1\r\nDataCount=10\r\nDataFiles=20\r\nVersion=104\r\nFileList=Other.ini\r\n"
        "[ChampionshipData]\r\nEnabled=yes\r\nDataCount=x\r\n"
        "[EventData]\r\nEnabled=2\r\nDataCount=5\r\nDataFiles=7\r\n"
        "[EventReport]\r\nEnabled=0\r\n"
        "[Event]\r\nEventKey=12\r\nIdentKey=638000000000123456\r\nIsTemplate=1\r\nVersion=16\r\n"
        "EventName=Gro\u00dfer Preis\r\nEventType=300\r\nHostKey=4\r\nTranspoderSetKey=9\r\n"
        "StartDate=05.06.2024\r\nEndDate=7.6.2024\r\n"
        "[ZoVOV]\r\nActivated=1\r\nSectionEntryFee=1\r\nLimitBySection=1\r\nMaxRegistrations=abc\r\n"
        "OpenRegistration=01.13.2024\r\nCloseRegistration=\r\nEntryFee=25\r\nCurrency=EUR\r\n");
    TIndexFile index;
    ASSERT_TRUE(index.Write(TextCodec::ToUtf16Le(text, true)));
    TDataImport job;
    ASSERT_TRUE(job.ReadArchiveIndex(index.Path()));
    EXPECT_EQ(job.ArchiveVersion, QStringLiteral("2.0.1.93"));
    EXPECT_EQ(job.DataVersion, 104);
    EXPECT_TRUE(job.Part(TArchivePart::MasterData).Enabled);
    EXPECT_EQ(job.Part(TArchivePart::MasterData).DataCount, 10);
    EXPECT_EQ(job.Part(TArchivePart::MasterData).DataFiles, 20);
    EXPECT_EQ(job.Part(TArchivePart::MasterData).FileList, QStringLiteral("Other.ini"));
    // "yes" is no number: missing, so false; "x" likewise 0.
    EXPECT_FALSE(job.Part(TArchivePart::ChampionshipData).Enabled);
    EXPECT_EQ(job.Part(TArchivePart::ChampionshipData).DataCount, 0);
    // The 2 switches the part on just as a 1 does; the 0 of the next part leaves it off.
    EXPECT_TRUE(job.Part(TArchivePart::EventData).Enabled);
    EXPECT_FALSE(job.Part(TArchivePart::EventReport).Enabled);
    const TArchiveEventInfo &e = job.Event;
    EXPECT_EQ(e.EventKey, 12);
    EXPECT_EQ(e.IdentKey, QStringLiteral("638000000000123456"));
    EXPECT_TRUE(e.IsTemplate);
    EXPECT_EQ(e.Version, 16);
    EXPECT_EQ(e.EventName, QStringLiteral("Gro\u00dfer Preis"));
    // Just the low byte is kept: 300 = 256 + 44, so the type becomes 44.
    EXPECT_EQ(e.EventType, uint8_t(300 & 0xFF));
    EXPECT_EQ(e.HostKey, 4);
    EXPECT_EQ(e.TranspoderSetKey, 9);
    // Dates are read day first, so 05.06.2024 is 5 June, and 7.6.2024 shows that leading zeros are
    // not needed. By the same order 01.13.2024 asks for month 13 and cannot be read.
    EXPECT_EQ(e.StartDate, QDate(2024, 6, 5));
    EXPECT_EQ(e.EndDate, QDate(2024, 6, 7));
    EXPECT_TRUE(e.Activated);
    EXPECT_TRUE(e.SectionEntryFee);
    EXPECT_TRUE(e.LimitBySection);
    // "abc" is treated like an absent key and gives the default of 120, not 0.
    EXPECT_EQ(e.MaxRegistrations, 120);
    // An unreadable or empty date gives today.
    EXPECT_EQ(e.OpenRegistration, QDate::currentDate());
    EXPECT_EQ(e.CloseRegistration, QDate::currentDate());
    EXPECT_EQ(e.EntryFee, 25);
    EXPECT_EQ(e.Currency, QStringLiteral("EUR"));
}

TEST(ImportArchiveIndex, TheBytesOfTheIndexDecideTheArchiveEncoding)
{
    // The u umlaut is one byte in the 8-bit code page but two bytes in UTF-8 and in UTF-16, so a
    // wrong decoding would show up in the event name.
    const QString text = QStringLiteral("[Event]\r\nEventName=M\u00fcller Cup\r\n");
    QByteArray utf16NoMark = TextCodec::ToUtf16Le(text, false);
    // UTF-8 with a mark is reported as Ansi, yet its event name has to be read correctly. How the
    // index itself is decoded is therefore not the same as the encoding reported for the archive.
    const struct {
        const char *name;
        QByteArray bytes;
        TImportEncoding expected;
    } cases[] = {
        {"UTF-16 with mark", TextCodec::ToUtf16Le(text, true), TImportEncoding::Utf16},
        {"UTF-16 without mark", utf16NoMark, TImportEncoding::Utf16},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TImportEncoding::Ansi},
        {"8-bit", TextCodec::ToCp1252(text), TImportEncoding::Ansi},
    };
    for (const auto &c : cases) {
        TIndexFile index;
        ASSERT_TRUE(index.Write(c.bytes));
        TDataImport job;
        // Starts from the opposite of the expected value, so a reading that left the encoding
        // alone would fail.
        job.ArchiveEncoding = c.expected == TImportEncoding::Utf16 ? TImportEncoding::Ansi : TImportEncoding::Utf16;
        ASSERT_TRUE(job.ReadArchiveIndex(index.Path())) << c.name;
        EXPECT_EQ(job.ArchiveEncoding, c.expected) << c.name;
        EXPECT_EQ(job.Event.EventName, QStringLiteral("M\u00fcller Cup")) << c.name;
        EXPECT_EQ(job.GetFileEncoding(), c.expected) << c.name;
    }
}

TEST(ImportArchiveIndex, MissingIndexLeavesTheJobAlone)
{
    // The folder stays empty, so the index cannot be opened. A failed reading has to return false
    // before it resets anything; a successful one would have emptied EventName and switched the
    // part off.
    QTemporaryDir dir;
    TDataImport job;
    job.Event.EventName = QStringLiteral("kept");
    job.Part(TArchivePart::MasterData).Enabled = true;
    EXPECT_FALSE(job.ReadArchiveIndex(dir.path() + QStringLiteral("/Export.ini")));
    EXPECT_EQ(job.Event.EventName, QStringLiteral("kept"));
    EXPECT_TRUE(job.Part(TArchivePart::MasterData).Enabled);
}

TEST(ImportArchiveIndex, EncodingOfASourceFileByKind)
{
    QTemporaryDir dir;
    const QString marked = dir.path() + QStringLiteral("/marked.csv");
    const QString plain = dir.path() + QStringLiteral("/plain.csv");
    // The marked file begins with FF FE, the UTF-16 little-endian mark. Its length of 4 is given
    // because the literal holds a NUL, where a length-less construction would stop.
    for (const auto &[path, bytes] : {std::pair{marked, QByteArray("\xFF\xFEx\0", 4)}, std::pair{plain, QByteArray("x;y")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // XML and CSV follow the file's own mark and ignore the archive's encoding; without a mark, or
    // without a file, they give Ansi. Excel and association give UTF-16 even for the plain file.
    // The archive kind follows ArchiveEncoding, whatever the file's bytes say. The archive value
    // is mostly set against the expected one to show which source wins.
    const struct {
        int kind;
        QString file;
        TImportEncoding archive;
        TImportEncoding expected;
    } cases[] = {
        {ImportKind::kXml, marked, TImportEncoding::Ansi, TImportEncoding::Utf16},
        {ImportKind::kXml, plain, TImportEncoding::Utf16, TImportEncoding::Ansi},
        {ImportKind::kCsv, marked, TImportEncoding::Ansi, TImportEncoding::Utf16},
        {ImportKind::kCsv, plain, TImportEncoding::Utf16, TImportEncoding::Ansi},
        {ImportKind::kCsv, dir.path() + QStringLiteral("/missing.csv"), TImportEncoding::Utf16, TImportEncoding::Ansi},
        {ImportKind::kExcel, plain, TImportEncoding::Ansi, TImportEncoding::Utf16},
        {ImportKind::kArchive, plain, TImportEncoding::Ansi, TImportEncoding::Ansi},
        {ImportKind::kArchive, marked, TImportEncoding::Utf16, TImportEncoding::Utf16},
        {ImportKind::kAssociation, plain, TImportEncoding::Ansi, TImportEncoding::Utf16},
    };
    for (const auto &c : cases) {
        TDataImport job;
        job.ImportKind = c.kind;
        job.FileName = c.file;
        job.ArchiveEncoding = c.archive;
        EXPECT_EQ(job.GetFileEncoding(), c.expected) << c.kind << " " << c.file.toStdString();
    }
}

TEST(ImportArchiveNames, NeverExtractMasksAndStartsWith)
{
    TImportQORFile file{TImportServices{}};
    // The masks look at the end of the name and ignore case: "report.NX1" is refused, while
    // "report.NX1.html" ends differently and passes. The dot belongs to the mask, so "nx1" passes
    // and ".nx1" does not.
    const struct {
        const char *name;
        bool extractable;
    } cases[] = {
        {"report.nx1", false},  {"report.NX1", false},   {"report.NX1.html", true}, {"data.db", false},
        {"DATA.DB", false},     {"x.ff2", false},        {"x.FF2.bak", true},       {"nx1", true},
        {"logo.jpg", true},     {"Standard.tpl", true},  {"", true},                {".nx1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(file.IsExtractable(QString::fromLatin1(c.name)), c.extractable) << c.name;

    // The comparison is exact, case included, and starts at the first character: "10.1" has a 0
    // where "1." has its dot. A text shorter than the prefix fails, and an empty prefix fits an
    // empty text.
    const struct {
        const char *text, *prefix;
        bool starts;
    } prefixes[] = {
        {"1.0.0.0", "1.", true}, {"1", "1.", false}, {"2.0.1.93", "1.", false}, {"10.1", "1.", false},
        {"", "", true},          {"abc", "ABC", false},
    };
    for (const auto &c : prefixes)
        EXPECT_EQ(StartsWith(QString::fromLatin1(c.text), QString::fromLatin1(c.prefix)), c.starts)
            << c.text << " / " << c.prefix;
}

TEST(ImportArchiveNames, SectionMappingFindsBySourceKey)
{
    TImportItemList list;
    list.Add(7, QStringLiteral("Electro"), QStringLiteral("E"));
    // Add hands back the stored item, so a TargetKey set through it has to be visible to the later
    // lookup by key 9.
    list.Add(9, QStringLiteral("Nitro"), QStringLiteral("N")).TargetKey = 3;
    // Source key 7 comes a second time. Both entries are kept, so the count is 3, and the lookup
    // gives the one added first.
    list.Add(7, QStringLiteral("Second"), QStringLiteral("S"));
    ASSERT_EQ(list.Count(), 3);
    ASSERT_NE(list.FindBySourceKey(7), nullptr);
    EXPECT_EQ(list.FindBySourceKey(7)->Name, QStringLiteral("Electro"));
    ASSERT_NE(list.FindBySourceKey(9), nullptr);
    EXPECT_EQ(list.FindBySourceKey(9)->TargetKey, 3u);
    // An unknown key gives null, so a caller has to test the pointer before using it.
    EXPECT_EQ(list.FindBySourceKey(8), nullptr);
    // With three items the indexes run from 0 to 2; the two values just outside give null instead
    // of failing.
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(3), nullptr);
    list.Clear();
    EXPECT_EQ(list.FindBySourceKey(7), nullptr);
}
