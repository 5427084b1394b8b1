#pragma once
// The base of every report page generator: the texts every page shares
// (title, event name, product line, event block, info block, the section the
// page is about, the template configuration in use) and the building blocks
// all generators use the same way: the event block, the heat header and
// heat info of heat pages, the info block, the standard table frame, the
// style-sheet reference, lap-time texts, a driver's final-group text and
// section code.
//
// A page object lives for one page: report production creates it, lets the
// generator build, reads the blocks and frees it. It owns none of the
// entities it reads. Main thread only.
//
// Every data text a page shows (names, club, team, sponsor, comment, car
// data, licence, host, track, event) goes through ReportDataText, so that it
// shows literally in browsers and in the print engine and never reaches the
// page template's replacer as a token; the markup the program builds itself
// ("<b>", "<i>", "<strike>", "<br />", "&nbsp;") is written as it is.

#include <QString>

#include <cstdint>

class IReport_Services;
class ITextSource;
class TCore_RaceManager;
class TQOR_Group;
class TQOR_Heat;
class TQOR_HeatData;
class TQOR_ReportData;
class TQOR_Section;
class TQOR_UserAdds;
class TReport_ConfigManager;
class TReport_Configuration;
class TReport_HeaderManager;

// What every page generator reads; each outlives the generators.
struct TReport_Environment {
    IReport_Services &Services;
    TCore_RaceManager &RaceManager;
    TReport_ConfigManager &Configs;
    TReport_HeaderManager &Header;
};

// A data text for a report page: "&", "<", ">" and '"' as entities and "["
// as "&#91;". The cell writers of the templates then trim it and turn its
// line breaks into "<br />".
QString ReportDataText(const QString &text);

// Markup the page generators write alike: the line end of a page, a
// non-breaking space and the opening of a full-width table without border or
// spacing.
inline const QString kReportCrLf = QStringLiteral("\r\n");
inline const QString kReportNbsp = QStringLiteral("&nbsp;");
inline const QString kReportTableOpen =
    QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");

// The file name report production answers when it wrote no page, and the
// title of its messages.
inline const QString kReportNoFile = QStringLiteral("-");
inline const QString kReportProductionTitle = QStringLiteral("ReportManager");

// The report data of a registration that the final tables fill.
inline constexpr int kFinalReportFigures = 3;

class TReport_Base {
public:
    explicit TReport_Base(const TReport_Environment &env);
    virtual ~TReport_Base();
    TReport_Base(const TReport_Base &) = delete;
    TReport_Base &operator=(const TReport_Base &) = delete;

    // Clears and rebuilds the base texts and binds the race manager's
    // active section (without setting the section).
    void Reset();
    void BindActiveSection();
    // Sets the section and the binding texts for it.
    void BindSection(TQOR_Section *section);

    // The event block: organiser, date and track; "- ! -" in the value
    // cells without a loaded event. Always true.
    bool BuildHeaderBlock();
    // Heat pages: the event block, then BuildHeatInfo. False when anything
    // failed.
    bool BuildHeatHeader(TQOR_Group &group, TQOR_Heat &heat);
    // Caption, title and info block of a heat page.
    bool BuildHeatInfo(TQOR_Group &group, TQOR_Heat &heat);
    // Keeps the line and builds the info block around it.
    void SetInfoLine(const QString &line);
    // Heat time, start mode, rating, confirmed and counted texts of the
    // heat's stored heat data (none: empty texts).
    void LoadHeatData(const TQOR_HeatData *data);

    QString GetHeatCaption(const TQOR_Group &group, const TQOR_Heat &heat) const;
    QString GetRaceTermText(const TQOR_Group &group, const TQOR_Heat &heat) const;
    QString GetSectionName(const TQOR_Section *section) const;
    QString GetStartModeText(const TQOR_HeatData *data) const;
    QString GetRatingText(const TQOR_HeatData *data) const;
    QString GetConfirmedText(const TQOR_HeatData *data) const;
    QString GetCountedText(const TQOR_HeatData *data) const;
    QString GetHeatTimeText(const TQOR_HeatData *data) const;

    // target := target + text + CR LF.
    static void AppendLine(const QString &text, QString &target);
    // The standard table frame around the header row and the data rows.
    QString BuildTableFrame() const;
    // The caption table above a block.
    static QString CaptionBlock(const QString &caption);
    // The bordered frame of a table with the inner table: the opening lines,
    // then the closing lines and a line break.
    static void AppendFrameOpening(QString &block);
    static void AppendFrameClosing(QString &block);
    // "Layout/CSS/qor.css", or the configuration's own style sheet; also
    // handed to the core as its current style-sheet reference.
    QString GetStyleSheetRef();
    // 05.123, 1:05.123, 02:05.123 (hours drop out).
    static QString FormatLapTime(uint32_t ms);
    // The final-group text of a driver's report data in form 0..3; any
    // other form gives `current` back unchanged.
    QString GetFinalGroupText(const TQOR_ReportData &data, int form, const QString &current = QString()) const;
    QString GetPilotFinalGroupText(const TQOR_UserAdds &registration, int form) const;
    // The driver's section code in ranking tables ("0", "P", "0+P" in the
    // combined sections), "-" when none.
    QString GetPilotSectionCode(const TQOR_UserAdds &registration) const;

    // The report-language text of the id.
    QString ReportText(int id) const;

    // ---- What report production reads after a build ----
    const QString &Title() const { return m_title; }
    const QString &EventBlock() const { return m_eventBlock; }
    const QString &Caption() const { return m_caption; }
    const QString &InfoBlock() const { return m_infoBlock; }
    const QString &InfoLine() const { return m_infoLine; }
    const QString &EventName() const { return m_eventName; }
    const QString &ProductLine() const { return m_productLine; }
    const QString &SectionName() const { return m_sectionName; }
    TQOR_Section *Section() const { return m_section; }
    TReport_Configuration *Configuration() const { return m_configuration; }
    const TReport_Environment &Environment() const { return m_env; }

protected:
    TReport_Environment m_env;

    QString m_title;
    QString m_eventBlock;
    QString m_caption;
    QString m_infoBlock;
    QString m_eventName;
    QString m_productLine;
    QString m_sectionName;
    QString m_heatTime;
    QString m_startMode;
    QString m_rating;
    QString m_confirmed;
    QString m_counted;
    // The template in use; the generator sets it. Not owned.
    TReport_Configuration *m_configuration = nullptr;
    // The generator's table header row and data rows (BuildTableFrame).
    QString m_headerRow;
    QString m_dataRows;
    QString m_infoLine;
    TQOR_Section *m_section = nullptr;

private:
    // The binding texts of the section; heat time, start mode, rating,
    // confirmed and counted "-".
    void BindSectionTexts(const TQOR_Section *section);
    // Appends the event block (BuildHeaderBlock); "- ! -" in the value cells
    // unless loaded.
    void AppendEventBlock(bool loaded, QString &block) const;
};
