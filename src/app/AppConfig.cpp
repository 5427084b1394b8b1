#include "app/AppConfig.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

const QString kLanguage = QStringLiteral("Language");
const QString kPrinter = QStringLiteral("Printer");
const QString kReport = QStringLiteral("Report");
const QString kWindow = QStringLiteral("Windos");
const QString kFont = QStringLiteral("Font");
const QString kGridFont = QStringLiteral("GridFont");
const QString kTableColors = QStringLiteral("TableColors");
const QString kRaceGridColors = QStringLiteral("RaceGridColors");

const QString kDefaultFontName = QStringLiteral("MS Sans Serif");
const QString kDefaultFontStyle = QStringLiteral("Standard");
const QString kDefaultFontColor = QStringLiteral("#000000");
const QString kDefaultLogo = QStringLiteral("logo.gif");
const QString kLogoFolder = QStringLiteral("Template/Layout/Images/");

struct TColorKey {
    const char *key;
    const char *defaultValue;
};
const TColorKey kTableLine1{"Line1", "#FFFFFF"};
const TColorKey kTableLine2{"Line2", "#D9E9FF"};
const TColorKey kPresent{"PresentColor", "#FFFF99"};
const TColorKey kLoopPassed{"LoopPassed", "#FF0000"};
const TColorKey kLockTime{"LockTime", "#FFFF99"};
const TColorKey kMediumTime{"MediumTime", "#DEDEDE"};
const TColorKey kLostTime{"LostTime", "#FF8040"};
const TColorKey kRaceTimeOver{"RaceTimeOver", "#7DFFFF"};

QString Key(const char *key) {
    return QString::fromLatin1(key);
}

TApp_FontSetting DefaultFontSetting() {
    return {kDefaultFontName, 8, kDefaultFontStyle, kDefaultFontColor};
}

TApp_FontSetting ReadFontSetting(const TIniFile &ini, const QString &section) {
    return {ini.ReadString(section, QStringLiteral("Name"), kDefaultFontName),
            ini.ReadInteger(section, QStringLiteral("Size"), 8),
            ini.ReadString(section, QStringLiteral("Style"), kDefaultFontStyle),
            ini.ReadString(section, QStringLiteral("Color"), kDefaultFontColor)};
}

void WriteFontSetting(TIniFile &ini, const QString &section, const TApp_FontSetting &s) {
    ini.WriteString(section, QStringLiteral("Name"), s.Name);
    ini.WriteInteger(section, QStringLiteral("Size"), s.Size);
    ini.WriteString(section, QStringLiteral("Style"), s.Style);
    ini.WriteString(section, QStringLiteral("Color"), s.Color);
}

// Name, size and colour from the stored values; the style only for a word
// that names one.
void ApplyFontSetting(const TApp_FontSetting &s, TApp_Font &font) {
    font.Name = s.Name;
    font.Size = s.Size;
    font.Color = HtmlColorToColor(s.Color);
    if (s.Style == QLatin1String("Standard"))
        font.Style = 0;
    else if (s.Style == QLatin1String("Bold"))
        font.Style = TApp_Font::fsBold;
    else if (s.Style == QLatin1String("Kursiv"))
        font.Style = TApp_Font::fsItalic;
}

TApp_WindowState StateFromFile(int value) {
    switch (value) {
    case 0:
        return TApp_WindowState::Normal;
    case 1:
        return TApp_WindowState::Maximized;
    default:
        return TApp_WindowState::Unchanged;
    }
}

} // namespace

TApp_Config::TApp_Config(const QString &programFolder, TApp_ConfigParts parts)
    : m_programFolder(FolderWithSlash(programFolder)),
      m_parts(std::move(parts)),
      m_listSetting(DefaultFontSetting()),
      m_gridSetting(DefaultFontSetting()),
      m_tableLine1(Key(kTableLine1.defaultValue)),
      m_tableLine2(Key(kTableLine2.defaultValue)),
      m_presentColor(Key(kPresent.defaultValue)),
      m_loopPassedColor(Key(kLoopPassed.defaultValue)),
      m_lockTimeColor(Key(kLockTime.defaultValue)),
      m_mediumTimeColor(Key(kMediumTime.defaultValue)),
      m_lostTimeColor(Key(kLostTime.defaultValue)),
      m_raceTimeOverColor(Key(kRaceTimeOver.defaultValue)),
      m_logoFileName(kDefaultLogo) {
    ApplyListFont();
    ApplyGridFont();
    Init();
}

void TApp_Config::Init() {
    if (m_parts.LoadLanguageList)
        m_parts.LoadLanguageList(m_programFolder + QStringLiteral("Config/Language/Languages.ini"));
    if (m_parts.LoadPrinterList)
        m_parts.LoadPrinterList(m_programFolder + QStringLiteral("Config/Printer/Printers.ini"));
}

QString TApp_Config::DefaultFileName() const {
    return m_programFolder + QStringLiteral("Config/config.ini");
}

void TApp_Config::Load(const QString &fileName) {
    m_fileName = fileName;
    // Converts an 8-bit file in place; a missing file reads as empty.
    const TIniFile ini(fileName);

    ProgramLanguage = ini.ReadInteger(kLanguage, QStringLiteral("Program"), 2);
    ReportLanguage = ini.ReadInteger(kLanguage, QStringLiteral("Report"), 2);
    VoiceLanguage = ini.ReadInteger(kLanguage, QStringLiteral("Voice"), 2);
    DefaultCopies = ini.ReadInteger(kPrinter, QStringLiteral("DefaultCopies"), 1);

    SetLogoFileName(ini.ReadString(kReport, QStringLiteral("Logo"), kDefaultLogo));
    m_orientation = ini.ReadInteger(kReport, QStringLiteral("Orientation"), 0);
    m_marginLeft = ini.ReadInteger(kReport, QStringLiteral("MarginLeft"), 10);
    m_marginRight = ini.ReadInteger(kReport, QStringLiteral("MarginRight"), 5);
    m_marginTop = ini.ReadInteger(kReport, QStringLiteral("MarginTop"), 31);
    m_marginBottom = ini.ReadInteger(kReport, QStringLiteral("MarginBottom"), 15);
    m_encoding = ini.ReadString(kReport, QStringLiteral("Encoding"), QString());

    m_mainWindow.Left = ini.ReadInteger(kWindow, QStringLiteral("xPos"), 20);
    m_mainWindow.Top = ini.ReadInteger(kWindow, QStringLiteral("yPos"), 20);
    m_mainWindow.Height = ini.ReadInteger(kWindow, QStringLiteral("Height"), 600);
    m_mainWindow.Width = ini.ReadInteger(kWindow, QStringLiteral("Width"), 800);
    m_mainWindow.State = StateFromFile(ini.ReadInteger(kWindow, QStringLiteral("State"), 1));

    m_listSetting = ReadFontSetting(ini, kFont);
    m_gridSetting = ReadFontSetting(ini, kGridFont);

    auto color = [&ini](const QString &section, const TColorKey &k) {
        return ini.ReadString(section, Key(k.key), Key(k.defaultValue));
    };
    m_tableLine1 = color(kTableColors, kTableLine1);
    m_tableLine2 = color(kTableColors, kTableLine2);
    m_presentColor = color(kRaceGridColors, kPresent);
    m_loopPassedColor = color(kRaceGridColors, kLoopPassed);
    m_lockTimeColor = color(kRaceGridColors, kLockTime);
    m_mediumTimeColor = color(kRaceGridColors, kMediumTime);
    m_lostTimeColor = color(kRaceGridColors, kLostTime);
    m_raceTimeOverColor = color(kRaceGridColors, kRaceTimeOver);

    ApplyListFont();
    ApplyGridFont();
}

bool TApp_Config::Save(const TApp_WindowPlacement &mainWindow) {
    if (m_fileName.isEmpty())
        return false;
    return SaveToFile(m_fileName, mainWindow);
}

bool TApp_Config::SaveToFile(const QString &fileName, const TApp_WindowPlacement &mainWindow) {
    TIniFile ini(fileName);

    ini.WriteInteger(kLanguage, QStringLiteral("Program"), ProgramLanguage);
    ini.WriteInteger(kLanguage, QStringLiteral("Report"), ReportLanguage);
    ini.WriteInteger(kLanguage, QStringLiteral("Voice"), VoiceLanguage);
    ini.WriteInteger(kPrinter, QStringLiteral("DefaultCopies"), DefaultCopies);

    ini.WriteString(kReport, QStringLiteral("Logo"), m_logoFileName);
    ini.WriteInteger(kReport, QStringLiteral("Orientation"), m_orientation);
    ini.WriteInteger(kReport, QStringLiteral("MarginLeft"), m_marginLeft);
    ini.WriteInteger(kReport, QStringLiteral("MarginRight"), m_marginRight);
    ini.WriteInteger(kReport, QStringLiteral("MarginTop"), m_marginTop);
    ini.WriteInteger(kReport, QStringLiteral("MarginBottom"), m_marginBottom);
    ini.WriteString(kReport, QStringLiteral("Encoding"), m_encoding);

    // A minimised window (or one whose state is unknown) leaves the state the
    // file holds, so that the next start does not open it minimised.
    if (mainWindow.State == TApp_WindowState::Normal)
        ini.WriteInteger(kWindow, QStringLiteral("State"), 0);
    else if (mainWindow.State == TApp_WindowState::Maximized)
        ini.WriteInteger(kWindow, QStringLiteral("State"), 1);
    ini.WriteInteger(kWindow, QStringLiteral("xPos"), mainWindow.Left);
    ini.WriteInteger(kWindow, QStringLiteral("yPos"), mainWindow.Top);
    ini.WriteInteger(kWindow, QStringLiteral("Height"), mainWindow.Height);
    ini.WriteInteger(kWindow, QStringLiteral("Width"), mainWindow.Width);

    WriteFontSetting(ini, kFont, m_listSetting);
    WriteFontSetting(ini, kGridFont, m_gridSetting);

    ini.WriteString(kTableColors, Key(kTableLine1.key), m_tableLine1);
    ini.WriteString(kTableColors, Key(kTableLine2.key), m_tableLine2);
    ini.WriteString(kRaceGridColors, Key(kPresent.key), m_presentColor);
    ini.WriteString(kRaceGridColors, Key(kLoopPassed.key), m_loopPassedColor);
    ini.WriteString(kRaceGridColors, Key(kLockTime.key), m_lockTimeColor);
    ini.WriteString(kRaceGridColors, Key(kMediumTime.key), m_mediumTimeColor);
    ini.WriteString(kRaceGridColors, Key(kLostTime.key), m_lostTimeColor);
    ini.WriteString(kRaceGridColors, Key(kRaceTimeOver.key), m_raceTimeOverColor);

    return ini.UpdateFile();
}

// ---- Colours ----------------------------------------------------------------

int32_t TApp_Config::GetTableLineColor1() const { return HtmlColorToColor(m_tableLine1); }
int32_t TApp_Config::GetTableLineColor2() const { return HtmlColorToColor(m_tableLine2); }
void TApp_Config::SetTableLineColor1(int32_t color) { m_tableLine1 = ColorToHtmlColor(color); }
void TApp_Config::SetTableLineColor2(int32_t color) { m_tableLine2 = ColorToHtmlColor(color); }

int32_t TApp_Config::GetPresentColor() const { return HtmlColorToColor(m_presentColor); }
int32_t TApp_Config::GetLoopPassedColor() const { return HtmlColorToColor(m_loopPassedColor); }
int32_t TApp_Config::GetLockTimeColor() const { return HtmlColorToColor(m_lockTimeColor); }
int32_t TApp_Config::GetMediumTimeColor() const { return HtmlColorToColor(m_mediumTimeColor); }
int32_t TApp_Config::GetLostTimeColor() const { return HtmlColorToColor(m_lostTimeColor); }
int32_t TApp_Config::GetRaceTimeOverColor() const { return HtmlColorToColor(m_raceTimeOverColor); }
void TApp_Config::SetPresentColor(int32_t color) { m_presentColor = ColorToHtmlColor(color); }
void TApp_Config::SetLoopPassedColor(int32_t color) { m_loopPassedColor = ColorToHtmlColor(color); }
void TApp_Config::SetLockTimeColor(int32_t color) { m_lockTimeColor = ColorToHtmlColor(color); }
void TApp_Config::SetMediumTimeColor(int32_t color) { m_mediumTimeColor = ColorToHtmlColor(color); }
void TApp_Config::SetLostTimeColor(int32_t color) { m_lostTimeColor = ColorToHtmlColor(color); }
void TApp_Config::SetRaceTimeOverColor(int32_t color) { m_raceTimeOverColor = ColorToHtmlColor(color); }

// ---- Fonts ------------------------------------------------------------------

void TApp_Config::ApplyListFont() {
    ApplyFontSetting(m_listSetting, m_listFont);
}

void TApp_Config::ApplyGridFont() {
    ApplyFontSetting(m_gridSetting, m_gridFont);
    ApplySymbolFont();
}

void TApp_Config::ApplySymbolFont() {
    m_symbolFont.Name = QStringLiteral("Wingdings");
    m_symbolFont.Size = m_gridFont.Size;
    m_symbolFont.Color = m_gridFont.Color;
    m_symbolFont.Style = 0;
}

void TApp_Config::SetListFontName(const QString &name) {
    m_listSetting.Name = name;
    ApplyListFont();
}

void TApp_Config::SetListFontSize(int size) {
    m_listSetting.Size = size;
    ApplyListFont();
}

void TApp_Config::SetListFontColor(const QString &htmlColor) {
    m_listSetting.Color = htmlColor;
    ApplyListFont();
}

void TApp_Config::SetListFontStyle(const QString &styleWord) {
    m_listSetting.Style = styleWord;
    ApplyListFont();
}

void TApp_Config::SetGridFontName(const QString &name) {
    m_gridSetting.Name = name;
    ApplyFontSetting(m_gridSetting, m_gridFont);
}

void TApp_Config::SetGridFontSize(int size) {
    m_gridSetting.Size = size;
    ApplyFontSetting(m_gridSetting, m_gridFont);
}

void TApp_Config::SetGridFontColor(const QString &htmlColor) {
    m_gridSetting.Color = htmlColor;
    ApplyFontSetting(m_gridSetting, m_gridFont);
}

void TApp_Config::SetGridFontStyle(const QString &styleWord) {
    m_gridSetting.Style = styleWord;
    ApplyFontSetting(m_gridSetting, m_gridFont);
}

// ---- Report page and logo ---------------------------------------------------

int TApp_Config::CentimetresToTenths(double cm) {
    if (std::isnan(cm))
        return 0;
    const double tenths = cm * 10.0;
    // Input such as 0.7 + 0.1 (0.7999999...) means the tenth it misses by a
    // rounding error, not the one below it.
    const double nearest = std::round(tenths);
    const double value = std::fabs(tenths - nearest) < 1e-9 ? nearest : std::trunc(tenths);
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

void TApp_Config::SetLogoFileName(const QString &fileName) {
    m_logoFileName = fileName;
    if (m_parts.LoadLogo)
        m_parts.LoadLogo(fileName);
}

qint64 TApp_Config::GetLogoFileSize() const {
    const QFileInfo info(m_programFolder + kLogoFolder + m_logoFileName);
    return info.isFile() ? info.size() : 0;
}
