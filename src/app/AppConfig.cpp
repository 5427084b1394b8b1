/*
 * Binds the members of the configuration to the sections and keys of an INI file. Three tables
 * pair a key with its member and default, and the same tables set the defaults, read the file and
 * write it, so a new setting needs only a table entry and its member. Fonts and colours are kept
 * as the texts the file holds. The fonts handed out are copies derived from those texts and must
 * be applied again after a change, while colours are converted on each call. Paths are built from
 * the program folder, and the lists and the logo are loaded through functions passed in at
 * construction.
 */
#include "app/AppConfig.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "model/SettingsTable.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

const QString kDefaultLogo = QStringLiteral("logo.gif");
const QString kLogoFolder = QStringLiteral("Template/Layout/Images/");

// The four keys of a font's section.
std::vector<TIniEntry<TApp_FontSetting>> FontKeys(const char *section) {
    using namespace IniTable;
    using F = TApp_FontSetting;
    return {
        Text(section, "Name", &F::Name, QStringLiteral("MS Sans Serif")),
        Int(section, "Size", &F::Size, 8),
        Text(section, "Style", &F::Style, QStringLiteral("Standard")),
        Text(section, "Color", &F::Color, QStringLiteral("#000000")),
    };
}

// Name, size and colour from the stored values; the style only for a word
// that names one.
void ApplyFontSetting(const TApp_FontSetting &s, TApp_Font &font) {
    font.Name = s.Name;
    font.Size = s.Size;
    font.Color = HtmlColorToColor(s.Color);
    // Each word assigns the whole style instead of adding a bit, so no word yields bold and italic
    // together.
    if (s.Style == QLatin1String("Standard"))
        font.Style = 0;
    else if (s.Style == QLatin1String("Bold"))
        font.Style = TApp_Font::fsBold;
    else if (s.Style == QLatin1String("Kursiv"))
        font.Style = TApp_Font::fsItalic;
}

// State as the file holds it: 0 normal, 1 maximised; -1 for a state that
// is not written.
int StateToFile(TApp_WindowState state) {
    switch (state) {
    case TApp_WindowState::Normal:
        return 0;
    case TApp_WindowState::Maximized:
        return 1;
    default:
        return -1;
    }
}

// The reverse of StateToFile for 0 and 1. Another number, say 7, becomes Unchanged, which
// StateToFile turns into -1, so saving a placement with that state leaves the 7 in the file.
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

// [Windos]: read into the placement Load keeps, written from the main
// window's bounds at saving. The defaults are those of a new placement.
const TIniTable<TApp_WindowPlacement> &WindowKeys() {
    using namespace IniTable;
    using W = TApp_WindowPlacement;
    // Source of the defaults below. The lambdas capture it by value because the static table that
    // holds them outlives this call.
    const W initial;
    // Built by hand, unlike the four entries for the bounds, because the member is an enum that
    // has to be translated to and from a number.
    TIniEntry<W> state;
    state.section = QStringLiteral("Windos");
    state.key = QStringLiteral("State");
    state.setDefault = [initial](W &w) { w.State = initial.State; };
    state.read = [initial](W &w, const TIniFile &ini, const TIniKey &k) {
        // The default passes through the same translation: a new placement is Maximized, so a
        // missing State reads as 1 and comes back as Maximized.
        w.State = StateFromFile(ini.ReadInteger(k.section, k.key, StateToFile(initial.State)));
    };
    // A minimised window (or one whose state is unknown) leaves the state the
    // file holds, so that the next start does not open it minimised.
    state.write = [](const W &w, TIniFile &ini, const TIniKey &k) {
        const int value = StateToFile(w.State);
        if (value >= 0)
            ini.WriteInteger(k.section, k.key, value);
    };
    // Filled on the first call and shared afterwards, so the defaults are fixed from then on.
    static const TIniTable<W> table{
        std::move(state),
        Int("Windos", "xPos", &W::Left, initial.Left),
        Int("Windos", "yPos", &W::Top, initial.Top),
        Int("Windos", "Height", &W::Height, initial.Height),
        Int("Windos", "Width", &W::Width, initial.Width),
    };
    return table;
}

} // namespace

// The keys before [Windos], in the order saving writes them.
const TIniTable<TApp_Config> &TApp_Config::PageKeys() {
    using namespace IniTable;
    using C = TApp_Config;
    // The margin defaults are in tenths of a centimetre: 31 for MarginTop is 3.1 cm. Orientation 0
    // makes IsLandscape false.
    static const TIniTable<C> table{
        Int("Language", "Program", &C::ProgramLanguage, 2),
        Int("Language", "Report", &C::ReportLanguage, 2),
        Int("Language", "Voice", &C::VoiceLanguage, 2),
        Int("Printer", "DefaultCopies", &C::DefaultCopies, 1),
        Text("Report", "Logo", &C::m_logoFileName, kDefaultLogo),
        Int("Report", "Orientation", &C::m_orientation, 0),
        Int("Report", "MarginLeft", &C::m_marginLeft, 10),
        Int("Report", "MarginRight", &C::m_marginRight, 5),
        Int("Report", "MarginTop", &C::m_marginTop, 31),
        Int("Report", "MarginBottom", &C::m_marginBottom, 15),
        Text("Report", "Encoding", &C::m_encoding, QString()),
    };
    return table;
}

// The keys after [Windos], in the order saving writes them.
const TIniTable<TApp_Config> &TApp_Config::AppearanceKeys() {
    using namespace IniTable;
    using C = TApp_Config;
    // Within lets the entries for a TApp_FontSetting work on a member of the configuration, so one
    // FontKeys list serves both [Font] and [GridFont] with the same defaults.
    static const TIniTable<C> table{
        Within(&C::m_listSetting, FontKeys("Font")),
        Within(&C::m_gridSetting, FontKeys("GridFont")),
        Text("TableColors", "Line1", &C::m_tableLine1, QStringLiteral("#FFFFFF")),
        Text("TableColors", "Line2", &C::m_tableLine2, QStringLiteral("#D9E9FF")),
        Text("RaceGridColors", "PresentColor", &C::m_presentColor, QStringLiteral("#FFFF99")),
        Text("RaceGridColors", "LoopPassed", &C::m_loopPassedColor, QStringLiteral("#FF0000")),
        Text("RaceGridColors", "LockTime", &C::m_lockTimeColor, QStringLiteral("#FFFF99")),
        Text("RaceGridColors", "MediumTime", &C::m_mediumTimeColor, QStringLiteral("#DEDEDE")),
        Text("RaceGridColors", "LostTime", &C::m_lostTimeColor, QStringLiteral("#FF8040")),
        Text("RaceGridColors", "RaceTimeOver", &C::m_raceTimeOverColor, QStringLiteral("#7DFFFF")),
    };
    return table;
}

// The folder gets its closing slash once here, because Init, DefaultFileName and GetLogoFileSize
// join their paths by plain concatenation.
TApp_Config::TApp_Config(const QString &programFolder, TApp_ConfigParts parts)
    : m_programFolder(FolderWithSlash(programFolder)), m_parts(std::move(parts)) {
    // Every value its default; the logo picture is loaded only by Load.
    PageKeys().SetDefaults(*this);
    WindowKeys().SetDefaults(m_mainWindow);
    AppearanceKeys().SetDefaults(*this);
    // The fonts are derived from the settings, so they can be applied only after AppearanceKeys
    // has filled those in.
    ApplyListFont();
    ApplyGridFont();
    // Calls the functions in parts while the object is still being constructed, so whatever they
    // work on must exist before the configuration does.
    Init();
}

void TApp_Config::Init() {
    // Calling an empty std::function would throw, hence the test before each call.
    if (m_parts.LoadLanguageList)
        m_parts.LoadLanguageList(m_programFolder + QStringLiteral("Config/Language/Languages.ini"));
    if (m_parts.LoadPrinterList)
        m_parts.LoadPrinterList(m_programFolder + QStringLiteral("Config/Printer/Printers.ini"));
}

QString TApp_Config::DefaultFileName() const {
    return m_programFolder + QStringLiteral("Config/config.ini");
}

void TApp_Config::Load(const QString &fileName) {
    // Set before anything is read, so a later Save creates this file even if it was missing now.
    m_fileName = fileName;
    // Converts an 8-bit file in place; a missing file reads as empty.
    const TIniFile ini(fileName);
    PageKeys().Read(*this, ini);
    WindowKeys().Read(m_mainWindow, ini);
    AppearanceKeys().Read(*this, ini);
    // Setting the logo's file name loads the picture.
    SetLogoFileName(m_logoFileName);
    // The tables fill only the stored settings; without these two calls ListFont, GridFont and
    // SymbolFont would keep their values from before the load.
    ApplyListFont();
    ApplyGridFont();
}

bool TApp_Config::Save(const TApp_WindowPlacement &mainWindow) {
    if (m_fileName.isEmpty())
        return false;
    return SaveToFile(m_fileName, mainWindow);
}

bool TApp_Config::SaveToFile(const QString &fileName, const TApp_WindowPlacement &mainWindow) {
    // Saving to another file this way does not change m_fileName, so Save still goes to the file
    // last loaded.
    TIniFile ini(fileName);
    PageKeys().Write(*this, ini);
    // Writes the bounds passed in and leaves m_mainWindow alone, so MainWindowPlacement still
    // returns what Load read.
    WindowKeys().Write(mainWindow, ini);
    AppearanceKeys().Write(*this, ini);
    if (ini.UpdateFile())
        return true;
    ReportSaveFailure(m_services, QStringLiteral("Configuration"), ini.ErrorString());
    return false;
}

// ---- Colours ----------------------------------------------------------------

int32_t TApp_Config::GetTableLineColor1() const { return HtmlColorToColor(m_tableLine1); }
int32_t TApp_Config::GetTableLineColor2() const { return HtmlColorToColor(m_tableLine2); }
void TApp_Config::SetTableLineColor1(int32_t color) { m_tableLine1 = ColorToHtmlColor(color); }
void TApp_Config::SetTableLineColor2(int32_t color) { m_tableLine2 = ColorToHtmlColor(color); }

// The colours have no converted copy to keep in step, so a setter takes effect with the next call.
// With red in the lowest byte, the LostTime default "#FF8040" gives 0x4080FF.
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
    // Has to come last, since the symbol font copies size and colour from the grid font just
    // applied.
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
    // The word is stored unchecked: an unknown one is written to the file at the next save
    // although m_listFont keeps its former style.
    m_listSetting.Style = styleWord;
    ApplyListFont();
}

void TApp_Config::SetGridFontName(const QString &name) {
    m_gridSetting.Name = name;
    ApplyFontSetting(m_gridSetting, m_gridFont);
}

void TApp_Config::SetGridFontSize(int size) {
    m_gridSetting.Size = size;
    // After a change from 8 to 12, GridFont has size 12 while SymbolFont stays at 8 until
    // ApplyGridFont runs.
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
    // Must come first: a NaN would pass both range checks below, and converting it to int is
    // undefined.
    if (std::isnan(cm))
        return 0;
    const double tenths = cm * 10.0;
    // Input such as 0.7 + 0.1 (0.7999999...) means the tenth it misses by a
    // rounding error, not the one below it.
    const double nearest = std::round(tenths);
    // 2.37 cm is about 23.7 tenths, 0.3 away from 24, and is cut to 23; -2.37 gives -23. 0.7 + 0.1
    // lies within 1e-9 of 8 and gives 8.
    const double value = std::fabs(tenths - nearest) < 1e-9 ? nearest : std::trunc(tenths);
    // The limits are checked while the value is still a double, because converting one outside the
    // range of int is undefined. Infinite input ends here too: its difference from nearest is NaN,
    // so it passes through trunc unchanged.
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

void TApp_Config::SetLogoFileName(const QString &fileName) {
    // Load passes m_logoFileName itself, so there the assignment changes nothing and the call
    // serves to load the picture.
    m_logoFileName = fileName;
    if (m_parts.LoadLogo)
        m_parts.LoadLogo(fileName);
}

qint64 TApp_Config::GetLogoFileSize() const {
    // With an empty logo name the path is the image folder itself; isFile is then false and the
    // size 0.
    const QFileInfo info(m_programFolder + kLogoFolder + m_logoFileName);
    return info.isFile() ? info.size() : 0;
}
