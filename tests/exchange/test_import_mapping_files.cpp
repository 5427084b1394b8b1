// The import mapping files of Config/Import/: how one file reads, and which
// files of the folder become mappings in which order.

#include "Utf8Text.h"

#include "common/TextCodec.h"
#include "exchange/GridData.h"
#include "exchange/ImportMapping.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray Utf16(const QString &text, bool withMark) { return TextCodec::ToUtf16Le(text, withMark); }

struct TExpectedItem {
    const char *Name;
    const char *FieldType;
    const char *Source;
    const char *Destination;
};

void ExpectItems(const TImportMapping &mapping, const std::vector<TExpectedItem> &expected)
{
    ASSERT_EQ(mapping.Count(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const TMapItem *item = mapping.Get(static_cast<int>(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Name, S(expected[i].Name)) << i;
        EXPECT_EQ(item->FieldType, S(expected[i].FieldType)) << i;
        EXPECT_EQ(item->SourceField, S(expected[i].Source)) << i;
        EXPECT_EQ(item->DestinationField, S(expected[i].Destination)) << i;
    }
    EXPECT_EQ(mapping.Get(mapping.Count()), nullptr);
    EXPECT_EQ(mapping.Get(-1), nullptr);
}

} // namespace

// Wherever [Mapping] stands, in whatever encoding the file was saved, the
// same mapping is read: the other sections in file order.
TEST(ImportMappingFile, MappingSectionAnywhereAndEveryEncodingReadTheSame)
{
    const QString items = S("[Item B]\r\nFieldType=INTEGER\r\nSourceField=Nummer\r\nDestinationField=user_nr\r\n"
                            "[Item A]\r\nSourceField=Nachname\r\nDestinationField=last_name\r\n");
    const QString head = S("[Mapping]\r\nName=Personen Ä\r\nMapKey=1\r\n");
    const QString lowerHead = S("[mapping]\r\nname=Personen Ä\r\nmapkey=1\r\n");
    struct TCase {
        const char *Label;
        QByteArray Bytes;
    };
    const std::vector<TCase> cases = {
        {"UTF-16 with mark, [Mapping] first", Utf16(head + items, true)},
        {"UTF-16 with mark, [Mapping] last", Utf16(items + head, true)},
        {"UTF-16 without mark", Utf16(head + items, false)},
        {"UTF-8 from another editor, section in lower case between items",
         (S("[Item B]\r\nFieldType=INTEGER\r\nSourceField=Nummer\r\nDestinationField=user_nr\r\n") + lowerHead +
          S("[Item A]\r\nSourceField=Nachname\r\nDestinationField=last_name\r\n"))
             .toUtf8()},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString path = dir.filePath(S("mapping.ini"));
        ASSERT_TRUE(TestFiles::WriteAll(path, c.Bytes));
        TImportMapping mapping;
        ASSERT_TRUE(mapping.LoadFromFile(path));
        EXPECT_EQ(mapping.Name, S("Personen Ä"));
        EXPECT_EQ(mapping.MapKey, 1);
        ExpectItems(mapping, {{"Item B", "INTEGER", "Nummer", "user_nr"}, {"Item A", "STRING", "Nachname", "last_name"}});
        // Reading never rewrites the file (nothing here writes mapping files).
        EXPECT_EQ(TestFiles::ReadAll(path), c.Bytes);
    }
}

TEST(ImportMappingFile, MissingKeysTakeTheirDefaults)
{
    struct TCase {
        const char *Label;
        const char *Text;
        const char *Name;
        int MapKey;
        std::vector<TExpectedItem> Items;
    };
    const std::vector<TCase> cases = {
        {"no [Mapping] section", "[Only]\r\nSourceField=a\r\n", "-", -1, {{"Only", "STRING", "a", ""}}},
        {"empty [Mapping], empty item", "[Mapping]\r\n[Empty]\r\n", "-", -1, {{"Empty", "STRING", "", ""}}},
        {"MapKey not a number", "[Mapping]\r\nName=X\r\nMapKey=three\r\n", "X", -1, {}},
        {"empty file", "", "-", -1, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        TImportMapping mapping;
        // Leftovers of an earlier read must not survive the next one.
        mapping.LoadFromText(S("[Mapping]\r\nName=old\r\nMapKey=7\r\n[Old]\r\nSourceField=x\r\n"));
        mapping.LoadFromText(S(c.Text));
        EXPECT_EQ(mapping.Name, S(c.Name));
        EXPECT_EQ(mapping.MapKey, c.MapKey);
        ExpectItems(mapping, c.Items);
    }
}

// The folder: every file directly in it (any name), by name; the first of
// two mappings with one key wins; damaged files are skipped, not fatal.
TEST(ImportMappingFolder, FilesByNameFirstKeyWinsDamagedSkipped)
{
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const QString programFolder = program.path() + u'/';
    const QString folder = TImportManager::MappingFolder(programFolder);
    EXPECT_EQ(folder, programFolder + S("Config/Import/"));
    ASSERT_TRUE(QDir().mkpath(folder + S("sub")));

    auto mappingText = [](const char *name, int key) {
        return Utf16(S("[Mapping]\r\nName=%1\r\nMapKey=%2\r\n[F]\r\nSourceField=s\r\nDestinationField=d\r\n")
                         .arg(S(name))
                         .arg(key),
                     true);
    };
    // Written in an order unlike the name order.
    ASSERT_TRUE(TestFiles::WriteAll(folder + S("c-persons.ini"), mappingText("third", 1)));
    ASSERT_TRUE(TestFiles::WriteAll(folder + S("B-clubs"), mappingText("second", 3)));
    ASSERT_TRUE(TestFiles::WriteAll(folder + S("a-persons.txt"), mappingText("first", 1)));
    ASSERT_TRUE(TestFiles::WriteAll(folder + S("sub/deep.ini"), mappingText("in a sub-folder", 5)));
    // Damaged: binary bytes, and a file far larger than any mapping.
    ASSERT_TRUE(
        TestFiles::WriteAll(folder + S("0-binary.ini"), QByteArray("\x01\x02[Mapping]\x03\x04MapKey=6\x05", 21)));
    ASSERT_TRUE(TestFiles::WriteAll(folder + S("1-huge.ini"),
                                    QByteArray("[Mapping]\r\nMapKey=7\r\n") + QByteArray(2 * 1024 * 1024, 'x')));

    TImportManager manager;
    EXPECT_EQ(manager.LoadMappings(programFolder), 3);
    ASSERT_EQ(manager.Count(), 3);
    EXPECT_EQ(manager.Get(0)->Name, S("first"));
    EXPECT_EQ(manager.Get(1)->Name, S("second"));
    EXPECT_EQ(manager.Get(2)->Name, S("third"));
    EXPECT_EQ(manager.Get(3), nullptr);

    ASSERT_NE(manager.FindByKey(1), nullptr);
    EXPECT_EQ(manager.FindByKey(1)->Name, S("first"));
    ASSERT_NE(manager.FindByKey(3), nullptr);
    EXPECT_EQ(manager.FindByKey(3)->Name, S("second"));
    EXPECT_EQ(manager.FindByKey(5), nullptr);
    EXPECT_EQ(manager.FindByKey(6), nullptr);
    EXPECT_EQ(manager.FindByKey(7), nullptr);

    // Loading again appends; Clear empties.
    EXPECT_EQ(manager.LoadAll(folder), 3);
    EXPECT_EQ(manager.Count(), 6);
    EXPECT_EQ(manager.FindByKey(1), manager.Get(0));
    manager.Clear();
    EXPECT_EQ(manager.Count(), 0);

    // No folder, or no program folder: nothing.
    EXPECT_EQ(manager.LoadMappings(programFolder + S("missing/")), 0);
    EXPECT_EQ(manager.LoadMappings(QString()), 0);
    EXPECT_EQ(manager.Count(), 0);
}

// A mapping's SourceField finds its column without regard to case, while
// the exact lookup of the column list does not.
TEST(ImportMappingColumns, SourceFieldFindsColumnsIgnoringCaseOnlyWhileUnassigned)
{
    TImportMapping mapping;
    mapping.LoadFromText(S("[Mapping]\r\nMapKey=1\r\n[N]\r\nSourceField=last_name\r\nDestinationField=last_name\r\n"
                           "[S]\r\nSourceField=STRASSE\r\nDestinationField=street\r\n"));
    ASSERT_EQ(mapping.Count(), 2);

    TFieldNames columns;
    columns.Add(S("First_Name"));
    columns.Add(S("Last_Name"));
    columns.Add(S("Straße"));

    struct TCase {
        QString Name;
        int IndexOf;
        const char *Unassigned;
    };
    const std::vector<TCase> cases = {
        {mapping.Get(0)->SourceField, -1, "Last_Name"},
        {S("Last_Name"), 1, "Last_Name"},
        // Full Unicode upper-casing: "ß" becomes "SS".
        {mapping.Get(1)->SourceField, -1, "Straße"},
        {S("missing"), -1, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(columns.IndexOf(c.Name), c.IndexOf);
        const TFieldItem *found = columns.FindUnassigned(c.Name);
        if (c.Unassigned) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->Name, S(c.Unassigned));
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }

    // Once paired, the column is no longer offered.
    columns.FindUnassigned(S("last_name"))->Assigned = true;
    EXPECT_EQ(columns.FindUnassigned(S("last_name")), nullptr);
    EXPECT_EQ(columns.IndexOf(S("Last_Name")), 1);
}
