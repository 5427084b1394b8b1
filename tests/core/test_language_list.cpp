/*
 * Runs TApp_LanguageList against real files in a temporary folder and checks both sides of its
 * work: the entries held in memory and what Config/Language/Languages.ini contains afterwards. The
 * fixture supplies the folder, a clock the test sets by hand and the expected built-in entries.
 * Entries reach the list from the ini file, from a scan of the Languages folder or from direct
 * calls. The tests then compare a snapshot of the list with expected rows and read the ini file
 * back through TIniFile or as raw bytes. List positions matter throughout: the four built-ins come
 * first, so the first added entry sits at position 4.
 */
#include "core/LanguageList.h"

#include "common/IniFile.h"
#include "model/Parameter.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A clock the test sets; it stands still unless the test moves it.
class FixedClock : public IMonotonicClock {
public:
    int64_t NowMs() const override { return now; }
    // An added entry's key is this number as text, so the key test below expects "81234567";
    // change both together.
    int64_t now = 81234567;
};

// Plain copy of an entry's fields for whole-list comparison. Key is left out, so two lists compare
// equal even when their section keys differ; tests that care about keys check them separately.
struct EntryView {
    QString name;
    int fileIndex;
    QString fileName;
    int imageIndex;
    bool builtIn;
    bool operator==(const EntryView &) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as EntryView. Without it a failed comparison would print the entries as raw bytes.
void PrintTo(const EntryView &e, std::ostream *os)
{
    *os << e.name.toStdString() << "/" << e.fileIndex << "/" << e.fileName.toStdString() << "/" << e.imageIndex
        << "/" << e.builtIn;
}

class LanguageListTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no files carry over between tests.
    // The lists are locals of the test bodies and are gone before the folder and the clock are.
    QTemporaryDir dir;
    FixedClock clock;

    QString Path(const QString &relative) const { return dir.path() + u'/' + relative; }
    QString Ini() const { return Path(QStringLiteral("Config/Language/Languages.ini")); }

    // Copies the values out, so the result stays valid when the list is changed or destroyed
    // later.
    static std::vector<EntryView> Entries(const TApp_LanguageList &list)
    {
        std::vector<EntryView> out;
        for (int i = 0; i < list.Count(); ++i) {
            const TApp_Language *e = list.GetItem(i);
            out.push_back({e->Name, e->FileIndex, e->FileName, e->ImageIndex, e->BuiltIn});
        }
        return out;
    }
    // The expected entries in list order. Here FileIndex is the position plus one: English is at
    // position 1 and has FileIndex 2.
    static std::vector<EntryView> BuiltIns()
    {
        return {
            {QStringLiteral("Deutsch"), 1, QStringLiteral("Language_German.lng"), 55, true},
            {QStringLiteral("English"), 2, QStringLiteral("Language_English.lng"), 76, true},
            {QStringLiteral("Italiano"), 3, QStringLiteral("Language_Italian.lng"), 110, true},
            {QStringLiteral("Fran\u00E7ais"), 4, QStringLiteral("Language_French.lng"), 74, true},
        };
    }
};

TEST_F(LanguageListTest, EmptyOrMissingLanguagesIniGivesTheFourBuiltIns)
{
    {
        TApp_LanguageList list(dir.path(), clock);
        list.LoadFromIni(); // no file: start-up goes on with the built-ins
        EXPECT_EQ(Entries(list), BuiltIns());
        // Loading without a file must not create one either.
        EXPECT_FALSE(QFile::exists(Ini()));
    }
    ASSERT_TRUE(TestFiles::WriteAll(Ini(), QByteArray()));
    TApp_LanguageList list(dir.path(), clock);
    list.LoadFromIni();
    EXPECT_EQ(Entries(list), BuiltIns());
    // Built-ins have no section in the ini file and therefore no key.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(list.GetItem(i)->Key.isEmpty());
    // Positions just outside 0 to 3 give null on both sides.
    EXPECT_EQ(list.GetItem(4), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(LanguageListTest, LoadFromIniAppendsSectionsAsStoredAndConvertsAnEightBitFile)
{
    // Byte F1 is the Windows-1252 letter expected below as U+00F1. A hex escape swallows every hex
    // digit that follows it; this one ends because "o" is not a hex digit, so take care when
    // changing the text after it.
    ASSERT_TRUE(TestFiles::WriteAll(Ini(), "[81000001]\r\nName=Espa\xF1ol\r\nFileIndex=9\r\nFileName=Language_Spanish.lng\r\n"
                                           "ImageIndex=197\r\n\r\n[81000002]\r\nName=Dansk\r\n"));
    TApp_LanguageList list(dir.path(), clock);
    list.LoadFromIni();
    std::vector<EntryView> expected = BuiltIns();
    expected.push_back({QStringLiteral("Espa\u00F1ol"), 9, QStringLiteral("Language_Spanish.lng"), 197, false});
    expected.push_back({QStringLiteral("Dansk"), 0, QString(), 0, false}); // missing keys: defaults
    EXPECT_EQ(Entries(list), expected);
    // The section name itself becomes the entry's key.
    EXPECT_EQ(list.GetItem(4)->Key, QStringLiteral("81000001"));
    EXPECT_EQ(list.GetItem(5)->Key, QStringLiteral("81000002"));
    // FF FE is the UTF-16 LE mark: loading has rewritten the 8-bit file on disk.
    EXPECT_TRUE(TestFiles::ReadAll(Ini()).startsWith("\xFF\xFE"));
}

// Only language files are languages: the folder's pictures, read-me and
// backups are passed over and left as they are.
TEST_F(LanguageListTest, ScanAddsUnknownLanguageFilesOnceAndPersistsThem)
{
    // This file belongs to a built-in. Its ImageIndex of 1 must not replace the 76 that the
    // built-in entry has.
    ASSERT_TRUE(TestFiles::WriteUtf16(Path(QStringLiteral("Languages/Language_English.lng")),
                                      QStringLiteral("[Metadata]\r\nImageIndex=1\r\n")));
    ASSERT_TRUE(TestFiles::WriteUtf16(Path(QStringLiteral("Languages/Language_Spanish.lng")),
                                      QStringLiteral("[Metadata]\r\nVersion=2\r\nImageIndex=197\r\n\r\n[Main]\r\n0x1|TXT_A=a\r\n")));
    // Without a [Metadata] section there is no image index, which gives the -1 expected below.
    const QByteArray dutch = "[Main]\r\n0x1|TXT_A=\xE9\xE9n\r\n";
    ASSERT_TRUE(TestFiles::WriteAll(Path(QStringLiteral("Languages/Language_Dutch.lng")), dutch));
    const QByteArray readme = "Lies mich \xFC\r\n";
    // The length is needed because the data contains NUL bytes: 8 signature bytes, 4 length bytes
    // and 4 letters make 16. Without it QByteArray would stop at the first NUL, after 8 bytes.
    const QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    // Near misses: two other extensions, a name that goes on after ".lng", and one with a
    // lower-case first letter.
    const char *const others[] = {"readme.txt", "flag_es.png", "Language_Spanish.lng.bak", "language_french.lng"};
    for (const char *other : others)
        ASSERT_TRUE(TestFiles::WriteAll(Path(QStringLiteral("Languages/") + QLatin1String(other)),
                                        QByteArray(other).endsWith(".png") ? png : readme));

    // LoadFromIni is not called here; the count of 4 below shows that the built-ins are there from
    // construction.
    TApp_LanguageList list(dir.path(), clock);
    TCore_Parameter parameter(dir.path());
    parameter.AutoScanLanguage = false;
    list.ScanIfEnabled(parameter);
    EXPECT_EQ(list.Count(), 4);

    parameter.AutoScanLanguage = true;
    list.ScanIfEnabled(parameter);
    std::vector<EntryView> expected = BuiltIns();
    // Dutch comes before Spanish although its file was written later. The new file indexes
    // continue after the built-ins' largest, 4, giving 5 and 6.
    expected.push_back({QStringLiteral("Dutch"), 5, QStringLiteral("Language_Dutch.lng"), -1, false});
    expected.push_back({QStringLiteral("Spanish"), 6, QStringLiteral("Language_Spanish.lng"), 197, false});
    EXPECT_EQ(Entries(list), expected);
    // Only read: the 8-bit language file is not rewritten, nor is any other file.
    EXPECT_EQ(TestFiles::ReadAll(Path(QStringLiteral("Languages/Language_Dutch.lng"))), dutch);
    for (const char *other : others)
        EXPECT_EQ(TestFiles::ReadAll(Path(QStringLiteral("Languages/") + QLatin1String(other))),
                  QByteArray(other).endsWith(".png") ? png : readme);

    const TIniFile ini(Ini());
    const QStringList sections = ini.ReadSections();
    // Two sections, not six: built-ins are not stored. The assertion stops the test before the
    // indexing below could run past the end.
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0], list.GetItem(4)->Key);
    EXPECT_EQ(sections[1], list.GetItem(5)->Key);
    EXPECT_EQ(ini.ReadString(sections[1], QStringLiteral("Name"), {}), QStringLiteral("Spanish"));
    EXPECT_EQ(ini.ReadInteger(sections[1], QStringLiteral("FileIndex"), 0), 6);
    EXPECT_EQ(ini.ReadString(sections[1], QStringLiteral("FileName"), {}), QStringLiteral("Language_Spanish.lng"));
    EXPECT_EQ(ini.ReadInteger(sections[1], QStringLiteral("ImageIndex"), 0), 197);
    EXPECT_EQ(ini.ReadInteger(sections[0], QStringLiteral("ImageIndex"), 0), -1);

    const QByteArray written = TestFiles::ReadAll(Ini());
    // A repeated scan finds both file names known, so the list and the file's bytes stay the same.
    list.ScanFolder();
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(TestFiles::ReadAll(Ini()), written);

    // The next start reads them back as they were written.
    TApp_LanguageList again(dir.path(), clock);
    // Loading comes first so that the scan already knows both files and adds no second entry for
    // them.
    again.LoadFromIni();
    again.ScanFolder();
    EXPECT_EQ(Entries(again), expected);
}

TEST_F(LanguageListTest, EntriesWrittenWithinOneTickGetDifferentKeys)
{
    TApp_LanguageList list(dir.path(), clock); // the clock never moves
    const int a = list.AddLanguage(QStringLiteral("A"), QStringLiteral("Language_A.lng"), true, 1);
    const int b = list.AddLanguage(QStringLiteral("B"), QStringLiteral("Language_B.lng"), true, 2);
    const QString keyA = list.GetItem(a)->Key;
    const QString keyB = list.GetItem(b)->Key;
    EXPECT_EQ(keyA, QStringLiteral("81234567"));
    EXPECT_NE(keyA, keyB);
    EXPECT_EQ(TIniFile(Ini()).ReadSections(), (QStringList{keyA, keyB}));

    // A section the file has but the list does not know is not overwritten.
    clock.now = 90000000;
    // Puts a section on disk without the list's knowledge, under exactly the key the clock would
    // give next. The list's own keys cannot reveal the clash, so the file has to be consulted.
    TIniFile ini(Ini());
    ini.WriteString(QStringLiteral("90000000"), QStringLiteral("Name"), QStringLiteral("Foreign"));
    ASSERT_TRUE(ini.UpdateFile());
    const int c = list.AddLanguage(QStringLiteral("C"), QStringLiteral("Language_C.lng"), true, 3);
    EXPECT_NE(list.GetItem(c)->Key, QStringLiteral("90000000"));
    EXPECT_EQ(TIniFile(Ini()).ReadString(QStringLiteral("90000000"), QStringLiteral("Name"), {}), QStringLiteral("Foreign"));
}

TEST_F(LanguageListTest, DeleteErasesOnlyAddedEntriesFromTheFile)
{
    TApp_LanguageList list(dir.path(), clock);
    list.AddLanguage(QStringLiteral("A"), QStringLiteral("Language_A.lng"), true, 1);
    clock.now += 10;
    list.AddLanguage(QStringLiteral("B"), QStringLiteral("Language_B.lng"), true, 2);
    const QByteArray before = TestFiles::ReadAll(Ini());

    // A built-in leaves the list, taking it from six entries to five, but has no section to erase,
    // so the file must stay identical byte for byte.
    list.Delete(1); // English, built in
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(TestFiles::ReadAll(Ini()), before);

    // Positions outside the list and a pointer to an entry it does not hold are ignored.
    list.Delete(99);
    list.Delete(-1);
    TApp_Language stranger;
    list.Remove(&stranger);
    EXPECT_EQ(list.Count(), 5);

    // With English gone, the added entries have moved to positions 3 and 4. The keys are copied
    // before the removal, because position 3 holds B afterwards.
    const QString keyA = list.GetItem(3)->Key;
    const QString keyB = list.GetItem(4)->Key;
    list.Remove(list.GetItem(3));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetItem(3)->Name, QStringLiteral("B"));
    EXPECT_EQ(TIniFile(Ini()).ReadSections(), QStringList{keyB});
    EXPECT_FALSE(list.ContainsKey(keyA));
}

TEST_F(LanguageListTest, FileIndexesLookUpAndNewIndexes)
{
    // Stored indexes are taken as they stand, also when they repeat or do not
    // ascend.
    ASSERT_TRUE(TestFiles::WriteUtf16(Ini(), QStringLiteral("[1]\r\nName=Nine\r\nFileIndex=9\r\nFileName=Language_Nine.lng\r\n"
                                                            "[2]\r\nName=Five\r\nFileIndex=5\r\nFileName=Language_Five.lng\r\n"
                                                            "[3]\r\nName=Shared\r\nFileIndex=2\r\nFileName=Language_Shared.lng\r\n")));
    TApp_LanguageList list(dir.path(), clock);
    list.LoadFromIni();

    // Shared index: the earlier entry wins.
    EXPECT_EQ(list.FindByFileIndex(2)->Name, QStringLiteral("English"));
    EXPECT_EQ(list.FindByFileIndex(5)->Name, QStringLiteral("Five"));
    EXPECT_EQ(list.FindByFileIndex(77), nullptr);

    // One above the largest, so a new entry never takes the index of one
    // there (the last entry's index + 1 would give 3, Italiano's).
    EXPECT_EQ(list.NextFileIndex(), 10);
    const int added = list.AddLanguage(QStringLiteral("Ten"), QStringLiteral("Language_Ten.lng"), false, 0);
    EXPECT_EQ(list.GetItem(added)->FileIndex, 10);
    EXPECT_EQ(list.FindByFileIndex(10), list.GetItem(added));
    EXPECT_EQ(list.IndexOf(list.GetItem(added)), added);
    EXPECT_TRUE(list.ContainsFile(QStringLiteral("Language_Ten.lng")));
    // File and name lookups distinguish upper and lower case.
    EXPECT_FALSE(list.ContainsFile(QStringLiteral("language_ten.lng")));
    EXPECT_TRUE(list.ContainsName(QStringLiteral("Fran\u00E7ais")));
    EXPECT_FALSE(list.ContainsName(QStringLiteral("english")));
    EXPECT_TRUE(list.ContainsKey(QStringLiteral("3")));

    // An entry that brings its own index keeps it.
    auto entry = std::make_unique<TApp_Language>();
    // The fields are set before the entry is handed over: the move below leaves this pointer null,
    // and the entry is then reached through the position that Add returns.
    entry->AssignIndexed(QStringLiteral("Own"), QStringLiteral("Language_Own.lng"), 42, 0);
    entry->BuiltIn = false;
    EXPECT_EQ(list.GetItem(list.Add(std::move(entry), false))->FileIndex, 42);
    // The entry's own 42 is now the largest index, so the next one is 43 and not 11.
    EXPECT_EQ(list.NextFileIndex(), 43);
}

TEST_F(LanguageListTest, NothingIsWrittenWhenTheConfigFolderCannotBeMade)
{
    // A plain file takes the name of the folder that should hold Languages.ini, so neither the
    // folder nor the ini file can be created.
    ASSERT_TRUE(TestFiles::WriteAll(Path(QStringLiteral("Config/Language")), "a file in the folder's place"));
    TApp_LanguageList list(dir.path(), clock);
    TApp_Language entry;
    entry.Assign(QStringLiteral("A"), QStringLiteral("Language_A.lng"), 0);
    EXPECT_FALSE(list.WriteEntry(entry));
    // Still added for this run.
    list.AddLanguage(QStringLiteral("A"), QStringLiteral("Language_A.lng"), true, 0);
    EXPECT_EQ(list.Count(), 5);
}

// The name runs from after the first underscore to the first dot. "Language_Pt_BR.lng" keeps its
// second underscore and gives "Pt_BR"; "Language_v1.2.lng" is cut at the first dot and gives "v1".
// Without an underscore the name starts at the beginning, and without a dot it runs to the end.
// "_.lng" leaves an empty name.
TEST(LanguageListNames, NameFromFileName)
{
    const struct { const char *file; const char *name; } cases[] = {
        {"Language_Spanish.lng", "Spanish"},
        {"readme.txt", "readme"},
        {"Language_Pt_BR.lng", "Pt_BR"},
        {"Language_Spanish", "Spanish"},
        {"noext", "noext"},
        {"_.lng", ""},
        {"Language_v1.2.lng", "v1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TApp_LanguageList::NameFromFileName(QString::fromLatin1(c.file)), QString::fromLatin1(c.name)) << c.file;
}

} // namespace
