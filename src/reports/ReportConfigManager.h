#pragma once
// The report template configurations (Config/Template/).
//
// Every table report is laid out by a template: a small UTF-16 INI file that
// says which columns the table has, in which order, how wide and how aligned
// each is, how the report is printed and which style sheet its page uses.
//
// - TReport_ConfigItem: one column ([Field<n>] section) with the value of the
//   row being written and its HTML cell writers;
// - TReport_Configuration: one template file and its ordered columns;
// - TReport_ConfigManager: every template of the template folders.
//
// The generators find their template by type, kind and template key, find
// their columns by name, fill the values row by row and ask the template for
// the header row and the data rows. The cell writers do not escape: data
// texts reach them through ReportDataText (ReportBase.h); markup the program
// builds itself passes as it is. Headings come from the report language,
// captions from the GUI language, both through IReport_Services.
//
// Main thread only.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IReport_Services;

// Template types, given by the folder a template lies in.
struct TReport_TemplateType {
    static constexpr uint8_t Participants = 0;
    static constexpr uint8_t Groups = 1;
    static constexpr uint8_t Reports = 2;
    static constexpr uint8_t Ranking = 3;
    static constexpr uint8_t Miscellaneous = 4;
    static constexpr uint8_t Rules = 5;
    static constexpr uint8_t Analysis = 6;
    // A configuration never loaded from a template folder.
    static constexpr uint8_t None = 7;
};

// Ranking kinds (type Ranking); every other type has kind None.
struct TReport_TemplateKind {
    static constexpr uint8_t Practice = 0;
    static constexpr uint8_t Training = 1;
    static constexpr uint8_t Qualy = 2;
    static constexpr uint8_t Final = 3;
    static constexpr uint8_t SubFinal = 4;
    static constexpr uint8_t Team = 5;
    static constexpr uint8_t None = 6;
};

// What a header argument or a column value holds.
struct TReport_ValueKind {
    static constexpr uint8_t Integer = 0;
    static constexpr uint8_t Text = 1;
    static constexpr uint8_t None = 2;
};

// One column of a template.
class TReport_ConfigItem {
public:
    // Width modes and alignments of the file.
    static constexpr uint8_t ModeAuto = 0;
    static constexpr uint8_t ModePixels = 1;
    static constexpr uint8_t ModePercent = 2;
    static constexpr uint8_t AlignLeft = 0;
    static constexpr uint8_t AlignCenter = 1;
    static constexpr uint8_t AlignRight = 2;
    // Position of a hidden column in the file.
    static constexpr uint8_t HiddenPosition = 255;

    TReport_ConfigItem(IReport_Services &services, int number);

    // ---- What the file holds ----
    int GetNumber() const { return m_number; }
    const QString &GetName() const { return m_name; }
    int GetTextKey() const { return m_textKey; }
    uint8_t GetMode() const { return m_mode; }
    uint16_t GetWidth() const { return m_width; }
    uint8_t GetAlign() const { return m_align; }
    uint8_t GetPosition() const { return m_position; }
    bool IsChapter() const { return m_chapter; }
    bool IsEnabled() const { return m_enabled; }
    bool IsVisible() const { return m_visible; }
    // The column must be written by the next save.
    bool IsChanged() const { return m_changed; }

    // The template editor's edits set these (and mark the column changed
    // through SetChanged); loading sets them from the file.
    void SetName(const QString &name) { m_name = name; }
    void SetTextKey(int textKey) { m_textKey = textKey; }
    void SetMode(uint8_t mode) { m_mode = mode; }
    void SetWidth(uint16_t width) { m_width = width; }
    void SetAlign(uint8_t align) { m_align = align; }
    void SetPosition(uint8_t position) { m_position = position; }
    void SetChapter(bool chapter) { m_chapter = chapter; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void SetVisible(bool visible) { m_visible = visible; }
    void SetChanged(bool changed) { m_changed = changed; }

    // ---- What a generator sets ----
    // Number of sub-columns; zero or less (128 to 255 as a byte) is one
    // single cell. Clears the numbered-header flag; 0 to 127 also sizes the
    // sub-header and sub-value arrays.
    void SetRepeatCount(int count);
    int GetRepeatCount() const { return m_repeatCount; }
    // The sub-columns' headings all carry this one number instead of their
    // own index.
    void SetNumberedHeader(bool numbered) { m_numberedHeader = numbered; }
    bool IsNumberedHeader() const { return m_numberedHeader; }
    void SetHeaderNumber(uint8_t number) { m_headerNumber = number; }
    uint8_t GetHeaderNumber() const { return m_headerNumber; }

    // The argument put into the heading's placeholder ("Best %d laps").
    void SetHeaderArgument(int value);
    void SetHeaderArgument(const QString &text);
    uint8_t GetHeaderArgumentKind() const { return m_headerArgumentKind; }
    // A heading of its own for the sub-column (from 0).
    void SetSubHeaderText(const QString &text, int index);
    bool SubHeadersSet() const { return m_subHeadersSet; }

    // The value of the row being written; it stays until set again.
    void SetValueText(const QString &text);
    void SetValueInt(int value);
    void SetSubValueText(const QString &text, int index);
    uint8_t GetValueKind() const { return m_valueKind; }
    const QString &GetValueText() const { return m_valueText; }
    int GetValueInt() const { return m_valueInt; }
    const QStringList &GetSubValues() const { return m_subValues; }
    const QStringList &GetSubHeaders() const { return m_subHeaders; }

    // ---- Cell writers ----
    // The column's header cell, or one per sub-column.
    QString BuildHeaderCells() const;
    // The column's data cell(s) for the current value; the class is
    // tabledata1 on even rows, tabledata2 on odd ones; an empty style gives
    // cells without a style attribute.
    QString BuildDataCells(int row, const QString &style) const;
    // One header cell with the heading, by mode and alignment; empty for a
    // mode or alignment outside 0 to 2.
    QString FormatHeaderCell(const QString &heading) const;
    // One data cell by alignment; empty for an alignment outside 0 to 2.
    QString FormatDataCell(const QString &cellClass, const QString &style, const QString &text) const;
    // Cell text: empty gives "&nbsp;"; otherwise trimmed of blanks and
    // control characters at both ends, CR LF as "<br />". Not escaped.
    static QString HtmlText(const QString &text);

    // ---- Texts of the template editor's grid (GUI language) ----
    QString GetEnabledText() const;
    QString GetModeText() const;
    QString GetWidthText() const;
    QString GetAlignText() const;

private:
    friend class TReport_Configuration;
    // The heading of the single cell, or of sub-column `index` (from 1).
    QString HeadingText(int index) const;
    QString SubValueCellText(int index) const;

    IReport_Services &m_services;
    int m_number;
    QString m_name;
    int m_textKey = 0;
    uint8_t m_mode = ModeAuto;
    uint16_t m_width = 0;
    uint8_t m_align = AlignLeft;
    uint8_t m_position = 0;
    bool m_chapter = false;
    bool m_enabled = true;
    bool m_visible = false;
    bool m_changed = false;
    // Pos as the file holds it (-1: no key), so that renumbering on load
    // marks only what a save would really change.
    int m_filePosition = -1;

    int8_t m_repeatCount = -1;
    bool m_numberedHeader = false;
    uint8_t m_headerNumber = 0;
    bool m_subHeadersSet = false;
    uint8_t m_headerArgumentKind = TReport_ValueKind::None;
    int m_headerArgumentInt = 0;
    QString m_headerArgumentText;
    QStringList m_subHeaders;
    uint8_t m_valueKind = TReport_ValueKind::None;
    int m_valueInt = 0;
    QString m_valueText;
    QStringList m_subValues;
};

// The value of the row being written in a column a generator looked up; a
// column the template does not have (none) is left out.
inline void SetColumnText(TReport_ConfigItem *column, const QString &text)
{
    if (column)
        column->SetValueText(text);
}

inline void SetColumnInt(TReport_ConfigItem *column, int value)
{
    if (column)
        column->SetValueInt(value);
}

// One template file.
class TReport_Configuration {
public:
    // Draws a number from 0 to `bound` - 1 (style-sheet names).
    using TRandomSource = std::function<int(int bound)>;

    // Title under which a failed save is reported.
    static QString SaveFailureTitle() { return QStringLiteral("ReportConfigManager"); }
    // At most this many columns are read from a file, and never more than
    // the [Field...] sections it holds allow (see LoadFromFile).
    static constexpr int MaxFieldCount = 1000;

    explicit TReport_Configuration(IReport_Services &services);
    ~TReport_Configuration();
    TReport_Configuration(const TReport_Configuration &) = delete;
    TReport_Configuration &operator=(const TReport_Configuration &) = delete;

    // Replaces the random source of MakeRandomStyleSheetName (tests); an
    // empty one restores the default.
    void SetRandomSource(TRandomSource source);

    // Remembers the path and reads the file; a missing or unreadable file
    // gives all defaults and no columns. Saves at once when renumbering
    // changed what the file says.
    void LoadFromFile(const QString &fileName);
    // Frees the columns and loads the remembered file again; clears changed.
    void Reload();
    // Writes the template back (only the changed columns). False, with the
    // failure reported through the services and every changed mark kept,
    // when the folder cannot be made or the file cannot be written.
    bool Save();
    // Why the last Save failed ("<file>: <cause>"); empty after one that
    // succeeded.
    const QString &LastSaveError() const { return m_saveError; }

    // Orders the columns by position; equal positions keep their order.
    void SortFields();
    // Gives every column its list position; saves when that changed what
    // the file says.
    void RenumberFields();
    // Moves a column in the list and renumbers (marking the columns whose
    // position changed); does not save.
    void MoveField(int fromIndex, int toIndex);

    TReport_ConfigItem *FindField(const QString &name) const;
    TReport_ConfigItem *GetField(int index) const;
    int GetFieldCount() const { return int(m_fields.size()); }
    int VisibleFieldCount() const;

    // GUI text of the template's text key.
    QString GetCaption() const;
    // "Category > Caption", for ranking templates "Ranking > Kind > Caption".
    QString GetPathCaption() const;
    // 0 portrait, 1 landscape.
    int GetOrientation() const;
    // Tree icon of the style sheet editor: 73 default, 74 own style sheet.
    int GetStyleSheetIcon() const;
    // "Layout/CSS/qor.css", or "Layout/CSS/" and the template's own style
    // sheet when the default is off.
    QString GetStyleSheetReference() const;
    // Hands GetStyleSheetReference to the core as its current reference.
    void ApplyStyleSheet();

    QString BuildHeaderRow() const;
    QString BuildDataRow(int row, const QString &style) const;
    QString BuildDataRowPlain(int row) const;
    // How many data rows were built from the template since it was loaded,
    // for checks that a page builds no rows it does not show.
    int64_t GetDataRowsBuilt() const { return m_dataRowsBuilt; }

    // `length` random lower-case letters and ".css".
    QString MakeRandomStyleSheetName(int length) const;

    // ---- Settings ----
    const QString &GetName() const { return m_name; }
    const QString &GetFileName() const { return m_fileName; }
    const QString &GetOutputFile() const { return m_outputFile; }
    void SetOutputFile(const QString &file) { m_outputFile = file; }
    int GetTemplateKey() const { return m_templateKey; }
    int GetTextKey() const { return m_textKey; }
    const QString &GetVersion() const { return m_version; }
    const QString &GetBuildDate() const { return m_buildDate; }
    uint8_t GetType() const { return m_type; }
    uint8_t GetKind() const { return m_kind; }
    void SetTypeAndKind(uint8_t type, uint8_t kind)
    {
        m_type = type;
        m_kind = kind;
    }
    int GetOrientationSetting() const { return m_orientation; }
    void SetOrientationSetting(int orientation) { m_orientation = orientation; }
    int GetCopyNumber() const { return m_copyNumber; }
    void SetCopyNumber(int copies) { m_copyNumber = copies; }
    int GetReportGenerator() const { return m_reportGenerator; }
    bool GetSaveReport() const { return m_saveReport; }
    bool GetPrintPreview() const { return m_printPreview; }
    bool GetEventListing() const { return m_eventListing; }
    // True for printing per country.
    bool GetPrintingType() const { return m_printingType; }
    void SetPrintingType(bool perCountry) { m_printingType = perCountry; }
    bool GetDefaultCopies() const { return m_defaultCopies; }
    void SetDefaultCopies(bool useDefault) { m_defaultCopies = useDefault; }
    bool GetUseDefault() const { return m_useDefault; }
    void SetUseDefault(bool useDefault) { m_useDefault = useDefault; }
    bool GetDefaultStyleSheet() const { return m_defaultStyleSheet; }
    void SetDefaultStyleSheet(bool useDefault) { m_defaultStyleSheet = useDefault; }
    const QString &GetStyleSheet() const { return m_styleSheet; }
    void SetStyleSheet(const QString &name) { m_styleSheet = name; }
    bool GetHideInStyleSheetEditor() const { return m_hideInStyleSheetEditor; }
    // Set by the template editor on an edit; cleared by Save and Reload.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    void ResetSettings();
    void RenumberFields(bool save);

    IReport_Services &m_services;
    TRandomSource m_random;

    QString m_name;
    QString m_fileName;
    QString m_outputFile;
    int m_templateKey = 0;
    int m_textKey = 0;
    QString m_version;
    QString m_buildDate;
    int m_orientation = 0;
    int m_copyNumber = 1;
    bool m_saveReport = true;
    bool m_printPreview = true;
    bool m_eventListing = true;
    QString m_styleSheet;
    int m_reportGenerator = 1;
    bool m_printingType = false;
    uint8_t m_type = TReport_TemplateType::None;
    uint8_t m_kind = TReport_TemplateKind::None;
    bool m_defaultCopies = true;
    bool m_defaultStyleSheet = true;
    bool m_useDefault = true;
    bool m_hideInStyleSheetEditor = false;
    bool m_changed = false;
    QString m_saveError;
    std::vector<std::unique_ptr<TReport_ConfigItem>> m_fields;
    mutable int64_t m_dataRowsBuilt = 0;
};

// Every template of the template folders, in load order.
class TReport_ConfigManager {
public:
    explicit TReport_ConfigManager(IReport_Services &services);
    ~TReport_ConfigManager();
    TReport_ConfigManager(const TReport_ConfigManager &) = delete;
    TReport_ConfigManager &operator=(const TReport_ConfigManager &) = delete;

    // The template folder of a type and kind below the program folder
    // ("Config/Template/Ranking/Qualy/"); empty for none.
    static QString FolderOf(uint8_t type, uint8_t kind);

    // Frees what is loaded and reads every file of the template folders.
    void LoadAll();
    void Clear();

    // The first template in load order with that type, kind and key.
    TReport_Configuration *Find(uint8_t type, uint8_t kind, int templateKey) const;
    // Find with kind None.
    TReport_Configuration *FindByKey(uint8_t type, int templateKey) const;
    // Clears the list and adds every template of that type and kind (the
    // list does not own them).
    void ListByTypeAndKind(uint8_t type, uint8_t kind, std::vector<TReport_Configuration *> &list) const;
    void ListByType(uint8_t type, std::vector<TReport_Configuration *> &list) const;
    int Count() const { return int(m_items.size()); }
    TReport_Configuration *GetItem(int index) const;

private:
    IReport_Services &m_services;
    std::vector<std::unique_ptr<TReport_Configuration>> m_items;
};
