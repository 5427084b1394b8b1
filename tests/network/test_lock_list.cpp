// Address lock lists read from the files users edit.

#include "network/LockList.h"

#include "common/Routines.h"
#include "common/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test writes small INI files into a temporary folder, loads them into a TCore_LockList and
// compares the entries and the answers of IsLocked with what the text asked for. Write turns lines
// into the bytes of a chosen encoding and returns the path that LoadFromFile takes, while Bytes
// reads a file back raw so that a test can show loading left it alone. GoogleTest builds the
// fixture anew for each test, so every test starts with an empty folder. Wall turns times into
// plain text, so that expected values can be written as strings.
class LockListTest : public ::testing::Test {
protected:
    // Writes the INI text (lines joined by CR LF) in the encoding given.
    enum class Encoding { Utf16WithMark, Utf16WithoutMark, Utf8WithMark, Cp1252 };
    // The last line gets a line break too, so an empty list still writes one CR LF and not a file
    // of zero length. The file is closed when the local QFile goes out of scope, so its bytes are
    // on disk before the caller loads the path.
    QString Write(const QString &name, const QStringList &lines, Encoding encoding = Encoding::Utf16WithMark) {
        const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        QByteArray bytes;
        switch (encoding) {
        case Encoding::Utf16WithMark: bytes = TextCodec::ToUtf16Le(text, true); break;
        case Encoding::Utf16WithoutMark: bytes = TextCodec::ToUtf16Le(text, false); break;
        // QString::toUtf8 puts no byte order mark in front, so the three bytes are added by hand.
        case Encoding::Utf8WithMark: bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8(); break;
        case Encoding::Cp1252: bytes = TextCodec::ToCp1252(text); break;
        }
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file that cannot be opened gives the same empty array as one without content, so a
    // comparison needs a file that is known to exist.
    static QByteArray Bytes(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
};

// Date and time as written, without a zone.
QString Wall(const QDateTime &when) {
    // Date and time are formatted apart because QDateTime's own ISO text can end in Z or an
    // offset. Milliseconds are dropped: 10:11:12.345 becomes T10:11:12.
    return when.date().toString(Qt::ISODate) + u'T' + when.time().toString(Qt::ISODate);
}

TEST_F(LockListTest, ActiveEntriesLockTheirExactAddress) {
    TCore_LockList list;
    // The five sections cover Active given as 0, 1 and False and left out, which counts as active:
    // [Zeros] has no Active line and still locks its address.
    list.LoadFromFile(Write(QStringLiteral("Board.ini"),
                            {"[Switched off]", "Address=192.168.1.20", "Active=0", "[Office]",
                             "Address=192.168.1.21", "Active=1", "[Zeros]", "Address=192.168.001.022",
                             "[Local]", "Active=1", "[Words]", "Address=10.0.0.1", "Active=False"}));
    // Entries that are not active are counted as well, here two of the five.
    ASSERT_EQ(list.Count(), 5);
    struct Case {
        const char *peer;
        bool locked;
    };
    const Case cases[] = {
        {"192.168.1.20", false},   // the entry is not active
        {"192.168.1.21", true},
        {"192.168.1.022", false},  // written with leading zeros: matches only as written
        {"192.168.1.22", false},
        {"192.168.001.022", true},
        {"127.0.0.1", true},       // no Address: the server's own machine
        {"10.0.0.1", false},
        {"", false},
        {"192.168.1.2", false},    // no prefix match
        {"192.168.1.210", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.IsLocked(QString::fromLatin1(c.peer)), c.locked) << c.peer;
}

TEST_F(LockListTest, ItemsKeepSectionNameAndPosition) {
    // The leading semicolon line must not turn into an entry, which is why the count below is two.
    const QString path = Write(QStringLiteral("Voice.ini"),
                               {"; users edit this file", "[Pit lane]", "Address=10.1.1.1", "[Tower]", "Active=0"});
    TCore_LockList list;
    list.LoadFromFile(path);
    EXPECT_EQ(list.FileName(), path);
    ASSERT_EQ(list.Count(), 2);
    const TCore_LockItem *first = list.GetItem(0);
    const TCore_LockItem *second = list.GetItem(1);
    // Stops the test here, since the lines that follow dereference both pointers.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->SectionName, "Pit lane");
    EXPECT_EQ(first->Index, 0);
    EXPECT_EQ(first->Address, "10.1.1.1");
    EXPECT_TRUE(first->Active);
    EXPECT_EQ(second->SectionName, "Tower");
    EXPECT_EQ(second->Index, 1);
    EXPECT_EQ(second->Address, "127.0.0.1");
    EXPECT_FALSE(second->Active);
    // One past the end and below zero both give null, so a caller can test the result and need not
    // check the range first.
    EXPECT_EQ(list.GetItem(2), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);

    // Loading again appends; Clear empties.
    list.LoadFromFile(path);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetItem(2)->SectionName, "Pit lane");
    // Index is the position within the loaded file, not within the list: the third item of the
    // list has Index 0 again.
    EXPECT_EQ(list.GetItem(2)->Index, 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.IsLocked(QStringLiteral("10.1.1.1")));
}

TEST_F(LockListTest, AMissingOrEmptyFileLocksNobody) {
    TCore_LockList list;
    // A list that never loaded anything is asked for the very address that an entry without
    // Address would lock.
    EXPECT_FALSE(list.IsLocked(QStringLiteral("127.0.0.1")));
    list.LoadFromFile(dir_.filePath(QStringLiteral("Missing.ini")));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("Missing.ini"))));
    // With no lines given, the file holds just the byte order mark and one line break.
    list.LoadFromFile(Write(QStringLiteral("Empty.ini"), {}));
    EXPECT_EQ(list.Count(), 0);
    // A folder in the file's place reads as nothing as well.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Folder.ini")));
    list.LoadFromFile(dir_.filePath(QStringLiteral("Folder.ini")));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.IsLocked(QStringLiteral("127.0.0.1")));
}

TEST_F(LockListTest, FilesOfEveryEncodingAreReadAndLeftAsTheyAre) {
    // The accented letters have different bytes in each of the encodings, so a file taken for the
    // wrong one would show up in the section name.
    const QStringList lines = {"[Café Süd]", "Address=192.168.7.7", "Active=1"};
    const std::pair<const char *, Encoding> encodings[] = {
        {"utf16.ini", Encoding::Utf16WithMark},
        {"utf16-no-mark.ini", Encoding::Utf16WithoutMark},
        {"utf8-mark.ini", Encoding::Utf8WithMark},
        {"cp1252.ini", Encoding::Cp1252},
    };
    for (const auto &[name, encoding] : encodings) {
        const QString path = Write(QString::fromLatin1(name), lines, encoding);
        const QByteArray before = Bytes(path);
        TCore_LockList list;
        list.LoadFromFile(path);
        ASSERT_EQ(list.Count(), 1) << name;
        EXPECT_EQ(list.GetItem(0)->SectionName, QString::fromUtf8("Café Süd")) << name;
        EXPECT_TRUE(list.IsLocked(QStringLiteral("192.168.7.7"))) << name;
        // The program never writes these files, not even to convert them.
        EXPECT_EQ(Bytes(path), before) << name;
    }
}

TEST_F(LockListTest, LockTimeInTheDateAndTimeFormsOrADayNumberElseNow) {
    const TCore_LockTimeForms standard;
    // Minutes may be written mm after the hours, as here, or nn, as in the American form below.
    const TCore_LockTimeForms iso{QStringLiteral("YYYY-MM-DD"), QStringLiteral("hh:mm")};
    const TCore_LockTimeForms american{QStringLiteral("M/D/YY"), QStringLiteral("h:nn:ss")};
    struct Case {
        const char *text;
        const TCore_LockTimeForms *forms;
        const char *expected; // ISO form; empty: not readable
    };
    // A missing time means midnight and missing seconds mean zero, while blanks around the text
    // are ignored. Two-digit years fall in either century: 26 gives 2026 and 99 gives 1999. In a
    // day number the fraction is the part of the day gone by, with point or comma: .5 is 12:00 and
    // ,25 is 06:00. A date that does not exist, such as 31 February, is refused and not carried
    // over into March.
    const Case cases[] = {
        {"12.05.2026 10:11:12", &standard, "2026-05-12T10:11:12"},
        {" 12.05.2026 10:11 ", &standard, "2026-05-12T10:11:00"},
        {"12.05.2026", &standard, "2026-05-12T00:00:00"},
        {"1.2.2025 7:05:09", &standard, "2025-02-01T07:05:09"},
        {"2026-05-12 22:30", &iso, "2026-05-12T22:30:00"},
        {"5/12/26 9:00:01", &american, "2026-05-12T09:00:01"},
        {"5/12/99 9:00:01", &american, "1999-05-12T09:00:01"},
        // A day number, as older files hold: 45000 is 15 March 2023.
        {"45000.5", &standard, "2023-03-15T12:00:00"},
        {"45000,25", &standard, "2023-03-15T06:00:00"},
        {"45000", &standard, "2023-03-15T00:00:00"},
        // Not readable: the caller takes the moment of loading.
        {"", &standard, ""},
        {"yesterday", &standard, ""},
        {"31.02.2026 10:00:00", &standard, ""},
        {"12.05.2026 25:00:00", &standard, ""},
        {"12.05.2026 10:11:12 13 14", &standard, ""},
        {"2026-05-12T10:00:00", &standard, ""},
    };
    for (const Case &c : cases) {
        const std::optional<QDateTime> when = TCore_LockList::ReadLockTime(QString::fromUtf8(c.text), *c.forms);
        if (*c.expected == '\0') {
            // The optional must be empty here, so the loop moves on before anything dereferences
            // it.
            EXPECT_FALSE(when.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(when.has_value()) << c.text;
        EXPECT_EQ(Wall(*when), QString::fromLatin1(c.expected)) << c.text;
    }

    // In a file: the forms the caller gives; a missing or broken time is now.
    const QString path =
        Write(QStringLiteral("Signal.ini"), {"[Given]", "LockTime=2026-05-12 22:30", "[Broken]", "LockTime=soon",
                                             "[Missing]", "Address=10.0.0.9"});
    // Taken right before and after loading, so the time given to the two entries without a
    // readable one must lie between them.
    const QDateTime before = QDateTime::currentDateTime();
    TCore_LockList list;
    list.LoadFromFile(path, iso);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(Wall(list.GetItem(0)->LockTime), "2026-05-12T22:30:00");
    for (int i = 1; i < 3; ++i) {
        // The second of slack lets a time cut to whole seconds pass: loaded at 10:00:05.700 and
        // kept as 10:00:05.000, it would otherwise lie before the start.
        EXPECT_GE(list.GetItem(i)->LockTime, before.addSecs(-1)) << i;
        EXPECT_LE(list.GetItem(i)->LockTime, after.addSecs(1)) << i;
    }
    // The lock time does not matter to the check: old or future entries lock.
    EXPECT_TRUE(list.IsLocked(QStringLiteral("10.0.0.9")));
}

} // namespace
