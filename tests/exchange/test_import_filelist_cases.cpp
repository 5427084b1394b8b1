// The file lists of an export archive's parts: written into Temp/, read
// back from Temp/ or from the bytes of an archive entry.

#include "common/TextCodec.h"
#include "exchange/FileSyncList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises TFileSyncList by writing a list into a Temp folder, reading it back, and parsing
// hand-made bytes directly. Tests that touch the disk use a TListFolder, whose QTemporaryDir
// serves as the list's root and is deleted with the object, so it has to live as long as the list
// does its file work. Tests that parse bytes give the list an empty root. Items turns the
// resulting entries into plain strings, so a single comparison covers group, path, name and order
// within a group.
struct TListFolder {
    QTemporaryDir dir;
    // The trailing slash is part of the contract here: "Temp" and "Temp/" are appended to the
    // result with no separator of their own.
    QString Root() const { return QDir(dir.path()).absolutePath() + u'/'; }
    bool WriteTemp(const QString &name, const QByteArray &bytes) const
    {
        // The result of mkpath is not looked at, because without the folder the open below fails
        // and the function returns false. The QFile destructor closes the file on return, so a
        // list can read it right after.
        QDir().mkpath(Root() + QStringLiteral("Temp"));
        QFile file(Root() + QStringLiteral("Temp/") + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};

// "data:Database\|users" / "plain:Images\|a.jpg" for each item, data first.
QStringList Items(const TFileSyncList &list)
{
    // Data entries come out before plain ones whatever order they were added in, so a result shows
    // the order inside each group but not how the two groups were interleaved.
    QStringList items;
    for (int i = 0; i < list.DataCount(); ++i)
        items << QStringLiteral("data:") + list.GetData(i)->FilePath + u'|' + list.GetData(i)->FileName;
    for (int i = 0; i < list.PlainCount(); ++i)
        items << QStringLiteral("plain:") + list.GetPlain(i)->FilePath + u'|' + list.GetPlain(i)->FileName;
    return items;
}

} // namespace

TEST(ImportFileList, WritesDataFilesFirstNumberedAcrossBothGroups)
{
    TListFolder folder;
    TFileSyncList list(folder.Root());
    // The plain file is added first on purpose. The written list must still start with users and
    // clubs as File-1 and File-2, and a.jpg becomes File-3 because the numbering runs on instead
    // of restarting for the second group.
    list.Add(QStringLiteral("a.jpg"), QStringLiteral("Images\\"), false);
    list.Add(QStringLiteral("users"), QStringLiteral("Database\\"), true);
    list.Add(QStringLiteral("clubs"), QStringLiteral("Database\\"), true);

    const QString path = list.WriteToTemp(QStringLiteral("MasterData.ini"));
    ASSERT_EQ(path, folder.Root() + QStringLiteral("Temp/MasterData.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Checked on the raw bytes, since the decoded text compared below would not prove that a mark
    // was written.
    EXPECT_TRUE(TextCodec::HasUtf16LeBom(bytes));
    const QString text = TextCodec::DecodeTextFile(bytes);
    QStringList lines = TextCodec::SplitLines(text);
    // Dropping empty lines keeps the comparison independent of blank lines between sections or at
    // the end.
    lines.removeAll(QString());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[File-1]"), QStringLiteral("FilePath=Database\\"),
                                  QStringLiteral("FileName=users"), QStringLiteral("SyncItem=1"),
                                  QStringLiteral("[File-2]"), QStringLiteral("FilePath=Database\\"),
                                  QStringLiteral("FileName=clubs"), QStringLiteral("SyncItem=1"),
                                  QStringLiteral("[File-3]"), QStringLiteral("FilePath=Images\\"),
                                  QStringLiteral("FileName=a.jpg"), QStringLiteral("SyncItem=0")}));
    // Splitting removed the line ends, so they are looked for in the whole text.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n")));

    // A fresh list is needed: reading appends, so reusing the first one would double the entries.
    TFileSyncList back(folder.Root());
    back.ReadFromTemp(QStringLiteral("MasterData.ini"), TImportEncoding::Utf16);
    EXPECT_EQ(Items(back), (QStringList{QStringLiteral("data:Database\\|users"), QStringLiteral("data:Database\\|clubs"),
                                        QStringLiteral("plain:Images\\|a.jpg")}));
}

TEST(ImportFileList, ReadsSectionsInFileOrderWhateverTheirNames)
{
    struct TCase {
        const char *name;
        QString text;
        QStringList expected;
    };
    // These texts use bare \n, while the writer's output contains \r\n. A section yields an entry
    // even with no keys, giving "plain:|", and a repeated section name yields a second entry, so
    // sections cannot be keyed by name. Text ahead of the first section yields nothing. SyncItem
    // selects the group: 1 and 2 give data, while 0, a missing value and "yes please" give plain.
    const std::vector<TCase> cases = {
        {"File-n sections", QStringLiteral("[File-1]\nFilePath=Database\\\nFileName=users\nSyncItem=1\n"
                                           "[File-2]\nFilePath=Images\\\nFileName=x.jpg\nSyncItem=0\n"),
         {QStringLiteral("data:Database\\|users"), QStringLiteral("plain:Images\\|x.jpg")}},
        {"odd names", QStringLiteral("[A]\nFilePath=Database\\\nFileName=users\nSyncItem=1\n"
                                     "[B]\nFilePath=Images\\\nFileName=x.jpg\nSyncItem=0\n"),
         {QStringLiteral("data:Database\\|users"), QStringLiteral("plain:Images\\|x.jpg")}},
        {"repeated names stay apart", QStringLiteral("[A]\nFileName=one\nSyncItem=1\n[A]\nFileName=two\nSyncItem=1\n"),
         {QStringLiteral("data:|one"), QStringLiteral("data:|two")}},
        {"missing SyncItem is plain", QStringLiteral("[File-1]\nFilePath=Images\\\nFileName=x.jpg\n"),
         {QStringLiteral("plain:Images\\|x.jpg")}},
        {"SyncItem not a number is plain", QStringLiteral("[File-1]\nFileName=x\nSyncItem=yes please\n"),
         {QStringLiteral("plain:|x")}},
        {"SyncItem 2 is a data file", QStringLiteral("[File-1]\nFileName=x\nSyncItem=2\n"),
         {QStringLiteral("data:|x")}},
        {"keys in any case, missing path empty", QStringLiteral("[F]\nfilename=users\nSYNCITEM=1\n"),
         {QStringLiteral("data:|users")}},
        {"empty section", QStringLiteral("[File-1]\n"), {QStringLiteral("plain:|")}},
        {"lines before the first section", QStringLiteral("FileName=stray\n[File-1]\nFileName=x\nSyncItem=0\n"),
         {QStringLiteral("plain:|x")}},
        {"no sections", QStringLiteral("FileName=x\n"), {}},
    };
    for (const TCase &c : cases) {
        // The case texts are pure ASCII, so both encodings can carry them without loss and must
        // give the same entries.
        for (const TImportEncoding encoding : {TImportEncoding::Utf16, TImportEncoding::Ansi}) {
            const QByteArray bytes = encoding == TImportEncoding::Utf16 ? TextCodec::ToUtf16Le(c.text, true)
                                                                        : TextCodec::ToCp1252(c.text);
            // The braces matter: with QString() in their place this line would declare a function
            // instead of an object.
            TFileSyncList list(QString{});
            list.ReadFromBytes(bytes, encoding);
            EXPECT_EQ(Items(list), c.expected) << c.name << (encoding == TImportEncoding::Utf16 ? " UTF-16" : " 8-bit");
        }
    }
}

TEST(ImportFileList, EightBitNamesKeepTheirLetters)
{
    // An 8-bit list of an archive whose index is 8-bit, and a UTF-16 list
    // in an archive whose index was 8-bit: the bytes decide.
    const QString text = QStringLiteral("[File-1]\r\nFilePath=Images\\\r\nFileName=M\u00fcller.jpg\r\nSyncItem=0\r\n");
    TFileSyncList eightBit(QString{});
    eightBit.ReadFromBytes(TextCodec::ToCp1252(text), TImportEncoding::Ansi);
    // GetPlain returns null for an index out of range, so the count has to stop the test before
    // the pointer is used.
    ASSERT_EQ(eightBit.PlainCount(), 1);
    EXPECT_EQ(eightBit.GetPlain(0)->FileName, QStringLiteral("M\u00fcller.jpg"));
    TFileSyncList utf16(QString{});
    // The encoding argument deliberately contradicts the bytes.
    utf16.ReadFromBytes(TextCodec::ToUtf16Le(text, true), TImportEncoding::Ansi);
    ASSERT_EQ(utf16.PlainCount(), 1);
    EXPECT_EQ(utf16.GetPlain(0)->FileName, QStringLiteral("M\u00fcller.jpg"));
    // The entry name is path followed by name; the backslash comes from the stored path "Images\".
    EXPECT_EQ(utf16.GetPlain(0)->EntryName(), QStringLiteral("Images\\M\u00fcller.jpg"));
}

TEST(ImportFileList, MissingListFileLeavesTheListsAsTheyWere)
{
    TListFolder folder;
    TFileSyncList list(folder.Root());
    list.Add(QStringLiteral("users"), QStringLiteral("Database\\"), true);
    list.Add(QStringLiteral("x.jpg"), QStringLiteral("Images\\"), false);
    // Neither this file nor the Temp folder exists yet. The list is already filled, so a read that
    // cleared it before failing to open the file would show up here.
    list.ReadFromTemp(QStringLiteral("Nothing.ini"), TImportEncoding::Utf16);
    EXPECT_EQ(Items(list), (QStringList{QStringLiteral("data:Database\\|users"), QStringLiteral("plain:Images\\|x.jpg")}));

    // Reading appends.
    ASSERT_TRUE(folder.WriteTemp(QStringLiteral("More.ini"),
                                 TextCodec::ToUtf16Le(QStringLiteral("[File-1]\r\nFileName=clubs\r\nSyncItem=1\r\n"), true)));
    list.ReadFromTemp(QStringLiteral("More.ini"), TImportEncoding::Utf16);
    // One data entry from before plus clubs from the file.
    EXPECT_EQ(list.DataCount(), 2);
    list.Clear();
    EXPECT_EQ(list.DataCount(), 0);
    EXPECT_EQ(list.PlainCount(), 0);
}

TEST(ImportFileList, OutOfRangeIndexesGiveNone)
{
    TFileSyncList list(QString{});
    list.Add(QStringLiteral("users"), QStringLiteral("Database\\"), true);
    list.Add(QStringLiteral("x.jpg"), QStringLiteral("Images\\"), false);
    // Each group holds one entry, so 1 is the first index past its end, although the list has two
    // entries in total. The indexes therefore count per group.
    for (int index : {-1, 1, 2, 1000}) {
        EXPECT_EQ(list.GetData(index), nullptr) << index;
        EXPECT_EQ(list.GetPlain(index), nullptr) << index;
    }
    ASSERT_NE(list.GetData(0), nullptr);
    EXPECT_TRUE(list.GetData(0)->SyncItem);
    ASSERT_NE(list.GetPlain(0), nullptr);
    EXPECT_FALSE(list.GetPlain(0)->SyncItem);
}

TEST(ImportFileList, WriteFailsWhenTempCannotBeMade)
{
    TListFolder folder;
    // A file where the Temp folder should be.
    QFile blocker(folder.Root() + QStringLiteral("Temp"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closing leaves an empty regular file on disk, and a directory of the same name cannot be
    // created beside it.
    blocker.close();
    TFileSyncList list(folder.Root());
    list.Add(QStringLiteral("users"), QStringLiteral("Database\\"), true);
    // Failure is reported through an empty path, so a caller has to test the result before opening
    // it.
    EXPECT_TRUE(list.WriteToTemp(QStringLiteral("MasterData.ini")).isEmpty());
}
