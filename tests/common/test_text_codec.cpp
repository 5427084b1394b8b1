/*
 * Checks the conversions between QString and its byte forms, Windows-1252, UTF-8 and UTF-16, and
 * the reading and writing of text files. Most tests feed bytes built by hand or by one function
 * into its counterpart and compare the text that comes back. A decoder picks the form from the
 * bytes alone: a byte-order mark, the position of NUL bytes, or whether the bytes are valid UTF-8,
 * with Windows-1252 as the fallback. Only the file test touches the disk, in a temporary folder.
 */
#include "common/TextCodec.h"

#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TextCodec;

TEST(TextCodec, Cp1252RoundTripsEveryByte) {
    // Holds each byte value once in ascending order, so an index into the decoded text is also the
    // byte it came from.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = FromCp1252(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(ToCp1252(text), all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));  // the euro sign
    EXPECT_EQ(text[0xE4], QChar(0x00E4));  // ä
    EXPECT_EQ(text[0x81], QChar(0x0081));  // undefined byte kept as its C1 control
}

TEST(TextCodec, CharactersOutsideCp1252BecomeTheReplacement) {
    const QString text = QStringLiteral("a\u03A9b\U0001F600c");
    EXPECT_FALSE(FitsCp1252(text));
    EXPECT_EQ(ToCp1252(text), QByteArray("a?b?c"));  // one mark for the surrogate pair
    EXPECT_TRUE(FitsCp1252(QStringLiteral("M\u00FCller \u20AC")));
}

TEST(TextCodec, Text8IsUtf8WhenValidElseCp1252) {
    // The fallback takes the whole input, one character per byte. ED A0 80 becomes U+00ED, U+00A0
    // and U+20AC, because 80 is the euro sign in Windows-1252.
    struct Case { QByteArray bytes; QString text; } cases[] = {
        {QByteArray("plain"), QStringLiteral("plain")},
        {QByteArray("M\xC3\xBCller \xE2\x82\xAC"), QStringLiteral("M\u00FCller \u20AC")},
        {QByteArray("M\xFCller \x80"), QStringLiteral("M\u00FCller \u20AC")},
        {QByteArray("\xEF\xBB\xBFok"), QStringLiteral("ok")},
        {QByteArray("\xC0\xAF"), QStringLiteral("\u00C0\u00AF")},       // overlong form is not UTF-8
        {QByteArray("\xED\xA0\x80"), QStringLiteral("\u00ED\u00A0\u20AC")},  // nor is a surrogate
        {QByteArray("\xE2\x82"), QStringLiteral("\u00E2\u201A")},        // cut-off sequence
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeText8(c.bytes), c.text) << c.bytes.toHex().constData();
}

TEST(TextCodec, TextFilesAreDecodedByTheirMark) {
    const QString text = QStringLiteral("K\u00F6nig \u03A9");
    EXPECT_EQ(DecodeTextFile(ToUtf16Le(text, true)), text);
    QByteArray be("\xFE\xFF");
    // Big-endian puts the high byte first: U+03A9 is appended as 03 A9.
    for (QChar c : text) {
        be.append(static_cast<char>(c.unicode() >> 8));
        be.append(static_cast<char>(c.unicode() & 0xFF));
    }
    EXPECT_EQ(DecodeTextFile(be), text);
    EXPECT_EQ(DecodeTextFile(QByteArray("\xEF\xBB\xBF") + text.toUtf8()), text);
    // An odd last byte of UTF-16 text is ignored.
    EXPECT_EQ(FromUtf16Le(ToUtf16Le(text, true) + 'x'), text);
}

TEST(TextCodec, SplitLinesAcceptsEveryLineEnd) {
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
    // An empty line in the middle counts, but the line end that closes the text opens no further
    // line.
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\n\r\nb\r\n")), (QStringList{"a", "", "b"}));
    EXPECT_TRUE(SplitLines(QString()).isEmpty());
}

TEST(TextCodec, Utf16FileIsWrittenWithMarkAndReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    const QString text = QStringLiteral("Zeile 1\r\n\u00C4rger \u20AC \U0001F3C1\r\n");
    ASSERT_TRUE(WriteUtf16File(path, text));
    const QByteArray bytes = TestFiles::ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Two bytes for the mark and two for each UTF-16 unit. size() counts units, so the surrogate
    // pair of U+1F3C1 adds four bytes.
    EXPECT_EQ(bytes.size(), 2 + text.size() * 2);
    QString back;
    ASSERT_TRUE(ReadTextFile(path, back));
    EXPECT_EQ(back, text);
    EXPECT_FALSE(ReadTextFile(dir.filePath("missing.txt"), back));
    EXPECT_FALSE(WriteUtf16File(dir.filePath("no/such/folder/x.txt"), text));
}

// Other editors save UTF-16 without the byte-order mark; such a file is read
// as UTF-16, never as 8-bit text with a NUL after every letter.
TEST(TextCodec, Utf16WithoutMarkIsRecognisedByItsNulBytes) {
    // Mostly ASCII, so nearly every second byte is NUL. U+4E00 is the awkward one: in
    // little-endian it is 00 4E, with its NUL on the side where big-endian ASCII has them, and
    // recognition must still hold.
    const QString text = QStringLiteral("[Language]\r\nProgram=2\r\nName=K\u00F6nig \u03A9 \u4E00\r\n");
    QByteArray le = ToUtf16Le(text, false);
    QByteArray be = le;
    for (qsizetype i = 0; i + 1 < be.size(); i += 2)
        std::swap(be[i], be[i + 1]);
    const struct {
        const char *what;
        QByteArray bytes;
        TUtf16Form form;
    } cases[] = {
        {"LE with mark", ToUtf16Le(text, true), TUtf16Form::LittleEndian},
        {"LE without mark", le, TUtf16Form::LittleEndianWithoutMark},
        {"BE with mark", QByteArray("\xFE\xFF") + be, TUtf16Form::BigEndian},
        {"BE without mark", be, TUtf16Form::BigEndianWithoutMark},
        {"UTF-8", text.toUtf8(), TUtf16Form::None},
        {"Windows-1252", ToCp1252(QStringLiteral("Name=K\u00F6nig")), TUtf16Form::None},
        {"LE without mark, odd length", le + 'x', TUtf16Form::None},
        {"empty", QByteArray(), TUtf16Form::None},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utf16FormOf(c.bytes), c.form) << c.what;
        // The forms named None are not decoded here, since not all of those inputs hold this text.
        if (c.form != TUtf16Form::None) {
            EXPECT_EQ(DecodeTextFile(c.bytes), text) << c.what;
        }
    }
}

// Editors put a UTF-8 mark in front of Windows-1252 text as well: the text
// after the mark keeps its characters instead of becoming replacement marks.
TEST(TextCodec, Utf8MarkFollowedByWindows1252KeepsEveryCharacter) {
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF" "Name=M\xFCller \x80 5"), QStringLiteral("Name=M\u00FCller \u20AC 5")},
        {QByteArray("\xEF\xBB\xBF" "Name=M\xC3\xBCller"), QStringLiteral("Name=M\u00FCller")},
        {QByteArray("\xEF\xBB\xBF"), QString()},
    };
    for (const auto &c : cases) {
        const QString decoded = DecodeTextFile(c.bytes);
        EXPECT_EQ(decoded, c.text) << c.bytes.toHex().constData();
        // Plain UTF-8 decoding would turn the lone FC and 80 into U+FFFD.
        EXPECT_FALSE(decoded.contains(QChar(QChar::ReplacementCharacter)));
    }
}
