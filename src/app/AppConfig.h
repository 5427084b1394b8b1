#pragma once
// The program's configuration file Config/config.ini below the program folder.
//
// TApp_Config holds the user-interface settings: the languages of the user
// interface, the reports and the voice, the printing defaults (copies, report
// logo, orientation, margins), the main window's position and state, the
// fonts of lists and grids, the row colours of tables and the colours of the
// live race grid. The application object loads it at start-up, before the
// core starts, and saves it at shut-down; the dialogs that change a setting
// save it too.
//
// File rules:
// - UTF-16 LE with byte-order mark, read and written whole through TIniFile;
//   an 8-bit file is converted in place first. A missing file reads as all
//   defaults, and saving creates it.
// - Saving writes the known keys in a fixed order into the file as it stands
//   on disk, so sections and keys the program does not know stay where they
//   are. The section of the main window is spelled "Windos", as older files
//   have it.
// - Colours are "#RRGGBB" texts; colour values keep red in the lowest byte
//   (HtmlColorToColor).
// - Margins are stored in tenths of a centimetre.
// - A save that fails leaves the file as it was, returns false and is
//   reported through the services (SetServices): which file and why.
//
// The language list, the printer list and the report logo picture belong to
// the configuration but are built by their own units; the configuration
// reaches them through TApp_ConfigParts. The main window is placed from the
// values Load read (MainWindowPlacement) and hands its current bounds to Save.
//
// Main thread only.

#include "platform/SaveFailures.h"

#include <QString>

#include <cstdint>
#include <functional>

template <class Owner>
class TIniTable;

// A font as plain values: what the form setup applies to lists and grids.
struct TApp_Font {
    // Style bits.
    static constexpr int fsBold = 1;
    static constexpr int fsItalic = 2;

    QString Name;
    int Size = 8;
    int Style = 0;
    int32_t Color = 0;

    bool operator==(const TApp_Font &) const = default;
};

// A font as the file stores it: [Font] or [GridFont] Name, Size, Style word
// ("Standard", "Bold" or "Kursiv") and Color ("#RRGGBB").
struct TApp_FontSetting {
    QString Name;
    int Size = 8;
    QString Style;
    QString Color;
};

enum class TApp_WindowState {
    Normal,
    Maximized,
    Minimized,
    // Read from a State value other than 0 or 1: the window keeps the state
    // it has. Saved like Minimized: State is not written.
    Unchanged,
};

// The main window's bounds in pixels and its state.
struct TApp_WindowPlacement {
    int Left = 20;
    int Top = 20;
    int Width = 800;
    int Height = 600;
    TApp_WindowState State = TApp_WindowState::Maximized;

    bool operator==(const TApp_WindowPlacement &) const = default;
};

// The parts of the configuration that other units load. An empty function
// skips its part.
struct TApp_ConfigParts {
    // Loads the language list from the full path of Config/Language/Languages.ini.
    std::function<void(const QString &path)> LoadLanguageList;
    // Loads the printer list from the full path of Config/Printer/Printers.ini.
    std::function<void(const QString &path)> LoadPrinterList;
    // Loads the report logo picture: the bare file name in
    // Template/Layout/Images/ of the program folder.
    std::function<void(const QString &fileName)> LoadLogo;
};

class TApp_Config {
public:
    // programFolder: the folder every path is relative to (with or without a
    // trailing '/'). Runs Init; nothing of config.ini is read yet, every value
    // is its default.
    explicit TApp_Config(const QString &programFolder, TApp_ConfigParts parts = {});

    TApp_Config(const TApp_Config &) = delete;
    TApp_Config &operator=(const TApp_Config &) = delete;

    // Loads Config/Language/Languages.ini into the language list and
    // Config/Printer/Printers.ini into the printer list.
    void Init();

    // The program folder followed by "Config/config.ini".
    QString DefaultFileName() const;
    // The file last loaded; Save writes to it. Empty before the first Load.
    QString FileName() const { return m_fileName; }

    // Remembers the file name and reads every key with its default (a missing
    // file gives all defaults), loads the logo, keeps the main window's
    // placement for MainWindowPlacement, and applies the list and grid fonts.
    void Load(const QString &fileName);
    // SaveToFile with the file last loaded; false before any Load.
    bool Save(const TApp_WindowPlacement &mainWindow);
    // Writes every key into the file, creating it and its folder when needed.
    // The main window's State is written only for a normal or maximised
    // window; its bounds always. False when nothing could be written, which
    // is reported (title "Configuration").
    bool SaveToFile(const QString &fileName, const TApp_WindowPlacement &mainWindow);
    // Where failed saves are reported; none until set.
    void SetServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }

    // The main window's placement as the last Load read it.
    TApp_WindowPlacement MainWindowPlacement() const { return m_mainWindow; }

    // Languages: file indexes of the language list ([Language] Program,
    // Report) and the voice language index ([Language] Voice). Like every
    // value of the file, their defaults are those of the key tables.
    int ProgramLanguage{};
    int ReportLanguage{};
    int VoiceLanguage{};
    // [Printer] DefaultCopies.
    int DefaultCopies{};

    // Table rows and the live race grid, as colour values.
    int32_t GetTableLineColor1() const;
    int32_t GetTableLineColor2() const;
    void SetTableLineColor1(int32_t color);
    void SetTableLineColor2(int32_t color);
    int32_t GetPresentColor() const;
    int32_t GetLoopPassedColor() const;
    int32_t GetLockTimeColor() const;
    int32_t GetMediumTimeColor() const;
    int32_t GetLostTimeColor() const;
    int32_t GetRaceTimeOverColor() const;
    void SetPresentColor(int32_t color);
    void SetLoopPassedColor(int32_t color);
    void SetLockTimeColor(int32_t color);
    void SetMediumTimeColor(int32_t color);
    void SetLostTimeColor(int32_t color);
    void SetRaceTimeOverColor(int32_t color);

    // Fonts as applied, and the values the file holds.
    const TApp_Font &ListFont() const { return m_listFont; }
    const TApp_Font &GridFont() const { return m_gridFont; }
    const TApp_Font &SymbolFont() const { return m_symbolFont; }
    const TApp_FontSetting &ListFontSetting() const { return m_listSetting; }
    const TApp_FontSetting &GridFontSetting() const { return m_gridSetting; }

    // Sets name, size and colour of the list font from its stored values; the
    // style word "Standard" clears the style, "Bold" makes it bold, "Kursiv"
    // italic (letter case counts); any other word leaves the style as it is.
    void ApplyListFont();
    // The same for the grid font, then ApplySymbolFont.
    void ApplyGridFont();
    // The symbol font: "Wingdings" in the grid font's size and colour, no style.
    void ApplySymbolFont();

    // Each setter stores the value and applies the font at once. The symbol
    // font follows a grid font change only at the next ApplyGridFont.
    void SetListFontName(const QString &name);
    void SetListFontSize(int size);
    void SetListFontColor(const QString &htmlColor);
    void SetListFontStyle(const QString &styleWord);
    void SetGridFontName(const QString &name);
    void SetGridFontSize(int size);
    void SetGridFontColor(const QString &htmlColor);
    void SetGridFontStyle(const QString &styleWord);

    // Report page. Margins in centimetres; the setters store tenths truncated
    // toward zero (2.37 cm is stored as 23, so it reads back as 2.3).
    bool IsLandscape() const { return m_orientation == 1; }
    void SetLandscape(bool landscape) { m_orientation = landscape ? 1 : 0; }
    double GetMarginLeft() const { return m_marginLeft / 10.0; }
    double GetMarginRight() const { return m_marginRight / 10.0; }
    double GetMarginTop() const { return m_marginTop / 10.0; }
    double GetMarginBottom() const { return m_marginBottom / 10.0; }
    void SetMarginLeft(double cm) { m_marginLeft = CentimetresToTenths(cm); }
    void SetMarginRight(double cm) { m_marginRight = CentimetresToTenths(cm); }
    void SetMarginTop(double cm) { m_marginTop = CentimetresToTenths(cm); }
    void SetMarginBottom(double cm) { m_marginBottom = CentimetresToTenths(cm); }

    // Centimetres to whole tenths, truncated toward zero. A value that lies
    // only a rounding error below a whole tenth (0.7 + 0.1) counts as that
    // tenth; a value that is not a number gives 0, one beyond the integer
    // range the nearest integer.
    static int CentimetresToTenths(double cm);

    // The report logo: its file name in Template/Layout/Images/. Setting it
    // loads the picture.
    QString GetLogoFileName() const { return m_logoFileName; }
    void SetLogoFileName(const QString &fileName);
    // Size in bytes of the logo file; 0 when there is no such file.
    qint64 GetLogoFileSize() const;

    // The charset of every generated HTML page: always "UTF-8". The file's
    // [Report] Encoding value is kept and written back, never used.
    QString GetEncoding() const { return QStringLiteral("UTF-8"); }

private:
    // The file's keys with their members and defaults: those before the main
    // window's section and those after it (AppConfig.cpp).
    static const TIniTable<TApp_Config> &PageKeys();
    static const TIniTable<TApp_Config> &AppearanceKeys();

    const QString m_programFolder;
    const TApp_ConfigParts m_parts;
    QString m_fileName;
    TCore_PlatformServicesSource m_services;

    TApp_Font m_listFont;
    TApp_Font m_gridFont;
    TApp_Font m_symbolFont;
    TApp_FontSetting m_listSetting;
    TApp_FontSetting m_gridSetting;

    QString m_tableLine1;
    QString m_tableLine2;
    QString m_presentColor;
    QString m_loopPassedColor;
    QString m_lockTimeColor;
    QString m_mediumTimeColor;
    QString m_lostTimeColor;
    QString m_raceTimeOverColor;

    int m_marginLeft{};
    int m_marginRight{};
    int m_marginTop{};
    int m_marginBottom{};
    QString m_encoding;
    int m_orientation{};
    QString m_logoFileName;

    TApp_WindowPlacement m_mainWindow;
};
