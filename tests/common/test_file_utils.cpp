/*
 * Checks the file helpers against real files and folders in temporary directories: listing,
 * filtering by extension, dated file and folder lists, deleting, copying, reading and CRC-32. A
 * test typically builds a small tree, calls one helper and then compares the returned list or what
 * is left on disk. The listing tests share a fixture whose tree is built anew for each test, while
 * the others make their own temporary folder or work on strings alone. Many calls are repeated on
 * a list or buffer that already has content, because whether a helper replaces, appends to or
 * leaves alone what the caller passed is part of what is tested.
 */
#include "common/Crc32.h"
#include "common/FileUtils.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// Returns void because the ASSERT macros need it; a failed write therefore ends only this helper,
// and the calling test runs on with the failure recorded. Callers pass paths whose parent folders
// do not exist yet, so TestFiles::WriteAll has to create them.
void WriteFile(const QString &path, const QByteArray &data = "x") {
    ASSERT_TRUE(TestFiles::WriteAll(path, data)) << path.toStdString();
}

// Takes a copy, so the caller's list keeps its order. Used where a test does not want to depend on
// the order in which the file system hands out entries.
QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

// A folder with a.txt, b.lng and a sub-folder s holding c.txt.
class FileListing : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path() + u"/root"_s;
        WriteFile(root + u"/a.txt"_s);
        WriteFile(root + u"/b.lng"_s);
        WriteFile(root + u"/s/c.txt"_s);
    }
    // Deletes the whole tree when the fixture is destroyed, so nothing carries over from one test
    // to the next.
    QTemporaryDir dir;
    // Has no trailing slash; the tests add one where they want to check that form.
    QString root;
};

} // namespace

// --- Listing ---------------------------------------------------------------

TEST_F(FileListing, ListFilesBareFullRecursive) {
    // The expected lists are written in sorted order, since they are compared with Sorted(). Bare
    // names carry no folder part even when recursive: s/c.txt is listed as c.txt.
    const struct {
        bool recursive;
        bool fullPaths;
        QStringList expected;
    } cases[] = {
        {false, false, {u"a.txt"_s, u"b.lng"_s}},
        {true, false, {u"a.txt"_s, u"b.lng"_s, u"c.txt"_s}},
        {false, true, {root + u"/a.txt"_s, root + u"/b.lng"_s}},
        {true, true, {root + u"/a.txt"_s, root + u"/b.lng"_s, root + u"/s/c.txt"_s}},
    };
    for (const auto &c : cases) {
        // The stale entry must be gone afterwards: ListFiles replaces the list, unlike
        // ListFilesForBackup and ListFolders, which append.
        QStringList list{u"stale"_s};
        ListFiles(root, c.recursive, list, c.fullPaths);
        EXPECT_EQ(Sorted(list), c.expected) << c.recursive << c.fullPaths;
        list = QStringList{u"stale"_s};
        // With full paths this also shows that the separator is not doubled, as root//a.txt would
        // not match.
        ListFiles(root + u'/', c.recursive, list, c.fullPaths);
        EXPECT_EQ(Sorted(list), c.expected) << "with trailing separator";
    }
}

TEST_F(FileListing, AFolderWrittenWithBackslashesIsListedAsWithSlashes) {
    QStringList list;
    // On Unix a backslash is an ordinary character in a file name, so this folder is found only if
    // the helper converts the separators itself.
    ListFiles(root + u"\\s\\"_s, false, list, true);
    EXPECT_EQ(list, QStringList{root + u"/s/c.txt"_s});
    // ListFolders appends, so without this the file from the first call would still be in the
    // list.
    list.clear();
    ListFolders(root + u"\\"_s, false, list, true);
    EXPECT_EQ(list, QStringList{root + u"/s"_s});
}

TEST_F(FileListing, ListFilesTakesHiddenFilesAndAMissingFolderGivesNothing) {
    WriteFile(root + u"/.hidden"_s);
    QStringList list;
    ListFiles(root, false, list, false);
    EXPECT_TRUE(list.contains(u".hidden"_s));
    // The list still holds the names from the call before, so an empty result shows that a missing
    // folder clears it too.
    ListFiles(root + u"/missing"_s, true, list, false);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(FileListing, TheBackupListingAppendsEveryFile) {
    QStringList list{u"kept"_s};
    ListFilesForBackup(root, true, list, false);
    EXPECT_EQ(Sorted(list), (QStringList{u"a.txt"_s, u"b.lng"_s, u"c.txt"_s, u"kept"_s}));
    // Appends to the same list, so the new entry is the last one whatever order the earlier ones
    // came in.
    ListFilesRecursive(root + u"/s/"_s, false, list, true);
    EXPECT_EQ(list.last(), root + u"/s/c.txt"_s);
}

TEST_F(FileListing, ListFoldersAppendsEachSubFolderBeforeItsOwnSubFolders) {
    // The folder s already exists from SetUp; this adds s/t and s/t/u below it.
    QDir().mkpath(root + u"/s/t/u"_s);
    QDir().mkpath(root + u"/v"_s);
    QStringList list{u"kept"_s};
    ListFolders(root, true, list, true);
    // The kept entry plus s, s/t, s/t/u and v.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list.first(), u"kept"_s);
    // Whether s or v comes first is left open, so s is looked up; its sub-folders must then follow
    // it directly, parent before child.
    const qsizetype s = list.indexOf(root + u"/s"_s);
    ASSERT_GE(s, 0);
    EXPECT_EQ(list.value(s + 1), root + u"/s/t"_s);
    EXPECT_EQ(list.value(s + 2), root + u"/s/t/u"_s);
    EXPECT_TRUE(list.contains(root + u"/v"_s));

    list.clear();
    ListFolders(root, false, list, false);
    EXPECT_EQ(Sorted(list), (QStringList{u"s"_s, u"v"_s}));
    list.clear();
    // Below s there is a single chain of folders, so the order is fixed and no sorting is needed.
    ListFoldersRecursive(root + u"/s/"_s, true, list, false);
    EXPECT_EQ(list, (QStringList{u"t"_s, u"u"_s}));
}

// A link back up the tree would make a recursive listing endless.
TEST_F(FileListing, LinkedFoldersAreNotEntered) {
    // The first argument is what the link points to, the second the link itself: s/loop leads back
    // to root.
    ASSERT_TRUE(QFile::link(root, root + u"/s/loop"_s));
    QStringList files;
    ListFiles(root, true, files, false);
    EXPECT_EQ(Sorted(files), (QStringList{u"a.txt"_s, u"b.lng"_s, u"c.txt"_s}));
    QStringList folders;
    ListFolders(root, true, folders, false);
    EXPECT_EQ(folders, QStringList{u"s"_s});
}

TEST(FileExtensions, KeepFilesWithExtensionIgnoresCase) {
    // Near misses: a longer extension, no extension at all, and a dot that belongs to the folder
    // and not to the file name.
    QStringList list{u"X.LNG"_s, u"x.lng"_s, u"x.lngx"_s, u"x"_s, u"dir.lng/x"_s, u"/p/y.Lng"_s};
    KeepFilesWithExtension(list, u"lng"_s);
    EXPECT_EQ(list, (QStringList{u"X.LNG"_s, u"x.lng"_s, u"/p/y.Lng"_s}));

    QStringList several{u"a.css"_s, u"b.HTML"_s, u"c.htm"_s, u"d.js"_s};
    // The extensions are given without the dot, in lower case, and the survivors keep their order.
    KeepFilesWithExtensions(several, {u"css"_s, u"html"_s});
    EXPECT_EQ(several, (QStringList{u"a.css"_s, u"b.HTML"_s}));
}

// --- Dated file lists and folder lists -------------------------------------

TEST(FileItem, SplitsTheNameAndReadsTheDateOfItsFirstTenCharacters) {
    // The second of slack keeps the lower bound valid even if the fallback date is coarser than a
    // millisecond.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Only a full dd.MM.yyyy in the first ten characters counts. "24.12.12 results.html" starts
    // with "24.12.12 r" and "4.12.2012 results.html" with "4.12.2012 ", so neither is a date; 31
    // February has the right form but does not exist.
    const struct {
        const char *name;
        QDate date; // invalid: the current date and time
    } cases[] = {
        {"24.12.2012 results.html", QDate(2012, 12, 24)},
        {"01.02.2013.html", QDate(2013, 2, 1)},
        {"results.html", {}},
        {"31.02.2012 x.html", {}},
        {"24.12.12 results.html", {}},
        {"4.12.2012 results.html", {}},
        {"24-12-2012.html", {}},
    };
    for (const auto &c : cases) {
        const TFileItem item(u"/reports/Heat_1/"_s + QString::fromUtf8(c.name));
        EXPECT_EQ(item.Path(), u"/reports/Heat_1/"_s);
        EXPECT_EQ(item.Name(), QString::fromUtf8(c.name));
        // The extension includes the dot here, while the list filters take it without one.
        EXPECT_EQ(item.Extension(), u".html"_s);
        EXPECT_EQ(item.GetFullName(), u"/reports/Heat_1/"_s + QString::fromUtf8(c.name));
        if (c.date.isValid()) {
            EXPECT_EQ(item.Date(), QDateTime(c.date, QTime(0, 0))) << c.name;
        } else {
            EXPECT_GE(item.Date(), before) << c.name;
            EXPECT_LE(item.Date(), QDateTime::currentDateTime()) << c.name;
        }
    }
    EXPECT_EQ(TFileItem(u"24.12.2012 x.html"_s).GetDateText(), u"24.12.2012"_s);
    // Without a dot in the name the extension is empty.
    EXPECT_EQ(TFileItem(u"noext"_s).Extension(), QString());
}

TEST(FileList, LoadKeepsTheExactExtensionAndSortByDateIsStable) {
    QTemporaryDir dir;
    for (const QString &name : {u"b.HTML"_s, u"c.htm"_s, u"03.01.2013 c.html"_s, u"01.01.2013 a.html"_s,
                                u"02.01.2013 b.html"_s, u"01.01.2013 z.html"_s})
        WriteFile(dir.filePath(name));
    // A folder whose name ends in .html must not be taken for a file.
    QDir().mkpath(dir.filePath(u"sub.html"_s));

    TFileList list;
    list.Load(dir.path(), u"html"_s);
    // Six files less b.HTML and c.htm: unlike KeepFilesWithExtension, Load compares the extension
    // with case.
    ASSERT_EQ(list.Count(), 4);
    // Equal dates keep their listing order.
    QStringList sameDate;
    // The order of the two files of 1 January is noted before sorting, since it depends on the
    // listing; a stable sort has to keep exactly this order.
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetItem(i)->Name().startsWith(u"01.01.2013"_s))
            sameDate.append(list.GetItem(i)->Name());
    list.SortByDate();
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names.append(list.GetItem(i)->Name());
    EXPECT_EQ(names.mid(0, 2), sameDate);
    EXPECT_EQ(names.mid(2), (QStringList{u"02.01.2013 b.html"_s, u"03.01.2013 c.html"_s}));
    // With four items, 4 is the first index past the end; an index out of range on either side
    // gives a null pointer.
    EXPECT_EQ(list.GetItem(4), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(0)->Path(), dir.path() + u'/');
}

TEST(DirectoryItem, GetNumberReadsTheTextAfterTheLastUnderscore) {
    // Without an underscore the whole name is read, so "7" gives 7. With several, only the last
    // part counts: "Final_A_3" gives 3. Text that is empty or not a number gives 0.
    const struct {
        const char *name;
        int number;
    } cases[] = {
        {"Heat_12", 12}, {"7", 7}, {"Final_A", 0}, {"Final", 0}, {"Final_A_3", 3}, {"Heat_", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDirectoryItem(u"/r/"_s, QString::fromUtf8(c.name)).GetNumber(), c.number) << c.name;
}

TEST(DirectoryList, LoadsEachFolderWithItsSortedFilesAndSortsByNameIgnoringCase) {
    QTemporaryDir dir;
    WriteFile(dir.filePath(u"heat_2/02.05.2014 b.html"_s));
    WriteFile(dir.filePath(u"heat_2/01.05.2014 a.html"_s));
    WriteFile(dir.filePath(u"heat_2/notes.txt"_s));
    // Folders without any matching file are still listed, which makes three items; top.html lies
    // beside them and adds none.
    QDir().mkpath(dir.filePath(u"Final"_s));
    QDir().mkpath(dir.filePath(u"b"_s));
    WriteFile(dir.filePath(u"top.html"_s));

    TDirectoryList list;
    list.Load(dir.path(), u"html"_s);
    ASSERT_EQ(list.Count(), 3);
    // A sort that minds case would put Final before b, as capitals come first.
    list.SortByName();
    EXPECT_EQ(list.GetItem(0)->Name(), u"b"_s);
    EXPECT_EQ(list.GetItem(1)->Name(), u"Final"_s);
    const TDirectoryItem *heat = list.GetItem(2);
    ASSERT_EQ(heat->Name(), u"heat_2"_s);
    EXPECT_EQ(heat->ParentFolder(), dir.path() + u'/');
    EXPECT_EQ(heat->GetNumber(), 2);
    // notes.txt is left out by the extension. The two others were written in reverse order of
    // date, so their order below comes from sorting.
    ASSERT_EQ(heat->FileCount(), 2);
    EXPECT_EQ(heat->GetFile(0)->Name(), u"01.05.2014 a.html"_s);
    EXPECT_EQ(heat->GetFile(1)->Name(), u"02.05.2014 b.html"_s);
    EXPECT_EQ(heat->GetFile(2), nullptr);
    EXPECT_EQ(list.GetItem(3), nullptr);
}

// --- Deleting --------------------------------------------------------------

TEST(DeleteFolder, FilesGoFoldersStayAndLinksAreNotFollowed) {
    QTemporaryDir dir;
    const QString root = dir.filePath(u"root"_s);
    const QString outside = dir.filePath(u"outside"_s);
    WriteFile(outside + u"/keep.txt"_s);
    WriteFile(root + u"/a.txt"_s);
    WriteFile(root + u"/.hidden"_s);
    WriteFile(root + u"/s/b.txt"_s);
    WriteFile(root + u"/s/t/c.txt"_s);
    // The link sits inside the tree but points outside it, so following it while deleting would
    // destroy keep.txt.
    ASSERT_TRUE(QFile::link(outside, root + u"/s/link"_s));

    DeleteFolderFiles(root, false);
    EXPECT_FALSE(QFile::exists(root + u"/a.txt"_s));
    EXPECT_FALSE(QFile::exists(root + u"/.hidden"_s));
    EXPECT_TRUE(QFile::exists(root + u"/s/b.txt"_s));

    DeleteFolderFiles(root, true);
    EXPECT_FALSE(QFile::exists(root + u"/s/b.txt"_s));
    EXPECT_FALSE(QFile::exists(root + u"/s/t/c.txt"_s));
    EXPECT_TRUE(QFileInfo(root + u"/s/t"_s).isDir());
    EXPECT_TRUE(QFile::exists(outside + u"/keep.txt"_s));

    // Puts a file back so that removing the folders also has to empty them first.
    WriteFile(root + u"/s/t/c.txt"_s);
    // The second argument takes in the sub-folders, the third removes the folders themselves. The
    // link goes with the tree, its target stays.
    DeleteFolderContents(root, true, true);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFile::exists(outside + u"/keep.txt"_s));
}

TEST(DeleteFolder, WithoutRemoveFolderTheTreeStays) {
    QTemporaryDir dir;
    const QString root = dir.filePath(u"root"_s);
    WriteFile(root + u"/s/b.txt"_s);
    DeleteFolderContents(root, true, false);
    EXPECT_FALSE(QFile::exists(root + u"/s/b.txt"_s));
    EXPECT_TRUE(QFileInfo(root + u"/s"_s).isDir());
    // Without recursion s is left standing, so root is not empty and cannot be removed.
    DeleteFolderContents(root, false, true);
    EXPECT_TRUE(QFileInfo(root).isDir()) << "a folder that is not empty stays";
}

// --- Copying ---------------------------------------------------------------

TEST(CopyOneFile, RefusesWhatWouldLoseData) {
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.txt"_s);
    const QString target = dir.filePath(u"target.txt"_s);
    WriteFile(source, "new");
    WriteFile(target, "old");

    // The third argument allows replacing an existing target. Even then a missing source must not
    // touch the target, which the check of its content below confirms for both refusals.
    EXPECT_FALSE(CopyOneFile(dir.filePath(u"missing"_s), target, true, false));
    EXPECT_FALSE(CopyOneFile(source, target, false, false));
    EXPECT_EQ(TestFiles::ReadAll(target), "old");
    // Copying a file onto itself would empty it.
    EXPECT_FALSE(CopyOneFile(source, source, true, false));
    // The same file under a different spelling, so comparing the two paths as given would not be
    // enough.
    EXPECT_FALSE(CopyOneFile(source, dir.path() + u"/./source.txt"_s, true, false));
    EXPECT_EQ(TestFiles::ReadAll(source), "new");

    EXPECT_TRUE(CopyOneFile(source, target, true, false));
    EXPECT_EQ(TestFiles::ReadAll(target), "new");
    // Without leave to replace, a copy still succeeds where no target exists.
    EXPECT_TRUE(CopyOneFile(source, dir.filePath(u"fresh.txt"_s), false, false));
    EXPECT_EQ(TestFiles::ReadAll(dir.filePath(u"fresh.txt"_s)), "new");
}

TEST(CopyOneFile, KeepsTimeAndAttributesOrClearsThem) {
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.txt"_s);
    WriteFile(source, "data");
    const QDateTime time(QDate(2012, 12, 24), QTime(18, 30, 10));
    {
        // The block closes the file before it is copied. The time is set before write permission
        // is taken away, because opening for writing could fail afterwards.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadUser));

    const QString kept = dir.filePath(u"kept.txt"_s);
    const QString cleared = dir.filePath(u"cleared.txt"_s);
    // The last argument chooses between keeping the read-only state and making the copy writable.
    ASSERT_TRUE(CopyOneFile(source, kept, false, false));
    ASSERT_TRUE(CopyOneFile(source, cleared, false, true));
    EXPECT_EQ(QFileInfo(kept).lastModified(), time);
    EXPECT_FALSE(QFile::permissions(kept) & QFileDevice::WriteOwner);
    EXPECT_TRUE(QFile::permissions(cleared) & QFileDevice::WriteOwner);
}

TEST(CopyFolder, CopiesTheWholeTreeAndReportsAnyFailedCopy) {
    QTemporaryDir dir;
    // The trailing slash matters, as file names are appended directly to this string.
    const QString source = dir.filePath(u"Database/"_s);
    // No file in the top folder: the result depends on the copies below it.
    WriteFile(source + u"sub/a.nx1"_s, "a");
    WriteFile(source + u"sub/deeper/b.nx1"_s, "b");
    QDir().mkpath(source + u"empty"_s);

    const QString target = dir.filePath(u"Temp/copy/"_s);
    EXPECT_TRUE(CopyFolder(source, target));
    EXPECT_EQ(TestFiles::ReadAll(target + u"sub/a.nx1"_s), "a");
    EXPECT_EQ(TestFiles::ReadAll(target + u"sub/deeper/b.nx1"_s), "b");
    EXPECT_TRUE(QFileInfo(target + u"empty"_s).isDir());

    // One copy fails (a folder stands where the file should go) while the
    // last one succeeds: the result is false, the rest is still copied.
    WriteFile(source + u"top.nx1"_s, "top");
    // New content tells this copy apart from the earlier one.
    WriteFile(source + u"sub/deeper/b.nx1"_s, "b2");
    const QString blocked = dir.filePath(u"Blocked/"_s);
    // Creates a folder named a.nx1, which no file can replace.
    QDir().mkpath(blocked + u"sub/a.nx1"_s);
    EXPECT_FALSE(CopyFolder(source, blocked));
    EXPECT_EQ(TestFiles::ReadAll(blocked + u"top.nx1"_s), "top");
    EXPECT_EQ(TestFiles::ReadAll(blocked + u"sub/deeper/b.nx1"_s), "b2");
}

TEST(CopyFolder, AnEmptyFolderGivesTrueAndImpossibleCopiesGiveFalse) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty/"_s);
    QDir().mkpath(empty);
    // Neither out nor out/new exists yet; both are created although there is nothing to copy.
    EXPECT_TRUE(CopyFolder(empty, dir.filePath(u"out/new/"_s)));
    EXPECT_TRUE(QFileInfo(dir.filePath(u"out/new"_s)).isDir());

    EXPECT_FALSE(CopyFolder(dir.filePath(u"missing/"_s), dir.filePath(u"out2/"_s)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"out2"_s)));

    // Into itself or below itself the copy would never end.
    const QString source = dir.filePath(u"src/"_s);
    WriteFile(source + u"a.txt"_s);
    EXPECT_FALSE(CopyFolder(source, source));
    EXPECT_FALSE(CopyFolder(source, source + u"inner/"_s));
    // The refusal has to come before the target folder is created.
    EXPECT_FALSE(QFileInfo::exists(source + u"inner"_s));
    EXPECT_TRUE(CopyFolder(source, dir.filePath(u"src2/"_s))) << "a sibling with a common prefix is fine";
}

// --- Files -----------------------------------------------------------------

TEST(FileChecks, FileSizeOf) {
    QTemporaryDir dir;
    WriteFile(dir.filePath(u"five"_s), "12345");
    EXPECT_EQ(FileSizeOf(dir.filePath(u"five"_s)), 5);
    EXPECT_EQ(FileSizeOf(dir.filePath(u"missing"_s)), 0);
    // A folder counts as having no size, the same answer as for a missing file.
    EXPECT_EQ(FileSizeOf(dir.path()), 0);
}

// What cannot be read leaves the caller's bytes as they were; an empty file
// is read as empty.
TEST(FileChecks, ReadFileBytes) {
    QTemporaryDir dir;
    QByteArray bytes = "before";
    EXPECT_FALSE(ReadFileBytes(dir.filePath(u"missing"_s), bytes));
    EXPECT_FALSE(ReadFileBytes(dir.path(), bytes));
    EXPECT_EQ(bytes, "before");

    // The length is given because the zero byte would otherwise end the data at "a". The line
    // ending must come back as two bytes, so no text translation may happen.
    WriteFile(dir.filePath(u"data"_s), QByteArray("a\0b\r\n", 5));
    ASSERT_TRUE(ReadFileBytes(dir.filePath(u"data"_s), bytes));
    EXPECT_EQ(bytes, QByteArray("a\0b\r\n", 5));
    WriteFile(dir.filePath(u"empty"_s), "");
    // The buffer still holds the five bytes read before, so an empty result shows that they were
    // replaced.
    ASSERT_TRUE(ReadFileBytes(dir.filePath(u"empty"_s), bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(FileChecks, Utf16MarkAndEncoding) {
    QTemporaryDir dir;
    // Only the bytes FF FE at the start count; one byte alone, the reversed order and the UTF-8
    // mark do not. The literals are split before "a" because it would otherwise be read as another
    // digit of the hex escape.
    const struct {
        QByteArray bytes;
        bool utf16;
    } cases[] = {
        {"", false},           {"\xFF", false},         {"\xFF\xFE", true},
        {"\xFF\xFE" "a", true}, {"\xFE\xFF", false},     {"\xEF\xBB\xBF" "a", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString file = dir.filePath(QString::number(n++));
        WriteFile(file, c.bytes);
        EXPECT_EQ(HasUtf16Bom(file), c.utf16) << c.bytes.toHex().constData();
        EXPECT_EQ(DetectFileEncoding(file), c.utf16 ? TFileEncoding::Utf16 : TFileEncoding::Ascii);
    }
    EXPECT_FALSE(HasUtf16Bom(dir.filePath(u"missing"_s)));
}

// --- CRC-32 ----------------------------------------------------------------

TEST(Crc32, CheckValueEmptyFileAndLargeFile) {
    QTemporaryDir dir;
    // Starts as true so that the check after the call proves a successful read resets it.
    bool readError = true;
    WriteFile(dir.filePath(u"check"_s), "123456789");
    EXPECT_EQ(TCRC32Calculator::FileCrc(dir.filePath(u"check"_s), readError), 0xCBF43926u);
    EXPECT_FALSE(readError);

    WriteFile(dir.filePath(u"empty"_s), "");
    EXPECT_EQ(TCRC32Calculator::FileCrc(dir.filePath(u"empty"_s), readError), 0u);
    EXPECT_FALSE(readError);

    // Several read blocks; the same value as zlib's.
    QByteArray big(200000, Qt::Uninitialized);
    // Fills every byte of the uninitialized buffer. The shifted part keeps the pattern from
    // repeating every 256 bytes: index 0 gives 0, index 256 gives 2, so blocks read twice or in
    // the wrong order would change the result.
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) ^ (i >> 7));
    WriteFile(dir.filePath(u"big"_s), big);
    EXPECT_EQ(TCRC32Calculator::FileCrc(dir.filePath(u"big"_s), readError),
              crc32(0, reinterpret_cast<const Bytef *>(big.constData()), big.size()));

    // The value is ignored: 0 is a proper result, as for the empty file, so the flag has to report
    // the failure.
    TCRC32Calculator::FileCrc(dir.filePath(u"missing"_s), readError);
    EXPECT_TRUE(readError);
}

TEST(Crc32, UpdateFoldsPieceByPiece) {
    const QByteArray text("123456789");
    // Update works on the raw running value: the caller starts with all bits set and inverts the
    // result at the end, while FileCrc returns the finished value.
    uint32_t running = 0xFFFFFFFFu;
    running = TCRC32Calculator::Update(text.constData(), 4, running);
    running = TCRC32Calculator::Update(text.constData() + 4, 5, running);
    EXPECT_EQ(~running, 0xCBF43926u);
    // A piece of length zero leaves the running value unchanged.
    EXPECT_EQ(TCRC32Calculator::Update(text.constData(), 0, 0x12345678u), 0x12345678u);
}

TEST(FolderWithSlash, GivesSlashesAndOneTrailingSlashAndKeepsEmptyEmpty) {
    // An empty folder must stay empty, since a slash added to it would name the root of the file
    // system. Backslashes are turned into slashes first, so "Config\\" gets no second separator.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"/opt/qor", "/opt/qor/"},
        {"/opt/qor/", "/opt/qor/"},
        {"Logfile\\System", "Logfile/System/"},
        {"Config\\", "Config/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FolderWithSlash(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}
