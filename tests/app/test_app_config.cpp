/*
 * Pins down how TApp_Config maps Config/config.ini to values and back, using a real file in a
 * temporary folder instead of a mock. The usual path is to write a text, Load it, compare the
 * getters, change something, Save, then compare the file's text or a second object that loaded it.
 * Load has to come before Save even when no file exists, because it gives the object its file
 * name. Expected texts are compared down to key order and blank lines, so a change in how the file
 * is written shows up here first.
 */
#include "app/AppConfig.h"

#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A program folder in a temporary folder.
class AppConfigTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with an empty folder and
    // without an ini file. The folder is deleted together with the fixture.
    QTemporaryDir dir;

    // The closing slash is needed because paths are built by plain concatenation, here and in the
    // paths expected from TApp_Config.
    QString Folder() const { return dir.path() + u'/'; }
    QString IniPath() const { return Folder() + QStringLiteral("Config/config.ini"); }

    // ASSERT_TRUE returns from the function it stands in, so a failed write ends this helper and
    // is recorded as a failure, but the calling test runs on.
    void WriteIni(const QString &text) const { ASSERT_TRUE(TestFiles::WriteUtf16(IniPath(), text)); }
    // Decodes the whole file as UTF-16 little endian. The expected texts contain no byte order
    // mark, so tests that care about the mark look at the raw bytes instead.
    QString ReadIni() const { return TextCodec::FromUtf16Le(TestFiles::ReadAll(IniPath())); }
};

// Style and colour come out as decimal numbers: a bold-free black font of size 8 reads "MS Sans
// Serif/8/0/0".
QString FontText(const TApp_Font &f) {
    return QStringLiteral("%1/%2/%3/%4").arg(f.Name).arg(f.Size).arg(f.Style).arg(f.Color);
}

// Every value the configuration exposes as "name=value", so that a comparison
// names the value that differs.
QStringList Fields(const TApp_Config &c) {
    // The placement is printed as left, top, width, height, state, while the file stores Height
    // before Width. Keep the two orders apart when editing expected values.
    const TApp_WindowPlacement w = c.MainWindowPlacement();
    QStringList f;
    f << QStringLiteral("ProgramLanguage=%1").arg(c.ProgramLanguage)
      << QStringLiteral("ReportLanguage=%1").arg(c.ReportLanguage)
      << QStringLiteral("VoiceLanguage=%1").arg(c.VoiceLanguage)
      << QStringLiteral("DefaultCopies=%1").arg(c.DefaultCopies)
      << "Logo=" + c.GetLogoFileName() << QStringLiteral("Landscape=%1").arg(c.IsLandscape())
      << QStringLiteral("Margins=%1/%2/%3/%4")
             .arg(c.GetMarginLeft()).arg(c.GetMarginRight()).arg(c.GetMarginTop()).arg(c.GetMarginBottom())
      << "Encoding=" + c.GetEncoding()
      << QStringLiteral("Window=%1/%2/%3/%4/%5")
             .arg(w.Left).arg(w.Top).arg(w.Width).arg(w.Height).arg(static_cast<int>(w.State))
      << "ListFont=" + FontText(c.ListFont()) << "GridFont=" + FontText(c.GridFont())
      << "SymbolFont=" + FontText(c.SymbolFont())
      << QStringLiteral("TableColors=%1/%2").arg(c.GetTableLineColor1()).arg(c.GetTableLineColor2())
      << QStringLiteral("RaceGridColors=%1/%2/%3/%4/%5/%6")
             .arg(c.GetPresentColor()).arg(c.GetLoopPassedColor()).arg(c.GetLockTimeColor())
             .arg(c.GetMediumTimeColor()).arg(c.GetLostTimeColor()).arg(c.GetRaceTimeOverColor());
    return f;
}

// The exact text Save produces when there was no file. Margins are whole tenths of a centimetre,
// so MarginTop=31 is 3.1, and colours are #RRGGBB. The section name [Windos] is part of the file
// format: the tests that write their own files use the same spelling.
const QString kDefaultFile = QStringLiteral(
    "[Language]\r\nProgram=2\r\nReport=2\r\nVoice=2\r\n\r\n"
    "[Printer]\r\nDefaultCopies=1\r\n\r\n"
    "[Report]\r\nLogo=logo.gif\r\nOrientation=0\r\nMarginLeft=10\r\nMarginRight=5\r\nMarginTop=31\r\n"
    "MarginBottom=15\r\nEncoding=\r\n\r\n"
    "[Windos]\r\nState=1\r\nxPos=20\r\nyPos=20\r\nHeight=600\r\nWidth=800\r\n\r\n"
    "[Font]\r\nName=MS Sans Serif\r\nSize=8\r\nStyle=Standard\r\nColor=#000000\r\n\r\n"
    "[GridFont]\r\nName=MS Sans Serif\r\nSize=8\r\nStyle=Standard\r\nColor=#000000\r\n\r\n"
    "[TableColors]\r\nLine1=#FFFFFF\r\nLine2=#D9E9FF\r\n\r\n"
    "[RaceGridColors]\r\nPresentColor=#FFFF99\r\nLoopPassed=#FF0000\r\nLockTime=#FFFF99\r\n"
    "MediumTime=#DEDEDE\r\nLostTime=#FF8040\r\nRaceTimeOver=#7DFFFF\r\n");

TEST_F(AppConfigTest, MissingFileReadsAsDefaultsAndSaveWritesEveryKeyInOrder) {
    TApp_Config config(Folder());
    // Loading a missing file is not an error. It leaves the defaults in place and still fixes the
    // name that Save writes to below.
    config.Load(config.DefaultFileName());

    // Colours are decimal here with red in the lowest byte: Line2=#D9E9FF gives 217 + 233*256 +
    // 255*65536 = 16771545, and LoopPassed=#FF0000 gives 255. The order of the entries must follow
    // Fields().
    const QStringList expected = {
        "ProgramLanguage=2", "ReportLanguage=2", "VoiceLanguage=2", "DefaultCopies=1", "Logo=logo.gif",
        "Landscape=0", "Margins=1/0.5/3.1/1.5", "Encoding=UTF-8", "Window=20/20/800/600/1",
        "ListFont=MS Sans Serif/8/0/0", "GridFont=MS Sans Serif/8/0/0", "SymbolFont=Wingdings/8/0/0",
        "TableColors=16777215/16771545",
        "RaceGridColors=10092543/255/10092543/14606046/4227327/16777085"};
    EXPECT_EQ(Fields(config), expected);
    // Nothing read creates the file; the values before any load are the same.
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    EXPECT_EQ(Fields(TApp_Config(Folder())), expected);

    // Save takes the placement from its caller, so handing back the one just read keeps the window
    // keys at their defaults.
    ASSERT_TRUE(config.Save(config.MainWindowPlacement()));
    // FF FE is the byte order mark of UTF-16 little endian.
    EXPECT_TRUE(TestFiles::ReadAll(IniPath()).startsWith("\xFF\xFE"));
    EXPECT_EQ(ReadIni(), kDefaultFile);
}

TEST_F(AppConfigTest, EightBitFileIsConvertedAndRoundTripKeepsForeignKeys) {
    // An older 8-bit file with a comment, a foreign section, a foreign key,
    // a key in other letter case and a charset the program never uses.
    const QString original = QStringLiteral(
        "; written by hand\r\n[Language]\r\nProgram=1\r\nReport=1\r\n\r\n"
        "[Foreign]\r\nCity=Zürich\r\n[Report]\r\nCustom=keep me\r\nmarginleft=12\r\n"
        "Encoding=ISO-8859-1\r\n[Windos]\r\nState=0\r\nxPos=5\r\n");
    // In code page 1252 the ü of Zürich is the single byte FC, so a reader that guessed the wrong
    // encoding would fail the text comparison after Load.
    ASSERT_TRUE(TestFiles::WriteAll(IniPath(), TextCodec::ToCp1252(original)));

    TApp_Config config(Folder());
    config.Load(IniPath());
    // No Save has happened yet, so this shows that Load itself rewrites the file on disk as
    // UTF-16.
    EXPECT_TRUE(TestFiles::ReadAll(IniPath()).startsWith("\xFF\xFE"));
    // Carriage returns are removed on both sides, so the conversion is checked for its content and
    // not for its line endings.
    EXPECT_EQ(ReadIni().remove(u'\r'), QString(original).remove(u'\r'));
    EXPECT_EQ(config.ProgramLanguage, 1);
    // The file has no Voice key, so the default 2 applies although its section exists.
    EXPECT_EQ(config.VoiceLanguage, 2);
    // Read from "marginleft=12": key names match regardless of letter case, and 12 tenths are 1.2
    // cm.
    EXPECT_DOUBLE_EQ(config.GetMarginLeft(), 1.2);
    EXPECT_EQ(config.GetEncoding(), "UTF-8");
    // Only State and xPos are in the file. Top, width and height fall back to 20, 800 and 600 one
    // by one, not as a group.
    EXPECT_EQ(config.MainWindowPlacement(),
              (TApp_WindowPlacement{5, 20, 800, 600, TApp_WindowState::Normal}));

    config.ProgramLanguage = 3;
    // 2.37 cm is cut to 23 tenths, which the expected text shows as marginleft=23.
    config.SetMarginLeft(2.37);
    ASSERT_TRUE(config.Save({7, 8, 900, 700, TApp_WindowState::Normal}));

    // Existing keys are changed in place and keep their spelling and position. Missing keys go to
    // the end of their section, as Voice does before the blank line, and missing sections follow
    // at the end of the file in the default order. The comment, the foreign section, Custom and
    // the unused charset survive untouched.
    const QString expected = QStringLiteral(
        "; written by hand\r\n[Language]\r\nProgram=3\r\nReport=1\r\nVoice=2\r\n\r\n"
        "[Foreign]\r\nCity=Zürich\r\n[Report]\r\nCustom=keep me\r\nmarginleft=23\r\n"
        "Encoding=ISO-8859-1\r\nLogo=logo.gif\r\nOrientation=0\r\nMarginRight=5\r\nMarginTop=31\r\n"
        "MarginBottom=15\r\n[Windos]\r\nState=0\r\nxPos=7\r\nyPos=8\r\nHeight=700\r\nWidth=900\r\n\r\n"
        "[Printer]\r\nDefaultCopies=1\r\n\r\n"
        "[Font]\r\nName=MS Sans Serif\r\nSize=8\r\nStyle=Standard\r\nColor=#000000\r\n\r\n"
        "[GridFont]\r\nName=MS Sans Serif\r\nSize=8\r\nStyle=Standard\r\nColor=#000000\r\n\r\n"
        "[TableColors]\r\nLine1=#FFFFFF\r\nLine2=#D9E9FF\r\n\r\n"
        "[RaceGridColors]\r\nPresentColor=#FFFF99\r\nLoopPassed=#FF0000\r\nLockTime=#FFFF99\r\n"
        "MediumTime=#DEDEDE\r\nLostTime=#FF8040\r\nRaceTimeOver=#7DFFFF\r\n");
    EXPECT_EQ(ReadIni(), expected);

    // Saving again what was read changes nothing.
    TApp_Config again(Folder());
    // A fresh object has nothing left over from the first one, so an equal file means the values
    // made the full trip through the text.
    again.Load(IniPath());
    ASSERT_TRUE(again.Save(again.MainWindowPlacement()));
    EXPECT_EQ(ReadIni(), expected);
}

TEST_F(AppConfigTest, MainWindowPlacementAsRead) {
    using S = TApp_WindowState;
    // State 0 is Normal and 1 is Maximized. Other numbers give Unchanged, while a text that is no
    // number counts as a missing key and gives the default, Maximized.
    const struct {
        const char *windowSection;  // nullptr: no [Windos] section
        // Filled in the order left, top, width, height, state, so Height=480 and Width=640 in the
        // file become 640, 480 here.
        TApp_WindowPlacement expected;
    } cases[] = {
        {nullptr, {20, 20, 800, 600, S::Maximized}},
        {"xPos=-4\r\nyPos=30\r\nHeight=480\r\nWidth=640\r\nState=0", {-4, 30, 640, 480, S::Normal}},
        {"State=1", {20, 20, 800, 600, S::Maximized}},
        {"State=2", {20, 20, 800, 600, S::Unchanged}},
        {"State=-1", {20, 20, 800, 600, S::Unchanged}},
        {"State=maximised", {20, 20, 800, 600, S::Maximized}},  // not a number: the default
        {"Width=wide", {20, 20, 800, 600, S::Maximized}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.windowSection ? c.windowSection : "no section");
        // Without a window section the file still gets another section, so this case covers an
        // existing file that lacks the section rather than a missing file.
        WriteIni(c.windowSection ? QStringLiteral("[Windos]\r\n") + QString::fromLatin1(c.windowSection)
                                 : QStringLiteral("[Language]\r\nProgram=2\r\n"));
        TApp_Config config(Folder());
        config.Load(IniPath());
        EXPECT_EQ(config.MainWindowPlacement(), c.expected);
    }
}

TEST_F(AppConfigTest, SavedStateOfTheMainWindow) {
    using S = TApp_WindowState;
    // Normal and Maximized are written as 0 and 1. Minimized and Unchanged write no state, so the
    // file keeps what it had, even a 2, and a missing key stays missing.
    const struct {
        const char *stateInFile;  // nullptr: the file has no State key
        S stateAtShutdown;
        const char *expectedState;  // nullptr: no State key written
    } cases[] = {
        {"0", S::Maximized, "1"},
        {"1", S::Normal, "0"},
        {"0", S::Minimized, "0"},  // a minimised window leaves the file's state
        {"1", S::Minimized, "1"},
        {"2", S::Unchanged, "2"},
        {nullptr, S::Minimized, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.stateInFile).arg(int(c.stateAtShutdown)).toStdString());
        // Even without a State key the section exists, so a State that Save wrongly added would
        // appear in it.
        WriteIni(c.stateInFile ? QStringLiteral("[Windos]\r\nState=%1\r\n").arg(c.stateInFile)
                               : QStringLiteral("[Windos]\r\nxPos=1\r\n"));
        TApp_Config config(Folder());
        config.Load(IniPath());
        // The four numbers differ so that a swap shows: 13 is the width and 14 the height, and the
        // file lists Height=14 first. Position and size are saved whatever the state is.
        ASSERT_TRUE(config.Save({11, 12, 13, 14, c.stateAtShutdown}));

        const QString text = ReadIni();
        EXPECT_TRUE(text.contains("xPos=11\r\nyPos=12\r\nHeight=14\r\nWidth=13\r\n"));
        if (c.expectedState)
            EXPECT_TRUE(text.contains(QStringLiteral("[Windos]\r\nState=%1\r\n").arg(c.expectedState)))
                << text.toStdString();
        else
            EXPECT_FALSE(text.contains("State=")) << text.toStdString();
    }
}

TEST_F(AppConfigTest, FontStyleWords) {
    // Style words are matched exactly, including case. The two result columns differ for unknown
    // words because the font keeps its previous style: bold when set after loading Style=Bold, but
    // 0 in a fresh configuration, which starts from the plain default.
    constexpr int B = TApp_Font::fsBold, I = TApp_Font::fsItalic;
    const struct {
        const char *word;
        int styleAfterSet;    // set on a font that is bold from the file
        int styleOnLoad;      // read from the file into a fresh configuration
    } cases[] = {
        {"Standard", 0, 0},
        {"Bold", B, B},
        {"Kursiv", I, I},
        // Any other word keeps the style the font had.
        {"bold", B, 0},
        {"Italic", B, 0},
        {"", B, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        WriteIni(QStringLiteral("[Font]\r\nName=Arial\r\nSize=10\r\nStyle=Bold\r\nColor=#0000FF\r\n"));
        TApp_Config config(Folder());
        config.Load(IniPath());
        config.SetListFontStyle(QString::fromLatin1(c.word));
        // Name, size and colour are applied whatever the word.
        EXPECT_EQ(config.ListFont(), (TApp_Font{"Arial", 10, c.styleAfterSet, 0xFF0000}));
        // Only the font matters in this test, so an empty placement is enough.
        ASSERT_TRUE(config.Save({}));

        TApp_Config reloaded(Folder());
        reloaded.Load(IniPath());
        // The setting keeps the word as it was given, known or not, and it survives the file. Only
        // the derived font falls back to a style it knows.
        EXPECT_EQ(reloaded.ListFontSetting().Style, QString::fromLatin1(c.word));
        EXPECT_EQ(reloaded.ListFont().Style, c.styleOnLoad);
    }
}

TEST_F(AppConfigTest, SymbolFontFollowsTheGridFontWhenItIsApplied) {
    WriteIni(QStringLiteral("[GridFont]\r\nName=Verdana\r\nSize=12\r\nStyle=Kursiv\r\nColor=#FF0000\r\n"));
    TApp_Config config(Folder());
    config.Load(IniPath());
    EXPECT_EQ(config.GridFont(), (TApp_Font{"Verdana", 12, TApp_Font::fsItalic, 255}));
    // The symbol font takes size and colour from the grid font, but keeps its own name and a plain
    // style, so Kursiv does not carry over.
    EXPECT_EQ(config.SymbolFont(), (TApp_Font{"Wingdings", 12, 0, 255}));

    config.SetGridFontSize(14);
    config.SetGridFontColor(QStringLiteral("#00FF00"));
    EXPECT_EQ(config.GridFont(), (TApp_Font{"Verdana", 14, TApp_Font::fsItalic, 0x00FF00}));
    // The setters change the grid font alone. Until ApplyGridFont runs, the symbol font still has
    // size 12 and the red it got on loading.
    EXPECT_EQ(config.SymbolFont(), (TApp_Font{"Wingdings", 12, 0, 255}));
    config.ApplyGridFont();
    EXPECT_EQ(config.SymbolFont(), (TApp_Font{"Wingdings", 14, 0, 0x00FF00}));

    // The list font is not touched by grid font changes.
    EXPECT_EQ(config.ListFont(), (TApp_Font{"MS Sans Serif", 8, 0, 0}));
}

TEST_F(AppConfigTest, MarginsAreStoredAsTruncatedTenths) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Truncation goes towards zero, so -1.25 gives -12 and not -13. A tiny tolerance lifts 0.7 +
    // 0.1 to 8, yet it must stay small enough that 1.0 - 1e-6 still gives 9. Values too large for
    // an int stop at its limits, and NaN gives 0.
    const struct {
        double cm;
        int tenths;
    } cases[] = {
        {3.19, 31},  {2.37, 23},  {3.1, 31},   {0.0, 0},     {0.05, 0},
        {-1.25, -12}, {9.99, 99}, {0.7 + 0.1, 8},  // 0.7999999999999999: a rounding error below 0.8
        {1.0 - 1e-6, 9},  // a real fraction below the tenth stays below it
        {std::nan(""), 0}, {1e300, kMax}, {-1e300, kMin},
        {std::numeric_limits<double>::infinity(), kMax},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cm);
        EXPECT_EQ(TApp_Config::CentimetresToTenths(c.cm), c.tenths);
    }

    TApp_Config config(Folder());
    // There is no file in the folder. The call is needed so that Save further down has a name to
    // write to.
    config.Load(IniPath());
    config.SetMarginLeft(1.07);
    config.SetMarginRight(0.7 + 0.1);
    config.SetMarginTop(3.19);
    config.SetMarginBottom(-0.5);
    // The getter returns the stored tenths divided by ten, so the digits cut off by the setter are
    // gone at once: 1.07 becomes 10 and reads back as 1.0.
    EXPECT_DOUBLE_EQ(config.GetMarginLeft(), 1.0);
    EXPECT_DOUBLE_EQ(config.GetMarginRight(), 0.8);
    EXPECT_DOUBLE_EQ(config.GetMarginTop(), 3.1);
    EXPECT_DOUBLE_EQ(config.GetMarginBottom(), -0.5);
    // Setting what was read gives the same tenths again.
    config.SetMarginTop(config.GetMarginTop());
    ASSERT_TRUE(config.Save({}));
    EXPECT_TRUE(ReadIni().contains(
        "MarginLeft=10\r\nMarginRight=8\r\nMarginTop=31\r\nMarginBottom=-5\r\n"));
}

TEST_F(AppConfigTest, ColoursAreHtmlTextsWithRedInTheLowestByte) {
    using Getter = int32_t (TApp_Config::*)() const;
    using Setter = void (TApp_Config::*)(int32_t);
    // Member pointers tie each ini key to its getter and setter, so one loop can write through the
    // setters and another can check both the file and the getters. A new colour needs just one
    // more row.
    const struct {
        const char *key;
        Getter get;
        Setter set;
    } colours[] = {
        {"Line1", &TApp_Config::GetTableLineColor1, &TApp_Config::SetTableLineColor1},
        {"Line2", &TApp_Config::GetTableLineColor2, &TApp_Config::SetTableLineColor2},
        {"PresentColor", &TApp_Config::GetPresentColor, &TApp_Config::SetPresentColor},
        {"LoopPassed", &TApp_Config::GetLoopPassedColor, &TApp_Config::SetLoopPassedColor},
        {"LockTime", &TApp_Config::GetLockTimeColor, &TApp_Config::SetLockTimeColor},
        {"MediumTime", &TApp_Config::GetMediumTimeColor, &TApp_Config::SetMediumTimeColor},
        {"LostTime", &TApp_Config::GetLostTimeColor, &TApp_Config::SetLostTimeColor},
        {"RaceTimeOver", &TApp_Config::GetRaceTimeOverColor, &TApp_Config::SetRaceTimeOverColor},
    };
    // Each colour gets a value of its own, so a getter or setter wired to
    // another key shows.
    int32_t value = 0x0A0B0C;
    // The setters run on one object and the getters on another that knows only the file, so a pair
    // wired to the same wrong key cannot pass unnoticed: the key's text is compared too.
    TApp_Config config(Folder());
    config.Load(IniPath());
    for (const auto &c : colours) {
        (config.*c.set)(value);
        // Adds one to each of the three bytes. Over the eight rows no byte overflows, so the
        // colours stay distinct.
        value += 0x010101;
    }
    ASSERT_TRUE(config.Save({}));

    TApp_Config reloaded(Folder());
    reloaded.Load(IniPath());
    const QString text = ReadIni();
    // Restarts the sequence, so that each row meets the value it was given in the first loop.
    value = 0x0A0B0C;
    for (const auto &c : colours) {
        SCOPED_TRACE(c.key);
        // The first value, 0x0A0B0C, splits into red 0C, green 0B and blue 0A, so the file must
        // hold Line1=#0C0B0A.
        const int32_t red = value & 0xFF, green = (value >> 8) & 0xFF, blue = (value >> 16) & 0xFF;
        const QString html = QString::asprintf("#%02X%02X%02X", red, green, blue);
        EXPECT_TRUE(text.contains(QStringLiteral("%1=%2\r\n").arg(QString::fromLatin1(c.key), html)));
        EXPECT_EQ((reloaded.*c.get)(), value);
        value += 0x010101;
    }
}

TEST_F(AppConfigTest, PartsAreLoadedFromTheirFiles) {
    QStringList calls;
    // The callbacks hold a reference to the list of calls, which is declared before the
    // configuration and so outlives it.
    TApp_ConfigParts parts;
    parts.LoadLanguageList = [&](const QString &p) { calls << "languages " + p; };
    parts.LoadPrinterList = [&](const QString &p) { calls << "printers " + p; };
    parts.LoadLogo = [&](const QString &f) { calls << "logo " + f; };

    TApp_Config config(Folder(), parts);
    // The constructor alone loads both lists, languages before printers, with full paths under the
    // program folder.
    EXPECT_EQ(calls, (QStringList{"languages " + Folder() + "Config/Language/Languages.ini",
                                  "printers " + Folder() + "Config/Printer/Printers.ini"}));

    // Emptied so that the next comparison shows what Load calls by itself: the logo callback once,
    // with the bare name from the file, and neither list again.
    calls.clear();
    WriteIni(QStringLiteral("[Report]\r\nLogo=club.png\r\n"));
    config.Load(IniPath());
    EXPECT_EQ(calls, QStringList{"logo club.png"});
    EXPECT_EQ(config.GetLogoFileName(), "club.png");
}

TEST_F(AppConfigTest, LogoFileSize) {
    TApp_Config config(Folder());
    config.SetLogoFileName(QStringLiteral("club.png"));
    // A logo file that does not exist yet counts as size 0 and not as an error.
    EXPECT_EQ(config.GetLogoFileSize(), 0);

    // The bare logo name is looked up in this folder below the program folder. The file is created
    // after the name was set, so the size has to be read when it is asked for.
    ASSERT_TRUE(TestFiles::WriteAll(Folder() + "Template/Layout/Images/club.png", QByteArray(1234, 'x')));
    EXPECT_EQ(config.GetLogoFileSize(), 1234);
    // A name that is no file (here: the folder itself) has no size.
    config.SetLogoFileName(QString());
    EXPECT_EQ(config.GetLogoFileSize(), 0);
}

TEST_F(AppConfigTest, NothingIsWrittenWhereNoFileCanBe) {
    TApp_Config config(Folder());
    EXPECT_FALSE(config.Save({}));  // nothing loaded: no file name

    // "Config" is a file, so Config/config.ini cannot be created.
    ASSERT_TRUE(TestFiles::WriteAll(Folder() + "Config", "not a folder"));
    // Load has to cope with a path that cannot exist. It now supplies a file name, so the failure
    // of the next Save comes from the file system and not from a missing name.
    config.Load(IniPath());
    EXPECT_FALSE(config.Save({}));
    // A failed Save must leave what stands in its way as it was, and not replace it with a folder.
    EXPECT_EQ(TestFiles::ReadAll(Folder() + "Config"), QByteArray("not a folder"));
}

} // namespace
