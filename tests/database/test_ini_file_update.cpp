/*
 * Checks the numbered update steps that bring the INI, template and language files of a program
 * folder to the current state. The tests fill a temporary folder and call either Run(), which goes
 * on from the number in Config/Update/FileUpdate.ini and records each step there, or
 * ProcessUpdate() for a single step. They then compare single values or, where encoding or an
 * untouched file matters, the raw bytes. The collected splash texts show how many steps Run()
 * started.
 */
#include "database/IniFileUpdate.h"

#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// splash_ gathers the texts of all updates made in one test, so a test that runs twice has to
// clear it in between.
class IniFileUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString Path(const QString &relative) const { return folder_.filePath(relative); }

    // A UTF-16 INI file as the program writes it.
    void WriteIni(const QString &relative, const QString &text)
    {
        TIniFile file(Path(relative));
        file.SetText(text);
        // A fatal assertion leaves only this helper, not the test calling it; the test is marked
        // as failed but goes on.
        ASSERT_TRUE(file.UpdateFile());
    }

    // Writes the bytes as they are, for content whose encoding is the point of the test: 8-bit
    // text, UTF-16 without its mark, pictures.
    void WriteBytes(const QString &relative, const QByteArray &bytes)
    {
        ASSERT_TRUE(TestFiles::WriteAll(Path(relative), bytes));
    }

    QByteArray ReadBytes(const QString &relative) const { return TestFiles::ReadAll(Path(relative)); }

    QString Read(const QString &relative, const QString &section, const QString &key)
    {
        return TIniFile(Path(relative)).ReadString(section, key, QStringLiteral("<none>"));
    }

    // The callback keeps a pointer to the fixture, so the returned object must not outlive the
    // test.
    TCore_IniFileUpdate Update()
    {
        TCore_IniFileUpdate update([this](const QString &text) { splash_ << text; }, folder_.path());
        // Without this the steps would pause for the splash screen and slow down each run.
        update.SetStepPause(0);
        return update;
    }

    QTemporaryDir folder_;
    QStringList splash_;
};

TEST_F(IniFileUpdateTest, WithoutJournalAllStepsRunAndAreRecorded)
{
    EXPECT_TRUE(Update().Run());
    const QString journal = QStringLiteral("Config/Update/FileUpdate.ini");
    EXPECT_EQ(Read(journal, "Version", "Number"), QStringLiteral("9"));
    for (int step = 1; step <= 9; ++step) {
        // Sections are numbered with three digits: step 1 is recorded under Update-001.
        const QString section = QStringLiteral("Update-%1").arg(step, 3, 10, QLatin1Char('0'));
        EXPECT_NE(Read(journal, section, "Date"), QStringLiteral("<none>")) << section.toStdString();
    }
    EXPECT_EQ(splash_.size(), 9);
    EXPECT_EQ(splash_.first(), QStringLiteral("Processing IniFile Update >> 001"));
    // FF FE is the byte order mark of UTF-16 in little-endian order.
    EXPECT_EQ(ReadBytes(journal).left(2), QByteArray("\xFF\xFE"));
}

// The journal the program folder ships with marks every step as done: a new
// installation runs none and leaves its files as they are.
TEST_F(IniFileUpdateTest, ShippedJournalRunsNothing)
{
    // Read from the source tree through a path set at compile time, so a new step that is not
    // entered in the shipped journal makes this test fail.
    QFile shipped(QStringLiteral(QOR_DATA_DIR "/Config/Update/FileUpdate.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = shipped.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // The length is given because the pattern holds zero bytes, at which a plain C string would
    // end.
    EXPECT_TRUE(bytes.contains(QByteArray("\r\0\n\0", 4)));
    WriteBytes(QStringLiteral("Config/Update/FileUpdate.ini"), bytes);
    // Step 1 would turn this 8-bit file into UTF-16, so finding the same bytes later proves that
    // it did not run.
    const QByteArray eightBit("[Template]\r\nVersion=1.0\r\n");
    WriteBytes(QStringLiteral("Config/Template/Groups/T001.tpl"), eightBit);

    TCore_IniFileUpdate update = Update();
    EXPECT_EQ(update.ReadVersion(), 9);
    EXPECT_TRUE(update.Run());
    EXPECT_TRUE(splash_.isEmpty());
    EXPECT_EQ(ReadBytes(QStringLiteral("Config/Template/Groups/T001.tpl")), eightBit);
    EXPECT_EQ(ReadBytes(QStringLiteral("Config/Update/FileUpdate.ini")), bytes);
}

// An editor that saved the journal as UTF-16 without its mark does not make
// the steps run again.
TEST_F(IniFileUpdateTest, JournalSavedWithoutItsMarkStillCounts)
{
    // The false leaves out the byte order mark. Read as 8-bit text, this journal would show no
    // version and all nine steps would start again.
    const QByteArray journal =
        TextCodec::ToUtf16Le(QStringLiteral("[Version]\r\nNumber=9\r\nDate=01.02.2020 10:00:00\r\n"), false);
    WriteBytes(QStringLiteral("Config/Update/FileUpdate.ini"), journal);
    TCore_IniFileUpdate update = Update();
    EXPECT_EQ(update.ReadVersion(), 9);
    EXPECT_TRUE(update.Run());
    EXPECT_TRUE(splash_.isEmpty());
    EXPECT_EQ(ReadBytes(QStringLiteral("Config/Update/FileUpdate.ini")), journal);
}

TEST_F(IniFileUpdateTest, TemplateVersionGrowsByOneTenth)
{
    // A comma counts as a decimal point, text without a number counts as 1.0, and a whole result
    // is written without decimals: 1.9 becomes 2, not 2.0.
    const struct {
        const char *version;
        const char *next;
    } cases[] = {{"1.2", "1.3"}, {"1,3", "1.4"}, {"1.0", "1.1"}, {"2", "2.1"}, {"abc", "1.1"}, {"", "1.1"}, {"1.9", "2"}};
    for (const auto &c : cases)
        EXPECT_EQ(TCore_IniFileUpdate::NextTemplateVersion(QString::fromLatin1(c.version)), QString::fromLatin1(c.next))
            << c.version;
}

TEST_F(IniFileUpdateTest, AddOnFieldIsAppendedOnceToEveryExistingTemplate)
{
    const QString groups = QStringLiteral("Config/Template/Groups/T002.tpl");
    const QString team = QStringLiteral("Config/Template/Ranking/Team/T006.tpl");
    // The count of 12 decides where the new field goes: section Field13 with Pos=13, and the count
    // becomes 13.
    WriteIni(groups, QStringLiteral("[Template]\nVersion=1,3\nFieldCount=12\n[Field12]\nName=Club\n"));
    // Without a count the new field is number 1, so it takes over the existing section Field01 and
    // its name Team is replaced.
    WriteIni(team, QStringLiteral("[Field01]\nName=Team\n"));
    TCore_IniFileUpdate update = Update();

    ASSERT_TRUE(update.ProcessUpdate(3));
    EXPECT_EQ(Read(groups, "Template", "Version"), QStringLiteral("1.4"));
    EXPECT_EQ(Read(groups, "Template", "FieldCount"), QStringLiteral("13"));
    EXPECT_EQ(TIniFile(Path(groups)).ReadSectionValues(QStringLiteral("Field13")),
              (QStringList{"Name=AddOn", "TextKey=16046", "Mode=0", "Width=0", "Align=0", "Pos=13", "Enabled=0",
                           "IsChapter=0", "Visible=1"}));
    // A template without a version or count starts at 1.0 and no field.
    EXPECT_EQ(Read(team, "Template", "Version"), QStringLiteral("1.1"));
    EXPECT_EQ(Read(team, "Field01", "Name"), QStringLiteral("AddOn"));
    // The step changes templates that exist but creates none.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("Config/Template/Groups/T001.tpl"))));

    // Run again after a failure further on: the field is not added twice.
    ASSERT_TRUE(update.ProcessUpdate(3));
    EXPECT_EQ(Read(groups, "Template", "FieldCount"), QStringLiteral("13"));
    EXPECT_EQ(Read(groups, "Field14", "Name"), QStringLiteral("<none>"));
}

TEST_F(IniFileUpdateTest, FixedTemplateChangesOfStepsTwoAndFour)
{
    const QString misc = QStringLiteral("Config/Template/Miscellaneous/T006.tpl");
    const QString reports = QStringLiteral("Config/Template/Reports/T004.tpl");
    // Step 2 writes the fields 13 to 15. Field14 exists already, which shows how an old section is
    // treated: Name is replaced in place, the foreign key Comment stays, and the keys it lacks are
    // added behind.
    WriteIni(misc, QStringLiteral("[Template]\nVersion=1.1\nFieldCount=12\n[Field14]\nName=Old\nComment=kept\n"));
    WriteIni(reports, QStringLiteral("[Field1]\nName=Title\nMode=0\nWidth=10\n"));
    TCore_IniFileUpdate update = Update();
    ASSERT_TRUE(update.ProcessUpdate(2));
    ASSERT_TRUE(update.ProcessUpdate(4));

    EXPECT_EQ(Read(misc, "Template", "Version"), QStringLiteral("1.2"));
    EXPECT_EQ(Read(misc, "Template", "FieldCount"), QStringLiteral("15"));
    EXPECT_EQ(Read(misc, "Field13", "Name"), QStringLiteral("CarId"));
    EXPECT_EQ(Read(misc, "Field15", "TextKey"), QStringLiteral("16045"));
    EXPECT_EQ(TIniFile(Path(misc)).ReadSectionValues(QStringLiteral("Field14")),
              (QStringList{"Name=Voltage", "Comment=kept", "TextKey=16044", "Mode=0", "Width=0", "Align=0", "Pos=14",
                           "Enabled=0", "IsChapter=0", "Visible=1"}));
    // Mode and Width are overwritten and Name is kept; section Field2, which was not in the file,
    // is created with just its two values.
    EXPECT_EQ(TIniFile(Path(reports)).ReadSectionValues(QStringLiteral("Field1")),
              (QStringList{"Name=Title", "Mode=1", "Width=47"}));
    EXPECT_EQ(TIniFile(Path(reports)).ReadSectionValues(QStringLiteral("Field2")), (QStringList{"Mode=2", "Width=9"}));

    // Missing templates are passed over.
    QFile::remove(Path(misc));
    QFile::remove(Path(reports));
    EXPECT_TRUE(update.ProcessUpdate(2));
    EXPECT_TRUE(update.ProcessUpdate(4));
    EXPECT_FALSE(QFileInfo::exists(Path(misc)));
}

TEST_F(IniFileUpdateTest, LanguageListsGetTheFlagImages)
{
    const QString languages = QStringLiteral("Config/Language/Languages.ini");
    const QString voices = QStringLiteral("Config/Language/Voices.ini");
    // Names are compared exactly: Dutch gets 165 in place of its old 3, while dutch and the
    // unlisted German get -1.
    WriteIni(languages, QStringLiteral("[1]\nName=Dutch\nImageIndex=3\n[2]\nName=German\n[3]\nName=dutch\n"));
    WriteIni(voices, QStringLiteral("[100]\nName=German (Laura)\n[200]\nName=Japanese (Keiko)\n"));
    TCore_IniFileUpdate update = Update();
    ASSERT_TRUE(update.ProcessUpdate(8));
    ASSERT_TRUE(update.ProcessUpdate(9));
    EXPECT_EQ(Read(languages, "1", "ImageIndex"), QStringLiteral("165"));
    EXPECT_EQ(Read(languages, "2", "ImageIndex"), QStringLiteral("-1"));
    EXPECT_EQ(Read(languages, "3", "ImageIndex"), QStringLiteral("-1"));
    // The voice lists have their own mapping in step 9: German (Laura) gets an image here,
    // although German in the language list gets none.
    EXPECT_EQ(Read(voices, "100", "ImageIndex"), QStringLiteral("55"));
    EXPECT_EQ(Read(voices, "200", "ImageIndex"), QStringLiteral("114"));
}

TEST_F(IniFileUpdateTest, EightBitFilesBecomeUtf16)
{
    // The byte FC is ü in Windows-1252 and is not valid UTF-8, so only the right code page gives
    // the expected name.
    const QByteArray text("[Section]\r\nName=M\xFCller\r\n");   // Windows-1252
    // The extension decides, in any case (.CSS is converted), and subfolders are searched as well;
    // .txt and .bmp files stay as they are.
    const struct {
        const char *path;
        bool converted;
    } files[] = {
        {"Config/parameter.ini", true},
        {"Config/Template/Groups/T001.tpl", true},
        {"Config/Style/report.CSS", true},
        {"Config/readme.txt", false},
        {"Languages/Language_DE.lng", true},
        {"Template/Reports/page.html", true},
        {"Template/logo.bmp", false},
    };
    for (const auto &file : files)
        WriteBytes(QString::fromLatin1(file.path), text);
    ASSERT_TRUE(Update().ProcessUpdate(1));
    for (const auto &file : files) {
        const QString path = QString::fromLatin1(file.path);
        // A converted file is read as INI text, which proves that the ü survived; the others are
        // compared byte by byte.
        if (file.converted)
            EXPECT_EQ(Read(path, "Section", "Name"), QStringLiteral(u"M\u00fcller")) << file.path;
        else
            EXPECT_EQ(ReadBytes(path), text) << file.path;
    }
}

// The language folder holds pictures and other files besides the language
// files: step 1 converts only files named Language_<code>.lng there.
TEST_F(IniFileUpdateTest, StepOneConvertsOnlyLanguageFilesInTheLanguageFolder)
{
    const QByteArray text("[Main]\r\n0x1|TXT_A=M\xFCller\r\n");   // Windows-1252
    // The length of 29 is given because of the zero bytes. Below, the second picture gets one byte
    // more, so both an odd and an even length are tried; UTF-16 text always has an even one.
    const QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x0B\x08\x02\0\0\0", 29);
    const struct {
        const char *path;
        QByteArray bytes;
        bool converted;
    } files[] = {
        {"Languages/Language_Spanish.lng", text, true},
        {"Languages/Flags/Language_Basque.lng", text, true},
        {"Languages/readme.txt", text, false},
        {"Languages/Language_Spanish.lng.bak", text, false},
        {"Languages/Spanish.lng", text, false},
        {"Languages/flag_es.png", png, false},
        {"Languages/flag_eu.png", png + '\0', false},
    };
    for (const auto &file : files)
        WriteBytes(QString::fromLatin1(file.path), file.bytes);
    ASSERT_TRUE(Update().ProcessUpdate(1));
    // The whole name has to fit: Spanish.lng lacks the prefix and Language_Spanish.lng.bak has the
    // wrong ending, while a fitting name in the subfolder Flags is converted.
    for (const auto &file : files) {
        const QByteArray bytes = ReadBytes(QString::fromLatin1(file.path));
        if (file.converted)
            EXPECT_EQ(bytes, TextCodec::ToUtf16Le(TextCodec::FromCp1252(text), true)) << file.path;
        else
            EXPECT_EQ(bytes, file.bytes) << file.path;
    }
}

// With the journal lost or damaged the steps run again on a program folder
// that has every change already, and a user's later edits: no file changes.
TEST_F(IniFileUpdateTest, StepsRunAgainOnAnUpdatedFolderChangeNothing)
{
    const QString misc = QStringLiteral("Config/Template/Miscellaneous/T006.tpl");
    const QString reports = QStringLiteral("Config/Template/Reports/T004.tpl");
    const QString groups = QStringLiteral("Config/Template/Groups/T001.tpl");
    // Step 2's columns, shown and widened by the user, step 3's column, and a
    // column added after them.
    QString miscText = QStringLiteral("[Template]\r\nVersion=1.5\r\nBuildDate=01.02.2020\r\nFieldCount=17\r\n");
    const char *const names[] = {"CarId", "Voltage", "Temperatur", "AddOn", "Lap"};
    // The text key follows the field number: 16030 + 13 = 16043 for CarId, up to 16046 for AddOn
    // in field 16. Width=30 and Enabled=1 differ from the zeros the steps write, so a repeated
    // step would be noticed.
    for (int field = 13; field <= 17; ++field)
        miscText += QStringLiteral("[Field%1]\r\nName=%2\r\nTextKey=%3\r\nMode=0\r\nWidth=30\r\nAlign=0\r\n"
                                   "Pos=%1\r\nEnabled=1\r\nIsChapter=0\r\nVisible=1\r\n")
                        .arg(field)
                        .arg(QLatin1String(names[field - 13]))
                        .arg(16030 + field);
    WriteIni(misc, miscText);
    // Step 4's modes, with widths the user set since.
    WriteIni(reports, QStringLiteral("[Field1]\r\nName=Title\r\nMode=1\r\nWidth=52\r\n[Field2]\r\nMode=2\r\nWidth=12\r\n"));
    // Step 3's field.
    WriteIni(groups, QStringLiteral("[Template]\r\nVersion=1.1\r\nFieldCount=1\r\n[Field01]\r\nName=AddOn\r\n"));
    // Steps 8 and 9: every index as the steps give it.
    WriteIni(QStringLiteral("Config/Language/Languages.ini"),
             QStringLiteral("[1]\r\nName=Dutch\r\nImageIndex=165\r\n[2]\r\nName=Klingon\r\nImageIndex=-1\r\n"));
    WriteIni(QStringLiteral("Config/Language/Voices.ini"),
             QStringLiteral("[1]\r\nName=Italian (Sara)\r\nImageIndex=110\r\n"));
    // Step 1: files that are UTF-16 already, one saved without its mark by
    // another editor, and a picture in the language folder.
    const QString language = QStringLiteral("[Main]\r\n0x1|TXT_A=M\u00FCller\r\n");
    // Written without its mark, and it has to stay that way: adding the mark would be a change
    // too.
    WriteBytes(QStringLiteral("Languages/Language_Dutch.lng"), TextCodec::ToUtf16Le(language, false));
    WriteBytes(QStringLiteral("Languages/Language_German.lng"), TextCodec::ToUtf16Le(language, true));
    WriteBytes(QStringLiteral("Config/parameter.ini"), TextCodec::ToUtf16Le(QStringLiteral("[Format]\r\nTrue=Ja\r\n"), false));
    WriteBytes(QStringLiteral("Languages/flag_nl.png"), QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));

    // The journal is not in this list, because Run() has to write it.
    const QStringList files = {misc, reports, groups, QStringLiteral("Config/Language/Languages.ini"),
                               QStringLiteral("Config/Language/Voices.ini"), QStringLiteral("Languages/Language_Dutch.lng"),
                               QStringLiteral("Languages/Language_German.lng"), QStringLiteral("Config/parameter.ini"),
                               QStringLiteral("Languages/flag_nl.png")};
    std::vector<QByteArray> before;
    for (const QString &file : files)
        before.push_back(ReadBytes(file));

    // There is no journal in the folder, so all nine steps run; each has to recognise that its
    // work is done already.
    EXPECT_TRUE(Update().Run());
    EXPECT_EQ(Read(QStringLiteral("Config/Update/FileUpdate.ini"), "Version", "Number"), QStringLiteral("9"));
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(ReadBytes(files[int(i)]), before[i]) << files[int(i)].toStdString();
}

// A journal that cannot be written stops the run after the step; the next
// start runs that step again.
TEST_F(IniFileUpdateTest, UnwritableJournalStopsTheRun)
{
    // A plain file stands where the journal's folder belongs, so the journal cannot be created,
    // not even by root, whom missing permissions would not stop.
    WriteBytes(QStringLiteral("Config/Update"), "not a folder");
    EXPECT_FALSE(Update().Run());
    // Step 1 was announced and carried out, but as it could not be recorded, step 2 must not
    // begin.
    EXPECT_EQ(splash_, QStringList{"Processing IniFile Update >> 001"});

    QFile::remove(Path(QStringLiteral("Config/Update")));
    splash_.clear();
    EXPECT_TRUE(Update().Run());
    // Nine texts, not eight: step 1 runs again because it was never recorded as done.
    EXPECT_EQ(splash_.size(), 9);
}

} // namespace
