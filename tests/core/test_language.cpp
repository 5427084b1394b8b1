/*
 * The tests write language files into a temporary folder and check the way from there to a text on
 * a form. The first group drives the text table alone: which lines become texts, how escapes are
 * resolved, how duplicates are reported and what an id without a text gives. The second group
 * covers the data of a language entry and its file path. The last group runs the language object,
 * which picks a file through the language list, fills its table, falls back to English where
 * needed and then notifies its observers. Loader messages are collected in lists, so the tests can
 * demand exact texts and also silence.
 */
#include "core/Language.h"
#include "core/LanguageList.h"

#include "common/Routines.h"
#include "common/TextCodec.h"
#include "common/TextReplacer.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace {

// A language file as the program writes it: UTF-16 LE with mark, CR LF.
bool WriteLanguageFile(const QString &path, const QStringList &lines)
{
    // join puts line ends only between the lines, so the last one is added by hand.
    return TestFiles::WriteUtf16(path, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The smallest complete file around one text line: a metadata section, a blank line and one
// section with the text.
QStringList File(const QString &textLine)
{
    return {QStringLiteral("[Metadata]"), QStringLiteral("Version=1"), QString(), QStringLiteral("[Main]"), textLine};
}

// A table whose loader messages are collected instead of shown.
class LanguageTableTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared before the table, whose callback appends to it; members are destroyed in reverse
    // order, so the list outlives the table.
    QStringList messages;
    TCore_LanguageManager table{[this](const QString &m) { messages << m; }};

    QString Path(const QString &name = QStringLiteral("Language_Test.lng")) const
    {
        return dir.path() + QStringLiteral("/") + name;
    }
    // Loads a file of these lines.
    bool Load(const QStringList &lines)
    {
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is only recorded and the load still runs. Each call without another name overwrites the
        // same file.
        EXPECT_TRUE(WriteLanguageFile(Path(), lines));
        return table.LoadFromFile(Path());
    }
};

TEST_F(LanguageTableTest, FileWithMetadataSectionAndReviewMarkGivesExactlyItsTexts)
{
    ASSERT_TRUE(Load({
        QStringLiteral("[Metadata]"),
        QStringLiteral("Version=3"),
        QStringLiteral("Date=05.03.2026 14:07:09"),
        QString(),
        QStringLiteral("[Greetings]"),
        QStringLiteral("0x1075|TXT_HELLO=Hallo"),
        QStringLiteral("0x1076|TXT_BYE@=Bye"),
    }));
    // The metadata lines have no bar and so add no entry, leaving the two texts. Ids are
    // hexadecimal in the file: 0x1075 is 4096 + 7 * 16 + 5 = 4213. The @ after the second name
    // changes neither id nor text.
    ASSERT_EQ(table.Entries().size(), 2u);
    EXPECT_EQ(table.Entries()[0].Id, 4213);
    EXPECT_EQ(table.Entries()[0].Text, QStringLiteral("Hallo"));
    EXPECT_EQ(table.Entries()[1].Id, 4214);
    EXPECT_EQ(table.Entries()[1].Text, QStringLiteral("Bye"));
    EXPECT_EQ(table.GetText(4213), QStringLiteral("Hallo"));
    EXPECT_EQ(table.GetText(4214), QStringLiteral("Bye"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LanguageTableTest, TextPartsGiveTheirTexts)
{
    // In the file a backslash with n stands for CR LF and a doubled backslash for one. The pair
    // backslash and t vanishes altogether, while a single backslash at the end of the line stays.
    const struct {
        const char16_t *part; // as it stands after "=" in the file
        const char16_t *text; // the text the table returns
    } cases[] = {
        {u"a\\nb", u"a\r\nb"},
        {u"C:\\\\Temp", u"C:\\Temp"},
        {u"a\\tb", u"ab"},
        {u"end\\", u"end\\"},
        {u"\\\\", u"\\"},
        {u"x=y=z", u"x=y=z"},             // only the first "=" of the line separates
        {u"  Hallo Welt \t", u"Hallo Welt"}, // blanks around are trimmed
        {u"Zeile\\n", u"Zeile"},          // a closing line break is trimmed too
        {u"\\nmitte\\n\\nende", u"mitte\r\n\r\nende"},
        {u"Gr\u00FC\u00DFe \u20AC", u"Gr\u00FC\u00DFe \u20AC"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        const QString part = QString::fromUtf16(c.part);
        // The same id is loaded anew for each case. This causes no duplicate message because a
        // load starts with an empty table.
        ASSERT_TRUE(Load(File(QStringLiteral("0x10|TXT_CASE=") + part)));
        EXPECT_EQ(table.GetText(0x10), QString::fromUtf16(c.text)) << part.toStdString();
        // Unescape with trimming must agree with what the loader stores, so code that calls it
        // directly gets the same text.
        EXPECT_EQ(TrimText(TCore_LanguageManager::Unescape(part)), QString::fromUtf16(c.text));
    }
    EXPECT_TRUE(messages.isEmpty());
}

// Lines without both separators are no texts, wherever they stand; ids that
// are not numbers or lie outside the table are skipped without touching it.
TEST_F(LanguageTableTest, LinesThatAreNoTextsOfTheTableAreSkipped)
{
    // Valid ids run from 0 to 0xFFFFE. The two long hexadecimal ids guard against number overflow:
    // cut to 32 bits, both 0x1FFFFFFFF and 0xFFFFFFFF would turn into -1. The last lines show the
    // accepted notations: leading zeros, plain decimal, a dollar sign and both ends of the range.
    ASSERT_TRUE(Load({
        QStringLiteral("[Metadata]"),
        QStringLiteral("0x20|TXT_IN_METADATA=counts"),
        QStringLiteral("Key|without equals"),
        QStringLiteral("ImageIndex=76"),
        QString(),
        QStringLiteral("[Main]"),
        QStringLiteral("0x21 TXT_NO_BAR=x"),
        QStringLiteral("0x22|TXT_NO_EQUALS x"),
        QStringLiteral("abc|TXT_NOT_A_NUMBER=x"),
        QStringLiteral("|TXT_EMPTY_ID=x"),
        QStringLiteral("0x|TXT_BARE_PREFIX=x"),
        QStringLiteral("0xFFFFF|TXT_LAST_SLOT_PLUS_ONE=x"),
        QStringLiteral("0x100000|TXT_TOO_LARGE=x"),
        QStringLiteral("0x1FFFFFFFF|TXT_BEYOND_32_BITS=x"),
        QStringLiteral("-1|TXT_NEGATIVE=x"),
        QStringLiteral("0xFFFFFFFF|TXT_WRAPS_NEGATIVE=x"),
        QStringLiteral("0x00001077|TXT_LEADING_ZEROS=zeros"),
        QStringLiteral("4216|TXT_DECIMAL=decimal"),
        QStringLiteral("$1079|TXT_DOLLAR=dollar"),
        QStringLiteral("0xFFFFE|TXT_LAST_SLOT=last"),
        QStringLiteral("0x0|TXT_FIRST_SLOT=first"),
    }));
    // The pairs are compared in order, and id 0 comes last in the expected list, so Entries() must
    // keep the order of the file and not sort by id.
    std::vector<std::pair<int, QString>> read;
    for (const TLanguageTextEntry &e : table.Entries())
        read.emplace_back(e.Id, e.Text);
    const std::vector<std::pair<int, QString>> expected = {
        {0x20, QStringLiteral("counts")}, {0x1077, QStringLiteral("zeros")},   {4216, QStringLiteral("decimal")},
        {0x1079, QStringLiteral("dollar")}, {0xFFFFE, QStringLiteral("last")}, {0, QStringLiteral("first")},
    };
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LanguageTableTest, DuplicateIdIsReportedOnceAndTheLaterTextWins)
{
    // 0x1075 and 0x01075 are written differently but are the same number, so duplicates have to be
    // found by value and not by spelling.
    ASSERT_TRUE(Load({
        QStringLiteral("[One]"),
        QStringLiteral("0x1075|TXT_A=Erste"),
        QStringLiteral("0x1076|TXT_B=Other"),
        QString(),
        QStringLiteral("[Two]"),
        QStringLiteral("0x01075|TXT_A=  Zweite "),
    }));
    // The message names the file and shows the id in upper-case hexadecimal
    // and the text as read.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Duplicate text ids in %1: 1\n"
                                                   "Duplicate text id: 0x1075 /   Zweite ")
                                        .arg(Path())});
    // The message shows the later text with its blanks, but the table holds it trimmed.
    EXPECT_EQ(table.GetText(0x1075), QStringLiteral("Zweite"));
    EXPECT_EQ(table.GetText(0x1076), QStringLiteral("Other"));

    // Loading again starts from an empty table: no duplicates with the old.
    messages.clear();
    ASSERT_TRUE(Load(File(QStringLiteral("0x1075|TXT_A=Neu"))));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(table.Entries().size(), 1u);
    // The text for 0x1076 came from the previous file and must be gone, so its id is shown
    // instead.
    EXPECT_EQ(table.GetText(0x1076), QStringLiteral("0x1076"));
}

// A file with many duplicates is one message and one row of the message log,
// not one box per line.
TEST_F(LanguageTableTest, DuplicatesOfOneLoadAreReportedTogether)
{
    QStringList logRows;
    SetEventLogSink({});  // nothing kept from earlier tests
    // The sink is global and captures a local list by reference, so it must be taken away again
    // before this test ends; the last line does that.
    SetEventLogSink([&logRows](const QString &text, int type, int source, const QDateTime &) {
        logRows << QStringLiteral("%1/%2 %3").arg(type).arg(source).arg(text);
    });
    // The message lists at most ten duplicates. The counts 10 and 11 lie on either side of that
    // limit: with 10 there is no closing line, with 11 it reads "... and 1 more", and with 3000 it
    // counts 2990.
    const struct {
        int duplicates;
        int listed;  // lines "Duplicate text id: ..." in the message
    } cases[] = {{2, 2}, {10, 10}, {11, 10}, {3000, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.duplicates);
        messages.clear();
        logRows.clear();
        QStringList lines{QStringLiteral("[One]")};
        QStringList ids;
        for (int i = 0; i < c.duplicates; ++i) {
            // The file gets the ids in lower-case digits, while the expected log text is built
            // with IdText, the form the program itself uses.
            lines << QStringLiteral("0x%1|TXT_A=first %2").arg(0x2000 + i, 0, 16).arg(i);
            ids << TCore_LanguageManager::IdText(0x2000 + i);
        }
        lines << QStringLiteral("[Two]");
        for (int i = 0; i < c.duplicates; ++i)
            lines << QStringLiteral("0x%1|TXT_A=second %2").arg(0x2000 + i, 0, 16).arg(i);
        ASSERT_TRUE(Load(lines));

        // However many duplicates there are, there is one message; the assertion also protects the
        // access to its first element.
        ASSERT_EQ(messages.size(), 1);
        const QStringList shown = messages[0].split(u'\n');
        EXPECT_EQ(shown[0], QStringLiteral("Duplicate text ids in %1: %2").arg(Path()).arg(c.duplicates));
        EXPECT_EQ(shown[1], QStringLiteral("Duplicate text id: 0x2000 / second 0"));
        // The heading says "ids" and not "id:", so the filter counts only the listed duplicates.
        EXPECT_EQ(shown.filter(QStringLiteral("Duplicate text id: ")).size(), c.listed);
        if (c.duplicates > c.listed)
            EXPECT_EQ(shown.last(), QStringLiteral("... and %1 more").arg(c.duplicates - c.listed));
        else
            EXPECT_EQ(shown.size(), 1 + c.listed);

        // The message log keeps every id, as a warning of the program.
        EXPECT_EQ(logRows, QStringList{QStringLiteral("3/2 Duplicate text ids in %1: %2").arg(Path(), ids.join(", "))});

        // The limit of ten applies to the message only: the table keeps every duplicate of the
        // load, and the later text wins for those not listed too.
        ASSERT_EQ(table.LoadDuplicates().size(), size_t(c.duplicates));
        EXPECT_EQ(table.LoadDuplicates().back().Text, QStringLiteral("second %1").arg(c.duplicates - 1));
        EXPECT_EQ(table.GetText(0x2000 + c.duplicates - 1), QStringLiteral("second %1").arg(c.duplicates - 1));
    }

    // A file without duplicates says nothing and forgets the last one's.
    messages.clear();
    logRows.clear();
    ASSERT_TRUE(Load(File(QStringLiteral("0x1075|TXT_A=once"))));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(logRows.isEmpty());
    // The list describes the latest load only, so the 3000 duplicates of the last case must not
    // linger.
    EXPECT_TRUE(table.LoadDuplicates().empty());

    // A text added on its own, outside a load, is reported at once.
    table.AddText(0x1075, QStringLiteral("again"));
    // The id is already taken by the text loaded just before. Outside a load there is nothing to
    // collect, so the message has no heading with file and count.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Duplicate text id: 0x1075 / again")});
    // Without this the global sink would go on writing to logRows after that list is gone.
    SetEventLogSink({});
}

TEST_F(LanguageTableTest, IdsWithoutTextGiveTheirHexadecimalForm)
{
    // The id form has upper-case digits and no padding. Negative ids appear as unsigned 32-bit
    // values, so -1 gives 0xFFFFFFFF and INT_MIN gives 0x80000000.
    const struct { int id; const char *text; } cases[] = {
        {4213, "0x1075"}, {0, "0x0"}, {0xABCDE, "0xABCDE"}, {0xFFFFE, "0xFFFFE"},
        // Outside the table: no slot is read.
        {0xFFFFF, "0xFFFFF"}, {INT_MAX, "0x7FFFFFFF"}, {-1, "0xFFFFFFFF"}, {INT_MIN, "0x80000000"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(table.HasText(c.id));
        EXPECT_EQ(table.GetText(c.id), QString::fromLatin1(c.text));
    }
    // An id outside the table is refused through the return value, and the entry list stays empty.
    EXPECT_FALSE(table.AddText(0xFFFFF, QStringLiteral("x")));
    EXPECT_FALSE(table.AddText(-5, QStringLiteral("x")));
    EXPECT_TRUE(table.Entries().empty());
}

TEST_F(LanguageTableTest, EightBitFileIsRewrittenAsUtf16BeforeItIsRead)
{
    // The literal is split after \xDF because a hexadecimal escape takes in all hexadecimal digits
    // that follow, and the letter e is one. Byte 0x80 is the euro sign in code page 1252, which
    // tells it from Latin-1.
    const QByteArray cp1252 = "[Metadata]\r\nVersion=1\r\n\r\n[Main]\r\n0x30|TXT_GREET=Gr\xFC\xDF" "e \x80\r\n";
    ASSERT_TRUE(TestFiles::WriteAll(Path(), cp1252));
    ASSERT_TRUE(table.LoadFromFile(Path()));
    EXPECT_EQ(table.GetText(0x30), QStringLiteral("Gr\u00FC\u00DFe \u20AC"));

    // Loading has changed the file itself: it now begins with the UTF-16 LE mark. Its content,
    // decoded from either form, must be the same, metadata included.
    const QByteArray onDisk = TestFiles::ReadAll(Path());
    EXPECT_TRUE(onDisk.startsWith("\xFF\xFE"));
    EXPECT_EQ(TextCodec::FromUtf16Le(onDisk), TextCodec::FromCp1252(cp1252));
}

TEST_F(LanguageTableTest, MissingFileIsReportedAndLeavesTheTableEmpty)
{
    // A text is loaded first so that the empty table further down proves that a failed load clears
    // it; the old texts do not stay in use.
    ASSERT_TRUE(Load(File(QStringLiteral("0x1075|TXT_A=old"))));
    const QString missing = Path(QStringLiteral("Language_Missing.lng"));
    EXPECT_FALSE(table.LoadFromFile(missing));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Language file %1 not found.").arg(missing)});
    EXPECT_TRUE(table.Entries().empty());
    EXPECT_EQ(table.GetText(0x1075), QStringLiteral("0x1075"));
}

TEST(LanguageEntryTest, CodesFoldersAndClearedEntries)
{
    // The prefix and the ending are removed wherever they occur and not just once, so the doubled
    // name leaves only X. Names without them come back unchanged.
    const struct { const char *file; const char *code; } cases[] = {
        {"Language_English.lng", "English"},
        {"Language_Spanish.lng", "Spanish"},
        {"Language_Language_X.lng.lng", "X"},
        {"language_english.LNG", "language_english.LNG"}, // letter case counts
        {"Voice.txt", "Voice.txt"},
    };
    for (const auto &c : cases) {
        TApp_Language entry;
        entry.Assign(QStringLiteral("Name"), QString::fromLatin1(c.file), 7);
        EXPECT_EQ(GetLanguageCode(entry), QString::fromLatin1(c.code));
    }

    // The folder gets exactly one slash before Languages, whether or not the program folder ends
    // in one. The result itself always ends in a slash.
    EXPECT_EQ(GetLanguagesFolder(QStringLiteral("/opt/qor")), QStringLiteral("/opt/qor/Languages/"));
    EXPECT_EQ(GetLanguagesFolder(QStringLiteral("/opt/qor/")), QStringLiteral("/opt/qor/Languages/"));

    TApp_Language entry;
    entry.AssignIndexed(QStringLiteral("Dansk"), QStringLiteral("Language_Danish.lng"), 9, 40);
    // These fields are given values that differ from the cleared state, so that the checks after
    // Clear() mean something.
    entry.Key = QStringLiteral("123");
    entry.SourcePath = QStringLiteral("/tmp/x.lng");
    entry.BuiltIn = false;
    // The path is built from the program folder and the file name; the SourcePath set above has no
    // part in it.
    EXPECT_EQ(entry.GetFilePath(QStringLiteral("/opt/qor")), QStringLiteral("/opt/qor/Languages/Language_Danish.lng"));
    entry.Assign(QStringLiteral("Dansk"), QStringLiteral("Language_Danish.lng"), 40);
    // Assign without an index also drops the one set earlier by AssignIndexed.
    EXPECT_EQ(entry.FileIndex, -1);
    entry.Clear();
    EXPECT_TRUE(entry.Name.isEmpty() && entry.Key.isEmpty() && entry.FileName.isEmpty() && entry.SourcePath.isEmpty());
    EXPECT_EQ(entry.FileIndex, -1);
    EXPECT_EQ(entry.ImageIndex, 0);
    EXPECT_TRUE(entry.BuiltIn);
}

// ---- The language object ----------------------------------------------------

// A program folder with German and English files, the program's language list
// and a language object, whose observers stand for registered forms.
class LanguageObjectTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList messages;
    // The language object holds a plain pointer to this list and does not own it. The list is
    // declared first and is therefore destroyed after the language object.
    std::unique_ptr<TApp_LanguageList> list;
    std::unique_ptr<TCore_Language> language;
    // Counts the calls that inform the clients of a change; a switch makes one, a reload none.
    int sentConfigurations = 0;

    void SetUp() override
    {
        // Only these two files exist at the start. The list knows more languages, among them
        // Italian and French, which the tests use as entries without a file.
        WriteText(QStringLiteral("Language_English.lng"), QStringLiteral("English"));
        WriteText(QStringLiteral("Language_German.lng"), QStringLiteral("Deutsch"));
        list = std::make_unique<TApp_LanguageList>(dir.path());
        language = MakeLanguage(list.get());
    }

    // The list may be null, in which case no index has an entry. The callbacks refer to the
    // fixture, so the object must not outlive it.
    std::unique_ptr<TCore_Language> MakeLanguage(const TApp_LanguageList *languages)
    {
        auto l = std::make_unique<TCore_Language>(dir.path(), languages,
                                                  [this](const QString &m) { messages << m; });
        l->SetConfigurationSender([this] { ++sentConfigurations; });
        return l;
    }
    QString LanguagePath(const QString &fileName) const
    {
        return dir.path() + QStringLiteral("/Languages/") + fileName;
    }
    // A language file whose text 0x1075 is `text`.
    void WriteText(const QString &fileName, const QString &text)
    {
        ASSERT_TRUE(WriteLanguageFile(LanguagePath(fileName), File(QStringLiteral("0x1075|TXT_LANGUAGE=") + text)));
    }
    QString Text() const { return language->GetText(TextId(0x1075)); }
};

// The form setup re-labels every registered form on a notification; each must
// see the new language's texts when it is told.
TEST_F(LanguageObjectTest, SwitchingNotifiesEveryRegisteredFormWithTheNewTextsLoaded)
{
    // Before the first switch the index is -1 and the table is empty, so each text shows its id.
    EXPECT_EQ(language->GetLanguageIndex(), -1);
    EXPECT_EQ(Text(), QStringLiteral("0x1075"));

    QStringList seen;
    // The language object is given the address of each observer. Holding them through unique_ptr
    // keeps these addresses fixed while the vector grows.
    std::vector<std::unique_ptr<TObserver>> forms;
    for (int i = 0; i < 3; ++i) {
        // The text is read inside the notification, not after it, so a notification sent before
        // the file was loaded would show up as an old text or a bare id. The cast to a reference
        // throws if the sender is not a language object.
        forms.push_back(std::make_unique<TObserver>([&seen, i](TObservable &subject) {
            seen << QStringLiteral("%1:%2").arg(i).arg(dynamic_cast<TCore_Language &>(subject).GetText(0x1075));
        }));
        language->Attach(forms.back().get());
    }

    EXPECT_TRUE(language->SetLanguage(1, false));
    // The order in the list also shows that the observers are told in the order they were
    // attached.
    EXPECT_EQ(seen, (QStringList{"0:Deutsch", "1:Deutsch", "2:Deutsch"}));
    EXPECT_EQ(language->GetLanguageIndex(), 1);
    EXPECT_EQ(language->GetFileIndex(), 1);
    EXPECT_EQ(language->GetLanguageFileName(), LanguagePath(QStringLiteral("Language_German.lng")));
    EXPECT_EQ(sentConfigurations, 1);

    seen.clear();
    language->SetLanguage(2, false);
    EXPECT_EQ(seen, (QStringList{"0:English", "1:English", "2:English"}));
    EXPECT_EQ(sentConfigurations, 2);
    EXPECT_TRUE(messages.isEmpty());

    // The language object lives in the fixture and outlasts these local observers, so they are
    // detached before they go.
    for (auto &form : forms)
        language->Detach(form.get());
}

TEST_F(LanguageObjectTest, SameIndexWithoutForceReadsNothingAndNotifiesNobody)
{
    int notified = 0;
    TObserver form([&](TObservable &) { ++notified; });
    language->Attach(&form);

    language->SetLanguage(1, false);
    EXPECT_EQ(notified, 1);
    // The file changes behind the object's back, so the text alone reveals whether a later call
    // read it again.
    WriteText(QStringLiteral("Language_German.lng"), QStringLiteral("Deutsch, neu"));

    // Choosing the current index again counts as success although nothing is loaded, sent or
    // notified.
    EXPECT_TRUE(language->SetLanguage(1, false));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(sentConfigurations, 1);
    EXPECT_EQ(Text(), QStringLiteral("Deutsch"));

    // With force the same index goes through the whole switch again: file, clients and observers.
    EXPECT_TRUE(language->SetLanguage(1, true));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(sentConfigurations, 2);
    EXPECT_EQ(Text(), QStringLiteral("Deutsch, neu"));

    language->Detach(&form);
}

TEST_F(LanguageObjectTest, IndexWithoutEntryLoadsEnglishAndStaysCurrent)
{
    // No entry has index 99. English is loaded without a message, and the index is kept as given,
    // while the file index and file name stay empty.
    language->SetLanguage(99, false);
    EXPECT_EQ(Text(), QStringLiteral("English"));
    EXPECT_EQ(language->GetLanguageIndex(), 99);
    EXPECT_EQ(language->CurrentEntry(), nullptr);
    EXPECT_EQ(language->GetFileIndex(), -1);
    EXPECT_EQ(language->GetLanguageFileName(), QString());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LanguageObjectTest, MissingFilesFallBackToEnglishAndThenToTheIdForm)
{
    // Italian (3) has an entry but no file: one message, English texts.
    language->SetLanguage(3, false);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Language file %1 not found.")
                                        .arg(LanguagePath(QStringLiteral("Language_Italian.lng")))});
    EXPECT_EQ(Text(), QStringLiteral("English"));
    // Only the texts fall back. The object still counts as Italian, so its index does not tell
    // which language the texts are really in.
    EXPECT_EQ(language->GetLanguageIndex(), 3);
    EXPECT_EQ(language->GetFileIndex(), 3);

    // Without the English file as well: a second message names it, and every
    // text shows its id.
    messages.clear();
    QFile::remove(LanguagePath(QStringLiteral("Language_English.lng")));
    language->SetLanguage(4, false);
    // The order of the messages shows the order of the attempts: first the chosen file, then
    // English.
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("Language file %1 not found.").arg(LanguagePath(QStringLiteral("Language_French.lng"))),
                           QStringLiteral("Language file %1 not found.").arg(LanguagePath(QStringLiteral("Language_English.lng")))}));
    EXPECT_EQ(Text(), QStringLiteral("0x1075"));
    EXPECT_EQ(language->GetLanguageIndex(), 4);
}

TEST_F(LanguageObjectTest, ReloadReadsTheCurrentFileAgainWithoutFallback)
{
    int notified = 0;
    TObserver form([&](TObservable &) { ++notified; });
    language->Attach(&form);

    language->SetLanguage(1, false);
    WriteText(QStringLiteral("Language_German.lng"), QStringLiteral("Deutsch, erweitert"));
    // Reload reads the file of the current entry and notifies the observers as a switch does, with
    // no need for force.
    language->Reload();
    EXPECT_EQ(Text(), QStringLiteral("Deutsch, erweitert"));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(sentConfigurations, 1); // a reload does not inform the clients

    QFile::remove(LanguagePath(QStringLiteral("Language_German.lng")));
    language->Reload();
    // One message, for the German file, shows that English was not tried, although that file
    // exists.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(Text(), QStringLiteral("0x1075")); // no English in its place
    // Observers are told even when the file could not be read, since the texts have changed to
    // their id form.
    EXPECT_EQ(notified, 3);

    language->Detach(&form);
}

TEST_F(LanguageObjectTest, ReloadWithoutEntryPicksABuiltInFileByIndex)
{
    WriteText(QStringLiteral("Language_Italian.lng"), QStringLiteral("Italiano"));
    WriteText(QStringLiteral("Language_French.lng"), QStringLiteral("Fran\u00E7ais"));
    // Without a list no index has an entry: switching gives English first.
    language = MakeLanguage(nullptr);
    // A switch without an entry gives English at every index, but Reload has a choice of its own:
    // 1 is German, 3 Italian, 4 French, and others such as 2 and 7 give English. The text check
    // before each Reload makes the difference visible.
    const struct { int index; QString text; } cases[] = {
        {1, QStringLiteral("Deutsch")}, {3, QStringLiteral("Italiano")}, {4, QStringLiteral("Fran\u00E7ais")},
        {2, QStringLiteral("English")}, {7, QStringLiteral("English")},
    };
    for (const auto &c : cases) {
        language->SetLanguage(c.index, false);
        EXPECT_EQ(Text(), QStringLiteral("English")) << c.index;
        language->Reload();
        EXPECT_EQ(Text(), c.text) << c.index;
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LanguageObjectTest, ReloadBeforeAnySwitchKeepsTheTableAndStillNotifies)
{
    int notified = 0;
    TObserver form([&](TObservable &) { ++notified; });
    language->Attach(&form);
    // The index is still -1, so no file is read and no message appears, but the observer is
    // notified all the same.
    language->Reload();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(Text(), QStringLiteral("0x1075"));
    EXPECT_TRUE(messages.isEmpty());
    language->Detach(&form);
}

// The language dialog may remove an entry from the list; the language object
// must not use the freed entry afterwards.
TEST_F(LanguageObjectTest, EntryRemovedFromTheListIsNoLongerUsed)
{
    const int position = list->AddLanguage(QStringLiteral("Dansk"), QStringLiteral("Language_Danish.lng"), false, 40);
    // The position in the list and the index that SetLanguage expects are different numbers. The
    // index is copied here because the entry is freed further down.
    const int32_t danish = list->GetItem(position)->FileIndex;
    WriteText(QStringLiteral("Language_Danish.lng"), QStringLiteral("Dansk"));
    language->SetLanguage(danish, false);
    EXPECT_EQ(Text(), QStringLiteral("Dansk"));

    list->Delete(position);
    // The answer changes as soon as the entry is deleted, without any call to the language object,
    // so it must look the entry up each time and not keep a pointer to it.
    EXPECT_EQ(language->GetFileIndex(), -1);
    language->Reload(); // no entry any more: the index picks English
    EXPECT_EQ(Text(), QStringLiteral("English"));
    EXPECT_EQ(language->GetLanguageFileName(), QString());
}

// Common units such as the text replacer take their texts from a language.
TEST_F(LanguageObjectTest, ServesAsTheTextSourceOfCommonUnits)
{
    language->SetLanguage(1, false);
    TTextReplacer replacer(*language);
    // The placeholder holds the id in hexadecimal without a prefix, so 1075 means 0x1075.
    replacer.SourceLines() << QStringLiteral("<h1>[$TEXT=1075]</h1>[$TEXT=1076]");
    replacer.Execute();
    // 0x1076 has no text in the German file, so its id form ends up in the output, and the
    // replacer needs no special case for it.
    EXPECT_EQ(replacer.ResultLines(), QStringList{QStringLiteral("<h1>Deutsch</h1>0x1076")});
}

} // namespace
