// The translation editor's reader and writer of language files: what it
// keeps, how it writes, and that a file written back gives the program the
// same texts as before.

#include "gui/LanguageFile.h"

#include "common/TextCodec.h"
#include "core/Language.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TReadOptions = TCore_LanguageFile::TReadOptions;

QStringList SplitFile(const char *text) {
    return TextCodec::SplitLines(QString::fromUtf8(text));
}

// A file with everything the writer must keep: lines before the first
// section, metadata keys besides Version and Date, escapes, a note line,
// lines that are no editable texts, an id with leading zeros.
const char *const RichFile =
    "0x0FFF|TXT_EARLY=Before any section\r\n"
    "[Metadata]\r\n"
    "Version=7\r\n"
    "Date=05.03.2026 14:07:09\r\n"
    "ISO2=ES\r\n"
    "ImageIndex=66\r\n"
    "\r\n"
    "[General]\r\n"
    "0x1075|TXT_HELLO=Hola\\nmundo\r\n"
    "; a translator's note\r\n"
    "0x01076|TXT_BYE@=Bye\r\n"
    "0x1077|TXT_PATH=C:\\\\Temp = here\r\n"
    "Stray=line\r\n"
    "bad|TXT_X=not a number\r\n"
    "0x100000|TXT_BIG=outside the table\r\n"
    "\r\n"
    "[alpha]\r\n"
    "0x1078|TXT_A=a\\tb\r\n"
    "\r\n";

// What the writer makes of it: the id without leading zeros, every other
// line as it stood, one blank line after each block.
const char *const RichFileWritten =
    "0x0FFF|TXT_EARLY=Before any section\r\n"
    "[Metadata]\r\n"
    "Version=7\r\n"
    "Date=05.03.2026 14:07:09\r\n"
    "ISO2=ES\r\n"
    "ImageIndex=66\r\n"
    "\r\n"
    "[General]\r\n"
    "0x1075|TXT_HELLO=Hola\\nmundo\r\n"
    "; a translator's note\r\n"
    "0x1076|TXT_BYE@=Bye\r\n"
    "0x1077|TXT_PATH=C:\\\\Temp = here\r\n"
    "Stray=line\r\n"
    "bad|TXT_X=not a number\r\n"
    "0x100000|TXT_BIG=outside the table\r\n"
    "\r\n"
    "[alpha]\r\n"
    "0x1078|TXT_A=a\\tb\r\n"
    "\r\n";

TEST(LanguageFileTest, ReadsSectionsItemsAndTheUntranslatedPseudoSection) {
    TCore_LanguageFile file;
    file.Read(SplitFile(RichFile), {QStringLiteral("Untranslated"), false, {}});

    EXPECT_EQ(file.TextCount(), 8);  // every "=" line outside the metadata
    EXPECT_EQ(file.LeadingLines(), QStringList{QStringLiteral("0x0FFF|TXT_EARLY=Before any section")});
    EXPECT_EQ(file.MetadataLines(), (QStringList{"Version=7", "Date=05.03.2026 14:07:09", "ISO2=ES", "ImageIndex=66"}));

    QStringList display;
    for (const TCore_LanguageSection *section : file.DisplaySections())
        display << section->Name;
    // The pseudo-section first, then by name with letter case ignored.
    EXPECT_EQ(display, (QStringList{"Untranslated", "[alpha]", "[General]"}));

    const TCore_LanguageSection *general = file.FindSection(QStringLiteral("[General]"));
    ASSERT_NE(general, nullptr);
    ASSERT_EQ(general->Count(), 3);  // lines that are no editable text are not items
    const TCore_LanguageItem *bye = general->Item(1);
    EXPECT_EQ(bye->Id, 0x1076);
    EXPECT_EQ(bye->Name, QStringLiteral("BYE"));
    EXPECT_TRUE(bye->Missing);
    EXPECT_EQ(bye->SectionName, QStringLiteral("[General]"));
    EXPECT_EQ(general->Item(2)->Text, QStringLiteral("C:\\\\Temp = here"));  // escaped, all after the first "="

    const TCore_LanguageSection *pseudo = file.PseudoSection();
    EXPECT_FALSE(pseudo->Written());
    ASSERT_EQ(pseudo->Count(), 1);
    EXPECT_EQ(pseudo->Item(0), bye);  // the same item, not a copy
    EXPECT_EQ(file.UntranslatedIds(), QSet<int32_t>{0x1076});
}

TEST(LanguageFileTest, WritingBackKeepsEverythingTheFileHeld) {
    TCore_LanguageFile file;
    file.Read(SplitFile(RichFile), {QStringLiteral("Untranslated"), false, {}});
    EXPECT_EQ(file.ToText(), QString::fromUtf8(RichFileWritten));
}

// The program reads the written file to the same texts as the original.
TEST(LanguageFileTest, TheWrittenFileGivesTheProgramTheSameTexts) {
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.lng"));
    const QString written = dir.filePath(QStringLiteral("written.lng"));
    ASSERT_TRUE(TestFiles::WriteUtf16(original, QString::fromUtf8(RichFile)));
    TCore_LanguageFile file;
    ASSERT_TRUE(file.ReadFile(original, {QStringLiteral("Untranslated"), false, {}}));
    ASSERT_TRUE(file.WriteFile(written));

    const QByteArray bytes = TestFiles::ReadAll(written);
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    TCore_LanguageManager before([](const QString &) {});
    TCore_LanguageManager after([](const QString &) {});
    ASSERT_TRUE(before.LoadFromFile(original));
    ASSERT_TRUE(after.LoadFromFile(written));
    ASSERT_EQ(before.Entries().size(), after.Entries().size());
    for (size_t i = 0; i < before.Entries().size(); ++i) {
        EXPECT_EQ(before.Entries()[i].Id, after.Entries()[i].Id);
        EXPECT_EQ(before.Entries()[i].Text, after.Entries()[i].Text);
    }
    EXPECT_EQ(after.GetText(0x0FFF), QStringLiteral("Before any section"));
    EXPECT_EQ(after.GetText(0x1075), QStringLiteral("Hola\r\nmundo"));
}

TEST(LanguageFileTest, EditedItemsAreWrittenInTheWritersFormat) {
    TCore_LanguageFile file;
    file.Read(SplitFile(RichFile), {QStringLiteral("Untranslated"), false, {}});
    TCore_LanguageItem *bye = file.FindSection(QStringLiteral("[General]"))->Item(1);
    bye->Text = TCore_LanguageFile::EscapeText(QStringLiteral("Adi\u00F3s\nhasta luego"));
    bye->Missing = false;

    const QStringList lines = TextCodec::SplitLines(file.ToText());
    EXPECT_TRUE(lines.contains(QStringLiteral("0x1076|TXT_BYE=Adi\u00F3s\\nhasta luego")));
    EXPECT_FALSE(lines.filter(QStringLiteral("TXT_BYE@")).size());
}

TEST(LanguageFileTest, AFileWithoutVersionOrDateGetsTheDefaults) {
    struct Case {
        const char *what;
        const char *file;
        const char *metadata;  // the block the writer puts first
    } cases[] = {
        {"no metadata at all", "[S]\r\n0x1|TXT_A=a\r\n", "[Metadata]\r\nVersion=1\r\nDate=\r\n\r\n"},
        {"only other keys", "[Metadata]\r\nISO2=GB\r\n[S]\r\n0x1|TXT_A=a\r\n",
         "[Metadata]\r\nVersion=1\r\nDate=\r\nISO2=GB\r\n\r\n"},
        {"Date only", "[Metadata]\r\nDate=x\r\n[S]\r\n0x1|TXT_A=a\r\n", "[Metadata]\r\nVersion=1\r\nDate=x\r\n\r\n"},
        {"both, in their own order", "[Metadata]\r\nDate=x\r\nVersion=4\r\n[S]\r\n0x1|TXT_A=a\r\n",
         "[Metadata]\r\nDate=x\r\nVersion=4\r\n\r\n"},
    };
    for (const Case &c : cases) {
        TCore_LanguageFile file;
        file.Read(SplitFile(c.file), {QStringLiteral("U"), false, {}});
        EXPECT_EQ(file.ToText(), QString::fromUtf8(c.metadata) + QStringLiteral("[S]\r\n0x1|TXT_A=a\r\n\r\n")) << c.what;
    }
}

TEST(LanguageFileTest, AReferenceKeepsItsMarksAndLinesUpWithTheEditedPseudoSection) {
    TCore_LanguageFile reference;
    reference.Read(SplitFile("[Metadata]\r\nISO2=DE\r\n[General]\r\n0x1075|TXT_HELLO=Hallo\r\n"
                             "0x1076|TXT_BYE@=Tsch\xC3\xBCss\r\n"),
                   {QStringLiteral("U"), true, {0x1075}});
    EXPECT_TRUE(reference.MetadataLines().isEmpty());
    const TCore_LanguageItem *bye = reference.FindSection(QStringLiteral("[General]"))->Item(1);
    EXPECT_FALSE(bye->Missing);
    EXPECT_EQ(bye->Name, QStringLiteral("BYE@"));
    // The pseudo-section holds the ids untranslated in the edited language.
    ASSERT_EQ(reference.PseudoSection()->Count(), 1);
    EXPECT_EQ(reference.PseudoSection()->Item(0)->Id, 0x1075);
}

TEST(LanguageFileTest, EscapesBetweenFileAndMemo) {
    struct Case {
        const char *file;
        const char *memo;
    } cases[] = {
        {"a\\nb", "a\nb"},
        {"C:\\\\Temp", "C:\\Temp"},
        {"end\\", "end\\"},  // a backslash at the very end stays
        {"plain = text", "plain = text"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TCore_LanguageFile::UnescapeText(QString::fromUtf8(c.file)), QString::fromUtf8(c.memo)) << c.file;
        // Escaping what the memo shows and reading it again gives the memo's text back.
        const QString escaped = TCore_LanguageFile::EscapeText(QString::fromUtf8(c.memo));
        EXPECT_EQ(TCore_LanguageFile::UnescapeText(escaped), QString::fromUtf8(c.memo)) << c.file;
    }
    EXPECT_EQ(TCore_LanguageFile::UnescapeText(QStringLiteral("a\\tb")), QStringLiteral("ab"));
    EXPECT_EQ(TCore_LanguageFile::EscapeText(QStringLiteral("a\r\nb\rc\nd\\")), QStringLiteral("a\\nb\\nc\\nd\\\\"));
}

TEST(LanguageFileTest, ProgressCountsTextLinesAndSectionHeaders) {
    const QStringList lines = SplitFile(RichFile);
    EXPECT_EQ(TCore_LanguageFile::CountTextLines(lines), 6);  // lines beginning with "0"
    EXPECT_EQ(TCore_LanguageFile::CountSectionLines(lines), 2);
    int lastTexts = -1, lastSections = -1;
    TCore_LanguageFile file;
    file.Read(lines, {QStringLiteral("U"), false, {}}, [&](int texts, int sections) {
        lastTexts = texts;
        lastSections = sections;
    });
    EXPECT_EQ(lastTexts, 8);
    EXPECT_EQ(lastSections, 2);
}

TEST(LanguageFileTest, AFileThatCannotBeReadLeavesNothing) {
    TCore_LanguageFile file;
    file.Read(SplitFile(RichFile), {QStringLiteral("U"), false, {}});
    EXPECT_FALSE(file.ReadFile(QStringLiteral("/nonexistent/Language_X.lng"), {QStringLiteral("U"), false, {}}));
    EXPECT_TRUE(file.Sections().empty());
    EXPECT_EQ(file.TextCount(), 0);
}

} // namespace
