// Language update files merged into the language files at start-up.

#include "network/LanguageUpdate.h"

#include "common/TextCodec.h"

#include "RefusingFolder.h"
#include "TestFiles.h"
#include "WriteBytes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The join puts CR LF only between the lines, so the last one is added by hand: two lines give two
// line ends.
QByteArray Utf16(const QStringList &lines) {
    return TextCodec::ToUtf16Le(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), true);
}

// One text item of an update file: section, key, component, then
// language=text pairs.
struct TItem {
    QString Section;
    QString Key;
    QString Component;
    // The pairs are written as they stand and in this order, so an empty "German=" reaches the
    // file too.
    QStringList Texts;  // "English=Name", "German=Name"
};

// Returns lines and not bytes, so that a test can also encode them wrongly or cut them. Items are
// numbered from 1, so index 0 becomes [TextItem-1], and Count is taken from the list.
QStringList UpdateLines(int number, const QList<TItem> &items) {
    QStringList lines{QStringLiteral("[Metadata]"), QStringLiteral("Update=%1").arg(number),
                      QStringLiteral("Count=%1").arg(items.size()), QString()};
    for (int n = 0; n < items.size(); ++n) {
        lines << QStringLiteral("[TextItem-%1]").arg(n + 1) << QStringLiteral("Section=") + items[n].Section
              << QStringLiteral("Key=") + items[n].Key << QStringLiteral("Component=") + items[n].Component;
        lines << items[n].Texts << QString();
    }
    return lines;
}

// Builds a small program folder with Languages and Update/Language below it, runs the updater on
// it and reads the language files back as lines. Splash texts and log lines pile up in the fixture
// over several runs, so a test that looks at one run clears them first.
class LanguageUpdate : public ::testing::Test {
protected:
    QString Program() const { return m_dir.path(); }
    // An empty name gives the folder itself, which the tests use to list, create or remove it.
    QString LanguagePath(const QString &name) const { return m_dir.filePath(QStringLiteral("Languages/") + name); }
    QString UpdatePath(const QString &name) const {
        return m_dir.filePath(QStringLiteral("Update/Language/") + name);
    }

    // A negative version leaves the Version line out. The body must bring its own section
    // headings, as its lines come straight after the metadata. The fixed date lets a test see
    // whether the updater has rewritten it.
    void Language(const QString &name, int version, const QStringList &body) {
        QStringList lines{QStringLiteral("[Metadata]")};
        if (version >= 0)
            lines << QStringLiteral("Version=%1").arg(version);
        lines << QStringLiteral("Date=01.01.2026 10:00:00") << QStringLiteral("ISO2=XX") << QString();
        lines << body;
        WriteBytes(LanguagePath(name), Utf16(lines));
    }
    void Update(const QString &name, int number, const QList<TItem> &items) {
        WriteBytes(UpdatePath(name), Utf16(UpdateLines(number, items)));
    }
    QStringList Lines(const QString &languageFile) const {
        return TextCodec::SplitLines(TextCodec::FromUtf16Le(TestFiles::ReadAll(LanguagePath(languageFile))));
    }
    // Every line of the file that starts with the key (letter case ignored).
    QStringList LinesOf(const QString &languageFile, const QString &keyStart) const {
        QStringList found;
        for (const QString &line : Lines(languageFile))
            if (line.startsWith(keyStart, Qt::CaseInsensitive))
                found << line;
        return found;
    }
    QString Value(const QString &languageFile, const QString &key) const {
        const QStringList lines = LinesOf(languageFile, key + u'=');
        // Anything but exactly one match comes back as a text such as "<2 lines>", so a missing or
        // doubled entry fails the comparison. A line that is present but empty gives "", which is
        // different from "<0 lines>".
        return lines.size() == 1 ? lines[0].mid(key.size() + 1) : QStringLiteral("<%1 lines>").arg(lines.size());
    }

    bool Run() {
        // Each run uses a new object, as a program start would, so nothing remembered from an
        // earlier run can hide a fault in what was saved.
        TCore_LanguageUpdate update(
            Program(), [this](const QString &text) { m_splash << text; }, [this](const QString &line) { m_log << line; });
        return update.ApplyUpdates();
    }

    QTemporaryDir m_dir;
    QStringList m_splash;
    QStringList m_log;
};

// File names and update numbers disagree on purpose: a.lup holds number 3 and must come last. The
// shared text is set by updates 1, 2 and 3, so its final value shows which was applied last.
TEST_F(LanguageUpdate, AppliesUpdatesInAscendingOrderAndOnlyThoseAboveTheFileVersion) {
    // Named against their order; two share number 2 and keep their name order.
    Update(QStringLiteral("a.lup"), 3, {{"Common", "0x100", "TXT_SHARED", {"English=three"}},
                                        {"Common", "0x103", "TXT_THREE", {"English=from 3"}}});
    Update(QStringLiteral("b.lup"), 1, {{"Common", "0x100", "TXT_SHARED", {"English=one"}},
                                        {"Common", "0x101", "TXT_ONE", {"English=from 1"}}});
    Update(QStringLiteral("c.lup"), 2, {{"Common", "0x100", "TXT_SHARED", {"English=two c"}},
                                        {"Common", "0x102", "TXT_TWO", {"English=from 2"}}});
    Update(QStringLiteral("d.lup"), 2, {{"Common", "0x104", "TXT_ORDER", {"English=c first"}}});
    Update(QStringLiteral("e.lup"), 2, {{"Common", "0x104", "TXT_ORDER", {"English=e last"}}});
    // Without a Version line the file counts as version 0 and all five updates are due, while the
    // German file at 2 is due only for number 3.
    Language(QStringLiteral("Language_English.lng"), -1, {"[Common]", "0x100|TXT_SHARED=original"});
    Language(QStringLiteral("Language_German.lng"), 2, {"[Common]", "0x100|TXT_SHARED=original"});

    TCore_LanguageUpdate listing(Program());
    // Sorted by number first and by name within the same number, which puts a.lup behind e.lup.
    EXPECT_EQ(listing.UpdateFiles(),
              QStringList({"b.lup", "c.lup", "d.lup", "e.lup", "a.lup"}));
    EXPECT_EQ(listing.HighestUpdate(), 3);

    ASSERT_TRUE(Run());
    // English (no Version: 0) takes every update in order 1, 2, 3.
    const QString english = QStringLiteral("Language_English.lng");
    // An updated text gets an "@" at the end of its key, and the unmarked line goes:
    // "0x100|TXT_SHARED=original" turns into "0x100|TXT_SHARED@=three". Both lines side by side
    // would leave two texts for one key.
    EXPECT_EQ(Value(english, "0x100|TXT_SHARED@"), "three");
    EXPECT_TRUE(LinesOf(english, "0x100|TXT_SHARED=").isEmpty());
    EXPECT_EQ(Value(english, "0x101|TXT_ONE@"), "from 1");
    EXPECT_EQ(Value(english, "0x102|TXT_TWO@"), "from 2");
    EXPECT_EQ(Value(english, "0x103|TXT_THREE@"), "from 3");
    EXPECT_EQ(Value(english, "0x104|TXT_ORDER@"), "e last");
    // The file ends up with the number of the highest update applied, which is what keeps the next
    // start from applying them again.
    EXPECT_EQ(Value(english, "Version"), "3");
    EXPECT_NE(Value(english, "Date"), "01.01.2026 10:00:00");
    EXPECT_TRUE(QDateTime::fromString(Value(english, "Date"), QStringLiteral("dd.MM.yyyy hh:mm:ss")).isValid());

    // German at Version 2 receives update 3 only.
    const QString german = QStringLiteral("Language_German.lng");
    // The shared text goes straight from "original" to "three" here, and the texts brought by
    // updates 1 and 2 are not added afterwards.
    EXPECT_EQ(Value(german, "0x100|TXT_SHARED@"), "three");
    EXPECT_EQ(Value(german, "0x103|TXT_THREE@"), "from 3");
    EXPECT_TRUE(LinesOf(german, "0x101|").isEmpty());
    EXPECT_TRUE(LinesOf(german, "0x102|").isEmpty());
    EXPECT_EQ(Value(german, "Version"), "3");

    // One splash line is sent per update and language file: five for English (001, three times
    // 002, 003) and one 003 for German. The number is padded to three digits.
    EXPECT_EQ(m_splash.join(u'|').toStdString(),
              "Processing Language Update >> 001|Processing Language Update >> 002|"
              "Processing Language Update >> 002|Processing Language Update >> 002|"
              "Processing Language Update >> 003|Processing Language Update >> 003");
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();

    // Still UTF-16 LE with its mark and CR LF line ends; other lines kept.
    const QByteArray bytes = TestFiles::ReadAll(LanguagePath(english));
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_TRUE(TextCodec::FromUtf16Le(bytes).contains(QStringLiteral("ISO2=XX\r\n")));

    // The next start finds every file up to date and writes nothing.
    m_splash.clear();
    // The result tells whether a language file was changed, so it is false here although update
    // files are still in the folder.
    EXPECT_FALSE(Run());
    EXPECT_TRUE(m_splash.isEmpty());
}

// Update files may write an id without leading zeros, 0x1A, where the language file has 0x001A.
// Both mean the same text, and the update must land on the line that is already there instead of
// adding a second one.
TEST_F(LanguageUpdate, ShortKeysMeetTheFourDigitFormTheFileHolds) {
    struct TCase {
        const char *name;
        QStringList before;          // the [Common] lines of the file
        QStringList expectedLines;   // every line of the file starting with "0x"
    };
    // The existing line keeps its own spelling of the id; the short form is written only when a
    // new line is added. An empty four-digit text is passed over, so that case ends with two
    // lines. The component must match as well: TXT_other under 0x001A is left alone.
    const TCase cases[] = {
        {"the file holds the four-digit id: that line is replaced",
         {"0x001A|TXT_lblName=Old"},
         {"0x001A|TXT_lblName@=New"}},
        {"the file holds the short id: its line is replaced",
         {"0x1A|TXT_lblName=Old"},
         {"0x1A|TXT_lblName@=New"}},
        {"the file holds neither: the short id is added",
         {"0x0020|TXT_other=Other"},
         {"0x0020|TXT_other=Other", "0x1A|TXT_lblName@=New"}},
        {"an empty four-digit text does not count",
         {"0x001A|TXT_lblName="},
         {"0x001A|TXT_lblName=", "0x1A|TXT_lblName@=New"}},
        {"a text an earlier update marked is replaced, not doubled",
         {"0x001A|TXT_lblName@=Older"},
         {"0x001A|TXT_lblName@=New"}},
        {"another component of the same id stays",
         {"0x001A|TXT_other=Other"},
         {"0x001A|TXT_other=Other", "0x1A|TXT_lblName@=New"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied so that a case sees only its own files, and the language file
        // starts again at version 0, for which update 1 is due.
        QDir(UpdatePath({})).removeRecursively();
        QDir(LanguagePath({})).removeRecursively();
        Update(QStringLiteral("u.lup"), 1, {{"Common", "0x1A", "TXT_lblName", {"English=New"}}});
        Language(QStringLiteral("Language_English.lng"), 0, QStringList{"[Common]"} + c.before);
        ASSERT_TRUE(Run());
        // The whole list is compared in file order, so a doubled, lost or moved line fails as well
        // as a wrong text.
        EXPECT_EQ(LinesOf(QStringLiteral("Language_English.lng"), "0x"), c.expectedLines);
    }
}

// For each item the updater takes the text of the file's own language, then English, then an empty
// text. An empty entry counts as missing: "German=" beside "English=Fallback" gives "Fallback".
TEST_F(LanguageUpdate, TextsFallBackToEnglishAndOtherwiseStayEmpty) {
    Update(QStringLiteral("u.lup"), 1,
           {{"Common", "0x200", "TXT_BOTH", {"English=Both", "German=Beide"}},
            {"Common", "0x201", "TXT_ENGLISH_ONLY", {"English=Only English"}},
            {"Common", "0x202", "TXT_NONE", {"French=Rien"}},
            {"Common", "0x203", "TXT_EMPTY_GERMAN", {"German=", "English=Fallback"}},
            {"New Section", "0x204", "TXT_NEW", {"English=In a new section"}}});
    Language(QStringLiteral("Language_German.lng"), 0, {"[Common]"});
    // No item has an Italian text, so this file shows the fallback for all of them.
    Language(QStringLiteral("Language_Italian.lng"), 0, {"[Common]"});
    ASSERT_TRUE(Run());

    const QString german = QStringLiteral("Language_German.lng");
    const QString italian = QStringLiteral("Language_Italian.lng");
    EXPECT_EQ(Value(german, "0x200|TXT_BOTH@"), "Beide");
    EXPECT_EQ(Value(italian, "0x200|TXT_BOTH@"), "Both");
    EXPECT_EQ(Value(german, "0x201|TXT_ENGLISH_ONLY@"), "Only English");
    // The line is written even without a usable text. An absent line would read "<0 lines>" here
    // and not "".
    EXPECT_EQ(Value(italian, "0x202|TXT_NONE@"), "");
    EXPECT_EQ(Value(german, "0x203|TXT_EMPTY_GERMAN@"), "Fallback");
    const QStringList lines = Lines(italian);
    const qsizetype section = lines.indexOf(QStringLiteral("[New Section]"));
    ASSERT_GE(section, 0);
    EXPECT_EQ(lines.value(section + 1), "0x204|TXT_NEW@=In a new section");
}

// The name found here selects the texts: Language_German.lng receives the "German=" entries of an
// update.
TEST(LanguageUpdateNames, LanguageComesFromTheFileName) {
    // Folder, leading "Language_" and ending are cut off, and a doubled ".lng" goes entirely.
    // Later underscores belong to the name, so "Pt_BR" stays whole, and a file without the prefix
    // is accepted.
    const std::pair<const char *, const char *> cases[] = {
        {"Language_German.lng", "German"},
        {"Language_Pt_BR.lng", "Pt_BR"},
        {"German.lng", "German"},
        {"Language_Old.lng.lng", "Old"},
        {"/x/y/Language_French.lng", "French"},
    };
    for (const auto &[file, language] : cases)
        EXPECT_EQ(TCore_LanguageUpdate::LanguageOfFile(QString::fromUtf8(file)), QString::fromUtf8(language)) << file;
}

TEST_F(LanguageUpdate, WithoutUpdatesNothingIsWritten) {
    Language(QStringLiteral("Language_English.lng"), 0, {"[Common]", "0x100|TXT_A=A"});
    const QString path = LanguagePath(QStringLiteral("Language_English.lng"));
    const QByteArray before = TestFiles::ReadAll(path);
    // The file is dated three days back, so a rewrite would show in its time even if the bytes
    // came out the same.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(path);
        // ReadWrite keeps the content, whereas WriteOnly alone would truncate the file. The
        // surrounding block closes it before the updater runs.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // No update folder at all, then an empty one.
    EXPECT_FALSE(Run());
    QDir().mkpath(UpdatePath({}));
    EXPECT_FALSE(Run());
    // -1 stands for no updates at all, which keeps it apart from any real number including 0.
    EXPECT_EQ(TCore_LanguageUpdate(Program()).HighestUpdate(), -1);

    // An update the file has already.
    Update(QStringLiteral("u.lup"), 1, {{"Common", "0x100", "TXT_A", {"English=B"}}});
    // An update is due only if its number is above the file's version; 1 against 1 is not,
    // although the text differs.
    Language(QStringLiteral("Language_English.lng"), 1, {"[Common]", "0x100|TXT_A=A"});
    const QByteArray upToDate = TestFiles::ReadAll(path);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(Run());
    EXPECT_EQ(TestFiles::ReadAll(path), upToDate);
    // Compared in whole seconds, because file systems may store times less finely than Qt reports
    // them.
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_TRUE(m_splash.isEmpty());
    EXPECT_FALSE(before.isEmpty());
}

TEST_F(LanguageUpdate, BadUpdateFilesAndOtherFilesAreLeftAndLogged) {
    // The good update has number 2, while the 8-bit and cut ones claim 5 and 6. If either were
    // accepted, its text would win and the version would rise above 2.
    const QList<TItem> good{{"Common", "0x100", "TXT_A", {"English=updated"}}};
    Update(QStringLiteral("good.lup"), 2, good);
    // The same update as 8-bit (UTF-8) text, cut in the middle of a
    // character, without [Metadata], and not text at all.
    WriteBytes(UpdatePath(QStringLiteral("eight-bit.lup")),
               UpdateLines(5, {{"Common", "0x100", "TXT_A", {"English=eight-bit"}}}).join("\r\n").toUtf8());
    // The missing byte belongs to the last line end, so all the items are still readable. The file
    // must be refused as a whole all the same.
    QByteArray cut = Utf16(UpdateLines(6, {{"Common", "0x100", "TXT_A", {"English=cut"}}}));
    cut.chop(1);
    WriteBytes(UpdatePath(QStringLiteral("cut.lup")), cut);
    WriteBytes(UpdatePath(QStringLiteral("nometa.lup")), Utf16({"[TextItem-1]", "Section=Common", "Key=0x100",
                                                               "Component=TXT_A", "English=no metadata"}));
    // The file starts with a valid UTF-16 mark and has an even length, so neither of these can be
    // the reason for refusing it. As 37 is odd, the 512 steps run through each byte value twice.
    QByteArray binary("\xFF\xFE");
    for (int i = 0; i < 512; ++i)
        binary.append(char(i * 37 % 256));
    WriteBytes(UpdatePath(QStringLiteral("binary.lup")), binary);
    QMap<QString, QByteArray> updateBytes;
    for (const QString &name : QDir(UpdatePath({})).entryList(QDir::Files))
        updateBytes[name] = TestFiles::ReadAll(UpdatePath(name));

    // Beside the language file: a picture, a text file, a backup copy of a
    // language file and a language file in 8-bit text.
    Language(QStringLiteral("Language_English.lng"), 0, {"[Common]", "0x100|TXT_A=A"});
    // Readme.txt and the backup copy hold version 0 and would be due for the update, so only their
    // names keep them out. Language_Old.lng has the right name and fails on its 8-bit content.
    QMap<QString, QByteArray> others;
    others["flag_de.png"] = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\x01');
    others["Readme.txt"] = "[Metadata]\r\nVersion=0\r\n";
    others["Language_English.lng.bak"] = Utf16({"[Metadata]", "Version=0"});
    others["Language_Old.lng"] = "[Metadata]\r\nVersion=0\r\n[Common]\r\n0x100|TXT_A=A\r\n";
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        WriteBytes(LanguagePath(it.key()), it.value());

    TCore_LanguageUpdate listing(Program());
    EXPECT_EQ(listing.UpdateFiles(), QStringList{"good.lup"});
    // Language files are listed by name alone, so the 8-bit one is still in the list and is turned
    // down only when it is read. Update files are already checked for the listing, as only
    // good.lup remains there.
    EXPECT_EQ(listing.LanguageFiles(), QStringList({"Language_English.lng", "Language_Old.lng"}));
    EXPECT_EQ(listing.HighestUpdate(), 2);

    ASSERT_TRUE(Run());
    EXPECT_EQ(Value(QStringLiteral("Language_English.lng"), "0x100|TXT_A@"), "updated");
    EXPECT_EQ(Value(QStringLiteral("Language_English.lng"), "Version"), "2");
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        EXPECT_EQ(TestFiles::ReadAll(LanguagePath(it.key())), it.value()) << it.key().toStdString();
    for (auto it = updateBytes.cbegin(); it != updateBytes.cend(); ++it)
        EXPECT_EQ(TestFiles::ReadAll(UpdatePath(it.key())), it.value()) << it.key().toStdString();

    // One line per bad update file, one for the 8-bit language file.
    for (const char *name : {"eight-bit.lup", "cut.lup", "nometa.lup", "binary.lup", "Language_Old.lng"})
        EXPECT_EQ(m_log.filter(QString::fromUtf8(name)).size(), 1) << name << "\n" << m_log.join('\n').toStdString();
    // Four refused update files and one language file make five lines. The listing object above
    // has no log callback and adds none.
    EXPECT_EQ(m_log.size(), 5) << m_log.join('\n').toStdString();
}

// A bad item costs only itself: the good first item is still applied, and each of the other three
// leaves one log line.
TEST_F(LanguageUpdate, DamagedItemsAreSkippedAndAHugeCountEndsAtOnce) {
    // Count is the largest signed 32-bit number with only four items behind it, so the loop has to
    // end at the first missing item and not run to the count. Item 2 has no section, item 3 has
    // "=" in its component, which would shift the border between key and text, and item 4 has a
    // key that would start its line like a section heading.
    WriteBytes(UpdatePath(QStringLiteral("u.lup")),
               Utf16({"[Metadata]", "Update=1", "Count=2147483647", "[TextItem-1]", "Section=Common", "Key=0x300",
                      "Component=TXT_OK", "English=ok", "[TextItem-2]", "Key=0x301", "Component=TXT_NO_SECTION",
                      "English=x", "[TextItem-3]", "Section=Common", "Key=0x302", "Component=A=B", "English=x",
                      "[TextItem-4]", "Section=Common", "Key=[0x303", "Component=TXT_BRACKET", "English=x"}));
    Language(QStringLiteral("Language_English.lng"), 0, {"[Common]"});
    ASSERT_TRUE(Run());
    EXPECT_EQ(LinesOf(QStringLiteral("Language_English.lng"), "0x"), QStringList{"0x300|TXT_OK@=ok"});
    EXPECT_EQ(Lines(QStringLiteral("Language_English.lng")).filter(QStringLiteral("[0x303")).size(), 0);
    // A heading without a name would appear if the item lacking a section were written anyway.
    EXPECT_FALSE(Lines(QStringLiteral("Language_English.lng")).contains(QStringLiteral("[]")));
    EXPECT_EQ(m_log.size(), 3) << m_log.join('\n').toStdString();
}

TEST_F(LanguageUpdate, ALanguageFileThatCannotBeWrittenStaysAsItWas) {
    Update(QStringLiteral("u.lup"), 1, {{"Common", "0x100", "TXT_A", {"English=updated"}}});
    Language(QStringLiteral("Language_English.lng"), 0, {"[Common]", "0x100|TXT_A=A"});
    const QString path = LanguagePath(QStringLiteral("Language_English.lng"));
    const QByteArray before = TestFiles::ReadAll(path);
    // Each way of refusing writes is tried on the same file, which must come through unchanged, so
    // the bytes read once before the loop serve all the rounds.
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        m_log.clear();
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        // A refusal that cannot be set up here returns its reason. The skip leaves the whole test,
        // including the rounds still to come.
        if (const QString why = refusal.refuse(LanguagePath({}), readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // An update was due, but the result is false because no language file was changed. The
        // single log line, which names the file, is what tells this from having nothing to do.
        EXPECT_FALSE(Run());
        EXPECT_EQ(TestFiles::ReadAll(path), before);
        ASSERT_EQ(m_log.size(), 1);
        EXPECT_TRUE(m_log[0].contains(QStringLiteral("Language_English.lng")));
        // No half-written copy left beside it.
        EXPECT_EQ(QDir(LanguagePath({})).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("Language_")),
                  QStringList{"Language_English.lng"});
    }
}

} // namespace
