// Lines of a Unix-style FTP directory listing as TSyncItem reads them.

#include "network/SyncItem.h"

#include <gtest/gtest.h>

namespace {

constexpr int ThisYear = 2026;

struct TListingCase {
    const char *Line;
    bool Folder;
    bool Link;
    const char *Name;
    int Size;
    int Year, Month, Day;
    const char *Time;
};

class SyncItemLine : public ::testing::TestWithParam<TListingCase> {};

TEST_P(SyncItemLine, FillsTheColumns)
{
    const TListingCase &c = GetParam();
    TSyncItem item;
    item.Parse(QStringLiteral("/up"), QString::fromUtf8(c.Line), 1, ThisYear);
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(item.Folder, c.Folder);
    EXPECT_EQ(item.IsFolder(), c.Folder);
    EXPECT_EQ(item.Link, c.Link);
    EXPECT_EQ(item.Name, QString::fromUtf8(c.Name));
    EXPECT_EQ(item.Parent, QStringLiteral("/up"));
    EXPECT_EQ(item.Size, c.Size);
    EXPECT_EQ(item.Year, c.Year);
    EXPECT_EQ(item.Month, c.Month);
    EXPECT_EQ(item.Day, c.Day);
    EXPECT_EQ(item.Time, QString::fromUtf8(c.Time));
    EXPECT_EQ(item.Children != nullptr, c.Folder);
}

INSTANTIATE_TEST_SUITE_P(
    Listing, SyncItemLine,
    ::testing::Values(
        // A folder of this year: the time stands where the year would.
        TListingCase{"drwxr-xr-x 2 user group 4096 Jan 12 10:30 Reports", true, false, "Reports", 4096, ThisYear, 1,
                     12, "10:30"},
        // An older file: the year, no time.
        TListingCase{"-rw-r--r-- 1 user group 812 Feb 3 2011 a.zip", false, false, "a.zip", 812, 2011, 2, 3,
                     "00:00"},
        // A link counts as a folder; the target is cut off.
        TListingCase{"lrwxrwxrwx 1 user group 6 Mar 9 08:05 www -> public", true, true, "www", 6, ThisYear, 3, 9,
                     "08:05"},
        // Runs of blanks separate like one; a name keeps its inner blanks.
        TListingCase{"-rw-r--r--    1 ftp      ftp        123456 Dec 24  2019   my  pack.zip", false, false,
                     "my  pack.zip", 123456, 2019, 12, 24, "00:00"},
        // ";" separates when the line has one: blanks then belong to the fields.
        TListingCase{"-rw-r--r--;1;user;group;77;Nov;30;2018;11:15;race day.htm", false, false, "race day.htm", 77,
                     2018, 11, 30, "11:15"},
        // A size of "-" and an unknown month name.
        TListingCase{"drwxr-xr-x 2 user group - Foo 7 2015 Archive", true, false, "Archive", 0, 2015, 1, 7,
                     "00:00"},
        TListingCase{"-rw-r--r--;1;user;group;-;Aug;5;2020;x.txt", false, false, "x.txt", 0, 2020, 8, 5, "00:00"},
        // A year that is no number.
        TListingCase{"-rw-r--r-- 1 u g 10 Apr 1 soon file.txt", false, false, "file.txt", 10, 2000, 4, 1,
                     "00:00"}));

TEST(SyncItem, DateModesDecideWhatAFileKeeps)
{
    const QString line = QStringLiteral("-rw-r--r-- 1 u g 812 Feb 3 2011 a.zip");
    TSyncItem withoutDate;
    withoutDate.Parse(QStringLiteral("p"), line, 0, ThisYear);
    EXPECT_EQ(withoutDate.Name, QStringLiteral("a.zip"));
    EXPECT_EQ(withoutDate.Parent, QStringLiteral("p"));
    EXPECT_FALSE(withoutDate.DateTime.isValid());

    TSyncItem withDate;
    withDate.Parse(QStringLiteral("p"), QStringLiteral("-rw-r--r-- 1 u g 812 Feb 3 2011 14:07 a.zip"), 1, ThisYear);
    EXPECT_EQ(withDate.Name, QStringLiteral("a.zip"));
    EXPECT_EQ(withDate.DateTime, QDateTime(QDate(2011, 2, 3), QTime(14, 7, 0)));

    TSyncItem nothing;
    nothing.Parse(QStringLiteral("p"), line, 2, ThisYear);
    EXPECT_TRUE(nothing.Name.isEmpty());
    EXPECT_TRUE(nothing.Parent.isEmpty());
    EXPECT_FALSE(nothing.DateTime.isValid());
    EXPECT_EQ(nothing.Size, 812);

    // A folder keeps parent and name whatever the mode, but no date.
    TSyncItem folder;
    folder.Parse(QStringLiteral("p"), QStringLiteral("drwxr-xr-x 2 u g 4096 Jan 12 10:30 Reports"), 2, ThisYear);
    EXPECT_EQ(folder.Name, QStringLiteral("Reports"));
    EXPECT_FALSE(folder.DateTime.isValid());
}

TEST(SyncItem, DotFoldersAreNoFolders)
{
    for (const char *name : {".", ".."}) {
        TSyncItem item;
        item.Parse(QString(), QStringLiteral("drwxr-xr-x 2 u g 4096 Jan 12 10:30 ") + QLatin1String(name), 0,
                   ThisYear);
        EXPECT_TRUE(item.Folder) << name;
        EXPECT_FALSE(item.IsFolder()) << name;
    }
}

TEST(SyncItem, ShortAndEmptyLinesGiveDefaults)
{
    TSyncItem empty;
    empty.Parse(QString(), QString(), 0, ThisYear);
    EXPECT_FALSE(empty.Folder);
    EXPECT_TRUE(empty.Name.isEmpty());
    EXPECT_EQ(empty.Size, 0);
    EXPECT_EQ(empty.Month, 1);
    EXPECT_EQ(empty.Day, 1);
    EXPECT_EQ(empty.Year, 2000);
    EXPECT_EQ(empty.Time, QStringLiteral("00:00"));

    TSyncItem cut;
    cut.Parse(QString(), QStringLiteral("-rw-r--r-- 1 u g 99"), 0, ThisYear);
    EXPECT_EQ(cut.Size, 99);
    EXPECT_TRUE(cut.Name.isEmpty());
}

}  // namespace
