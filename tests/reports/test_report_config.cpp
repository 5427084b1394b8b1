// Report template configurations: reading and writing the .tpl files, the
// column order, the cell writers, the manager's look-ups and the templates
// the program ships.

#include "ReportFakes.h"

#include "RefusingFolder.h"
#include "TestFiles.h"

#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "reports/ReportConfigManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The [Template] section of a test template with the given extra lines.
QString TemplateSection(const QString &extra, bool withStyleSheet = true)
{
    QString text = QStringLiteral("[Template]\r\nName=Test\r\n");
    // Without this key the configuration draws a random style sheet name on each load, so tests
    // that need a known name keep the default of true.
    if (withStyleSheet)
        text += QStringLiteral("StyleSheet=fixed.css\r\n");
    return text + extra;
}

// One [Field<n>] section.
QString Field(int n, const QString &name, int pos, bool visible = true, bool enabled = true, int textKey = 0)
{
    // The numbered markers are filled one after the other, lowest first. A name holding %4, %5 or
    // %6 would therefore be overwritten by the calls after it; a plain %d in a name passes
    // through. IsChapter is fixed at 0, and a test that needs a chapter replaces that text in the
    // result.
    return QStringLiteral("[Field%1]\r\nPos=%2\r\nName=%3\r\nTextKey=%4\r\nMode=0\r\nWidth=0\r\nAlign=0\r\n"
                          "Enabled=%5\r\nIsChapter=0\r\nVisible=%6\r\n")
        .arg(n)
        .arg(pos)
        .arg(name)
        .arg(textKey)
        .arg(enabled ? 1 : 0)
        .arg(visible ? 1 : 0);
}

// The names come in list order, which is the order after sorting and renumbering, not the order of
// the sections in the file.
QStringList Names(const TReport_Configuration &configuration)
{
    QStringList names;
    for (int i = 0; i < configuration.GetFieldCount(); ++i)
        names << configuration.GetField(i)->GetName();
    return names;
}

// GoogleTest builds a new fixture object for each test, so the fake services, with their texts,
// log lines and recorded save failures, start fresh every time. Path, Write and Value all work on
// files below the folder these services hand out, and the configuration under test gets the same
// services.
class ReportConfigTest : public ::testing::Test {
protected:
    QString Path(const QString &name = QStringLiteral("T001.tpl")) const
    {
        return services_.File(QStringLiteral("Config/Template/Reports/") + name);
    }
    // Writing replaces what an earlier step of the test left under that name. A failed write
    // answers false, so callers wrap it in ASSERT_TRUE; otherwise the test would go on with an old
    // or missing file.
    bool Write(const QString &text, const QString &name = QStringLiteral("T001.tpl")) const
    {
        return TestFiles::WriteUtf16(Path(name), text);
    }
    // The file as an INI, read without touching it.
    static QString Value(const QString &path, const QString &section, const QString &key)
    {
        TIniFile ini;
        ini.SetText(TextCodec::DecodeTextFile(TestFiles::ReadAll(path)));
        return ini.ReadString(section, key, QStringLiteral("<none>"));
    }

    TFakeReportServices services_;
};

// ---------------------------------------------------------------------------
// Loading

TEST_F(ReportConfigTest, AMissingFileGivesTheDefaultsAndIsNotCreated)
{
    // A new configuration belongs to no type or kind. Loading by path does not change that here;
    // the caller or the manager sets them.
    TReport_Configuration configuration(services_);
    EXPECT_EQ(configuration.GetType(), TReport_TemplateType::None);
    EXPECT_EQ(configuration.GetKind(), TReport_TemplateKind::None);
    configuration.LoadFromFile(Path());

    // The file name is kept although there was nothing to read, so the object still knows its path
    // for a later Save.
    EXPECT_EQ(configuration.GetFileName(), Path());
    EXPECT_EQ(configuration.GetVersion(), QStringLiteral("Not available"));
    EXPECT_EQ(configuration.GetBuildDate(), QStringLiteral("Not available"));
    EXPECT_EQ(configuration.GetOutputFile(), QStringLiteral("-"));
    EXPECT_EQ(configuration.GetCopyNumber(), 1);
    EXPECT_EQ(configuration.GetReportGenerator(), 1);
    EXPECT_TRUE(configuration.GetSaveReport() && configuration.GetPrintPreview() && configuration.GetEventListing());
    EXPECT_TRUE(configuration.GetDefaultCopies() && configuration.GetUseDefault() && configuration.GetDefaultStyleSheet());
    EXPECT_FALSE(configuration.GetHideInStyleSheetEditor());
    EXPECT_FALSE(configuration.GetPrintingType());
    EXPECT_FALSE(configuration.IsChanged());
    EXPECT_EQ(configuration.GetFieldCount(), 0);
    // With no StyleSheet key to read, the name is made up: seven letters and the extension. It
    // differs from run to run, so only its pattern can be checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]{7}\\.css$")).match(configuration.GetStyleSheet()).hasMatch())
        << configuration.GetStyleSheet().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

TEST_F(ReportConfigTest, ReadsTheTemplateKeys)
{
    // Section and key names are written in odd case on purpose: [template], name and STYLESHEET
    // must be found like their usual spellings. Most values differ from the defaults of a missing
    // file, so a key that is skipped shows up.
    ASSERT_TRUE(Write(QStringLiteral("[template]\r\nname=Results\r\nSTYLESHEET=own.css\r\nVersion=2.1\r\nBuildDate=2026\r\n"
                                     "TextKey=0x10\r\nTemplateKey=4\r\nOrientation=1\r\nCopyNumber=3\r\nReportGenerator=0\r\n"
                                     "SaveReport=0\r\nPrintPreview=0\r\nEventListing=0\r\nDefaultCopies=0\r\nUseDefault=0\r\n"
                                     "DefaultStyleSheet=0\r\nHideInStyleSheetEditor=5\r\nPrintingType=2\r\nFieldCount=0\r\n")));
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    EXPECT_EQ(configuration.GetName(), QStringLiteral("Results"));
    EXPECT_EQ(configuration.GetStyleSheet(), QStringLiteral("own.css"));
    EXPECT_EQ(configuration.GetVersion(), QStringLiteral("2.1"));
    EXPECT_EQ(configuration.GetBuildDate(), QStringLiteral("2026"));
    // A number with the 0x prefix is read as hexadecimal: 0x10 gives 16.
    EXPECT_EQ(configuration.GetTextKey(), 16);
    EXPECT_EQ(configuration.GetTemplateKey(), 4);
    EXPECT_EQ(configuration.GetOrientationSetting(), 1);
    EXPECT_EQ(configuration.GetCopyNumber(), 3);
    EXPECT_EQ(configuration.GetReportGenerator(), 0);
    EXPECT_FALSE(configuration.GetSaveReport() || configuration.GetPrintPreview() || configuration.GetEventListing());
    EXPECT_FALSE(configuration.GetDefaultCopies() || configuration.GetUseDefault() || configuration.GetDefaultStyleSheet());
    // The file says 5, so a flag counts as set for a value other than 1 too.
    EXPECT_TRUE(configuration.GetHideInStyleSheetEditor());
    EXPECT_TRUE(configuration.GetPrintingType());

    // Any printing type but 2 is plain printing.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("PrintingType=7\r\n"))));
    // The same object is loaded a second time. Printing type was true after the first load, so the
    // false below also proves that a load replaces the old value.
    configuration.LoadFromFile(Path());
    EXPECT_FALSE(configuration.GetPrintingType());
}

TEST_F(ReportConfigTest, ColumnsAreOrderedByPositionWithEqualPositionsInSectionOrder)
{
    // Pos 300 is 44 in eight bits: it sorts before 50 and after 3.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=5\r\n")) + Field(1, QStringLiteral("Fifty"), 50)
                      + Field(2, QStringLiteral("ThreeHundred"), 300) + Field(3, QStringLiteral("ThreeA"), 3)
                      + Field(4, QStringLiteral("ThreeB"), 3) + Field(5, QStringLiteral("Hidden"), 1, false)));
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    // The sort keys are 3, 3, 44 and 50. The hidden column goes last although its Pos of 1 is the
    // lowest in the file, because visibility counts before position.
    EXPECT_EQ(Names(configuration), (QStringList{QStringLiteral("ThreeA"), QStringLiteral("ThreeB"),
                                                 QStringLiteral("ThreeHundred"), QStringLiteral("Fifty"),
                                                 QStringLiteral("Hidden")}));
    // After sorting, positions are list index plus one, without gaps: 3, 3, 44, 50 become 1, 2, 3,
    // 4 and the hidden column gets 5. The change marks are already gone because the load itself
    // saved the new numbers.
    for (int i = 0; i < configuration.GetFieldCount(); ++i) {
        EXPECT_EQ(configuration.GetField(i)->GetPosition(), i + 1);
        EXPECT_FALSE(configuration.GetField(i)->IsChanged());
    }
    // The number is that of the section the column came from and does not follow the sorting.
    // ThreeA now stands first but still belongs to [Field3], which is how a save finds the right
    // section.
    EXPECT_EQ(configuration.GetField(0)->GetNumber(), 3);
    EXPECT_EQ(configuration.VisibleFieldCount(), 4);

    // The renumbering was saved at once: list positions under each column's
    // own section, 255 for the hidden one.
    EXPECT_EQ(Value(Path(), QStringLiteral("Field3"), QStringLiteral("Pos")), QStringLiteral("1"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field4"), QStringLiteral("Pos")), QStringLiteral("2"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field2"), QStringLiteral("Pos")), QStringLiteral("3"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field1"), QStringLiteral("Pos")), QStringLiteral("4"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field5"), QStringLiteral("Pos")), QStringLiteral("255"));
    EXPECT_TRUE(services_.SaveFailures().empty());
}

TEST_F(ReportConfigTest, AMissingSectionWithinTheFieldCountGivesADefaultColumn)
{
    // Sections are read by number from 1 up to FieldCount, not by what is present. With a count of
    // 3, [Field3] is missing and becomes a default column, while [Field4] lies beyond the count
    // and is never looked at.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=3\r\n")) + Field(1, QStringLiteral("A"), 1)
                      + Field(2, QStringLiteral("B"), 2) + Field(4, QStringLiteral("D"), 3)));
    // The bytes are taken before the load so that a rewrite of any kind shows up when they are
    // compared at the end.
    const QByteArray before = TestFiles::ReadAll(Path());
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    ASSERT_EQ(configuration.GetFieldCount(), 3);
    const TReport_ConfigItem *third = configuration.GetField(2);
    EXPECT_EQ(third->GetNumber(), 3);
    EXPECT_TRUE(third->GetName().isEmpty());
    EXPECT_FALSE(third->IsEnabled());
    EXPECT_FALSE(third->IsVisible());
    EXPECT_EQ(configuration.FindField(QStringLiteral("D")), nullptr);
    // A hidden default column would be written as it reads: no rewrite.
    EXPECT_EQ(TestFiles::ReadAll(Path()), before);
}

TEST_F(ReportConfigTest, HiddenColumnsThatSay255AreNotRewrittenOnLoad)
{
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=3\r\n")) + Field(1, QStringLiteral("A"), 1)
                      + Field(2, QStringLiteral("Hidden"), 255, false) + Field(3, QStringLiteral("C"), 2)));
    const QByteArray before = TestFiles::ReadAll(Path());
    // The time stamp is kept along with the bytes, because a save that happened to write identical
    // bytes would pass the byte comparison alone.
    const QDateTime modified = QFileInfo(Path()).lastModified();
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    // The positions 1 and 2 of the visible columns are already what the renumbering would give,
    // and the hidden one says 255 as a save would write it. So the order in memory changes but
    // nothing is worth writing.
    EXPECT_EQ(Names(configuration), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("Hidden")}));
    // In memory the hidden column has its list position.
    EXPECT_EQ(configuration.GetField(2)->GetPosition(), 3);
    EXPECT_EQ(TestFiles::ReadAll(Path()), before);
    EXPECT_EQ(QFileInfo(Path()).lastModified(), modified);

    // A hidden column with another Pos is written back as 255.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=2\r\n")) + Field(1, QStringLiteral("Hidden"), 1, false)
                      + Field(2, QStringLiteral("B"), 1)));
    configuration.LoadFromFile(Path());
    // B is the only visible column and keeps position 1. The hidden one has the same Pos in the
    // file but is sorted behind it, and its stored 1 must become 255, which is what triggers the
    // save.
    EXPECT_EQ(Names(configuration), (QStringList{QStringLiteral("B"), QStringLiteral("Hidden")}));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field1"), QStringLiteral("Pos")), QStringLiteral("255"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field2"), QStringLiteral("Pos")), QStringLiteral("1"));
}

TEST_F(ReportConfigTest, StyleSheetNameIsRandomUntilSavedThenSticks)
{
    // The codes 0, 96 and 50 are no lower-case letters and are skipped. 97, 122, 98 and 120 are a,
    // z, b and x, so four letters use up all seven draws.
    std::deque<int> draws{0, 96, 97, 123 - 1, 50, 98, 120};
    TReport_Configuration configuration(services_);
    configuration.SetRandomSource([&draws](int bound) {
        // The bound is exclusive: 122 is the code of z, so 123 is the lowest bound that can still
        // yield it.
        EXPECT_EQ(bound, 123);
        // Should the name maker draw more often than planned, it gets 99, the letter c, and the
        // comparison below fails instead of reading from an empty queue.
        const int value = draws.empty() ? 99 : draws.front();
        if (!draws.empty())
            draws.pop_front();
        return value;
    });
    // Only the codes of "a" to "z" count.
    EXPECT_EQ(configuration.MakeRandomStyleSheetName(4), QStringLiteral("azbx.css"));
    // A source that never draws a letter does not hang the program.
    configuration.SetRandomSource([](int) { return 5; });
    // The result still has three letters although the source offers none, so the drawing must give
    // up on the source after a while and fill the name by other means.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]{3}\\.css$"))
                    .match(configuration.MakeRandomStyleSheetName(3))
                    .hasMatch());
    // An empty function takes the test's source out again. The loads that follow must get varying
    // names, which the constant source could not give.
    configuration.SetRandomSource({});

    // Without a StyleSheet key every load draws a new name and writes nothing.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=1\r\n"), false) + Field(1, QStringLiteral("A"), 1)));
    // The set drops equal names. With seven letters there are about eight billion possibilities,
    // so five equal draws in a row are practically impossible and one distinct name would mean
    // that the random source is stuck.
    std::set<QString> names;
    for (int i = 0; i < 5; ++i) {
        configuration.LoadFromFile(Path());
        names.insert(configuration.GetStyleSheet());
    }
    EXPECT_GT(names.size(), 1u);
    // The single column already has position 1, so no renumbering and no save took place, and the
    // drawn name existed in memory only.
    EXPECT_EQ(Value(Path(), QStringLiteral("Template"), QStringLiteral("StyleSheet")), QStringLiteral("<none>"));

    // A load that renumbers saves, and the name then sticks.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=1\r\n"), false) + Field(1, QStringLiteral("A"), 7)));
    // A lone column at Pos 7 has to become 1, which makes the load save. That save also writes the
    // [Template] section with the name drawn for this load.
    configuration.LoadFromFile(Path());
    const QString saved = configuration.GetStyleSheet();
    EXPECT_EQ(Value(Path(), QStringLiteral("Template"), QStringLiteral("StyleSheet")), saved);
    // Now the key is in the file, so the second load reads the name instead of drawing one.
    configuration.LoadFromFile(Path());
    EXPECT_EQ(configuration.GetStyleSheet(), saved);
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(ReportConfigTest, SaveWritesOnlyChangedColumnsUnderTheirOwnSections)
{
    // The Extra key and the [Other] section mean nothing to the configuration. They are there to
    // show that a save edits the existing file instead of building a new one.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("TemplateKey=9\r\nHideInStyleSheetEditor=1\r\nFieldCount=3\r\n"
                                                     "Extra=kept\r\n"))
                      + Field(1, QStringLiteral("A"), 1) + Field(2, QStringLiteral("B"), 2)
                      + Field(3, QStringLiteral("C"), 3) + QStringLiteral("[Other]\r\nKey=value\r\n")));
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    ASSERT_EQ(Names(configuration), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    // An edit not marked on its column leaves the column's section alone.
    configuration.GetField(1)->SetName(QStringLiteral("Renamed"));
    // Save answers true here although no column was written: leaving an unmarked column alone is
    // no failure.
    ASSERT_TRUE(configuration.Save());
    EXPECT_EQ(Value(Path(), QStringLiteral("Field2"), QStringLiteral("Name")), QStringLiteral("B"));
    // The setters do not mark a column. Code that edits one must call SetChanged itself, or the
    // edit stays in memory and is lost with the next load.
    configuration.GetField(1)->SetChanged(true);
    ASSERT_TRUE(configuration.Save());
    EXPECT_EQ(Value(Path(), QStringLiteral("Field2"), QStringLiteral("Name")), QStringLiteral("Renamed"));

    // C to the front: every column whose position changes is marked.
    configuration.MoveField(2, 0);
    EXPECT_EQ(Names(configuration), (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("Renamed")}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(configuration.GetField(i)->GetPosition(), i + 1);
        EXPECT_TRUE(configuration.GetField(i)->IsChanged());
    }
    // No mark is needed for this width, because the move has already marked C and a marked column
    // is written with its other values too.
    configuration.FindField(QStringLiteral("C"))->SetWidth(70);
    configuration.SetCopyNumber(4);
    // The template has a change mark of its own, apart from those of its columns. It is set here
    // so that the check after the save shows it being cleared.
    configuration.SetChanged(true);

    ASSERT_TRUE(configuration.Save());
    EXPECT_FALSE(configuration.IsChanged());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(configuration.GetField(i)->IsChanged());
    // C now leads the list but is still written to [Field3], the section it was read from. The
    // order lives in the Pos values alone, and the sections keep their places.
    EXPECT_EQ(Value(Path(), QStringLiteral("Field3"), QStringLiteral("Pos")), QStringLiteral("1"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field3"), QStringLiteral("Width")), QStringLiteral("70"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field1"), QStringLiteral("Pos")), QStringLiteral("2"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Field2"), QStringLiteral("Pos")), QStringLiteral("3"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Template"), QStringLiteral("CopyNumber")), QStringLiteral("4"));
    // The file had no such key. Plain printing is written as 1, and 2 is the value that reads back
    // as true.
    EXPECT_EQ(Value(Path(), QStringLiteral("Template"), QStringLiteral("PrintingType")), QStringLiteral("1"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Template"), QStringLiteral("FieldCount")), QStringLiteral("3"));
    // What the file holds beyond the template stays.
    EXPECT_EQ(Value(Path(), QStringLiteral("Template"), QStringLiteral("Extra")), QStringLiteral("kept"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Other"), QStringLiteral("Key")), QStringLiteral("value"));
    EXPECT_EQ(Value(Path(), QStringLiteral("Template"), QStringLiteral("TemplateKey")), QStringLiteral("9"));
    // FF FE is the byte order mark of UTF-16 little endian, so a save keeps the encoding the
    // templates are stored in.
    EXPECT_TRUE(TestFiles::ReadAll(Path()).startsWith("\xFF\xFE"));

    // Reload brings back what the file says.
    configuration.SetChanged(true);
    // This edit was never saved, so the reload must throw it away together with the change mark
    // set above.
    configuration.GetField(0)->SetName(QStringLiteral("Edited"));
    configuration.Reload();
    EXPECT_FALSE(configuration.IsChanged());
    EXPECT_EQ(Names(configuration), (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("Renamed")}));
}

TEST_F(ReportConfigTest, ASaveThatCannotWriteAnswersFalseReportsAndKeepsTheMarks)
{
    // The template's folder refuses the write in each way in turn.
    for (const TFolderRefusal &test : kFolderRefusals) {
        SCOPED_TRACE(test.name);
        // The number of recorded failures is checked in every round, so those of the round before
        // have to go first.
        services_.ClearRecords();
        ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=2\r\n")) + Field(1, QStringLiteral("A"), 1)
                          + Field(2, QStringLiteral("B"), 2)));
        const QByteArray before = TestFiles::ReadAll(Path());
        // The configuration is loaded while the folder still behaves normally. The refusal starts
        // afterwards, so the recorded failure can come from Save alone.
        TReport_Configuration configuration(services_);
        configuration.LoadFromFile(Path());

        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        // The refusal answers with an empty text when it is in force, or else with the reason why
        // this system cannot provide it. Skipping leaves the whole test at that point, the
        // remaining refusals included.
        if (const QString why = test.refuse(QFileInfo(Path()).absolutePath(), readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        // With two columns, moving the second to the front changes both positions, so both carry a
        // mark that the failed save must not clear.
        configuration.MoveField(1, 0);
        configuration.SetChanged(true);
        EXPECT_FALSE(configuration.Save());
        // The marks have to survive the failure. If they were cleared, a later successful save
        // would leave the sections of both columns alone and the move would be lost without
        // notice.
        EXPECT_TRUE(configuration.IsChanged());
        EXPECT_TRUE(configuration.GetField(0)->IsChanged());
        EXPECT_TRUE(configuration.GetField(1)->IsChanged());
        // One failed save gives exactly one report, whichever step of the writing was refused. It
        // carries the fixed title and a reason that is not empty.
        ASSERT_EQ(services_.SaveFailures().size(), 1u);
        EXPECT_EQ(services_.SaveFailures()[0].Title, TReport_Configuration::SaveFailureTitle());
        EXPECT_FALSE(services_.SaveFailures()[0].Error.isEmpty());
        // The old file must still be complete: a failed save may not leave it cut short or half
        // written.
        EXPECT_EQ(TestFiles::ReadAll(Path()), before);
        // Both obstacles are lifted before the next round, which begins by writing the template
        // into the same folder.
        disk.Unmount();
        readOnly.Release();
    }
}

TEST_F(ReportConfigTest, ASaveWhoseFolderCannotBeMadeAnswersFalse)
{
    // A file stands where the template's folder should be.
    ASSERT_TRUE(TestFiles::WriteAll(services_.File(QStringLiteral("Config/Blocked")), QByteArrayLiteral("file")));
    TReport_Configuration configuration(services_);
    // Loading is harmless here: the path cannot exist below a file, so the configuration takes the
    // defaults and remembers the name for the save.
    configuration.LoadFromFile(services_.File(QStringLiteral("Config/Blocked/T001.tpl")));
    configuration.SetChanged(true);
    EXPECT_FALSE(configuration.Save());
    EXPECT_TRUE(configuration.IsChanged());
    ASSERT_EQ(services_.SaveFailures().size(), 1u);
    EXPECT_EQ(services_.SaveFailures()[0].Title, TReport_Configuration::SaveFailureTitle());
    // The file in the way is not removed or replaced to make room for the folder.
    EXPECT_EQ(TestFiles::ReadAll(services_.File(QStringLiteral("Config/Blocked"))), QByteArrayLiteral("file"));
}

// ---------------------------------------------------------------------------
// Hostile files

TEST_F(ReportConfigTest, AHugeFieldCountIsHeldToTheSectionsTheFileHas)
{
    // The count claims 100000 columns but the file has two sections. Believing it would create
    // that many default columns, so the load limits the count by what the file really holds.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=100000\r\n")) + Field(1, QStringLiteral("A"), 1)
                      + Field(2, QStringLiteral("B"), 2)));
    const QByteArray before = TestFiles::ReadAll(Path());
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    EXPECT_GE(configuration.GetFieldCount(), 2);
    // Up to 64 columns beyond the existing sections are accepted. This leaves room for a few
    // missing sections, as in the test with a gap, while a nonsensical count stays small.
    EXPECT_LE(configuration.GetFieldCount(), 2 + 64);
    EXPECT_NE(configuration.FindField(QStringLiteral("B")), nullptr);
    // Cutting the count down is noted in the log, so a damaged template does not go unnoticed.
    EXPECT_FALSE(services_.LogLines().isEmpty());
    // The extra columns are hidden defaults: nothing to write back.
    EXPECT_EQ(TestFiles::ReadAll(Path()), before);

    // Many real sections still stop at the hard limit.
    QString many = TemplateSection(QStringLiteral("FieldCount=5000\r\n"));
    // One arg call fills both %1 markers, giving section [Field7] with Name=F7 and so on. With
    // 1500 real sections the limit of the test above no longer bites, which leaves the fixed
    // maximum to stop the load.
    for (int n = 1; n <= 1500; ++n)
        many += QStringLiteral("[Field%1]\r\nName=F%1\r\n").arg(n);
    ASSERT_TRUE(Write(many));
    configuration.LoadFromFile(Path());
    EXPECT_EQ(configuration.GetFieldCount(), TReport_Configuration::MaxFieldCount);

    // A negative count is none.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=-5\r\n")) + Field(1, QStringLiteral("A"), 1)));
    // The section [Field1] is there, yet nothing is read: a negative count is taken as zero and
    // not as unknown.
    configuration.LoadFromFile(Path());
    EXPECT_EQ(configuration.GetFieldCount(), 0);
}

TEST_F(ReportConfigTest, BrokenAndForeignFilesLoadWithoutHarm)
{
    // The name holds a letter outside ASCII on purpose. It is the single byte FC in code page 1252
    // but C3 BC in UTF-8, so a wrong guess of the encoding shows as a wrong column name.
    const QString body = TemplateSection(QStringLiteral("TemplateKey=3\r\nFieldCount=1\r\n"))
                         + Field(1, QStringLiteral("Zürich"), 1);
    QByteArray utf16 = TextCodec::ToUtf16Le(body, true);
    QByteArray binary;
    // The bytes look random but are the same on each run. As 7919 is odd, every run of 256 values
    // of i gives each byte value once, zeros and control characters included.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) & 0xFF));
    QByteArray big = TextCodec::ToUtf16Le(body, true);
    const QByteArray filler = TextCodec::ToUtf16Le(QStringLiteral("; a comment line that only fills the file up\r\n"), false);
    // The filler carries no byte order mark because it lands in the middle of the text. As comment
    // lines at the end, it must not change what was read from the sections before it.
    while (big.size() < 10 * 1024 * 1024)
        big += filler;

    struct Case {
        const char *name;
        QByteArray bytes;
        // A value of -1 means that no key is checked, since nothing sensible can be expected of
        // the binary bytes.
        int key;          // TemplateKey expected
        QString column;   // name of the one column, empty for none
    };
    // The truncated case keeps 178 of 354 bytes, which ends inside [Field1] just after "Pos=". The
    // template section is complete, so TemplateKey is still 3, but the name of the column is gone.
    // The empty file gives the default key 0.
    const Case cases[] = {
        {"8-bit", TextCodec::ToCp1252(body), 3, QStringLiteral("Zürich")},
        {"UTF-8 without BOM", body.toUtf8(), 3, QStringLiteral("Zürich")},
        {"truncated UTF-16", utf16.left(utf16.size() / 2 + 1), 3, QString()},
        {"binary", binary, -1, QString()},
        {"empty", QByteArray(), 0, QString()},
        {"10 MB", big, 3, QStringLiteral("Zürich")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(TestFiles::WriteAll(Path(), test.bytes));
        TReport_Configuration configuration(services_);
        configuration.LoadFromFile(Path());
        if (test.key >= 0) {
            EXPECT_EQ(configuration.GetTemplateKey(), test.key);
        }
        // This bound holds for all the cases, whatever count the decoder may make of the broken
        // bytes: at most one real section plus the 64 extra columns.
        EXPECT_LE(configuration.GetFieldCount(), 1 + 64);
        if (!test.column.isEmpty()) {
            ASSERT_EQ(configuration.GetFieldCount(), 1);
            EXPECT_EQ(configuration.GetField(0)->GetName(), test.column);
        }
        // Loading never grew the file.
        EXPECT_LE(QFileInfo(Path()).size(), qMax<qint64>(test.bytes.size(), 64 * 1024));
    }
}

// ---------------------------------------------------------------------------
// Cells

TEST_F(ReportConfigTest, CellsForEveryModeAlignAndStyle)
{
    // Header cells by mode (rows) and alignment (columns), width 30.
    const char *header[3][3] = {
        {"<td class=\"tableheader\">H</td>\r\n", "<td class=\"tableheader\" align=\"center\">H</td>\r\n",
         "<td class=\"tableheader\" align=\"right\">H&nbsp;</td>\r\n"},
        {"<td class=\"tableheader\" style=\"width:30px\">H</td>\r\n",
         "<td class=\"tableheader\" style=\"width:30px\" align=\"center\">H</td>\r\n",
         "<td class=\"tableheader\" style=\"width:30px\" align=\"right\">H&nbsp;</td>\r\n"},
        {"<td class=\"tableheader\" style=\"width:30%\">H</td>\r\n",
         "<td class=\"tableheader\" style=\"width:30%\" align=\"center\">H</td>\r\n",
         "<td class=\"tableheader\" style=\"width:30%\" align=\"right\">H&nbsp;</td>\r\n"},
    };
    // Data cells by style (rows: with, without) and alignment; %1 the class.
    const char *data[2][3] = {
        {"<td class=\"%1\" style=\"color:red\">v</td>\r\n", "<td class=\"%1\" style=\"color:red\" align=\"center\">v</td>\r\n",
         "<td class=\"%1\" style=\"color:red\" align=\"right\">v&nbsp;</td>\r\n"},
        {"<td class=\"%1\">v</td>\r\n", "<td class=\"%1\" align=\"center\">v</td>\r\n",
         "<td class=\"%1\" align=\"right\">v&nbsp;</td>\r\n"},
    };
    services_.SetReportText(500, QStringLiteral("H"));
    // Both loops run one step past the valid values 0 to 2, so that mode 3 and alignment 3 are
    // covered as well.
    for (int mode = 0; mode < 4; ++mode) {
        for (int align = 0; align < 4; ++align) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " align " << align);
            TReport_ConfigItem item(services_, 1);
            item.SetTextKey(500);
            item.SetMode(uint8_t(mode));
            item.SetAlign(uint8_t(align));
            item.SetWidth(30);
            item.SetValueText(QStringLiteral(" v "));
            // A header cell needs a valid mode and a valid alignment, or it comes out as empty
            // text. Data cells do not depend on the mode, so for them the alignment alone decides.
            const bool valid = mode < 3 && align < 3;
            EXPECT_EQ(item.BuildHeaderCells(), valid ? QString::fromUtf8(header[mode][align]) : QString());
            for (int style = 0; style < 2; ++style) {
                for (int row = 0; row < 3; ++row) {
                    // Rows alternate between two classes by their number: 0 and 2 get tabledata1,
                    // 1 gets tabledata2. This gives the table its striped look if the style sheet
                    // colours them differently.
                    const QString cellClass = row % 2 == 0 ? QStringLiteral("tabledata1") : QStringLiteral("tabledata2");
                    const QString expected =
                        align < 3 ? QString::fromUtf8(data[style][align]).arg(cellClass) : QString();
                    EXPECT_EQ(item.BuildDataCells(row, style == 0 ? QStringLiteral("color:red") : QString()), expected)
                        << "style " << style << " row " << row;
                }
            }
        }
    }
}

TEST_F(ReportConfigTest, HtmlTextTrimsBreaksLinesAndDoesNotEscape)
{
    // The cases cover an empty text, which becomes a non-breaking space so that the cell is not
    // empty, and control characters, which are cut off at the ends like blanks. Each line break
    // becomes its own tag, and markup in the text is passed on as it is, so callers may put HTML
    // into a value.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("&nbsp;")},
        {QStringLiteral("  a\r\nb "), QStringLiteral("a<br />b")},
        {QStringLiteral("\t\x01x\x7f"), QStringLiteral("x")},
        {QStringLiteral("<b>1</b> &amp; 2"), QStringLiteral("<b>1</b> &amp; 2")},
        {QStringLiteral("a\r\n\r\nb"), QStringLiteral("a<br /><br />b")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(TReport_ConfigItem::HtmlText(text), expected) << text.toStdString();

    // Values pass through it; an integer is decimal text.
    TReport_ConfigItem item(services_, 1);
    // Never set: an empty cell, so that a column no generator knows keeps
    // the row under its headings.
    EXPECT_EQ(item.BuildDataCells(0, QString()), QStringLiteral("<td class=\"tabledata1\">&nbsp;</td>\r\n"));
    item.SetValueText(QStringLiteral("  a\r\nb "));
    EXPECT_EQ(item.BuildDataCells(0, QString()), QStringLiteral("<td class=\"tabledata1\">a<br />b</td>\r\n"));
    // An explicitly empty value gives the same cell as one that was never set, and it replaces the
    // text of the step before.
    item.SetValueText(QString());
    EXPECT_EQ(item.BuildDataCells(1, QString()), QStringLiteral("<td class=\"tabledata2\">&nbsp;</td>\r\n"));
    item.SetValueInt(-42);
    EXPECT_EQ(item.BuildDataCells(0, QString()), QStringLiteral("<td class=\"tabledata1\">-42</td>\r\n"));
}

TEST_F(ReportConfigTest, HeadingsAreFilledWithTheirArgument)
{
    services_.SetReportText(600, QStringLiteral("Best %d laps"));
    services_.SetReportText(601, QStringLiteral("Lap %s"));
    services_.SetReportText(602, QStringLiteral("%d of %s %n 100%%"));
    TReport_ConfigItem item(services_, 1);
    item.SetTextKey(600);
    // No argument: the text as it stands.
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">Best %d laps</td>\r\n"));
    // The heading text is stored with its placeholder and filled while the cell is built, so the
    // argument can be changed without setting the text key again.
    item.SetHeaderArgument(3);
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">Best 3 laps</td>\r\n"));
    // A placeholder of the number kind takes a text argument as well. The argument is inserted as
    // text, not formatted by the letter after the percent sign.
    item.SetHeaderArgument(QStringLiteral("abc"));
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">Best abc laps</td>\r\n"));
    item.SetTextKey(601);
    // The argument looks like placeholders itself. It must come out unchanged, so inserted text is
    // not searched again.
    item.SetHeaderArgument(QStringLiteral("%s%d"));
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">Lap %s%d</td>\r\n"));
    // A translator's heading with more placeholders than arguments.
    item.SetTextKey(602);
    item.SetHeaderArgument(7);
    // Traced through the text: %d takes the 7, %s finds no argument left and becomes empty, which
    // leaves two blanks, %n is unknown and stays, and %% becomes a single percent sign.
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">7 of  %n 100%</td>\r\n"));
}

TEST_F(ReportConfigTest, SubColumnsAreHeadedByIndexNumberOrOwnText)
{
    services_.SetReportText(700, QStringLiteral("Heat %d"));
    TReport_ConfigItem item(services_, 1);
    item.SetTextKey(700);
    // With a repeat count the column stands for several cells side by side. Unless told otherwise,
    // each heading is filled with its own index counted from 1.
    item.SetRepeatCount(3);
    EXPECT_EQ(item.GetRepeatCount(), 3);
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">Heat 1</td>\r\n"
                                                      "<td class=\"tableheader\">Heat 2</td>\r\n"
                                                      "<td class=\"tableheader\">Heat 3</td>\r\n"));
    // With the numbered header on, the index is no longer used: the same number, here 5, appears
    // in all three headings.
    item.SetNumberedHeader(true);
    item.SetHeaderNumber(5);
    EXPECT_EQ(item.BuildHeaderCells(), QString(QStringLiteral("<td class=\"tableheader\">Heat 5</td>\r\n")).repeated(3));
    // Setting the count again clears the numbered header.
    item.SetRepeatCount(2);
    EXPECT_FALSE(item.IsNumberedHeader());
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">Heat 1</td>\r\n"
                                                      "<td class=\"tableheader\">Heat 2</td>\r\n"));
    // A text set for a sub-column replaces the whole heading, "Heat %d" included, and is trimmed
    // like any other cell text. An empty one counts as set and gives a blank heading instead of
    // falling back to the index.
    item.SetSubHeaderText(QStringLiteral(" 5/17 "), 0);
    item.SetSubHeaderText(QString(), 1);
    // The count is 2, so the valid indexes are 0 and 1. Index 2 is ignored, as the two cells below
    // show.
    item.SetSubHeaderText(QStringLiteral("out of range"), 2);
    EXPECT_EQ(item.BuildHeaderCells(), QStringLiteral("<td class=\"tableheader\">5/17</td>\r\n"
                                                      "<td class=\"tableheader\">&nbsp;</td>\r\n"));

    // One data cell per sub-column from its sub-value.
    item.SetSubValueText(QStringLiteral("1:02.500"), 0);
    EXPECT_EQ(item.BuildDataCells(1, QString()), QStringLiteral("<td class=\"tabledata2\">1:02.500</td>\r\n"
                                                                "<td class=\"tabledata2\">&nbsp;</td>\r\n"));
    // A count of 128 to 255 is one single cell and leaves the arrays.
    item.SetRepeatCount(200);
    // The count is read as a signed 8-bit number, so 200 becomes 200 - 256 = -56. The sub-values
    // of the earlier count of 2 stay as they are.
    EXPECT_LT(item.GetRepeatCount(), 0);
    EXPECT_EQ(item.GetSubValues().size(), 2);
    item.SetValueInt(9);
    EXPECT_EQ(item.BuildDataCells(0, QString()), QStringLiteral("<td class=\"tabledata1\">9</td>\r\n"));
}

TEST_F(ReportConfigTest, RowsHoldTheVisibleEnabledNonChapterColumns)
{
    // Off, Hidden and Chapter each fail exactly one of the three conditions for a cell, while A
    // and B meet them all. A column dropped for the wrong reason would therefore show.
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("FieldCount=5\r\n")) + Field(1, QStringLiteral("A"), 1)
                      + Field(2, QStringLiteral("Off"), 2, true, false) + Field(3, QStringLiteral("Hidden"), 255, false)
                      + Field(4, QStringLiteral("Chapter"), 3).replace(QStringLiteral("IsChapter=0"), QStringLiteral("IsChapter=1"))
                      + Field(5, QStringLiteral("B"), 4)));
    // The test columns all have text key 0, so this single text heads both visible cells.
    services_.SetReportText(0, QStringLiteral("H"));
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    // All the columns get a value, including those that must not appear, so a column that slipped
    // through would be recognised by its name in the row.
    for (const char *name : {"A", "Off", "Hidden", "Chapter", "B"})
        configuration.FindField(QString::fromLatin1(name))->SetValueText(QString::fromLatin1(name));
    EXPECT_TRUE(configuration.FindField(QStringLiteral("Chapter"))->IsChapter());
    EXPECT_EQ(configuration.BuildHeaderRow(), QStringLiteral("<tr valign=\"top\">\r\n"
                                                             "<td class=\"tableheader\">H</td>\r\n"
                                                             "<td class=\"tableheader\">H</td>\r\n"
                                                             "</tr>\r\n"));
    // The style is repeated on each cell of the row, and the row number picks the class. The plain
    // variant below gives the same cells without a style.
    EXPECT_EQ(configuration.BuildDataRow(1, QStringLiteral("s")),
              QStringLiteral("<tr>\r\n<td class=\"tabledata2\" style=\"s\">A</td>\r\n"
                             "<td class=\"tabledata2\" style=\"s\">B</td>\r\n</tr>\r\n"));
    EXPECT_EQ(configuration.BuildDataRowPlain(0), QStringLiteral("<tr>\r\n<td class=\"tabledata1\">A</td>\r\n"
                                                                 "<td class=\"tabledata1\">B</td>\r\n</tr>\r\n"));
}

// ---------------------------------------------------------------------------
// Captions, orientation, style sheet

TEST_F(ReportConfigTest, CaptionsOrientationAndStyleSheet)
{
    // The path caption is put together from a text for the type, one for the kind and the
    // template's own text. The first three numbers are the texts looked up for the types and the
    // kind used below, while 900 is the TextKey of the test template.
    services_.SetGuiText(12429, QStringLiteral("Reports"));
    services_.SetGuiText(12436, QStringLiteral("Ranking"));
    services_.SetGuiText(12353, QStringLiteral("Heat"));
    services_.SetGuiText(900, QStringLiteral("Result"));
    ASSERT_TRUE(Write(TemplateSection(QStringLiteral("TextKey=900\r\nOrientation=1\r\nUseDefault=0\r\n"))));
    TReport_Configuration configuration(services_);
    configuration.LoadFromFile(Path());
    EXPECT_EQ(configuration.GetCaption(), QStringLiteral("Result"));
    // Without a type there is nothing to put in front, so the path is the plain caption. A type
    // adds one part and a kind another, joined by " > ".
    EXPECT_EQ(configuration.GetPathCaption(), QStringLiteral("Result"));
    configuration.SetTypeAndKind(TReport_TemplateType::Reports, TReport_TemplateKind::None);
    EXPECT_EQ(configuration.GetPathCaption(), QStringLiteral("Reports > Result"));
    configuration.SetTypeAndKind(TReport_TemplateType::Ranking, TReport_TemplateKind::Qualy);
    EXPECT_EQ(configuration.GetPathCaption(), QStringLiteral("Ranking > Heat > Result"));

    // UseDefault=0 makes the template's own setting count: 1 gives 1 and 2 gives 0. Once the
    // default is used, the setting is ignored and the landscape flag of the services decides.
    EXPECT_EQ(configuration.GetOrientation(), 1);
    configuration.SetOrientationSetting(2);
    EXPECT_EQ(configuration.GetOrientation(), 0);
    configuration.SetUseDefault(true);
    services_.SetLandscape(true);
    EXPECT_EQ(configuration.GetOrientation(), 1);
    services_.SetLandscape(false);
    EXPECT_EQ(configuration.GetOrientation(), 0);

    // The file has no DefaultStyleSheet key, so the default of true applies and the shared style
    // sheet is chosen although the template names one of its own.
    EXPECT_EQ(configuration.GetStyleSheetIcon(), 73);
    configuration.ApplyStyleSheet();
    EXPECT_EQ(services_.CurrentStyleSheet(), QStringLiteral("Layout/CSS/qor.css"));
    // Now the StyleSheet name from the template is used. It is a bare file name, and the style
    // sheet folder is put in front when it is applied.
    configuration.SetDefaultStyleSheet(false);
    EXPECT_EQ(configuration.GetStyleSheetIcon(), 74);
    configuration.ApplyStyleSheet();
    EXPECT_EQ(services_.CurrentStyleSheet(), QStringLiteral("Layout/CSS/fixed.css"));
}

TEST_F(ReportConfigTest, GridTextsOfAColumn)
{
    for (const auto &[id, text] : std::map<int, const char *>{{104, "Yes"}, {105, "No"}, {4808, "Auto"},
                                                               {4809, "px"}, {4810, "Pct"}, {4811, "L"},
                                                               {4812, "C"}, {4813, "R"}})
        services_.SetGuiText(id, QString::fromLatin1(text));
    // A newly made item starts enabled, with mode 0 and alignment 0. This differs from the column
    // that a missing section gives on loading, which is disabled.
    TReport_ConfigItem item(services_, 1);
    EXPECT_EQ(item.GetEnabledText(), QStringLiteral("Yes"));
    item.SetEnabled(false);
    EXPECT_EQ(item.GetEnabledText(), QStringLiteral("No"));
    EXPECT_EQ(item.GetModeText(), QStringLiteral("Auto"));
    // In mode 0 the width has no meaning and is shown as a dash. In the other two modes the same
    // number 120 is shown with the unit of the mode, px or %.
    EXPECT_EQ(item.GetWidthText(), QStringLiteral("-"));
    EXPECT_EQ(item.GetAlignText(), QStringLiteral("L"));
    item.SetMode(1);
    item.SetWidth(120);
    item.SetAlign(2);
    EXPECT_EQ(item.GetModeText(), QStringLiteral("px"));
    EXPECT_EQ(item.GetWidthText(), QStringLiteral("120 px"));
    EXPECT_EQ(item.GetAlignText(), QStringLiteral("R"));
    item.SetMode(2);
    item.SetAlign(1);
    EXPECT_EQ(item.GetModeText(), QStringLiteral("Pct"));
    EXPECT_EQ(item.GetWidthText(), QStringLiteral("120 %"));
    EXPECT_EQ(item.GetAlignText(), QStringLiteral("C"));
    // Mode, width and alignment were set just before, yet a chapter shows dashes for all three,
    // since these settings are for columns that have cells.
    item.SetChapter(true);
    EXPECT_EQ(item.GetModeText(), QStringLiteral("-"));
    EXPECT_EQ(item.GetWidthText(), QStringLiteral("-"));
    EXPECT_EQ(item.GetAlignText(), QStringLiteral("-"));
}

// ---------------------------------------------------------------------------
// The manager

TEST_F(ReportConfigTest, TheManagerLoadsEveryFolderAndFindsByTypeKindAndKey)
{
    // Each file needs nothing but a template key, because type and kind come from the folder it
    // lies in and not from its content.
    const auto put = [this](const QString &relative, int key) {
        return TestFiles::WriteUtf16(services_.File(QStringLiteral("Config/Template/") + relative),
                                     TemplateSection(QStringLiteral("TemplateKey=%1\r\n").arg(key)));
    };
    ASSERT_TRUE(put(QStringLiteral("Reports/T001.tpl"), 1));
    // The name and its extension are odd on purpose: a file counts as a template because of its
    // folder, whatever it is called.
    ASSERT_TRUE(put(QStringLiteral("Reports/any name.txt"), 2));
    ASSERT_TRUE(put(QStringLiteral("Reports/Sub/T009.tpl"), 9));
    ASSERT_TRUE(put(QStringLiteral("Ranking/Qualy/T001.tpl"), 1));
    ASSERT_TRUE(put(QStringLiteral("Ranking/Qualy/T002.tpl"), 1));
    ASSERT_TRUE(put(QStringLiteral("Ranking/Final/T001.tpl"), 1));
    ASSERT_TRUE(put(QStringLiteral("Rules/T001.tpl"), 0));

    TReport_ConfigManager manager(services_);
    manager.LoadAll();
    // Seven files were written. The one in Reports/Sub is not loaded, which leaves two in Reports,
    // three in Ranking and one in Rules.
    ASSERT_EQ(manager.Count(), 6);
    // The valid indexes are 0 to 5. An index outside them, below or above, gives a null pointer,
    // so a caller with a doubtful index has to test the result.
    EXPECT_EQ(manager.GetItem(6), nullptr);
    EXPECT_EQ(manager.GetItem(-1), nullptr);
    // Folder order of the type table.
    EXPECT_EQ(manager.GetItem(0)->GetType(), TReport_TemplateType::Reports);
    EXPECT_EQ(manager.GetItem(5)->GetType(), TReport_TemplateType::Rules);

    TReport_Configuration *found = manager.FindByKey(TReport_TemplateType::Reports, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->GetFileName().endsWith(QStringLiteral("any name.txt")));
    EXPECT_EQ(manager.FindByKey(TReport_TemplateType::Reports, 9), nullptr); // sub-folders are not entered
    // Key 0 is a usable key here and not a sign for "no key".
    EXPECT_NE(manager.FindByKey(TReport_TemplateType::Rules, 0), nullptr);

    // Two templates of one type, kind and key: the first loaded wins.
    found = manager.Find(TReport_TemplateType::Ranking, TReport_TemplateKind::Qualy, 1);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->GetFileName().endsWith(QStringLiteral("Qualy/T001.tpl")));
    EXPECT_EQ(found->GetKind(), TReport_TemplateKind::Qualy);
    // Another kind finds nothing.
    EXPECT_EQ(manager.Find(TReport_TemplateType::Ranking, TReport_TemplateKind::Practice, 1), nullptr);
    // Three ranking templates have key 1, but each belongs to a kind. The look-up by type and key
    // alone does not search across kinds, so ranking templates have to be looked up with Find.
    EXPECT_EQ(manager.FindByKey(TReport_TemplateType::Ranking, 1), nullptr);

    // The list starts with a null entry to show that the calls replace its content: two results
    // must give a size of 2 and not 3.
    std::vector<TReport_Configuration *> list{nullptr};
    manager.ListByTypeAndKind(TReport_TemplateType::Ranking, TReport_TemplateKind::Qualy, list);
    EXPECT_EQ(list.size(), 2u);
    manager.ListByType(TReport_TemplateType::Reports, list);
    EXPECT_EQ(list.size(), 2u);
    manager.ListByType(TReport_TemplateType::Ranking, list);
    // The rule is the same as for the look-up by key: templates that have a kind are not listed by
    // type alone. The list is emptied, so no results of the call before remain in it.
    EXPECT_TRUE(list.empty());

    // Loading again does not duplicate; Clear frees all.
    manager.LoadAll();
    EXPECT_EQ(manager.Count(), 6);
    manager.Clear();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(TReport_ConfigManager::FolderOf(TReport_TemplateType::Ranking, TReport_TemplateKind::SubFinal),
              QStringLiteral("Config/Template/Ranking/SubFinal/"));
}

// ---------------------------------------------------------------------------
// The shipped templates

// Every file below the folder, relative path -> bytes.
std::map<QString, QByteArray> Snapshot(const QString &folder)
{
    // Two snapshots are equal when the relative paths and the bytes all agree, so one comparison
    // finds changed, added and removed files alike.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = TestFiles::ReadAll(path);
    }
    return files;
}

bool CopyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The relative path keeps the sub-folders, which the manager needs to tell types and kinds
        // apart. The copying stops at the first file that cannot be written.
        if (!TestFiles::WriteAll(to + u'/' + QDir(from).relativeFilePath(path), TestFiles::ReadAll(path)))
            return false;
    }
    return true;
}

TEST_F(ReportConfigTest, TheShippedTemplatesHoldWhatTheGeneratorsLookUpAndLoadWithoutWriting)
{
    const QString shipped = QStringLiteral(QOR_DATA_DIR "/Config/Template");
    const QString target = services_.File(QStringLiteral("Config/Template"));
    // The test works on a copy, so that a load which does write cannot alter the shipped files
    // themselves.
    ASSERT_TRUE(CopyTree(shipped, target));
    const auto before = Snapshot(target);
    // An empty snapshot would make the loop and the comparison below pass without having checked
    // anything.
    ASSERT_FALSE(before.empty());
    for (const auto &[name, bytes] : before) {
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE")) << name.toStdString();
        // The pattern finds a line feed that does not follow a carriage return, so a template
        // saved with bare line feeds is reported by name.
        EXPECT_FALSE(TextCodec::FromUtf16Le(bytes).contains(QRegularExpression(QStringLiteral("[^\r]\n"))))
            << name.toStdString();
    }

    // Where the system allows, the copy is made read-only, so that even a
    // save that would write the same bytes shows as a failure.
    TReadOnlyFolder readOnly;
    // Where the folder cannot be locked, the test still runs and relies on the snapshots alone.
    // The reason is then added to the message if the check for save failures fails.
    const bool guarded = readOnly.Set(target);
    TReport_ConfigManager manager(services_);
    manager.LoadAll();
    // The snapshot counts all files in all sub-folders. Equal numbers mean that no shipped
    // template lies in a folder the manager does not read.
    EXPECT_EQ(manager.Count(), int(before.size()));
    EXPECT_EQ(Snapshot(target), before);
    EXPECT_TRUE(services_.SaveFailures().empty()) << (guarded ? "" : readOnly.Why().toStdString());
    // The steps after this one only read, so the lock is no longer needed.
    readOnly.Release();

    // The names are compared with the Name keys of the templates and are not translated. Renaming
    // a column in a template without changing this list, or the other way round, makes the
    // look-ups fail.
    const QStringList ranking{QStringLiteral("Rank"), QStringLiteral("Liz"), QStringLiteral("LizAddOn"),
                              QStringLiteral("LizCountryCode"), QStringLiteral("LizLicenser"),
                              QStringLiteral("PilotNumber"), QStringLiteral("Name"), QStringLiteral("Club"),
                              QStringLiteral("Sponsor"), QStringLiteral("Team"), QStringLiteral("Nat"),
                              QStringLiteral("Rnd"), QStringLiteral("BestTimeN"), QStringLiteral("Heats"),
                              QStringLiteral("Points"), QStringLiteral("PointsInfo"), QStringLiteral("HeatInfo"),
                              QStringLiteral("EndTime"), QStringLiteral("Model"), QStringLiteral("Engine"),
                              QStringLiteral("Body"), QStringLiteral("Tyres"), QStringLiteral("Radio"),
                              QStringLiteral("Battery"), QStringLiteral("AddOn"), QStringLiteral("AgeGroup"),
                              QStringLiteral("Comment"), QStringLiteral("Section")};
    // These columns are asked for in addition to the ranking ones, in the templates of the kinds
    // Final and SubFinal.
    const QStringList finals{QStringLiteral("HeatCondition"), QStringLiteral("QualyResult"),
                             QStringLiteral("QualyOrder")};
    const QStringList heat{QStringLiteral("Pos"), QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("Club"),
                           QStringLiteral("Nat"), QStringLiteral("Rnd"), QStringLiteral("Absolutzeit"),
                           QStringLiteral("Bestzeit"), QStringLiteral("Mediumzeit"), QStringLiteral("Korrektur"),
                           QStringLiteral("GapToLeaderCar"), QStringLiteral("GapToPreviousCar"),
                           QStringLiteral("Top10"), QStringLiteral("Rekorde"), QStringLiteral("Team"),
                           QStringLiteral("Liz"), QStringLiteral("PilotNumber"), QStringLiteral("Speed"),
                           QStringLiteral("AgeGroup"), QStringLiteral("Deviation"), QStringLiteral("Section")};
    struct Expected {
        uint8_t type;
        uint8_t kind;
        int key;
        QStringList columns;
        // The list names what must be shown, not all that is shown: a template may have further
        // visible columns without failing.
        QStringList shown; // visible and enabled
    };
    const uint8_t R = TReport_TemplateType::Ranking;
    const uint8_t N = TReport_TemplateKind::None;
    // The table is a minimum. Columns a template has beyond its row are not reported, and
    // templates without a row are still covered by the general checks at the end. A name such as
    // "Nr. %d" is matched as it stands, with the placeholder unfilled.
    const std::vector<Expected> expected = {
        {TReport_TemplateType::Reports, N, 1, heat, {QStringLiteral("Pos"), QStringLiteral("Name")}},
        {TReport_TemplateType::Reports, N, 2, heat + QStringList{QStringLiteral("Bestzeit [N]")},
         {QStringLiteral("Bestzeit [N]")}},
        {TReport_TemplateType::Reports, N, 4, {QStringLiteral("# Nr."), QStringLiteral("Nr. %d")},
         {QStringLiteral("# Nr."), QStringLiteral("Nr. %d")}},
        {R, TReport_TemplateKind::Practice, 1, ranking, {QStringLiteral("Points"), QStringLiteral("Heats")}},
        {R, TReport_TemplateKind::Practice, 3, ranking, {QStringLiteral("BestTimeN")}},
        {R, TReport_TemplateKind::Practice, 5, ranking, {QStringLiteral("Rnd"), QStringLiteral("EndTime")}},
        {R, TReport_TemplateKind::Training, 1, ranking, {QStringLiteral("Points")}},
        {R, TReport_TemplateKind::Training, 3, ranking, {QStringLiteral("BestTimeN")}},
        {R, TReport_TemplateKind::Training, 5, ranking, {QStringLiteral("Rnd")}},
        {R, TReport_TemplateKind::Qualy, 1, ranking, {QStringLiteral("Points")}},
        {R, TReport_TemplateKind::Qualy, 3, ranking, {QStringLiteral("BestTimeN")}},
        {R, TReport_TemplateKind::Qualy, 4, ranking, {QStringLiteral("Rnd")}},
        {R, TReport_TemplateKind::Final, 1, ranking + finals, {QStringLiteral("Points"), QStringLiteral("HeatInfo")}},
        {R, TReport_TemplateKind::Final, 2, ranking + finals + QStringList{QStringLiteral("HeatOrder")},
         {QStringLiteral("HeatOrder")}},
        {R, TReport_TemplateKind::SubFinal, 1, ranking + finals + QStringList{QStringLiteral("HeatName")},
         {QStringLiteral("HeatName"), QStringLiteral("PointsInfo")}},
        {R, TReport_TemplateKind::SubFinal, 2, ranking + finals + QStringList{QStringLiteral("HeatName")},
         {QStringLiteral("HeatName")}},
        {R, TReport_TemplateKind::Team, 6, {QStringLiteral("Rank"), QStringLiteral("Team")}, {QStringLiteral("Team")}},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(testing::Message() << "type " << int(e.type) << " kind " << int(e.kind) << " key " << e.key);
        const TReport_Configuration *configuration = manager.Find(e.type, e.kind, e.key);
        // A missing template ends the test here, because the checks below would use the null
        // pointer.
        ASSERT_NE(configuration, nullptr);
        for (const QString &column : e.columns)
            EXPECT_NE(configuration->FindField(column), nullptr) << column.toStdString();
        for (const QString &column : e.shown) {
            const TReport_ConfigItem *item = configuration->FindField(column);
            ASSERT_NE(item, nullptr) << column.toStdString();
            EXPECT_TRUE(item->IsVisible() && item->IsEnabled()) << column.toStdString();
        }
    }
    // The Top-N add-on of the heat page and the history rows of the level
    // finals are switched on by enabled columns that show no cell.
    for (const int key : {1, 2}) {
        // The result of FindByKey is used without a test because the loop above has already ended
        // the test if template 1 or 2 of either type was missing. Top10 is in the list of heat
        // columns, but History is in none of the lists, hence its own check for null.
        const TReport_ConfigItem *top = manager.FindByKey(TReport_TemplateType::Reports, key)->FindField(QStringLiteral("Top10"));
        EXPECT_TRUE(top->IsEnabled() && !top->IsVisible());
        const TReport_ConfigItem *history =
            manager.Find(R, TReport_TemplateKind::SubFinal, key)->FindField(QStringLiteral("History"));
        ASSERT_NE(history, nullptr);
        EXPECT_TRUE(history->IsEnabled() && !history->IsVisible());
    }

    // Every template: the default style sheet, a name of its own, and texts
    // that the English language has.
    const QString english = TextCodec::DecodeTextFile(TestFiles::ReadAll(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng")));
    // Lines of the language file that matter start with a hexadecimal number and a bar, such as
    // 0x10| for text 16. Other lines do not match the pattern and are passed over.
    std::set<int> ids;
    for (const QString &line : english.split(QStringLiteral("\r\n"))) {
        const auto match = QRegularExpression(QStringLiteral("^0x([0-9A-Fa-f]+)\\|")).match(line);
        if (match.hasMatch())
            ids.insert(match.captured(1).toInt(nullptr, 16));
    }
    for (int i = 0; i < manager.Count(); ++i) {
        const TReport_Configuration *configuration = manager.GetItem(i);
        SCOPED_TRACE(configuration->GetFileName().toStdString());
        EXPECT_TRUE(configuration->GetDefaultStyleSheet());
        // The key is read from the file and not from the configuration. In memory a missing name
        // is replaced by a random one that also ends in .css, which would hide the gap.
        EXPECT_TRUE(Value(configuration->GetFileName(), QStringLiteral("Template"), QStringLiteral("StyleSheet"))
                        .endsWith(QStringLiteral(".css")));
        EXPECT_EQ(ids.count(configuration->GetTextKey()), 1u) << configuration->GetTextKey();
        for (int f = 0; f < configuration->GetFieldCount(); ++f) {
            const TReport_ConfigItem *item = configuration->GetField(f);
            // An empty name is what a missing section within FieldCount leaves behind, so this
            // also finds a template whose count is too high.
            EXPECT_FALSE(item->GetName().isEmpty());
            // The set holds a number once at most, so the count is 1 when the English text exists
            // and 0 when the heading would have none.
            EXPECT_EQ(ids.count(item->GetTextKey()), 1u) << item->GetName().toStdString();
        }
    }
}

} // namespace
