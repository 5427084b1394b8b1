// The shipped English language file: its form, and a text for every text id
// the code uses.

#include "core/Language.h"

#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString EnglishFile = QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng");

// The code without its comments, so that an id shown as an example in a
// comment does not count as used. String and character literals are kept
// whole (a "//" inside a text starts no comment).
QString StripComments(const QString &code)
{
    QString out;
    out.reserve(code.size());
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        const QChar next = i + 1 < n ? code[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            while (i < n && code[i] != u'\n')
                ++i;
            out += u'\n';
        } else if (c == u'/' && next == u'*') {
            i += 2;
            while (i + 1 < n && !(code[i] == u'*' && code[i + 1] == u'/'))
                ++i;
            ++i;
            out += u' ';
        } else if (c == u'"' || c == u'\'') {
            out += c;
            for (++i; i < n && code[i] != c; ++i) {
                out += code[i];
                if (code[i] == u'\\' && i + 1 < n)
                    out += code[++i];
            }
            if (i < n)
                out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Every id written as TextId(...) in the sources, with the first file that
// uses it.
std::map<int, QString> TextIdsInSources()
{
    static const QRegularExpression call(QStringLiteral(R"(\bTextId\(\s*(0x[0-9A-Fa-f]+|[0-9]+)\s*\))"));
    std::map<int, QString> ids;
    QDirIterator it(QStringLiteral(QOR_SOURCE_DIR), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString code = StripComments(TextCodec::DecodeTextFile(TestFiles::ReadAll(path)));
        for (auto m = call.globalMatch(code); m.hasNext();) {
            const QString number = m.next().captured(1);
            bool ok = false;
            const int id = number.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? number.mid(2).toInt(&ok, 16)
                                                                                         : number.toInt(&ok, 10);
            EXPECT_TRUE(ok) << number.toStdString() << " in " << path.toStdString();
            ids.emplace(id, path);
        }
    }
    return ids;
}

TEST(CommentStripping, KeepsCodeAndTextsDropsComments)
{
    EXPECT_EQ(StripComments(QStringLiteral("a(TextId(1)); // TextId(2)\nb /* TextId(3) */ c")),
              QStringLiteral("a(TextId(1)); \nb   c"));
    EXPECT_EQ(StripComments(QStringLiteral("u\"http://x\" + TextId(4) + '\\'' // x")),
              QStringLiteral("u\"http://x\" + TextId(4) + '\\'' \n"));
}

// The program's own format: UTF-16 LE with mark, CR LF line ends, the metadata
// first, then blocks of text lines "0x<upper-case hex>|TXT_<name>[@]=<text>".
TEST(EnglishLanguageFile, IsWrittenInTheProgramsFormat)
{
    const QByteArray bytes = TestFiles::ReadAll(EnglishFile);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE")) << "missing or not UTF-16 LE: " << EnglishFile.toStdString();
    ASSERT_EQ(bytes.size() % 2, 0);
    const QString text = TextCodec::FromUtf16Le(bytes);
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    const QStringList lines = text.left(text.size() - 2).split(QStringLiteral("\r\n"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << "bare line break in: " << line.toStdString();

    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Metadata]"));
    static const QRegularExpression header(QStringLiteral(R"(^\[[^\]]+\]$)"));
    static const QRegularExpression metadata(QStringLiteral(R"(^(Version|Date|ISO2|ImageIndex)=.*$)"));
    static const QRegularExpression textLine(QStringLiteral(R"(^0x([1-9A-F][0-9A-F]*|0)\|TXT_\w+@?=.*$)"));
    bool inMetadata = false;
    bool blankBefore = true;
    for (const QString &line : lines) {
        if (line.isEmpty()) {
            blankBefore = true;
            continue;
        }
        if (header.match(line).hasMatch()) {
            EXPECT_TRUE(blankBefore) << "no blank line before " << line.toStdString();
            inMetadata = line == QStringLiteral("[Metadata]");
        } else if (inMetadata) {
            EXPECT_TRUE(metadata.match(line).hasMatch()) << line.toStdString();
        } else {
            EXPECT_TRUE(textLine.match(line).hasMatch()) << line.toStdString();
        }
        blankBefore = false;
    }
}

TEST(EnglishLanguageFile, HasATextForEveryTextIdOfTheCodeAndNoDuplicate)
{
    // Loaded from a copy: reading converts a file that is not UTF-16 in place.
    QTemporaryDir dir;
    const QString copy = dir.path() + QStringLiteral("/Language_English.lng");
    ASSERT_TRUE(QFile::copy(EnglishFile, copy));
    QStringList messages;
    TCore_LanguageManager english([&](const QString &m) { messages << m; });
    ASSERT_TRUE(english.LoadFromFile(copy));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

    for (const auto &[id, path] : TextIdsInSources()) {
        EXPECT_TRUE(english.HasText(id)) << "no English text for " << TCore_LanguageManager::IdText(id).toStdString()
                                         << " (used in " << path.toStdString() << ")";
        EXPECT_FALSE(english.GetText(id).isEmpty()) << TCore_LanguageManager::IdText(id).toStdString();
    }
}

} // namespace
