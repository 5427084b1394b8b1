// Language files saved by other editors: every text is read, and the file on
// disk keeps every character.

#include "core/Language.h"

#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(LanguageFileForms, EveryFormGivesItsTextsAndLosesNothingOnDisk)
{
    const QString text = QStringLiteral("[Metadata]\r\nVersion=3\r\n\r\n[Main]\r\n"
                                        "0x30|TXT_GREET=Gr\u00FC\u00DFe \u20AC\r\n0x31|TXT_BYE=Tsch\u00FC\u00DF\r\n");
    const QByteArray utf16WithoutMark = TextCodec::ToUtf16Le(text, false);
    const QByteArray utf16WithMark = TextCodec::ToUtf16Le(text, true);
    const struct {
        const char *what;
        QByteArray bytes;
        QByteArray onDisk;
    } cases[] = {
        // Read as it stands, not taken for 8-bit text with a NUL after every
        // letter and rewritten doubled.
        {"UTF-16 without mark", utf16WithoutMark, utf16WithoutMark},
        // Windows-1252 behind a UTF-8 mark: converted with its own characters,
        // no replacement marks.
        {"UTF-8 mark before Windows-1252", QByteArray("\xEF\xBB\xBF") + TextCodec::ToCp1252(text), utf16WithMark},
        {"UTF-8 mark before UTF-8", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), utf16WithMark},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Language_German.lng"));
        ASSERT_TRUE(TestFiles::WriteAll(path, c.bytes));
        QStringList messages;
        TCore_LanguageManager table{[&messages](const QString &m) { messages << m; }};
        ASSERT_TRUE(table.LoadFromFile(path)) << c.what;
        EXPECT_EQ(table.GetText(0x30), QStringLiteral("Gr\u00FC\u00DFe \u20AC")) << c.what;
        EXPECT_EQ(table.GetText(0x31), QStringLiteral("Tsch\u00FC\u00DF")) << c.what;
        EXPECT_TRUE(messages.isEmpty()) << c.what;
        EXPECT_EQ(TestFiles::ReadAll(path), c.onDisk) << c.what;
    }
}

} // namespace
