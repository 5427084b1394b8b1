// The header fields of the result pages and the footer fields of the printed
// pages: rendering, the list operations and their files.

#include "reports/FooterManager.h"
#include "reports/HeaderManager.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "database/ServerEngine.h"
#include "model/Event.h"

#include "ReadOnlyFiles.h"
#include "ReportFakes.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixed moment passed to GetText and BuildCell so that the expected texts do not depend on the
// clock. Its one-digit day, month and minute show the padding: 04.05.2013 and 14:05:33.
const QDateTime kNow(QDate(2013, 5, 4), QTime(14, 5, 33));

// A tick that moves on by one only every second time it is taken: two keys
// asked for within one tick.
class TSlowTickServices : public TFakeReportServices {
public:
    // The integer division gives every tick twice: the calls return 5000, 5000, 5001, 5001 and so
    // on. The counter is mutable because TickMs is const and still has to count its calls.
    uint64_t TickMs() const override { return 5000 + m_taken++ / 2; }
    mutable uint64_t m_taken = 0;
};

// A tick that never moves.
class TFrozenTickServices : public TFakeReportServices {
public:
    // Code that waits for the tick to move before it takes a key would never come to an end here,
    // so making a key needs another way out than the clock.
    uint64_t TickMs() const override { return 7777; }
};

// A loaded event of an event database of its own, for the officials' fields.
struct TScratchEvent {
    // The order of the members matters, since they are destroyed in reverse: the event goes before
    // the engine it was built on, and the engine goes before the temporary folder that holds its
    // database is removed.
    QTemporaryDir folder;
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TQOR_Event> event;

    // False when the folder cannot be made.
    bool Open() {
        if (!folder.isValid())
            return false;
        engine = std::make_unique<TNexus_ServerEngine>(folder.path());
        engine->Open(true);
        event = std::make_unique<TQOR_Event>(*engine);
        return true;
    }
};

QByteArray ReadBytes(const QString &path) {
    QByteArray bytes;
    // The result of the read is not passed on. Two failed reads could therefore compare equal,
    // which is why tests that depend on real content also check that the bytes are not empty or
    // start with the mark.
    ReadFileBytes(path, bytes);
    return bytes;
}

// Writes an INI text as the program's files are (UTF-16 LE, mark, CR LF).
void WriteIni(const QString &path, const QString &text) {
    // A test may call this before anything was saved, when the services' folder need not have a
    // Config/Report yet, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    TIniFile ini(path);
    ini.SetText(text);
    // ASSERT_TRUE leaves only this helper, not the test that called it, and it needs a function
    // returning void. After a failed write the test is marked as failed but runs on.
    ASSERT_TRUE(ini.UpdateFile()) << ini.ErrorString().toStdString();
}

class HeaderFieldsTest : public ::testing::Test {
protected:
    QString HeaderFile() const { return services.File("Config/Report/Header.ini"); }

    // The returned pointer is the entry in the manager's list, so a test can go on changing it.
    // Nothing reaches the file until a save. A text key of 0 leaves the label empty.
    TReport_HeaderItem *AddField(const QString &name, const QString &pattern, int textKey = 0) {
        TReport_HeaderItem *item = header.AddItem();
        item->SetFieldName(name);
        item->SetPattern(pattern);
        item->SetTextKey(textKey);
        return item;
    }

    // Declared before the manager because the manager is constructed with it: it has to exist
    // first and be destroyed last. Each test gets a new pair, so no fields, texts or recorded
    // failures carry over.
    TFakeReportServices services;
    TReport_HeaderManager header{services};
};

class FooterFieldsTest : public ::testing::Test {
protected:
    QString FooterFile() const { return services.File("Config/Report/Footer.ini"); }

    // A footer field carries its own value, which is saved with it. A header field instead gets
    // its value for each page, by field name through the manager, and that value is not written.
    TReport_FooterItem *AddField(const QString &pattern, const QString &value, int width = 30,
                                 uint8_t align = TReport_FooterItem::AlignLeft) {
        TReport_FooterItem *item = footer.AddItem();
        item->SetPattern(pattern);
        item->SetValue(value);
        item->SetWidth(width);
        item->SetAlignMode(align);
        return item;
    }

    TFakeReportServices services;
    TReport_FooterManager footer{services};
};

} // namespace

// ---- Header texts -----------------------------------------------------------------

struct HeaderTextCase {
    const char *pattern;
    const char *label;  // report text of text key 12
    const char *value;
    const char *expected;
};

class HeaderTextTest : public HeaderFieldsTest, public ::testing::WithParamInterface<HeaderTextCase> {};

TEST_P(HeaderTextTest, FillsThePatternWithoutEverFailing) {
    const HeaderTextCase &c = GetParam();
    services.SetReportText(12, QString::fromUtf8(c.label));
    // Text key 12 ties the field to the label set above. The value is set on the item itself, so
    // this tests the pattern alone, without the manager's map of values.
    TReport_HeaderItem *item = AddField("F", QString::fromUtf8(c.pattern), 12);
    item->SetValue(QString::fromUtf8(c.value));
    EXPECT_EQ(item->GetText(), QString::fromUtf8(c.expected));
}

// In the row with "Lap: of: x" the label ends at the first colon, giving "Lap", which fills both
// [T-KEY] places, while the colon in the pattern stays: "Lap: 2 (Lap)". In the last row label and
// value are both empty, so just the blank between them is left; the text is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Patterns, HeaderTextTest,
    ::testing::Values(
        // The label is cut before its ":" and trimmed.
        HeaderTextCase{"[T-KEY] %s", "Heat: ", "3", "Heat 3"},
        HeaderTextCase{"[T-KEY] %s", "  Race time  ", "8 min", "Race time 8 min"},
        HeaderTextCase{"[T-KEY]: %s ([T-KEY])", "Lap: of: x", "2", "Lap: 2 (Lap)"},
        // A number pattern reads the value as a number first.
        HeaderTextCase{"%d", "", "abc", "0"},
        HeaderTextCase{"Heat %d", "", "12", "Heat 12"},
        HeaderTextCase{"%03d", "", "7", "007"},
        // Both kinds in one pattern: each takes the value its way.
        HeaderTextCase{"%s and %d", "", "7", "7 and 7"},
        HeaderTextCase{"%d / %s", "", "abc", "0 / abc"},
        // A value is never read for placeholders; a page escapes its data.
        HeaderTextCase{"%s|%d", "", "%d&amp;%s", "%d&amp;%s|0"},
        // What is no placeholder stays; none at all shows the pattern.
        HeaderTextCase{"100% %x %s", "", "v", "100% %x v"},
        HeaderTextCase{"fixed", "", "v", "fixed"},
        HeaderTextCase{"[T-KEY] %s", "", "", " "}));

TEST_F(HeaderFieldsTest, ATextKeyOfZeroOrLessGivesAnEmptyLabel) {
    // Texts are stored under 0 and -1 on purpose: if the item looked such keys up, "zero" or
    // "minus" would show in place of the empty label.
    services.SetReportText(0, "zero");
    services.SetReportText(-1, "minus");
    TReport_HeaderItem *item = AddField("F", "[T-KEY]|%s", 0);
    item->SetValue("v");
    EXPECT_EQ(item->GetText(), "|v");
    item->SetTextKey(-1);
    EXPECT_EQ(item->GetText(), "|v");
}

// ---- Header line ------------------------------------------------------------------

TEST_F(HeaderFieldsTest, EmptyTextsStillAddASeparatorExceptAtTheStart) {
    AddField("A", "%s");
    AddField("B", "%s");
    AddField("C", "%s");
    AddField("Off", "%s")->SetEnabled(false);
    header.SetValue("A", "a");
    header.SetValue("C", "c");
    header.SetValue("Off", "never");
    // B has no value, yet its separator is written because the line already holds "a", which
    // leaves two blanks between the slashes. The disabled field adds neither its text nor a
    // separator, although it has a value.
    EXPECT_EQ(header.BuildHeaderLine(), "a /  / c");

    // Clear without an argument drops the values and keeps the fields. A is now empty while the
    // line is still empty, so no separator is written for it and the line starts with "b".
    header.Clear();
    header.SetValue("B", "b");
    header.SetValue("C", "c");
    EXPECT_EQ(header.BuildHeaderLine(), "b / c");

    // Nothing but empty texts: an empty line.
    header.Clear();
    EXPECT_EQ(header.BuildHeaderLine(), "");
}

TEST_F(HeaderFieldsTest, MarkingDeletedHidesAFieldFromTheActiveFieldsOnly) {
    TReport_HeaderItem *a = AddField("A", "%s");
    TReport_HeaderItem *b = AddField("B", "%s");
    AddField("C", "%s");
    header.MarkDeleted(b);
    EXPECT_TRUE(b->IsDeleted());
    EXPECT_EQ(header.Count(), 3);
    EXPECT_EQ(header.ActiveCount(), 2);
    // The active index skips deleted fields, so active index 1 is C, which stands at index 2 of
    // the list. IndexOf and Count still include the deleted B, so the two kinds of index must not
    // be mixed.
    EXPECT_EQ(header.GetActiveItem(1)->GetFieldName(), "C");
    EXPECT_EQ(header.IndexOf(b), 1);
    EXPECT_EQ(header.IndexOf(nullptr), -1);
    // A field of no list of this manager is not marked.
    TReport_HeaderManager other(services);
    TReport_HeaderItem *foreign = other.AddItem();
    header.MarkDeleted(foreign);
    EXPECT_FALSE(foreign->IsDeleted());
    EXPECT_FALSE(a->IsDeleted());
}

TEST_F(HeaderFieldsTest, TheValueMapKeepsAValueAnEmptyOneWouldReplace) {
    AddField("SectionName", "[T-KEY] %s", 10);
    services.SetReportText(10, "Section:");
    header.SetValue("SectionName", "Open");
    // An empty value does not overwrite "Open". A page that wants to be rid of an older value has
    // to call Clear, as is done below. An empty name is ignored as well.
    header.SetValue("SectionName", "");
    header.SetValue("", "ignored");
    EXPECT_EQ(header.GetValue("SectionName"), "Open");
    EXPECT_EQ(header.GetValue("sectionname"), "");  // names compare exactly
    EXPECT_EQ(header.BuildHeaderLine(), "Section Open");

    // A page clears the values, not the fields.
    header.Clear(false);
    EXPECT_EQ(header.Count(), 1);
    // With the value gone the label is still rendered, and the blank from the pattern "[T-KEY] %s"
    // stays at the end.
    EXPECT_EQ(header.BuildHeaderLine(), "Section ");
    header.Clear(true);
    EXPECT_EQ(header.Count(), 0);
    EXPECT_EQ(header.BuildHeaderLine(), "");
}

TEST_F(HeaderFieldsTest, DeletedFieldsTakePartUntilTheNextSave) {
    AddField("A", "%s");
    // Setting the state on the item has the same effect as marking it through the manager: the
    // field stays in the list, and the next successful save removes it.
    AddField("B", "%s")->SetState(TReport_FieldItem::StateDeleted);
    header.SetValue("A", "a");
    header.SetValue("B", "b");
    EXPECT_EQ(header.Count(), 2);
    EXPECT_EQ(header.ActiveCount(), 1);
    EXPECT_EQ(header.GetActiveItem(0)->GetFieldName(), "A");
    EXPECT_EQ(header.GetActiveItem(1), nullptr);
    EXPECT_EQ(header.GetItem(2), nullptr);
    EXPECT_EQ(header.GetItem(-1), nullptr);
    // The line is built from the whole list, not from the active fields, so a field marked deleted
    // still prints until the save carries the deletion out.
    EXPECT_EQ(header.BuildHeaderLine(), "a / b");
    ASSERT_TRUE(header.Save());
    EXPECT_EQ(header.Count(), 1);
    EXPECT_EQ(header.BuildHeaderLine(), "a");
}

TEST_F(HeaderFieldsTest, EditorTextsOfAField) {
    services.SetGuiText(104, "Yes");
    services.SetGuiText(105, "No");
    services.SetReportText(20, "Race time:");
    TReport_HeaderItem *item = AddField("RaceTerm", "%s");
    // Without a display key the caption falls back to the field name. With one it is the report
    // text unchanged: "Race time:" keeps its colon, whereas a label in a header text is cut before
    // it.
    EXPECT_EQ(item->GetCaption(), "RaceTerm");
    item->SetDisplayKey(20);
    EXPECT_EQ(item->GetCaption(), "Race time:");
    EXPECT_EQ(item->GetEnabledText(), "Yes");
    EXPECT_EQ(item->GetOriginText(), "U");
    item->SetEnabled(false);
    item->SetSystemItem(true);
    EXPECT_EQ(item->GetEnabledText(), "No");
    EXPECT_EQ(item->GetOriginText(), "S");
}

// ---- Loading and saving -----------------------------------------------------------

TEST_F(HeaderFieldsTest, AMissingFileGivesNoFieldsAndWritesNothing) {
    header.Load();
    EXPECT_EQ(header.Count(), 0);
    EXPECT_EQ(header.BuildHeaderLine(), "");
    // Saving an empty list counts as a success and does not create the file.
    EXPECT_TRUE(header.Save());
    EXPECT_FALSE(QFileInfo::exists(HeaderFile()));
}

TEST_F(HeaderFieldsTest, LoadingSortsByPositionKeepsFileOrderOnTiesAndSavesNewPositions) {
    // The positions are 7, 2, 2 and none. A missing FieldPos sorts ahead of 2, so "First" leads. A
    // and B tie at 2 and stay in file order, and C comes last. Loading then numbers them 1 to 4,
    // whatever gaps or ties the file had.
    WriteIni(HeaderFile(), "[30]\r\nFieldName=C\r\nFieldPos=7\r\n"
                           "[10]\r\nFieldName=A\r\nFieldPos=2\r\nFieldValue=ignored\r\nEnabled=0\r\n"
                           "[20]\r\nFieldName=B\r\nFieldPos=2\r\nSystemItem=1\r\nUnknown=kept\r\n"
                           "[40]\r\nFieldName=First\r\n");
    header.Load();
    ASSERT_EQ(header.Count(), 4);
    const QStringList expected{"First", "A", "B", "C"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(header.GetItem(i)->GetFieldName(), expected[i]);
        EXPECT_EQ(header.GetItem(i)->GetPos(), i + 1);
    }
    const TReport_HeaderItem *a = header.GetItem(1);
    EXPECT_EQ(a->GetKey(), "10");
    EXPECT_FALSE(a->Enabled());
    EXPECT_TRUE(header.GetItem(2)->IsSystemItem());
    EXPECT_TRUE(header.GetItem(0)->Enabled());  // default

    // The new positions were saved at once; unknown keys stay, the value
    // is never written.
    TIniFile file(HeaderFile());
    EXPECT_EQ(file.ReadInteger("40", "FieldPos", 0), 1);
    EXPECT_EQ(file.ReadInteger("30", "FieldPos", 0), 4);
    EXPECT_EQ(file.ReadString("20", "Unknown", ""), "kept");
    // Section 40 held just FieldName, so this shows that the save writes the full set of keys with
    // their defaults, in this order, and without FieldValue.
    EXPECT_EQ(file.ReadSection("40"),
              QStringList({"FieldName", "FieldPos", "TextKey", "DisplayKey", "FieldKey", "Enabled", "SystemItem"}));

    // In order already: loading again writes nothing.
    const QByteArray before = ReadBytes(HeaderFile());
    // While the file is read-only, a write tried by Reload would show as a recorded failure or as
    // changed bytes, and both are checked below. The permission is given back before the checks.
    QFile::setPermissions(HeaderFile(), QFileDevice::ReadOwner);
    header.Reload();
    QFile::setPermissions(HeaderFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(header.Count(), 4);
    EXPECT_TRUE(services.SaveFailures().empty());
    EXPECT_EQ(ReadBytes(HeaderFile()), before);
}

// A header file saved while the section label shared its text with the
// level's caption (10391) reads the section label's own text (10399); other
// fields keep their keys.
TEST_F(HeaderFieldsTest, TheSectionLabelOfAnOlderFileReadsItsOwnText) {
    WriteIni(HeaderFile(), "[1001]\r\nFieldName=SectionName\r\nFieldPos=1\r\nTextKey=10391\r\nDisplayKey=10391\r\n"
                           "[1002]\r\nFieldName=Level\r\nFieldPos=2\r\nTextKey=10391\r\nDisplayKey=10391\r\n");
    header.Load();
    ASSERT_EQ(header.Count(), 2);
    EXPECT_EQ(header.GetItem(0)->GetTextKey(), 10399);
    EXPECT_EQ(header.GetItem(0)->GetDisplayKey(), 10399);
    EXPECT_EQ(header.GetItem(1)->GetTextKey(), 10391);
    EXPECT_EQ(header.GetItem(1)->GetDisplayKey(), 10391);
}

TEST_F(HeaderFieldsTest, SavingGivesNewFieldsKeysAndCarriesOutDeletions) {
    services.SetTick(900);
    TReport_HeaderItem *kept = AddField("Kept", "[T-KEY] %s", 5);
    kept->SetValue("not written");
    AddField("Gone", "%s");
    ASSERT_TRUE(header.Save());
    // Walked from the last field: it got the first tick.
    EXPECT_EQ(header.GetItem(1)->GetKey(), "900");
    EXPECT_NE(kept->GetKey(), "900");
    EXPECT_FALSE(kept->GetKey().isEmpty());

    TIniFile file(HeaderFile());
    // Sections stand in the order in which their keys were given, so the last field comes first in
    // the file. The order of the fields rests on FieldPos, not on the order of the sections.
    EXPECT_EQ(file.ReadSections(), QStringList({"900", kept->GetKey()}));
    EXPECT_EQ(file.ReadString(kept->GetKey(), "FieldKey", ""), "[T-KEY] %s");
    EXPECT_EQ(file.ReadInteger(kept->GetKey(), "TextKey", 0), 5);
    EXPECT_FALSE(file.ValueExists(kept->GetKey(), "FieldValue"));

    // One save has to do both: erase section 900 of the deleted field and rewrite the pattern of
    // the field that stays under its old key.
    header.GetItem(1)->SetState(TReport_FieldItem::StateDeleted);
    kept->SetPattern("%s!");
    ASSERT_TRUE(header.Save());
    EXPECT_EQ(header.Count(), 1);
    TIniFile after(HeaderFile());
    EXPECT_EQ(after.ReadSections(), QStringList({kept->GetKey()}));
    EXPECT_EQ(after.ReadString(kept->GetKey(), "FieldKey", ""), "%s!");
    // Written as the program's settings files are.
    EXPECT_TRUE(ReadBytes(HeaderFile()).startsWith("\xFF\xFE"));
}

TEST(ReportFieldKeys, TwoKeysTakenWithinOneTickDiffer) {
    TSlowTickServices services;
    TReport_HeaderManager header(services);
    header.AddItem()->SetFieldName("A");
    header.AddItem()->SetFieldName("B");
    // The save starts at the last field. B takes tick 5000. A is given 5000 too, finds it in use
    // and asks again, which is the third call and returns 5000 + 2 / 2 = 5001.
    ASSERT_TRUE(header.Save());
    const QString a = header.GetItem(0)->GetKey();
    const QString b = header.GetItem(1)->GetKey();
    EXPECT_NE(a, b);
    EXPECT_EQ(b, "5000");
    EXPECT_EQ(a, "5001");  // the tick was taken again until it moved on
}

TEST(ReportFieldKeys, AClockThatStandsStillStillGivesUniqueKeys) {
    TFrozenTickServices services;
    TReport_FooterManager footer(services);
    for (int i = 0; i < 3; ++i)
        footer.AddItem();
    ASSERT_TRUE(footer.Save());
    // The set drops duplicates, so a size of 3 proves that the three keys differ. Each one must
    // also read as an unsigned number, even though the clock cannot supply distinct ones here.
    QSet<QString> keys;
    for (int i = 0; i < 3; ++i) {
        const QString key = footer.GetItem(i)->GetKey();
        EXPECT_FALSE(key.isEmpty());
        bool digits = false;
        key.toULongLong(&digits);
        EXPECT_TRUE(digits) << key.toStdString();
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 3);
}

TEST_F(HeaderFieldsTest, ANewKeyAvoidsSectionsTheFileHasAlready) {
    WriteIni(HeaderFile(), "[1000]\r\nFieldName=Other\r\nFieldPos=1\r\n");
    // The tick is set to the name of the section that is already in the file. A check against the
    // keys in the list alone would accept 1000, and the save would then overwrite the field
    // "Other".
    services.SetTick(1000);
    AddField("New", "%s");  // not loaded: the file's section is unknown to the list
    ASSERT_TRUE(header.Save());
    EXPECT_NE(header.GetItem(0)->GetKey(), "1000");
    EXPECT_EQ(TIniFile(HeaderFile()).ReadString("1000", "FieldName", ""), "Other");
}

TEST_F(HeaderFieldsTest, MovingRenumbersWithoutSavingRenumberSaves) {
    for (const char *name : {"A", "B", "C"})
        AddField(name, "%s");
    ASSERT_TRUE(header.Save());
    const QByteArray saved = ReadBytes(HeaderFile());

    // The list becomes C, A, B with positions 1, 2, 3 in memory, while the file keeps the old
    // order until something saves.
    header.MoveItem(2, 0);
    EXPECT_EQ(header.GetItem(0)->GetFieldName(), "C");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(header.GetItem(i)->GetPos(), i + 1);
    EXPECT_EQ(ReadBytes(HeaderFile()), saved);
    // Valid indexes run from 0 to 2 here, so a target equal to the count is already out of range
    // and the call leaves the list as it is.
    header.MoveItem(0, 3);  // out of range: nothing
    header.MoveItem(-1, 1);
    EXPECT_EQ(header.GetItem(0)->GetFieldName(), "C");

    // Positions in the list are right already: Renumber has nothing to save.
    EXPECT_TRUE(header.Renumber());
    EXPECT_EQ(ReadBytes(HeaderFile()), saved);
    // Position 9 does not match index 1, so Renumber sets it back to 2 and saves. That save also
    // stores the new positions of the earlier move, which is why a second manager then reads C
    // first.
    header.GetItem(1)->SetPos(9);
    EXPECT_TRUE(header.Renumber());
    TReport_HeaderManager again(services);
    again.Load();
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.GetItem(0)->GetFieldName(), "C");
    EXPECT_EQ(again.GetItem(1)->GetFieldName(), "A");
}

TEST_F(HeaderFieldsTest, DeletingErasesAtOnceAndANeverSavedFieldWritesNothing) {
    AddField("A", "%s");
    AddField("B", "%s");
    ASSERT_TRUE(header.Save());
    // The key is copied before the deletion, because the item leaves the list and cannot be asked
    // for it afterwards.
    const QString keyA = header.GetItem(0)->GetKey();

    TReport_HeaderItem *fresh = AddField("Fresh", "%s");
    const QByteArray before = ReadBytes(HeaderFile());
    // The field was never saved and so has no key and no section to erase. It just leaves the
    // list, and the file is not touched.
    EXPECT_TRUE(header.DeleteItem(fresh));
    EXPECT_EQ(header.Count(), 2);
    EXPECT_EQ(ReadBytes(HeaderFile()), before);

    // Marked deleted in the editor, never saved: the save writes nothing.
    AddField("Fresh", "%s")->SetState(TReport_FieldItem::StateDeleted);
    EXPECT_TRUE(header.Save());
    EXPECT_EQ(ReadBytes(HeaderFile()), before);
    EXPECT_EQ(header.Count(), 2);

    // Unlike a field that is marked deleted, this one loses its section in the file at once,
    // without a call of Save.
    EXPECT_TRUE(header.DeleteItem(header.GetItem(0)));
    EXPECT_EQ(header.Count(), 1);
    EXPECT_FALSE(TIniFile(HeaderFile()).SectionExists(keyA));
    // An item that is not in the manager's list is refused with false.
    TReport_HeaderItem stranger(services);
    EXPECT_FALSE(header.DeleteItem(&stranger));
}

// ---- Saves that fail --------------------------------------------------------------

TEST_F(HeaderFieldsTest, ASaveWhoseFolderCannotBeMadeFailsIsReportedAndKeepsItsChanges) {
    AddField("A", "%s");
    ASSERT_TRUE(header.Save());
    const QString keyA = header.GetItem(0)->GetKey();
    // The pending changes are one of each kind, a deletion and a new field, so that the failed
    // save can be checked for both.
    header.GetItem(0)->SetState(TReport_FieldItem::StateDeleted);
    AddField("New", "%s");
    // The folder is gone and a file stands where it must be made.
    ASSERT_TRUE(QDir(services.File("Config/Report")).removeRecursively());
    ASSERT_TRUE(TestFiles::WriteAll(services.File("Config/Report"), "x"));

    EXPECT_FALSE(header.Save());
    ASSERT_EQ(services.SaveFailures().size(), 1u);
    EXPECT_EQ(services.SaveFailures()[0].Title, "HeaderManager");
    EXPECT_FALSE(services.SaveFailures()[0].Error.isEmpty());
    ASSERT_EQ(header.Count(), 2);
    EXPECT_TRUE(header.GetItem(0)->IsDeleted());
    // The deleted field must keep its key, since the next save needs it to find the section to
    // erase. The new field must not keep a key from a save that failed, or it would look as if it
    // were already in the file.
    EXPECT_EQ(header.GetItem(0)->GetKey(), keyA);
    EXPECT_TRUE(header.GetItem(1)->GetKey().isEmpty());

    // Once the folder can be made, the same save goes through.
    ASSERT_TRUE(QFile::remove(services.File("Config/Report")));
    EXPECT_TRUE(header.Save());
    ASSERT_EQ(header.Count(), 1);
    TIniFile file(HeaderFile());
    // The old file went with its folder, so the save writes a new one. It holds just the new
    // field, because the deletion was still pending and is carried out now.
    EXPECT_EQ(file.ReadSections(), QStringList({header.GetItem(0)->GetKey()}));
}

TEST_F(FooterFieldsTest, SavingOnAFullOrReadOnlyDiskLeavesTheFileAndReports) {
    AddField("%s", "one");
    ASSERT_TRUE(footer.Save());
    TSmallDisk disk;
    // Mount returns an empty text on success and otherwise the reason. The test is skipped in that
    // case, because not every machine can provide such a disk.
    const QString why = disk.Mount(services.File("Config/Report"));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The file must be readable on the mounted disk and not empty, or the comparisons after the
    // failed saves would prove nothing.
    const QByteArray before = ReadBytes(FooterFile());
    ASSERT_FALSE(before.isEmpty());

    // Forty values of 200 characters take 16000 bytes in UTF-16, so the new content is far larger
    // than the file with its single field. With the first field the list now holds 41.
    for (int i = 0; i < 40; ++i)
        AddField("%s", QString(200, QChar(u'a' + i % 26)));
    footer.GetItem(0)->SetValue("changed");
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(footer.Save());
    EXPECT_EQ(ReadBytes(FooterFile()), before);
    ASSERT_EQ(services.SaveFailures().size(), 1u);
    EXPECT_EQ(services.SaveFailures()[0].Title, "FooterManager");
    EXPECT_TRUE(footer.GetItem(40)->GetKey().isEmpty());

    // Deleting at once on the full disk: the field stays, marked, for the
    // next save.
    TReport_FooterItem *first = footer.GetItem(0);
    // DeleteItem tries to write at once, and the write fails. The field is therefore not dropped
    // from the list, as the file still has its section; the mark carries the deletion over to a
    // later save.
    EXPECT_FALSE(footer.DeleteItem(first));
    EXPECT_EQ(footer.GetItem(0), first);
    EXPECT_TRUE(first->IsDeleted());
    EXPECT_EQ(ReadBytes(FooterFile()), before);

    // Room is made first, so that the next failure comes from the read-only disk and not from the
    // full one.
    ASSERT_TRUE(disk.MakeRoom());
    ASSERT_TRUE(disk.MakeReadOnly());
    // The failures recorded on the full disk are dropped, so the count of 1 below belongs to this
    // save alone.
    services.ClearRecords();
    EXPECT_FALSE(footer.Save());
    EXPECT_EQ(ReadBytes(FooterFile()), before);
    EXPECT_EQ(services.SaveFailures().size(), 1u);
    EXPECT_EQ(footer.Count(), 41);

    ASSERT_TRUE(disk.MakeReadOnly(false));
    EXPECT_TRUE(footer.Save());
    // Of the 41 fields, the one marked by the failed DeleteItem is removed by this save, and a
    // second manager reads the remaining 40 from the file.
    EXPECT_EQ(footer.Count(), 40);
    TReport_FooterManager again(services);
    again.Load();
    EXPECT_EQ(again.Count(), 40);
}

TEST_F(HeaderFieldsTest, AReadOnlyFolderKeepsTheFileAndReports) {
    AddField("A", "%s");
    ASSERT_TRUE(header.Save());
    const QByteArray before = ReadBytes(HeaderFile());
    TReadOnlyFolder readOnly;
    // Where the folder cannot be made read-only the save would succeed, so the test is skipped and
    // gives the reason.
    if (!readOnly.Set(services.File("Config/Report")))
        GTEST_SKIP() << readOnly.Why().toStdString();
    header.GetItem(0)->SetPattern("changed %s");
    AddField("B", "%s");
    EXPECT_FALSE(header.Save());
    EXPECT_EQ(ReadBytes(HeaderFile()), before);
    EXPECT_EQ(services.SaveFailures().size(), 1u);
    // The key given during the failed save is taken back, so the field still counts as never
    // saved.
    EXPECT_TRUE(header.GetItem(1)->GetKey().isEmpty());
}

// ---- Hostile files ----------------------------------------------------------------

TEST_F(HeaderFieldsTest, TruncatedOrBinaryFilesLoadWithoutHarm) {
    QByteArray binary;
    // The fixed seed gives the same 20000 bytes in every run, so a failure can be repeated.
    QRandomGenerator random(42);
    for (int i = 0; i < 20000; ++i)
        binary.append(char(random.bounded(256)));
    // The length is given because the text contains zero bytes. The literal is split so that a hex
    // escape does not take in the "1", "2" or "F" after it. Those 18 bytes and one more zero make
    // 19, so the file ends in the middle of a character.
    const QByteArray truncated = QByteArray("\xFF\xFE[\x00" "1\x00" "2\x00]\x00\r\x00\n\x00" "F\x00i\x00", 18) + '\x00';
    for (const QByteArray &bytes : {binary, truncated, QByteArray("\xFF\xFE", 2), QByteArray("\xFF", 1)}) {
        QDir().mkpath(services.File("Config/Report"));
        ASSERT_TRUE(TestFiles::WriteAll(HeaderFile(), bytes));
        header.Reload();
        // A section takes more than one byte, so even the largest input cannot give more fields
        // than it has bytes.
        EXPECT_LE(header.Count(), 20000);
        header.SetValue("F", "v");
        header.BuildHeaderLine();  // renders whatever was read
        for (int i = 0; i < header.Count(); ++i)
            EXPECT_FALSE(header.GetItem(i)->GetKey().isEmpty());
    }
}

TEST_F(FooterFieldsTest, TenThousandSectionsLoadSortAndRenumber) {
    QString text;
    // Section 1 gets position 20000 and section 10000 gets position 2, so sorting turns the file
    // order round. The doubled positions also mean that no field has its final number yet, and
    // loading has to renumber and save them all.
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("[%1]\r\nFieldPos=%2\r\nFieldValue=v%1\r\n").arg(i + 1).arg(2 * (10000 - i));
    WriteIni(FooterFile(), text);
    footer.Load();
    ASSERT_EQ(footer.Count(), 10000);
    EXPECT_EQ(footer.GetItem(0)->GetKey(), "10000");
    EXPECT_EQ(footer.GetItem(9999)->GetKey(), "1");
    // A field loaded without a width gets 1, while a new one made by AddItem starts with 0.
    EXPECT_EQ(footer.GetItem(0)->GetWidth(), 1);  // no FieldWidth: 1
    TReport_FooterManager again(services);
    again.Load();
    EXPECT_EQ(again.GetItem(0)->GetKey(), "10000");
    EXPECT_EQ(again.GetItem(9999)->GetPos(), 10000);
}

// ---- Footer texts and cells -------------------------------------------------------

struct FooterCellCase {
    const char *pattern;
    const char *value;
    int align;
    const char *expected;
};

class FooterCellTest : public FooterFieldsTest, public ::testing::WithParamInterface<FooterCellCase> {};

TEST_P(FooterCellTest, RendersTheCell) {
    const FooterCellCase &c = GetParam();
    // The footer keeps the colon of this label, where a header field would cut the text before it.
    services.SetReportText(30, "Race director:");
    TReport_FooterItem *item = AddField(QString::fromUtf8(c.pattern), QString::fromUtf8(c.value), 25, uint8_t(c.align));
    item->SetTextKey(30);
    EXPECT_EQ(item->BuildCell(kNow), QString::fromUtf8(c.expected));
}

// In "[T-KEY]\\n%s" the pattern holds a backslash and the letter n, as a user would type them, and
// not a line break. For "%d|%s" the single value goes to the first placeholder as text, "abc", and
// the second one stays empty. An align mode of 3 gives no cell at all.
INSTANTIATE_TEST_SUITE_P(
    Cells, FooterCellTest,
    ::testing::Values(
        FooterCellCase{"%s", "x", 0, "<td class=\"footer\" width=\"25%\">x</td>"},
        FooterCellCase{"%s", "x", 1, "<td class=\"footer\" width=\"25%\" align=\"center\">x</td>"},
        FooterCellCase{"%s", "x", 2, "<td class=\"footer\" width=\"25%\" align=\"right\">x&nbsp;</td>"},
        FooterCellCase{"%s", "x", 3, ""},
        // Only blanks: an empty cell; nothing at all: "&nbsp;".
        FooterCellCase{"%s", "   ", 0, "<td class=\"footer\" width=\"25%\"></td>"},
        FooterCellCase{"%s", "", 0, "<td class=\"footer\" width=\"25%\">&nbsp;</td>"},
        // The label is whole; "\n" breaks the line; no "%s": the pattern alone.
        FooterCellCase{"[T-KEY]\\n%s", "Ann", 0, "<td class=\"footer\" width=\"25%\">Race director:<br/>Ann</td>"},
        FooterCellCase{"Printed by QOR", "ignored", 0, "<td class=\"footer\" width=\"25%\">Printed by QOR</td>"},
        // A pattern that does not fit its one value still renders.
        FooterCellCase{"%d|%s", "abc", 0, "<td class=\"footer\" width=\"25%\">abc|</td>"},
        // What the user typed shows as text; the page placeholders stay.
        FooterCellCase{"%s", "<b>Page</b> [PAGE] / [TOTAL] [x]", 0,
                       "<td class=\"footer\" width=\"25%\">&lt;b&gt;Page&lt;/b&gt; [PAGE] / [TOTAL] &#91;x]</td>"}));

TEST_F(FooterFieldsTest, DatesAndTimesInTheSettingsFormats) {
    services.SetDateFormat("DD.MM.YYYY");
    services.SetTimeFormat("HH:NN");
    TReport_FooterItem *item = AddField("%s", "[DATE] - [DATE], [TIME] ([DATETIME])");
    // NN stands for the minutes, and [DATETIME] joins the two formats with a blank. A placeholder
    // that occurs twice is replaced both times.
    EXPECT_EQ(item->GetText(kNow), "04.05.2013 - 04.05.2013, 14:05 (04.05.2013 14:05)");

    services.SetDateFormat("yyyy/mm/dd");
    EXPECT_EQ(item->GetText(kNow), "2013/05/04 - 2013/05/04, 14:05 (2013/05/04 14:05)");

    // A format that cannot be formatted: the default one.
    services.SetDateFormat("dddd");
    services.SetTimeFormat("\"open");
    EXPECT_EQ(item->GetText(kNow), "04.05.2013 - 04.05.2013, 14:05:33 (04.05.2013 14:05:33)");

    // Now, when none is given.
    services.SetDateFormat("YYYY");
    item->SetValue("[DATE]");
    EXPECT_EQ(item->GetText(), QString::number(QDate::currentDate().year()));
}

TEST_F(FooterFieldsTest, OfficialsOfTheLoadedEventShowAsText) {
    TScratchEvent scratch;
    ASSERT_TRUE(scratch.Open());
    TQOR_Event &event = *scratch.event;
    // The names contain markup and placeholders on purpose. They must come out as plain text: the
    // "[" becomes &#91;, so neither the time nor a page number is put into a name.
    event.SetRaceDirector("Ann <b>&</b>");
    event.SetTimekeeper("[TIME] Tom");
    event.SetSportCommission("Sam");
    event.SetTechnicalInspector("Tia");
    event.SetCustomField("[PAGE]");
    TReport_FooterItem *item =
        AddField("%s", "[RACEDIRECTOR]|[TIMEKEEPER]|[SPORTCOMMISSION]|[TECHNICALINSPECTION]|[CUSTOMFIELD]");
    // Without an event all five placeholders become empty texts, and just the four bars of the
    // value are left.
    EXPECT_EQ(item->GetText(kNow), "||||");  // no event loaded

    services.SetLoadedEvent(&event);
    EXPECT_EQ(item->GetText(kNow), "Ann &lt;b&gt;&amp;&lt;/b&gt;|&#91;TIME] Tom|Sam|Tia|&#91;PAGE]");
    // The event ends with this test's local variables, before the fixture's services do, so the
    // pointer is taken back first.
    services.SetLoadedEvent(nullptr);
}

TEST_F(FooterFieldsTest, EditorTextsOfAField) {
    services.SetReportText(4811, "Left");
    services.SetReportText(4812, "Centre");
    services.SetReportText(4813, "Right");
    TReport_FooterItem *item = AddField("%s", "", 25);
    EXPECT_EQ(item->GetWidthText(), "25 %");
    // Mode 3 is outside the three alignments and gives an empty text.
    const QStringList aligns{"Left", "Centre", "Right", ""};
    for (int mode = 0; mode < 4; ++mode) {
        item->SetAlignMode(uint8_t(mode));
        EXPECT_EQ(item->GetAlignText(), aligns[mode]);
    }
    // A new field: width 0, enabled, a user field.
    TReport_FooterItem *fresh = footer.AddItem();
    EXPECT_EQ(fresh->GetWidth(), 0);
    // A new field goes to the end of the list, so with one field before it its position is 2.
    EXPECT_EQ(fresh->GetPos(), 2);
    EXPECT_TRUE(fresh->Enabled());
    EXPECT_EQ(fresh->GetOriginText(), "U");
}

TEST_F(FooterFieldsTest, SavedFieldsReadBackWithEveryKeyInOrder) {
    // The values differ from those of a new field, which is enabled, a user field and 0 wide. A
    // key that was not written or not read would show as a default below.
    TReport_FooterItem *item = AddField("[T-KEY] %s", "[DATE]", 40, TReport_FooterItem::AlignRight);
    item->SetTextKey(12413);
    item->SetDisplayKey(12414);
    item->SetFieldName("Date");
    item->SetEnabled(false);
    item->SetSystemItem(true);
    ASSERT_TRUE(footer.Save());
    TIniFile file(FooterFile());
    // The footer file has its own order of keys and, unlike the header file, also holds
    // FieldValue, because a footer value belongs to the field.
    EXPECT_EQ(file.ReadSection(item->GetKey()),
              QStringList({"FieldPos", "TextKey", "DisplayKey", "FieldKey", "FieldName", "FieldValue", "FieldWidth",
                           "AlignMode", "Enabled", "SystemItem"}));

    footer.Reload();
    ASSERT_EQ(footer.Count(), 1);
    const TReport_FooterItem *read = footer.GetItem(0);
    EXPECT_EQ(read->GetPattern(), "[T-KEY] %s");
    EXPECT_EQ(read->GetValue(), "[DATE]");
    EXPECT_EQ(read->GetWidth(), 40);
    EXPECT_EQ(read->GetAlignMode(), TReport_FooterItem::AlignRight);
    EXPECT_EQ(read->GetTextKey(), 12413);
    EXPECT_EQ(read->GetDisplayKey(), 12414);
    EXPECT_EQ(read->GetFieldName(), "Date");
    EXPECT_FALSE(read->Enabled());
    EXPECT_TRUE(read->IsSystemItem());
}

TEST_F(FooterFieldsTest, AnAlignModeOutsideTheByteGivesNoCell) {
    // 258 is 256 + 2, so cutting it to one byte would give 2, right alignment, and a cell would
    // appear. The empty result shows that the number is not wrapped round.
    WriteIni(FooterFile(), "[1]\r\nFieldPos=1\r\nFieldKey=%s\r\nFieldValue=x\r\nAlignMode=258\r\n");
    footer.Load();
    ASSERT_EQ(footer.Count(), 1);
    EXPECT_EQ(footer.GetItem(0)->BuildCell(kNow), "");
}

// ---- The shipped files ------------------------------------------------------------

namespace {

// The English texts of the shipped language file by id.
QHash<int, QString> EnglishTexts() {
    QHash<int, QString> texts;
    TIniFile lng(QStringLiteral(QOR_DATA_DIR) + QStringLiteral("/Languages/Language_English.lng"));
    for (const QString &section : lng.ReadSections()) {
        for (const QString &line : lng.ReadSectionValues(section)) {
            if (!line.startsWith(QStringLiteral("0x")))
                continue;
            bool ok = false;
            // The id is the hexadecimal number between "0x" and "|", and the text is what follows
            // the first "=". A line "0x1E|a=Heat" would give id 30 with "Heat". Lines whose id is
            // no number are left out.
            const int id = line.mid(2, line.indexOf(u'|') - 2).toInt(&ok, 16);
            if (ok)
                texts.insert(id, line.mid(line.indexOf(u'=') + 1));
        }
    }
    return texts;
}

// The shipped header and footer field files in the services' program folder,
// the report texts in English. False when the files cannot be copied.
bool UseShippedReportFields(TFakeReportServices &services, const QHash<int, QString> &english) {
    // The texts go in under their numeric ids, the same numbers that the fields use as text keys.
    // The field files are copied, so the tests load and could write the copy and not the shipped
    // files.
    for (auto it = english.begin(); it != english.end(); ++it)
        services.SetReportText(it.key(), it.value());
    return CopyFolder(QStringLiteral(QOR_DATA_DIR) + QStringLiteral("/Config/Report"), services.File("Config/Report"));
}

} // namespace

TEST(ShippedReportFields, HeaderFieldsRenderTheHeatLineAndLoadWithoutWriting) {
    TFakeReportServices services;
    const QHash<int, QString> english = EnglishTexts();
    ASSERT_TRUE(UseShippedReportFields(services, english));
    const QByteArray before = ReadBytes(services.File("Config/Report/Header.ini"));
    // The check for the mark makes sure that the file was really read, as the comparison after
    // loading would also hold for two empty arrays.
    ASSERT_TRUE(before.startsWith("\xFF\xFE"));

    TReport_HeaderManager header(services);
    header.Load();
    // Unchanged bytes mean that the shipped positions already run from 1 without gaps, because
    // loading would otherwise renumber the fields and save.
    EXPECT_EQ(ReadBytes(services.File("Config/Report/Header.ini")), before);
    ASSERT_EQ(header.Count(), 7);
    const QStringList names{"SectionName", "RaceTerm",  "RaceMode", "RaceTime",
                            "RaceCondition", "Confirmed", "Counted"};
    for (int i = 0; i < 7; ++i) {
        const TReport_HeaderItem *item = header.GetItem(i);
        EXPECT_EQ(item->GetFieldName(), names[i]);
        EXPECT_TRUE(item->IsSystemItem());
        EXPECT_TRUE(english.contains(item->GetTextKey())) << item->GetTextKey();
        EXPECT_TRUE(english.contains(item->GetDisplayKey())) << item->GetDisplayKey();
        // Each value carries the index of its field, so the line below shows the order of the
        // fields and that every value reached its own.
        header.SetValue(names[i], QStringLiteral("v%1").arg(i));
    }
    EXPECT_EQ(header.BuildHeaderLine(), "Section v0 / Race time v1 / Start mode v2 / Date v3 / Condition v4 / "
                                        "Confirmed v5 / Counted v6");
}

TEST(ShippedReportFields, FooterFieldsFillThePageWidth) {
    TScratchEvent scratch;
    ASSERT_TRUE(scratch.Open());
    TQOR_Event &event = *scratch.event;
    event.SetRaceDirector("Ann");

    TFakeReportServices services;
    const QHash<int, QString> english = EnglishTexts();
    ASSERT_TRUE(UseShippedReportFields(services, english));
    const QByteArray before = ReadBytes(services.File("Config/Report/Footer.ini"));
    services.SetLoadedEvent(&event);

    TReport_FooterManager footer(services);
    footer.Load();
    EXPECT_EQ(ReadBytes(services.File("Config/Report/Footer.ini")), before);
    ASSERT_EQ(footer.Count(), 3);
    int width = 0;
    QString line;
    for (int i = 0; i < footer.Count(); ++i) {
        const TReport_FooterItem *item = footer.GetItem(i);
        width += item->GetWidth();
        EXPECT_TRUE(item->IsSystemItem());
        // A field without a label has no positive text key, so there is no text to look up for it.
        if (item->GetTextKey() > 0) {
            EXPECT_TRUE(english.contains(item->GetTextKey())) << item->GetTextKey();
        }
        line += item->GetText(kNow) + u'|';
    }
    EXPECT_EQ(width, 100);
    // The page placeholders are still in the text, unlike the date and the name, which GetText has
    // filled in.
    EXPECT_EQ(line, "Date: 04.05.2013 14:05:33|Race director: Ann|[PAGE] / [TOTAL]|");
    services.SetLoadedEvent(nullptr);
}
