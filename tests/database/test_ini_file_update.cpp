#include "database/IniFileUpdate.h"

#include "common/IniFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IniFileUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString Path(const QString &relative) const { return folder_.filePath(relative); }

    // A UTF-16 INI file as the program writes it.
    void WriteIni(const QString &relative, const QString &text)
    {
        TIniFile file(Path(relative));
        file.SetText(text);
        ASSERT_TRUE(file.UpdateFile());
    }

    void WriteBytes(const QString &relative, const QByteArray &bytes)
    {
        ASSERT_TRUE(TestFiles::WriteAll(Path(relative), bytes));
    }

    QByteArray ReadBytes(const QString &relative) const { return TestFiles::ReadAll(Path(relative)); }

    QString Read(const QString &relative, const QString &section, const QString &key)
    {
        return TIniFile(Path(relative)).ReadString(section, key, QStringLiteral("<none>"));
    }

    TCore_IniFileUpdate Update()
    {
        TCore_IniFileUpdate update([this](const QString &text) { splash_ << text; }, folder_.path());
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
        const QString section = QStringLiteral("Update-%1").arg(step, 3, 10, QLatin1Char('0'));
        EXPECT_NE(Read(journal, section, "Date"), QStringLiteral("<none>")) << section.toStdString();
    }
    EXPECT_EQ(splash_.size(), 9);
    EXPECT_EQ(splash_.first(), QStringLiteral("Processing IniFile Update >> 001"));
    EXPECT_EQ(ReadBytes(journal).left(2), QByteArray("\xFF\xFE"));
}

// The journal the program folder ships with marks every step as done: a new
// installation runs none and leaves its files as they are.
TEST_F(IniFileUpdateTest, ShippedJournalRunsNothing)
{
    QFile shipped(QStringLiteral(QOR_DATA_DIR "/Config/Update/FileUpdate.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = shipped.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_TRUE(bytes.contains(QByteArray("\r\0\n\0", 4)));
    WriteBytes(QStringLiteral("Config/Update/FileUpdate.ini"), bytes);
    const QByteArray eightBit("[Template]\r\nVersion=1.0\r\n");
    WriteBytes(QStringLiteral("Config/Template/Groups/T001.tpl"), eightBit);

    TCore_IniFileUpdate update = Update();
    EXPECT_EQ(update.ReadVersion(), 9);
    EXPECT_TRUE(update.Run());
    EXPECT_TRUE(splash_.isEmpty());
    EXPECT_EQ(ReadBytes(QStringLiteral("Config/Template/Groups/T001.tpl")), eightBit);
    EXPECT_EQ(ReadBytes(QStringLiteral("Config/Update/FileUpdate.ini")), bytes);
}

TEST_F(IniFileUpdateTest, TemplateVersionGrowsByOneTenth)
{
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
    WriteIni(groups, QStringLiteral("[Template]\nVersion=1,3\nFieldCount=12\n[Field12]\nName=Club\n"));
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
    WriteIni(languages, QStringLiteral("[1]\nName=Dutch\nImageIndex=3\n[2]\nName=German\n[3]\nName=dutch\n"));
    WriteIni(voices, QStringLiteral("[100]\nName=German (Laura)\n[200]\nName=Japanese (Keiko)\n"));
    TCore_IniFileUpdate update = Update();
    ASSERT_TRUE(update.ProcessUpdate(8));
    ASSERT_TRUE(update.ProcessUpdate(9));
    EXPECT_EQ(Read(languages, "1", "ImageIndex"), QStringLiteral("165"));
    EXPECT_EQ(Read(languages, "2", "ImageIndex"), QStringLiteral("-1"));
    EXPECT_EQ(Read(languages, "3", "ImageIndex"), QStringLiteral("-1"));
    EXPECT_EQ(Read(voices, "100", "ImageIndex"), QStringLiteral("55"));
    EXPECT_EQ(Read(voices, "200", "ImageIndex"), QStringLiteral("114"));
}

TEST_F(IniFileUpdateTest, EightBitFilesBecomeUtf16)
{
    const QByteArray text("[Section]\r\nName=M\xFCller\r\n");   // Windows-1252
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
        if (file.converted)
            EXPECT_EQ(Read(path, "Section", "Name"), QStringLiteral(u"M\u00fcller")) << file.path;
        else
            EXPECT_EQ(ReadBytes(path), text) << file.path;
    }
}

// A journal that cannot be written stops the run after the step; the next
// start runs that step again.
TEST_F(IniFileUpdateTest, UnwritableJournalStopsTheRun)
{
    WriteBytes(QStringLiteral("Config/Update"), "not a folder");
    EXPECT_FALSE(Update().Run());
    EXPECT_EQ(splash_, QStringList{"Processing IniFile Update >> 001"});

    QFile::remove(Path(QStringLiteral("Config/Update")));
    splash_.clear();
    EXPECT_TRUE(Update().Run());
    EXPECT_EQ(splash_.size(), 9);
}

} // namespace
