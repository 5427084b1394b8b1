// The XML level of the import chain without a database: table names and data
// kinds, the value readers, entity references in texts, and how the bytes of
// a table document are read (encodings, a document type declaration, a
// document cut short).

#include "common/TextCodec.h"
#include "common/XmlDocument.h"
#include "exchange/ImportXml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using TFields = std::vector<std::pair<QString, QString>>;

// The caller owns the row. NewChild hands back a plain pointer that is only filled in here and
// never deleted. Fields are added in list order and duplicate names are kept, which the test of
// the field lookup relies on.
std::unique_ptr<TXMLNode> MakeRow(const TFields &fields)
{
    auto row = std::make_unique<TXMLNode>();
    row->name = QStringLiteral("DataRecord");
    for (const auto &[name, text] : fields) {
        TXMLNode *field = row->NewChild();
        field->name = name;
        field->text = text;
    }
    return row;
}

// A row with the field "v" holding the text; without the field for a null
// text.
std::unique_ptr<TXMLNode> ValueRow(const QString &text)
{
    // The test is isNull, not isEmpty, because the two lead to different rows: "" gives a field
    // "v" with empty text, while a null QString gives a row without children. The tables below use
    // this to tell an empty field from a missing one.
    return text.isNull() ? MakeRow({}) : MakeRow({{QStringLiteral("v"), text}});
}

// A default-constructed QString is null, whereas a QString made from "" is empty but not null, so
// the two must not be exchanged in the case tables.
const QString kMissing; // null: the row has no such field
// Must stay equal to the name ValueRow gives its field. Otherwise the readers would find nothing
// and return their defaults.
const QString kV = QStringLiteral("v");

} // namespace

TEST(ImportXmlKinds, TableNamesAreComparedExactly)
{
    // 43 is the answer for a name that matches no table. A different case ("Users"), a trailing
    // blank ("users "), a shortened name ("user") and the empty name all end there. Two names may
    // share a kind: "participant" and "participants" both give 24.
    const std::vector<std::pair<QString, int>> cases = {
        {"users", 0},        {"user_adds", 1},     {"clubs", 2},          {"points", 4},
        {"t_scheme", 10},    {"record", 18},       {"groups", 20},        {"participant", 24},
        {"participants", 24}, {"frequency_history", 31}, {"ch_results", 37}, {"event_type", 40},
        {"userdata", 41},    {"Users", 43},        {"USERS", 43},         {"users ", 43},
        {"", 43},            {"DataRecord", 43},   {"user", 43},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(DataKind::OfTable(name), kind) << name.toStdString();
}

TEST(ImportXmlKinds, TheFileImportReadsTwentyOneKindsTheArchiveThirtyOne)
{
    // These kinds are expected from both predicates; the list below adds the ten that only
    // HasReader accepts, which makes 21 and 31. A kind that gains a reader has to be entered in
    // one of the two lists.
    const std::vector<int> fileKinds = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 19, 24, 32, 38, 39, 41};
    const std::vector<int> archiveOnly = {4, 9, 14, 18, 33, 34, 35, 36, 37, 40};
    // The range goes past the listed kinds on both sides, so -1, 44 and the unknown-table kind 43
    // must be refused too. Kinds 20 and 31 have table names in the test above but are in neither
    // list, so a known name does not imply a reader.
    for (int kind = -1; kind <= 44; ++kind) {
        const bool file = std::find(fileKinds.begin(), fileKinds.end(), kind) != fileKinds.end();
        const bool archive = file || std::find(archiveOnly.begin(), archiveOnly.end(), kind) != archiveOnly.end();
        EXPECT_EQ(TImportXMLFile::XmlFileReads(kind), file) << kind;
        EXPECT_EQ(TImportXMLFile::HasReader(kind), archive) << kind;
    }
}

TEST(ImportXmlValues, Dates)
{
    // The fallback equals none of the dates written in the cases, so a result of 3 February 2001
    // can only mean that the text was refused or missing. 31.02.2012 must give it rather than roll
    // over into March, while 30.12.1899 counts as a real date and is returned.
    const QDate fallback(2001, 2, 3);
    const std::vector<std::pair<QString, QDate>> cases = {
        // A date without a time part, as table files carry it.
        {"24.12.2012", QDate(2012, 12, 24)},
        {"24.12.2012 13:45:10", QDate(2012, 12, 24)},
        {"24.12.2012 7:05", QDate(2012, 12, 24)},
        {"1.2.2013 00:00:00", QDate(2013, 2, 1)},
        {"31.02.2012 00:00:00", fallback},
        {"2012-12-24 10:00:00", fallback},
        {"30.12.1899 00:00:00", QDate(1899, 12, 30)},
        {"", fallback},
        {kMissing, fallback},
    };
    // Each row lives in a local owner for the length of one read. In a failure message the empty
    // and the missing case look alike, since both print as an empty text.
    for (const auto &[text, expected] : cases) {
        const auto row = ValueRow(text);
        EXPECT_EQ(TImportXMLFile::ReadDate(row.get(), kV, fallback), expected) << text.toStdString();
    }
}

TEST(ImportXmlValues, Times)
{
    // Five past midnight is not the time of any case. Seconds may be absent ("00:45") and a
    // fraction counts as milliseconds (".250" gives 250), but an hour of 25 or dots in place of
    // colons give the fallback.
    const QTime fallback(0, 5, 0);
    const std::vector<std::pair<QString, QTime>> cases = {
        {"13:45:10", QTime(13, 45, 10)},
        {"24.12.2012 13:45:10", QTime(13, 45, 10)},
        {"24.12.2012 7:05:00", QTime(7, 5, 0)},
        {"00:45", QTime(0, 45, 0)},
        {"12:00:05.250", QTime(12, 0, 5, 250)},
        {"25:00:00", fallback},
        {"13.45.10", fallback},
        {"", fallback},
        {kMissing, fallback},
    };
    for (const auto &[text, expected] : cases) {
        const auto row = ValueRow(text);
        EXPECT_EQ(TImportXMLFile::ReadTime(row.get(), kV, fallback), expected) << text.toStdString();
    }
}

TEST(ImportXmlValues, DateTimes)
{
    // The fallback shares its day, 30.12.1899, with the result expected for a time without a date;
    // only the clock time, 00:20 against 00:45, tells the two apart. A date alone means midnight.
    // A bad time spoils the whole value: "24.12.2012 99:00:00" gives the fallback, not the date at
    // midnight.
    const QDateTime fallback(QDate(1899, 12, 30), QTime(0, 20, 0));
    const std::vector<std::pair<QString, QDateTime>> cases = {
        {"24.12.2012 13:45:10", QDateTime(QDate(2012, 12, 24), QTime(13, 45, 10))},
        {"24.12.2012", QDateTime(QDate(2012, 12, 24), QTime(0, 0))},
        {"00:45:00", QDateTime(QDate(1899, 12, 30), QTime(0, 45, 0))},
        {"24.12.2012 99:00:00", fallback},
        {"tomorrow", fallback},
        {"", fallback},
        {kMissing, fallback},
    };
    for (const auto &[text, expected] : cases) {
        const auto row = ValueRow(text);
        EXPECT_EQ(TImportXMLFile::ReadDateTime(row.get(), kV, fallback), expected) << text.toStdString();
    }
}

TEST(ImportXmlValues, Booleans)
{
    // Each text is read once with either default. Equal results mean that the text itself decided;
    // false and then true means that it was not understood and the default came through, as for
    // "yes".
    struct TCase {
        QString text;
        bool withDefaultFalse;
        bool withDefaultTrue;
    };
    // Length matters: the single character "2" is false, yet the longer numbers "10" and "-1" are
    // true because they are not zero, and "00" is false.
    const std::vector<TCase> cases = {
        {"1", true, true},
        {"0", false, false},
        // One character other than "1" is false, whatever the default.
        {"T", false, false},
        {"2", false, false},
        {"true", true, true},
        {"TRUE", true, true},
        {"False", false, false},
        {"10", true, true},
        {"00", false, false},
        {"-1", true, true},
        {"yes", false, true},
        {"", false, true},
        {kMissing, false, true},
    };
    for (const TCase &c : cases) {
        const auto row = ValueRow(c.text);
        EXPECT_EQ(TImportXMLFile::ReadBoolean(row.get(), kV, false), c.withDefaultFalse) << c.text.toStdString();
        EXPECT_EQ(TImportXMLFile::ReadBoolean(row.get(), kV, true), c.withDefaultTrue) << c.text.toStdString();
    }
}

TEST(ImportXmlValues, Numbers)
{
    // The whole text has to be a decimal number within 32 bits. "12.5" is not cut down to 12,
    // "0x10" is not read as hexadecimal, and 99999999999 lies above the limit of 2147483647, so
    // each of them gives the default 99.
    const std::vector<std::pair<QString, int32_t>> integers = {
        {"42", 42}, {"-7", -7}, {"+3", 3}, {"", 99}, {"abc", 99}, {"12.5", 99},
        {"0x10", 99}, {"99999999999", 99}, {kMissing, 99},
    };
    for (const auto &[text, expected] : integers) {
        const auto row = ValueRow(text);
        EXPECT_EQ(TImportXMLFile::ReadInteger(row.get(), kV, 99), expected) << text.toStdString();
    }
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; a reader going through floating
    // point would return ...992. "1e3" must give the default 7, not 1000.
    const std::vector<std::pair<QString, int64_t>> wide = {
        {"9007199254740993", 9007199254740993LL}, {"-5", -5}, {"1e3", 7}, {"", 7}, {kMissing, 7},
    };
    for (const auto &[text, expected] : wide) {
        const auto row = ValueRow(text);
        EXPECT_EQ(TImportXMLFile::ReadInt64(row.get(), kV, 7), expected) << text.toStdString();
    }
}

TEST(ImportXmlValues, PictureTypes)
{
    // The default 5 differs from the types 0, 1 and 2, so the 0 for "BMP" is a recognised type and
    // not a failed read. Case is ignored, and "PNG" falls back to the default like an empty text.
    const std::vector<std::pair<QString, int>> cases = {
        {"JPG", 1}, {"jpg", 1}, {"Gif", 2}, {"BMP", 0}, {"PNG", 5}, {"", 5}, {kMissing, 5},
    };
    for (const auto &[text, expected] : cases) {
        const auto row = ValueRow(text);
        EXPECT_EQ(TImportXMLFile::ReadPictureType(row.get(), kV, 5), expected) << text.toStdString();
    }
}

TEST(ImportXmlValues, TextsKeepUnknownEntitiesAndDecodeThePredefinedOnes)
{
    // Decoding is a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again to "<".
    // Numeric references work in decimal and with x or X, also beyond U+FFFF, where QString needs
    // two units. Zero, the surrogate D800, 110000 (one past the last code point) and the malformed
    // "12a" stay as written.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Müller", "Müller"},
        {"", ""},
        {"Smith &amp; Sons", "Smith & Sons"},
        {"&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"},
        {"&amp;lt;", "&lt;"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#x1F600;", QString::fromUcs4(U"\U0001F600")},
        // Anything else stays as written: no entity is ever expanded.
        {"&xxe;", "&xxe;"},
        {"&#0; &#xD800; &#x110000; &#12a;", "&#0; &#xD800; &#x110000; &#12a;"},
        {"a & b; c", "a & b; c"},
        {"Tom & Jerry", "Tom & Jerry"},
    };
    // The default is passed in every read, so the empty case shows that a present but empty field
    // gives "". This differs from the date, number and boolean readers, where empty text gives the
    // default.
    for (const auto &[text, expected] : cases) {
        const auto row = ValueRow(text);
        EXPECT_EQ(TImportXMLFile::ReadText(row.get(), kV, QStringLiteral("dflt")), expected) << text.toStdString();
    }
    const auto empty = ValueRow(kMissing);
    EXPECT_EQ(TImportXMLFile::ReadText(empty.get(), kV, QStringLiteral("dflt")), QStringLiteral("dflt"));
}

TEST(ImportXmlValues, FieldsAreFoundByExactNameFirstChildFirst)
{
    // "Name" stands ahead of "name", so a lookup ignoring case would return "upper", and one that
    // took the last duplicate would return "second".
    const auto row = MakeRow({{"Name", "upper"}, {"name", "first"}, {"name", "second"}, {"name ", "blank"}});
    // An assertion that ends the test, because the next line dereferences the result.
    ASSERT_NE(TImportXMLFile::FindField(row.get(), QStringLiteral("name")), nullptr);
    EXPECT_EQ(TImportXMLFile::FindField(row.get(), QStringLiteral("name"))->text, QStringLiteral("first"));
    EXPECT_EQ(TImportXMLFile::ReadText(row.get(), QStringLiteral("Name")), QStringLiteral("upper"));
    EXPECT_EQ(TImportXMLFile::FindField(row.get(), QStringLiteral("NAME")), nullptr);
    // A null row is allowed and counts as having no fields.
    EXPECT_EQ(TImportXMLFile::FindField(nullptr, QStringLiteral("name")), nullptr);
}

TEST(ImportXmlValues, DateAndTimeParts)
{
    EXPECT_EQ(TImportXMLFile::DatePart(QStringLiteral("24.12.2012 13:45:10")), QStringLiteral("24.12.2012"));
    EXPECT_EQ(TImportXMLFile::DatePart(QStringLiteral("24.12.2012")), QStringLiteral("24.12.2012"));
    // One-digit days and hours shift the blank, so the split has to follow the blank and not fixed
    // positions.
    EXPECT_EQ(TImportXMLFile::DatePart(QStringLiteral("4.1.2012 3:05")), QStringLiteral("4.1.2012"));
    EXPECT_EQ(TImportXMLFile::TimePart(QStringLiteral("24.12.2012 13:45:10")), QStringLiteral("13:45:10"));
    // Without a blank the text comes back whole, from TimePart for a lone time just as from
    // DatePart for a lone date.
    EXPECT_EQ(TImportXMLFile::TimePart(QStringLiteral("13:45:10")), QStringLiteral("13:45:10"));
    EXPECT_EQ(TImportXMLFile::TimePart(QStringLiteral("4.1.2012 3:05")), QStringLiteral("3:05"));
}

// ---------------------------------------------------------------------------
// Reading the bytes of a table document

namespace {

// The declaration says UTF-16 and stays so when the text is stored as UTF-8 or Windows-1252 below,
// so the reader must go by the bytes and not by this label. The "ü" reveals a wrong choice: it is
// one byte in Windows-1252 and two in UTF-8.
const QString kUsersDocument = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                                              "<users>\r\n"
                                              "  <DataRecord>\r\n"
                                              "    <key>5</key>\r\n"
                                              "    <last_name>Müller</last_name>\r\n"
                                              "  </DataRecord>\r\n"
                                              "</users>\r\n");

// Builds the little-endian bytes and swaps each pair, so "u" turns from 75 00 into 00 75. A byte
// order mark is swapped along with the text, from FF FE to FE FF, and needs no step of its own.
QByteArray Utf16Be(const QString &text, bool withMark)
{
    QByteArray bytes = TextCodec::ToUtf16Le(text, withMark);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// The table element and the first row's last_name of a parsed document.
std::pair<QString, QString> TableAndName(const TXMLDocument &document)
{
    const TXMLNode &root = document.Root();
    for (int i = 0; i < root.ChildCount(); ++i) {
        const TXMLNode *node = root.Child(i);
        // The XML declaration is a child of the root too and has to be passed over. The first
        // other node is taken as the table, so a comment or document type left in the tree as an
        // ordinary node would show up as a wrong table name.
        if (node->declaration)
            continue;
        // A table without rows gives a null row, which is handed on to ReadText.
        const TXMLNode *row = node->ChildCount() > 0 ? node->Child(0) : nullptr;
        return {node->name, TImportXMLFile::ReadText(row, QStringLiteral("last_name"))};
    }
    // With no table element both strings are null, and the comparison with "users" fails in the
    // calling test.
    return {};
}

} // namespace

TEST(ImportXmlDocument, EveryEncodingReadsTheSameTable)
{
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"UTF-16 LE with mark", TextCodec::ToUtf16Le(kUsersDocument, true)},
        {"UTF-16 LE without mark", TextCodec::ToUtf16Le(kUsersDocument, false)},
        {"UTF-16 BE with mark", Utf16Be(kUsersDocument, true)},
        {"UTF-16 BE without mark", Utf16Be(kUsersDocument, false)},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + kUsersDocument.toUtf8()},
        {"UTF-8 without mark", kUsersDocument.toUtf8()},
        {"Windows-1252", TextCodec::ToCp1252(kUsersDocument)},
    };
    for (const auto &[label, bytes] : cases) {
        TXMLDocument document;
        EXPECT_TRUE(TImportXMLFile::ParseTableDocument(document, bytes)) << label;
        const auto [table, name] = TableAndName(document);
        EXPECT_EQ(table, QStringLiteral("users")) << label;
        EXPECT_EQ(name, QStringLiteral("Müller")) << label;
    }
}

TEST(ImportXmlDocument, ADocumentTypeDeclarationIsSkippedUnreadAndEntitiesStayText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file really exists and has known content, so a parser that did follow the reference
    // would have something to bring into the document.
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    {
        // The inner block closes the file, and so writes out its content, before the first
        // document is parsed.
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("TOP-SECRET-CONTENT");
    }
    const QString url = QStringLiteral("file://") + secretPath;
    // The second prolog has "]>" inside a quoted entity value, which must not end the declaration
    // early. The third has no bracketed part, and the fourth puts a comment containing "<users>"
    // in front, which must not be taken for the table. arg() replaces only "%1"; "% p" and "%p;"
    // stay.
    const std::vector<QString> prologs = {
        QStringLiteral("<!DOCTYPE users [\r\n  <!ENTITY xxe SYSTEM \"%1\">\r\n]>").arg(url),
        QStringLiteral("<!DOCTYPE users [<!ENTITY % p SYSTEM \"%1\"> %p; <!ENTITY xxe \"]>\">]>").arg(url),
        QStringLiteral("<!DOCTYPE users SYSTEM \"%1\">").arg(url),
        QStringLiteral("<!-- exported <users> -->\r\n<!DOCTYPE users [<!ENTITY xxe SYSTEM '%1'>]>").arg(url),
    };
    for (const QString &prolog : prologs) {
        const QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n") + prolog +
                             QStringLiteral("\r\n<users><DataRecord><key>1</key><last_name>&xxe;</last_name>"
                                            "<first_name>A&amp;B</first_name></DataRecord></users>\r\n");
        TXMLDocument document;
        EXPECT_TRUE(TImportXMLFile::ParseTableDocument(document, TextCodec::ToUtf16Le(text, true)))
            << prolog.toStdString();
        const auto [table, name] = TableAndName(document);
        EXPECT_EQ(table, QStringLiteral("users")) << prolog.toStdString();
        EXPECT_EQ(name, QStringLiteral("&xxe;")) << prolog.toStdString();
        // Searches the whole document written back as text, so content that landed outside
        // last_name would be noticed as well.
        EXPECT_FALSE(document.GetText().contains(QStringLiteral("TOP-SECRET"))) << prolog.toStdString();
    }
}

TEST(ImportXmlDocument, ADocumentCutShortOrBrokenIsNotWhole)
{
    const QString whole = kUsersDocument;
    // The second case keeps four characters of the end tag and so stops at "</us". In the third
    // each row is complete and only the table's end tag is absent; that must still count as not
    // whole, since further rows may have been lost. In the last the bracket is never closed,
    // although a well-formed table follows.
    const std::vector<std::pair<const char *, QString>> cases = {
        {"cut mid-row", whole.left(whole.indexOf(QStringLiteral("</last_name>")))},
        {"cut inside a tag", whole.left(whole.indexOf(QStringLiteral("</users>")) + 4)},
        {"table not closed", whole.left(whole.indexOf(QStringLiteral("</users>")))},
        {"mismatched end tag", QStringLiteral("<users><DataRecord><key>1</kex></DataRecord></users>")},
        {"unterminated type declaration", QStringLiteral("<!DOCTYPE users [<!ENTITY a \"b\">\r\n<users></users>")},
    };
    for (const auto &[label, text] : cases) {
        TXMLDocument document;
        EXPECT_FALSE(TImportXMLFile::ParseTableDocument(document, TextCodec::ToUtf16Le(text, true))) << label;
    }
    // The counterpart to the cases above: the uncut text in the same encoding is accepted, so the
    // refusals come from the damage and not from the document itself.
    TXMLDocument document;
    EXPECT_TRUE(TImportXMLFile::ParseTableDocument(document, TextCodec::ToUtf16Le(whole, true)));
}
