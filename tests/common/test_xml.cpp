#include "common/XmlDocument.h"

#include "common/Routines.h"
#include "common/TextCodec.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// A node and its subtree in one line: "?" for a declaration, the name, the
// attributes in brackets, the text in quotes, the children in parentheses.
QString Dump(const TXMLNode &n);

QString DumpChildren(const TXMLNode &n) {
    QStringList parts;
    for (int i = 0; i < n.ChildCount(); ++i)
        parts.append(Dump(*n.Child(i)));
    return parts.join(u' ');
}

QString Dump(const TXMLNode &n) {
    QString s = (n.declaration ? QStringLiteral("?") : QString()) + n.name;
    if (n.attributes.Count() > 0) {
        QStringList attrs;
        for (int i = 0; i < n.attributes.Count(); ++i)
            attrs.append(n.attributes.GetName(i) + u'=' + n.attributes.GetValue(i));
        s += u'[' + attrs.join(u',') + u']';
    }
    if (!n.text.isEmpty())
        s += u'\'' + n.text + u'\'';
    if (n.ChildCount() > 0)
        s += u'(' + DumpChildren(n) + u')';
    return s;
}

QString Dump(const TXMLDocument &doc) {
    return DumpChildren(doc.Root());
}

// UTF-16 LE bytes of a text, built by hand so the test does not lean on the
// codec it checks.
QByteArray Utf16LeBytes(QStringView text) {
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The example heat-results document: one Result with CarNumber 5 and 12 laps.
void BuildResultsExample(TXMLDocument &doc) {
    doc.NewDocument();
    TXMLNode *results = doc.Root().NewChild();
    results->name = QStringLiteral("Results");
    TXMLNode *result = results->NewChild();
    result->name = QStringLiteral("Result");
    result->attributes.AddInteger(QStringLiteral("CarNumber"), 5);
    TXMLNode *laps = result->NewChild();
    laps->name = QStringLiteral("r_laps");
    laps->text = QStringLiteral("12");
}

// A top-level element `top` with one child `item` per text, holding the
// text as its text and as its attribute "v".
template <typename Texts>
TXMLNode *AddTextItems(TXMLDocument &doc, const QString &top, const QString &item, const Texts &texts) {
    TXMLNode *parent = doc.Root().NewChild();
    parent->name = top;
    for (const QString &text : texts) {
        TXMLNode *n = parent->NewChild();
        n->name = item;
        n->attributes.AddString(QStringLiteral("v"), text);
        n->text = text;
    }
    return parent;
}

TEST(XmlDocument, WritesTheResultsExampleByteForByte) {
    TXMLDocument doc;
    BuildResultsExample(doc);
    const QString expectedText = QString::fromUtf16(
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        u"<Results>\r\n"
        u"  <Result CarNumber=\"5\">\r\n"
        u"    <r_laps>12</r_laps>\r\n"
        u"  </Result>\r\n"
        u"</Results>\r\n");
    const QByteArray expected = QByteArray("\xFF\xFE") + Utf16LeBytes(expectedText);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("heat.xml"));
    ASSERT_TRUE(doc.SaveToFile(path, false, QString()));
    EXPECT_EQ(TestFiles::ReadAll(path), expected);

    // A buffer that held more before is emptied first.
    QBuffer buffer;
    buffer.setData(QByteArray(1000, 'x'));
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(doc.SaveToStream(buffer));
    EXPECT_EQ(buffer.data(), expected);

    TXMLDocument back;
    back.LoadFromStream(buffer);
    EXPECT_EQ(Dump(back), u"?xml[version=1.0,encoding=UTF-8] Results(Result[CarNumber=5](r_laps'12'))");
    EXPECT_EQ(back.FindNode(QStringLiteral("Results.Result"))->attributes.GetIntegerDef(
                  QStringLiteral("CarNumber"), 0), 5);
}

TEST(XmlDocument, CompactModeWritesOneLineAndReadsBack) {
    TXMLDocument doc(true);
    BuildResultsExample(doc);
    const QString text = doc.GetText();
    EXPECT_EQ(text, u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Results><Result CarNumber=\"5\">"
                    u"<r_laps>12</r_laps></Result></Results>");
    TXMLDocument back;
    back.LoadFromText(text);
    EXPECT_EQ(Dump(back), Dump(doc));
}

TEST(XmlDocument, NodeWithTextAndChildrenKeepsBoth) {
    for (bool compact : {false, true}) {
        TXMLDocument doc(compact);
        TXMLNode *heat = doc.Root().NewChild();
        heat->name = QStringLiteral("Heat");
        heat->text = QStringLiteral("Final A");
        TXMLNode *lap = heat->NewChild();
        lap->name = QStringLiteral("Lap");
        lap->text = QStringLiteral("12");
        TXMLDocument back;
        back.LoadFromText(doc.GetText());
        EXPECT_EQ(Dump(back), u"Heat'Final A'(Lap'12')") << compact;
    }
}

TEST(XmlDocument, HeaderComesFirstAndIsNeverUrlEncoded) {
    TXMLDocument doc(true);
    doc.Root().NewChild()->name = QStringLiteral("a");
    EXPECT_EQ(doc.GetText(false, QStringLiteral("<!h 1>")), u"<!h 1><a/>");
    EXPECT_EQ(doc.GetText(true, QStringLiteral("<!h 1>")), u"<!h 1>%3Ca/%3E");
}

// Every character that matters to the format, in texts and attribute values.
const char16_t *const kAwkwardTexts[] = {
    u"He said \"hi\" & 'bye'",
    u"a<b>c</b>",
    u"<", u">", u"\"", u"@", u"x@", u"x@3", u"@3c",
    u"@3C", u"@40", u"@22", u"@3E", u"@@3C", u"@403C", u"a@3C3C",
    u"max@mail.de",
    u"Jörg Müller Ärger Öl Übel ß é",
    u"Ελληνικά 漢字 😀",
    u"line1\r\nline2\tend",
    u"=\"x\" y=\"z\"", u"?>", u"/>", u"<!-- c -->", u"]]>",
};

TEST(XmlDocument, AwkwardTextsAndValuesRoundTripThroughAFile) {
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "indented");
        TXMLDocument doc(compact);
        doc.NewDocument();
        TXMLNode *top = doc.Root().NewChild();
        top->name = QStringLiteral("Data");
        int i = 0;
        for (const char16_t *t : kAwkwardTexts) {
            TXMLNode *n = top->NewChild();
            n->name = QStringLiteral("Item");
            n->attributes.AddString(QStringLiteral("v"), QString::fromUtf16(t));
            n->attributes.AddInteger(QStringLiteral("i"), i++);
            n->text = QString::fromUtf16(t);
        }
        top->NewChild()->name = QStringLiteral("Empty");
        TXMLNode *bare = doc.Root().NewChild();
        bare->name = QStringLiteral("pi");
        bare->declaration = true;  // no attributes: "<?pi?>"

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        ASSERT_TRUE(doc.SaveToFile(path));
        TXMLDocument back;
        ASSERT_TRUE(back.LoadFromFile(path));
        EXPECT_EQ(Dump(back), Dump(doc));
        // The umlauts of attribute values were transliterated when stored.
        EXPECT_EQ(back.FindNode(QStringLiteral("Data.Item"))->ChildCount(), 0);
        EXPECT_TRUE(Dump(back).contains(u"v=Joerg Mueller Aerger Oel Uebel ß é"));
        EXPECT_TRUE(Dump(back).contains(u"'Jörg Müller Ärger Öl Übel ß é'"));
    }
}

TEST(XmlDocument, RandomTextsOverTheEscapeAlphabetRoundTrip) {
    // Strings built from the characters of the escape codes and the format's
    // delimiters hit every overlap of "@" with a following code.
    // Blanks, a control character and the digits of their codes ("@09",
    // "@01", "@20") hit the codes of blanks at either end of a text.
    const QString alphabet = QStringLiteral("@@3CE240<>\"a =\t91\x01");
    std::mt19937 rng(20240611);
    std::vector<QString> texts;
    for (int i = 0; i < 3000; ++i) {
        QString s;
        const int len = int(rng() % 10);
        for (int k = 0; k < len; ++k)
            s += alphabet[int(rng() % alphabet.size())];
        texts.push_back(s);
    }

    for (const QString &s : texts) {
        ASSERT_EQ(UnescapeText(EscapeLessThan(s)), s);
        ASSERT_EQ(UnescapeLessThan(EscapeAttributeValue(s)), s);
        // A text the reader would not trim is written as it always was but
        // for an "@" where the codes of blanks at its ends are looked for,
        // and what an older writer wrote of it reads as before.
        if (TrimText(s) == s) {
            const QString written = EscapeLessThan(s);
            const bool atAnEnd = QRegularExpression(QStringLiteral("^@([01][0-9A-F]|20)|@([01][0-9A-F]|20)$"))
                                     .match(s)
                                     .hasMatch();
            if (!atAnEnd) {
                ASSERT_EQ(UnescapeText(written), UnescapeLessThan(written)) << s.toStdString();
            }
        }
        ASSERT_FALSE(EscapeLessThan(s).contains(u'<'));
        const QString attr = EscapeAttributeValue(s);
        ASSERT_FALSE(attr.contains(u'<') || attr.contains(u'>') || attr.contains(u'"')) << attr.toStdString();
    }

    TXMLDocument doc;
    AddTextItems(doc, QStringLiteral("t"), QStringLiteral("n"), texts);
    TXMLDocument back;
    back.LoadFromText(doc.GetText());
    const TXMLNode *backTop = back.FindNode(QStringLiteral("t"));
    ASSERT_NE(backTop, nullptr);
    ASSERT_EQ(backTop->ChildCount(), int(texts.size()));
    for (int i = 0; i < backTop->ChildCount(); ++i) {
        ASSERT_EQ(backTop->Child(i)->attributes.GetValueOf(QStringLiteral("v")), texts[size_t(i)]);
        // Blanks and control characters at either end come back too.
        ASSERT_EQ(backTop->Child(i)->text, texts[size_t(i)]);
    }
}

// Blanks and control characters at either end of a text, which a reader
// trims from the text as it stands in the file, come back in both forms of
// the document; in the standard form any XML reader reads them so too.
TEST(XmlDocument, TextsKeepBlanksAndControlCharactersAtEitherEnd) {
    const QStringList texts{
        u"\tstart"_s, u"end\t"_s, u"  both  "_s, u"\x01start"_s, u"end\x01"_s, u"\r\nlines\r\n"_s,
        u"\t"_s, u" "_s, u"\x1F\x20\x09"_s, u"@09 literal"_s, u"literal @20"_s, u" @09 "_s, u"@"_s,
        u"\t@3C@40\t"_s, u"\nnew line first"_s, u"tab\tinside stays"_s,
    };
    for (const TXMLEscaping escaping : {TXMLEscaping::AtCodes, TXMLEscaping::Entities}) {
        SCOPED_TRACE(escaping == TXMLEscaping::AtCodes ? "program's own form" : "standard form");
        TXMLDocument doc;
        doc.NewDocument(escaping);
        AddTextItems(doc, QStringLiteral("Data"), QStringLiteral("Item"), texts);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ends.xml"));
        ASSERT_TRUE(doc.SaveToFile(path));
        TXMLDocument back;
        ASSERT_TRUE(back.LoadFromFile(path));
        const TXMLNode *backTop = back.FindNode(QStringLiteral("Data"));
        ASSERT_NE(backTop, nullptr);
        ASSERT_EQ(backTop->ChildCount(), int(texts.size()));
        for (int i = 0; i < backTop->ChildCount(); ++i)
            EXPECT_TRUE(backTop->Child(i)->text == texts[i]) << i << ": " << backTop->Child(i)->text.toStdString();
        if (escaping != TXMLEscaping::Entities)
            continue;
        // Python's reader: a tab, LF or blank at either end as written.
        const char *reader = "import sys, json, xml.etree.ElementTree as ET\n"
                             "for item in ET.parse(sys.argv[1]).getroot().findall('Item'):\n"
                             "    print(json.dumps(item.text or ''))\n";
        const TToolResult python = RunTool(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(reader), path});
        ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
        const QStringList lines = python.output.trimmed().split(u'\n');
        ASSERT_EQ(lines.size(), texts.size());
        EXPECT_EQ(lines[0].trimmed(), u"\"\\tstart\""_s);
        EXPECT_EQ(lines[1].trimmed(), u"\"end\\t\""_s);
        EXPECT_EQ(lines[2].trimmed(), u"\"  both  \""_s);
    }
}

// Texts holding what XML 1.0 forbids in a document (C0 controls but tab,
// LF and CR; lone surrogates; U+FFFE and U+FFFF), what a reader normalises
// (CR, tab and LF in attribute values), and the escape form itself as
// plain text.
QStringList ForbiddenCharacterTexts() {
    QStringList texts;
    QString controls;
    for (char16_t c = 0x01; c < 0x20; ++c)
        controls += QChar(c);
    texts << u"a"_s + controls + u"z"_s;
    texts << QString(QChar(0x0000)) + u"NUL first"_s;
    texts << u"bell last"_s + QChar(0x0007);
    texts << u"high "_s + QChar(0xD800) + u" alone"_s;
    texts << u"low "_s + QChar(0xDC00) + u" alone"_s;
    texts << u"reversed "_s + QChar(0xDE00) + QChar(0xD83D) + u"."_s;
    texts << u"pair 😀 kept"_s;
    texts << u"non-characters "_s + QChar(0xFFFE) + QChar(0xFFFF) + u" end"_s;
    texts << u"line\r\nbreak\rand\ttab\nend"_s;
    texts << u"_x0001_ _x005F_ _x0041_ _X0001_ _x00_ _xD800_ __x0001_"_s;
    texts << u"Tom &amp; Jerry <x> \"q\" 'a' Müller"_s;
    return texts;
}

TEST(XmlDocument, StandardFormWritesForbiddenCharactersForAnyReaderAndReadsThemBack) {
    const QStringList texts = ForbiddenCharacterTexts();
    TXMLDocument doc;
    doc.NewDocument(TXMLEscaping::Entities);
    AddTextItems(doc, QStringLiteral("Data"), QStringLiteral("Item"), texts);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("forbidden.xml"));
    ASSERT_TRUE(doc.SaveToFile(path));

    // Python's XML reader takes the file and gives a text for each item
    // (what it makes of an escaped character is its own affair).
    const char *reader = "import sys, xml.etree.ElementTree as ET\n"
                         "items = ET.parse(sys.argv[1]).getroot().findall('Item')\n"
                         "print(len(items))\n";
    const TToolResult python = RunTool(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(reader), path});
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
    EXPECT_EQ(python.output.trimmed(), QString::number(texts.size()));
    // So does xmllint, where it is installed.
    const TToolResult xmllint = RunTool(u"xmllint"_s, {u"--noout"_s, path});
    if (xmllint.exitCode != -1 || !xmllint.output.isEmpty()) {
        EXPECT_EQ(xmllint.exitCode, 0) << xmllint.output.toStdString();
    }

    // The program's reader gives every text back as it was.
    TXMLDocument back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_TRUE(back.IsComplete());
    const TXMLNode *backTop = back.FindNode(QStringLiteral("Data"));
    ASSERT_NE(backTop, nullptr);
    ASSERT_EQ(backTop->ChildCount(), int(texts.size()));
    for (int i = 0; i < backTop->ChildCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(backTop->Child(i)->text == texts[i]) << backTop->Child(i)->text.toStdString();
        EXPECT_TRUE(backTop->Child(i)->attributes.GetValueOf(QStringLiteral("v")) ==
                    doc.FindNode(QStringLiteral("Data"))->Child(i)->attributes.GetValue(0));
    }
}

TEST(XmlDocument, StandardFormLeavesUnderscoresThatEscapeNothingAlone) {
    struct Case {
        const char16_t *text, *written;
    } const cases[] = {
        {u"snake_case_x_y", u"snake_case_x_y"},
        {u"_x0041_", u"_x0041_"},
        {u"_x0001_", u"_x005F_x0001_"},
        {u"__x005F_", u"__x005F_x005F_"},
        {u"a\u0001b", u"a_x0001_b"},
        {u"\uFFFF", u"_xFFFF_"},
        // The closing underscore may come from the escape of the next
        // character.
        {u"_x0001\u0002", u"_x005F_x0001_x0002_"},
        {u"_x0041\u0002", u"_x0041_x0002_"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(EscapeXmlText(text), QString::fromUtf16(c.written)) << text.toStdString();
        TXMLDocument doc(true);
        doc.NewDocument(TXMLEscaping::Entities);
        TXMLNode *n = doc.Root().NewChild();
        n->name = QStringLiteral("n");
        n->text = text;
        TXMLDocument back;
        back.LoadFromText(doc.GetText());
        ASSERT_NE(back.FindNode(QStringLiteral("n")), nullptr);
        EXPECT_EQ(back.FindNode(QStringLiteral("n"))->text, text);
    }
    // Strings over the letters of the escape form and its neighbours hit
    // every overlap of an underscore with a following code.
    const QString alphabet = QStringLiteral("_x05F0D1&;#") + QChar(0x0001) + QChar(0xD800);
    std::mt19937 rng(75);
    for (int i = 0; i < 3000; ++i) {
        QString s = QStringLiteral(".");
        const int len = int(rng() % 14);
        for (int k = 0; k < len; ++k)
            s += alphabet[int(rng() % alphabet.size())];
        s += u'.';
        TXMLDocument doc(true);
        doc.NewDocument(TXMLEscaping::Entities);
        AddTextItems(doc, QStringLiteral("t"), QStringLiteral("n"), QStringList{s});
        TXMLDocument back;
        back.LoadFromText(doc.GetText());
        const TXMLNode *read = back.FindNode(QStringLiteral("t.n"));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->text, s);
        ASSERT_EQ(read->attributes.GetValueOf(QStringLiteral("v")), s);
    }
}

// A file of the standard form that another writer made: its "_x005F_" is
// an escaped underscore only where another escape follows it, as this
// writer puts it; anywhere else it is what the user typed.
TEST(XmlDocument, StandardFormReadsAnUnderscoreCodeBeforeNoEscapeAsText) {
    struct Case {
        const char16_t *written, *read;
    } const cases[] = {
        {u"u_x005F_v", u"u_x005F_v"},
        {u"_x005F_", u"_x005F_"},
        {u"_x005F__x005F_", u"_x005F__x005F_"},
        {u"a_x005F_b_x0001_", u"a_x005F_b\u0001"},
        {u"_x005F_x0041_", u"_x005F_x0041_"},
        {u"_x005F_x00_", u"_x005F_x00_"},
        // As this writer puts it: before another escape.
        {u"_x005F_x0001_", u"_x0001_"},
        {u"_x005F_x005F_", u"_x005F_"},
        {u"_x005F_x005F_x0001_", u"_x005F\u0001"},
        {u"_x005F_x0001_x0002_", u"_x0001\u0002"},
        {u"_x005f_xfffe_", u"_xfffe_"},
        // The other escapes stand for the characters this writer escapes.
        {u"_x0001_ _x0008_ _xFFFE_", u"\u0001 \u0008 \uFFFE"},
        {u"_x0041_ _x000A_ _x0020_", u"_x0041_ _x000A_ _x0020_"},
    };
    for (const Case &c : cases) {
        const QString written = QString::fromUtf16(c.written);
        const QString read = QString::fromUtf16(c.read);
        EXPECT_EQ(UnescapeXmlText(written), read) << written.toStdString();
        TXMLDocument doc;
        doc.LoadFromText(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<t>\r\n  <n v=\""_s + written + u"\">"_s +
                         written + u"</n>\r\n</t>\r\n"_s);
        const TXMLNode *n = doc.FindNode(QStringLiteral("t.n"));
        ASSERT_NE(n, nullptr) << written.toStdString();
        EXPECT_EQ(n->text, read) << written.toStdString();
        EXPECT_EQ(n->attributes.GetValueOf(QStringLiteral("v")), read) << written.toStdString();
        // What this writer makes of the text reads back as it.
        EXPECT_EQ(UnescapeXmlText(EscapeXmlText(read)), read) << written.toStdString();
    }
}

TEST(XmlDocument, EscapingLeavesOrdinaryTextAlone) {
    struct Case {
        const char16_t *text, *inText, *inAttribute;
    } const cases[] = {
        {u"a<b", u"a@3Cb", u"a@3Cb"},
        {u"x > \"y\"", u"x > \"y\"", u"x @3E @22y@22"},
        {u"max@mail.de @ @3", u"max@mail.de @ @3", u"max@mail.de @ @3"},
        {u"@3C @40 @22 @3E @3c", u"@403C @4040 @4022 @403E @3c", u"@403C @4040 @4022 @403E @3c"},
        {u"@<", u"@@3C", u"@@3C"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EscapeLessThan(QString::fromUtf16(c.text)), QString::fromUtf16(c.inText));
        EXPECT_EQ(EscapeAttributeValue(QString::fromUtf16(c.text)), QString::fromUtf16(c.inAttribute));
    }
}

TEST(XmlDocument, AttributeValueWithQuoteIsEscapedAndReadsBack) {
    TXMLDocument doc(true);
    TXMLNode *n = doc.Root().NewChild();
    n->name = QStringLiteral("Driver");
    n->attributes.AddString(QStringLiteral("Name"), QStringLiteral("Tom \"Speedy\" <Fast>"));
    n->attributes.AddString(QStringLiteral("Club"), QStringLiteral("RC"));
    EXPECT_EQ(doc.GetText(), u"<Driver Name=\"Tom @22Speedy@22 @3CFast@3E\" Club=\"RC\"/>");
    TXMLDocument back;
    back.LoadFromText(doc.GetText());
    EXPECT_EQ(Dump(back), u"Driver[Name=Tom \"Speedy\" <Fast>,Club=RC]");
}

struct ParseCase {
    const char16_t *input;
    const char16_t *tree;
};

TEST(XmlDocument, ParsesAsTheReaderRulesSay) {
    const ParseCase cases[] = {
        // "<" in texts comes back from "@3C"; umlauts in read values are transliterated.
        {u"<a>a@3Cb</a>", u"a'a<b'"},
        {u"<a n=\"Jörg\"/>", u"a[n=Joerg]"},
        // Texts are trimmed; blank-only texts vanish; a later text replaces an earlier one.
        {u"<a>  x  </a>", u"a'x'"},
        {u"<a>\r\n  <b>1</b>\r\n</a>", u"a(b'1')"},
        {u"<a>x<b/>y</a>", u"a'y'(b)"},
        {u"<a>x > y</a>", u"a'x > y'"},
        // A mismatched end tag ends the parse; the tree so far remains.
        {u"<a><b></c></a><d/>", u"a(b)"},
        {u"</a><b/>", u""},
        {u"<a></a></RootNode><b/>", u"a"},
        // Files of the old writer: only "@3C" in texts meant anything; other
        // "@" stay, the four codes are decoded everywhere now.
        {u"<a v=\"mail@host.de\" w=\"@3C\">p@3Cq@3c 5@</a>", u"a[v=mail@host.de,w=<]'p<q@3c 5@'"},
        // Attributes follow a blank, have no blanks around "=", double quotes only.
        {u"<a x y=\"1\" z = \"2\" q='3' r=\"4\"/>", u"a[y=1,r=4]"},
        {u"<a k=\"1\" k=\"2\">t</a>", u"a[k=1,k=2]'t'"},
        {u"<a\r\n  x=\"1\"\tz=\"2\"/>", u"a[x=1,z=2]"},
        {u"<?xml version=\"1.0\"?><r/>", u"?xml[version=1.0] r"},
        // Malformed input: no hang, no crash, whatever was read before remains.
        {u"", u""},
        {u"<", u""},
        {u"<<<", u""},
        {u">>>", u""},
        {u"<a", u""},
        {u"<a>text", u"a"},
        {u"text before<a/>", u"a"},
        {u"<a b=\"unterminated>text</a>", u"a'text'"},
        {u"<><b/>", u"(b)"},
        {u"</>", u""},
        {u"<?>", u"?"},
        {u"<a></a><a/>", u"a a"},
        // Comments and CDATA are not recognised: they read as start tags.
        {u"<r><!-- c --><a/></r><s/>", u"r(!--(a))"},
        {u"<r><![CDATA[x<y]]></r>", u"r(![CDATA[(y]]))"},
    };
    for (const ParseCase &c : cases) {
        TXMLDocument doc;
        doc.LoadFromText(QString::fromUtf16(c.input));
        EXPECT_EQ(Dump(doc), QString::fromUtf16(c.tree)) << QString::fromUtf16(c.input).toStdString();
    }
}

TEST(XmlDocument, DeepNestingFromABadFileNeitherHangsNorOverflows) {
    const int depth = 300000;
    TXMLDocument doc(true);
    doc.LoadFromText(QStringLiteral("<a>").repeated(depth));
    int levels = 0;
    for (const TXMLNode *n = &doc.Root(); n->ChildCount() > 0; n = n->Child(0))
        ++levels;
    EXPECT_EQ(levels, depth);
    const QString written = doc.GetText();
    EXPECT_EQ(written.size(), qsizetype(depth) * 7 - 3);  // "<a>" and "</a>" per level, the innermost "<a/>"
    doc.Clear();
    EXPECT_EQ(doc.Root().ChildCount(), 0);
    doc.LoadFromText(written);  // the old tree is freed by the load as well
}

TEST(XmlDocument, LoadingReplacesTheOldTree) {
    TXMLDocument doc;
    doc.LoadFromText(u"text<a><b/></a>");
    doc.LoadFromText(u"<c/>");
    EXPECT_EQ(Dump(doc), u"c");
    EXPECT_TRUE(doc.Root().text.isEmpty());
    doc.NewDocument();
    EXPECT_EQ(Dump(doc), u"?xml[version=1.0,encoding=UTF-8]");
}

TEST(XmlDocument, ReadsUtf16AndEightBitStreamsFromTheirStart) {
    TXMLDocument doc;

    QBuffer utf16;
    utf16.setData(QByteArray("\xFF\xFE") + Utf16LeBytes(u"<a>Jörg 漢</a>") + QByteArray("<"));
    utf16.open(QIODevice::ReadOnly);
    utf16.seek(utf16.size());
    doc.LoadFromStream(utf16);  // from the start, odd last byte ignored
    EXPECT_EQ(Dump(doc), u"a'Jörg 漢'");

    QBuffer noMark;
    noMark.setData(Utf16LeBytes(u"<b/>"));
    noMark.open(QIODevice::ReadOnly);
    doc.LoadUnicode(noMark);
    EXPECT_EQ(Dump(doc), u"b");

    QBuffer utf8;
    utf8.setData(QByteArray("<a>J\xC3\xB6rg</a>"));
    utf8.open(QIODevice::ReadOnly);
    doc.LoadFromStreamAs(utf8, TXMLEncoding::Ansi);
    EXPECT_EQ(Dump(doc), u"a'Jörg'");

    QBuffer cp1252;
    cp1252.setData(QByteArray("<a v=\"\xF6\">J\xF6rg \x80</a>"));
    cp1252.open(QIODevice::ReadOnly);
    doc.LoadAnsi(cp1252);
    EXPECT_EQ(Dump(doc), u"a[v=oe]'Jörg €'");
}

TEST(XmlDocument, MissingFileGivesFalseAndAnEmptyDocument) {
    QTemporaryDir dir;
    TXMLDocument doc;
    doc.NewDocument();
    EXPECT_FALSE(doc.LoadFromFile(dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_EQ(doc.Root().ChildCount(), 0);
    EXPECT_FALSE(doc.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.xml"))));
}

TEST(XmlNode, FindPathFollowsTheFirstMatchOnly) {
    TXMLDocument doc;
    doc.LoadFromText(u"<Results><Other/></Results>"
                     u"<Results><Result n=\"1\"/><Result n=\"2\"><r_laps>7</r_laps></Result></Results>");
    // The first Results holds no Result; the second is never searched.
    EXPECT_EQ(doc.FindNode(QStringLiteral("Results.Result")), nullptr);
    EXPECT_FALSE(doc.Root().HasPath(QStringLiteral("Results.Result")));
    EXPECT_EQ(doc.FindNode(QStringLiteral("Results")), doc.Root().Child(0));

    doc.LoadFromText(u"<Results><Result n=\"1\"/><Result n=\"2\"><r_laps>7</r_laps></Result></Results>");
    const TXMLNode *first = doc.FindNode(QStringLiteral("Results.Result"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->attributes.GetValueOf(QStringLiteral("n")), u"1");
    // Only the first Result is searched further.
    EXPECT_EQ(doc.FindNode(QStringLiteral("Results.Result.r_laps")), nullptr);
    EXPECT_EQ(doc.FindNode(QStringLiteral("Results.result")), nullptr);
    EXPECT_EQ(doc.FindNode(QStringLiteral("Results.")), doc.Root().Child(0));
    EXPECT_EQ(doc.FindNode(QString()), nullptr);
}

TEST(XmlNode, ChildrenKnowTheirParent) {
    TXMLNode root;
    TXMLNode *a = root.AddChild(std::make_unique<TXMLNode>());
    TXMLNode *b = a->NewChild();
    EXPECT_EQ(a->Parent(), &root);
    EXPECT_EQ(b->Parent(), a);
    EXPECT_EQ(root.Parent(), nullptr);
    root.ClearChildren();
    EXPECT_EQ(root.ChildCount(), 0);
}

TEST(XmlAttributeList, LooksUpTheFirstOfAName) {
    TXMLAttributeList list;
    list.AddString(QStringLiteral("Name"), QStringLiteral("Müller"));
    list.AddString(QStringLiteral("name"), QStringLiteral("lower"));
    list.AddString(QStringLiteral("Name"), QStringLiteral("second"));
    list.AddString(QStringLiteral("Empty"), QString());
    list.AddInteger(QStringLiteral("Laps"), -12);
    for (const char16_t *v : {u"12", u" -8 ", u"x", u"12x", u"99999999999", u"0x10"})
        list.AddString(QString::fromUtf16(v), QString::fromUtf16(v));

    EXPECT_EQ(list.Count(), 11);
    EXPECT_EQ(list.GetValue(0), u"Mueller");  // the name keeps its case and umlauts
    EXPECT_EQ(list.IndexOf(QStringLiteral("Name")), 0);
    EXPECT_EQ(list.IndexOf(QStringLiteral("name")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("NAME")), -1);
    EXPECT_EQ(list.GetValueOf(QStringLiteral("Name")), u"Mueller");
    EXPECT_EQ(list.GetValueOf(QStringLiteral("absent")), u"");
    EXPECT_EQ(list.GetStringDef(QStringLiteral("Empty"), QStringLiteral("d")), u"d");
    EXPECT_EQ(list.GetStringDef(QStringLiteral("absent"), QStringLiteral("d")), u"d");
    EXPECT_EQ(list.GetStringDef(QStringLiteral("name"), QStringLiteral("d")), u"lower");

    struct Case {
        const char16_t *name;
        int expected;
    } const ints[] = {{u"Laps", -12}, {u"12", 12}, {u" -8 ", -8}, {u"x", 7}, {u"12x", 7}, {u"0x10", 7},
                      {u"99999999999", 7}, {u"Empty", 7}, {u"absent", 7}};
    for (const Case &c : ints)
        EXPECT_EQ(list.GetIntegerDef(QString::fromUtf16(c.name), 7), c.expected) << c.expected;
    EXPECT_EQ(list.GetName(99), u"");
}

TEST(XmlTokenizer, SplitsTagsAndTexts) {
    QStringList tokens;
    TXMLTokenizer::Tokenize(u"  lead <a x=\"1\">  some > text\r\n</a><b/> tail", tokens);
    EXPECT_EQ(tokens, QStringList({QStringLiteral("lead"), QStringLiteral("<a x=\"1\">"), QStringLiteral("some > text"),
                                   QStringLiteral("</a>"), QStringLiteral("<b/>")}));

    struct Case {
        const char16_t *token;
        TXMLTokenizer::Kind kind;
        const char16_t *name;
    } const cases[] = {
        {u"<?xml version=\"1.0\"?>", TXMLTokenizer::Declaration, u"xml"},
        {u"<?xml?>", TXMLTokenizer::Declaration, u"xml"},
        {u"<Result CarNumber=\"5\">", TXMLTokenizer::StartTag, u"Result"},
        {u"<Result>", TXMLTokenizer::StartTag, u"Result"},
        {u"</Result>", TXMLTokenizer::EndTag, u"Result"},
        {u"<r/>", TXMLTokenizer::EmptyElement, u"r"},
        {u"<r a=\"1\"/>", TXMLTokenizer::EmptyElement, u"r"},
        {u"text", TXMLTokenizer::Text, u""},
        {u"<", TXMLTokenizer::Text, u""},
        {u"", TXMLTokenizer::Text, u""},
    };
    for (const Case &c : cases) {
        const QString token = QString::fromUtf16(c.token);
        EXPECT_EQ(TXMLTokenizer::TokenKind(token), c.kind) << token.toStdString();
        if (c.kind != TXMLTokenizer::Text) {
            EXPECT_EQ(TXMLTokenizer::TagName(token), QString::fromUtf16(c.name)) << token.toStdString();
        }
    }
}

TEST(XmlRoutines, UrlEncodesCharacterByCharacter) {
    struct Case {
        const char16_t *text, *encoded;
    } const cases[] = {
        {u"a b", u"a+b"},
        {u"\"#%*+<=>", u"%22%23%25%2A%2B%3C%3D%3E"},
        {u"\r\n\x1F", u"%0D%0A%1F"},
        {u"€", u"%20AC"},
        {u"\u20AB", u"\u20AB"},
        {u"äé-_.~/&?!'", u"äé-_.~/&?!'"},
        {u"😀", u"%D83D%DE00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UrlEncode(QString::fromUtf16(c.text)), QString::fromUtf16(c.encoded));
}

} // namespace
