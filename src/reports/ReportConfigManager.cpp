/*
 * Turns report template files into column layouts and those layouts into HTML table rows. The
 * manager walks a fixed table of folders and loads one configuration per file, tagged with the
 * type and kind of its folder. Loading reads the settings and the [FieldN] sections, sorts and
 * renumbers the columns, and writes the file back if a stored position no longer fits. For a page,
 * a column is fetched by name or index and given its values, and then the header row and one data
 * row at a time are built from the columns in list order. The values stay in the column objects
 * between rows, so they have to be set before each row is built. Manager and configuration own
 * what they hold, and the pointers they hand out end with the next clear or load.
 */
#include "reports/ReportConfigManager.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Placeholders.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "reports/ReportBase.h"
#include "reports/ReportServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace {

const QString kTemplate = QStringLiteral("Template");
const QString kNotAvailable = QStringLiteral("Not available");
// A template file larger than this is not a template: it is left unread.
constexpr qint64 kMaxConfigTemplateBytes = 32 * 1024 * 1024;
// Columns allowed beyond the [Field...] sections a file holds: a missing
// section inside the field count still gives a column with all defaults.
constexpr int kFieldCountMargin = 64;

QString FieldSection(int number)
{
    return QStringLiteral("Field%1").arg(number);
}

// Trims everything up to the space (tab, CR and LF included) and DEL. A non-breaking space
// character (U+00A0) is above that range and stays.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20 || c.unicode() == 0x7F;
}

// Sections named "Field" and a number.
int CountFieldSections(const TIniFile &ini)
{
    int count = 0;
    // "Field12" counts; "Field" alone is too short and "FieldName" fails the number conversion.
    // Only the success of toInt matters here, not the number, so gaps in the numbering do not
    // change the count.
    for (const QString &name : ini.ReadSections()) {
        if (name.size() > 5 && name.startsWith(QStringLiteral("Field"), Qt::CaseInsensitive)) {
            bool ok = false;
            name.mid(5).toInt(&ok);
            if (ok)
                ++count;
        }
    }
    return count;
}

// Ties a template folder to the type and kind its files get. The files themselves do not state
// either.
struct TFolderEntry {
    const char *Folder;
    uint8_t Type;
    uint8_t Kind;
};

// The order here is the load order and so the index order of the manager's items. Each type and
// kind pair occurs once, which lets FolderOf stop at the first match. Ranking folders all carry a
// kind; the other types use None.
constexpr TFolderEntry kFolders[] = {
    {"Config/Template/Participants/", TReport_TemplateType::Participants, TReport_TemplateKind::None},
    {"Config/Template/Groups/", TReport_TemplateType::Groups, TReport_TemplateKind::None},
    {"Config/Template/Reports/", TReport_TemplateType::Reports, TReport_TemplateKind::None},
    {"Config/Template/Ranking/Practice/", TReport_TemplateType::Ranking, TReport_TemplateKind::Practice},
    {"Config/Template/Ranking/Training/", TReport_TemplateType::Ranking, TReport_TemplateKind::Training},
    {"Config/Template/Ranking/Qualy/", TReport_TemplateType::Ranking, TReport_TemplateKind::Qualy},
    {"Config/Template/Ranking/Final/", TReport_TemplateType::Ranking, TReport_TemplateKind::Final},
    {"Config/Template/Ranking/SubFinal/", TReport_TemplateType::Ranking, TReport_TemplateKind::SubFinal},
    {"Config/Template/Ranking/Team/", TReport_TemplateType::Ranking, TReport_TemplateKind::Team},
    {"Config/Template/Miscellaneous/", TReport_TemplateType::Miscellaneous, TReport_TemplateKind::None},
    {"Config/Template/Rules/", TReport_TemplateType::Rules, TReport_TemplateKind::None},
    {"Config/Template/Analysis/", TReport_TemplateType::Analysis, TReport_TemplateKind::None},
};

// GUI text of a template type's category.
int CategoryTextId(uint8_t type)
{
    switch (type) {
    case TReport_TemplateType::Participants:
        return TextId(12373);
    case TReport_TemplateType::Groups:
        return TextId(12321);
    case TReport_TemplateType::Reports:
        return TextId(12429);
    case TReport_TemplateType::Ranking:
        return TextId(12436);
    case TReport_TemplateType::Miscellaneous:
        return TextId(12449);
    case TReport_TemplateType::Rules:
        return TextId(12430);
    case TReport_TemplateType::Analysis:
        return TextId(12461);
    default:
        // A negative id tells GetPathCaption that there is no category text, and it then shows the
        // caption alone.
        return -1;
    }
}

// GUI text of a ranking kind.
int KindTextId(uint8_t kind)
{
    switch (kind) {
    case TReport_TemplateKind::Practice:
        return TextId(178);
    case TReport_TemplateKind::Training:
        return TextId(12362);
    case TReport_TemplateKind::Qualy:
        return TextId(12353);
    case TReport_TemplateKind::Final:
        return TextId(12554);
    case TReport_TemplateKind::SubFinal:
        return TextId(12555);
    case TReport_TemplateKind::Team:
        return TextId(12466);
    default:
        return -1;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TReport_ConfigItem

TReport_ConfigItem::TReport_ConfigItem(IReport_Services &services, int number)
    : m_services(services), m_number(number)
{
}

// Sets how many cells the column takes and sizes both text lists to match; texts already set at
// remaining indexes are kept. The count is cut to a byte and stored signed: 3 gives three cells,
// while 200 becomes -56, leaves the lists alone and builds as one plain cell. The numbered-header
// flag is cleared, so it has to be set after this call.
void TReport_ConfigItem::SetRepeatCount(int count)
{
    const uint8_t byte = uint8_t(count);
    m_repeatCount = int8_t(byte);
    m_numberedHeader = false;
    if (byte <= 127) {
        while (m_subHeaders.size() > byte)
            m_subHeaders.removeLast();
        while (m_subHeaders.size() < byte)
            m_subHeaders.append(QString());
        while (m_subValues.size() > byte)
            m_subValues.removeLast();
        while (m_subValues.size() < byte)
            m_subValues.append(QString());
    }
}

// The argument fills the placeholder of the heading text only when the column has no repeats.
// Number and text are stored apart and the later call decides which is used.
void TReport_ConfigItem::SetHeaderArgument(int value)
{
    m_headerArgumentInt = value;
    m_headerArgumentKind = TReport_ValueKind::Integer;
}

void TReport_ConfigItem::SetHeaderArgument(const QString &text)
{
    m_headerArgumentText = text;
    m_headerArgumentKind = TReport_ValueKind::Text;
}

// The index counts from 0, while HeadingText counts repeats from 1. Outside the size given by
// SetRepeatCount the call does nothing, so the repeat count comes first. One call is enough to
// make every repeated heading come from this list, and it also switches the value kind to Text.
void TReport_ConfigItem::SetSubHeaderText(const QString &text, int index)
{
    if (index < 0 || index >= m_subHeaders.size())
        return;
    m_subHeaders[index] = HtmlText(text);
    m_subHeadersSet = true;
    m_valueKind = TReport_ValueKind::Text;
}

// The text is taken as markup: HtmlText trims it and turns line breaks into tags but escapes
// nothing, so data texts need their entities before they get here.
void TReport_ConfigItem::SetValueText(const QString &text)
{
    m_valueText = HtmlText(text);
    m_valueKind = TReport_ValueKind::Text;
}

void TReport_ConfigItem::SetValueInt(int value)
{
    m_valueInt = value;
    m_valueKind = TReport_ValueKind::Integer;
}

// Follows the same index rule as the sub headers. The value kind is shared by the whole column, so
// the last setter called decides how all its cells are written.
void TReport_ConfigItem::SetSubValueText(const QString &text, int index)
{
    if (index < 0 || index >= m_subValues.size())
        return;
    m_subValues[index] = HtmlText(text);
    m_valueKind = TReport_ValueKind::Text;
}

// Index 0 is the heading of a plain column, 1 and up are the repeats. For repeats the order of
// choice is the explicit sub headers, then the fixed header number, then the repeat's own index;
// with neither of the first two, three repeats fill the placeholder with 1, 2 and 3.
QString TReport_ConfigItem::HeadingText(int index) const
{
    const QString text = m_services.ReportTexts().GetText(m_textKey);
    if (index <= 0) {
        switch (m_headerArgumentKind) {
        case TReport_ValueKind::Integer:
            return FillPlaceholders(text, {m_headerArgumentInt});
        case TReport_ValueKind::Text:
            return FillPlaceholders(text, {m_headerArgumentText});
        default:
            return text;
        }
    }
    // Once sub headers are set, an index past the list gives an empty heading and does not fall
    // back to the numbered text.
    if (m_subHeadersSet)
        return index - 1 < m_subHeaders.size() ? m_subHeaders[index - 1] : QString();
    if (m_numberedHeader)
        return FillPlaceholders(text, {int(m_headerNumber)});
    return FillPlaceholders(text, {index});
}

QString TReport_ConfigItem::BuildHeaderCells() const
{
    // Zero and negative counts both mean a plain column. BuildDataCells makes the same test, which
    // keeps the number of heading cells and data cells equal.
    if (m_repeatCount <= 0)
        return FormatHeaderCell(HeadingText(0));
    QString cells;
    for (int b = 1; b <= m_repeatCount; ++b)
        cells += FormatHeaderCell(HeadingText(b));
    return cells;
}

// An index past the list counts as an empty value. With the Integer kind the stored text is parsed
// and written again as a number.
QString TReport_ConfigItem::SubValueCellText(int index) const
{
    const QString value = index < m_subValues.size() ? m_subValues[index] : QString();
    if (m_valueKind == TReport_ValueKind::Integer)
        return QString::number(TextToInt(value, 0));
    return value;
}

// Builds the column's cells for one row without changing or clearing the values: a value not set
// again shows in the next row too. Rows 0, 2, 4 get the class tabledata1 and rows 1, 3, 5
// tabledata2.
QString TReport_ConfigItem::BuildDataCells(int row, const QString &style) const
{
    const QString cellClass = QStringLiteral("tabledata%1").arg((row % 2 == 0) ? 1 : 2);
    if (m_repeatCount <= 0) {
        switch (m_valueKind) {
        case TReport_ValueKind::Integer:
            return FormatDataCell(cellClass, style, HtmlText(QString::number(m_valueInt)));
        case TReport_ValueKind::Text:
            // The stored text already went through HtmlText once. The second pass leaves finished
            // markup as it is, but matters for a text of blanks only: the first pass trims it to
            // nothing and this one turns it into "&nbsp;".
            return FormatDataCell(cellClass, style, HtmlText(m_valueText));
        default:
            // A column the generator gave no value still takes its cell, so
            // the row stays under its headings.
            return FormatDataCell(cellClass, style, HtmlText(QString()));
        }
    }
    QString cells;
    for (int b = 0; b < m_repeatCount; ++b)
        cells += FormatDataCell(cellClass, style, HtmlText(SubValueCellText(b)));
    return cells;
}

QString TReport_ConfigItem::FormatHeaderCell(const QString &heading) const
{
    // An alignment beyond the known values drops the cell altogether. FormatDataCell makes the
    // same alignment test, so heading and data cells disappear together.
    if (m_mode > ModePercent || m_align > AlignRight)
        return QString();
    QString cell = QStringLiteral("<td class=\"tableheader\"");
    if (m_mode == ModePixels)
        cell += QStringLiteral(" style=\"width:%1px\"").arg(m_width);
    else if (m_mode == ModePercent)
        cell += QStringLiteral(" style=\"width:%1%\"").arg(m_width);
    if (m_align == AlignCenter)
        cell += QStringLiteral(" align=\"center\"");
    else if (m_align == AlignRight)
        cell += QStringLiteral(" align=\"right\"");
    cell += u'>';
    cell += heading;
    // The trailing space keeps right-aligned text off the cell's edge. The data cells add the same
    // one, so headings and values end at the same place.
    if (m_align == AlignRight)
        cell += QStringLiteral("&nbsp;");
    cell += QStringLiteral("</td>\r\n");
    return cell;
}

// Unlike the heading cell this one carries no width. The style goes into a quoted attribute as it
// is, so it must not contain double quotes.
QString TReport_ConfigItem::FormatDataCell(const QString &cellClass, const QString &style, const QString &text) const
{
    if (m_align > AlignRight)
        return QString();
    QString cell = QStringLiteral("<td class=\"") + cellClass + u'"';
    if (!style.isEmpty())
        cell += QStringLiteral(" style=\"") + style + u'"';
    if (m_align == AlignCenter)
        cell += QStringLiteral(" align=\"center\"");
    else if (m_align == AlignRight)
        cell += QStringLiteral(" align=\"right\"");
    cell += u'>';
    cell += text;
    if (m_align == AlignRight)
        cell += QStringLiteral("&nbsp;");
    cell += QStringLiteral("</td>\r\n");
    return cell;
}

// Makes a text fit for a cell: trimmed, with CR LF as "<br />", and "&nbsp;" for an empty one.
// Trimming comes first so that a line break at either end does not become an empty line: "
// a\r\nb\r\n" gives "a<br />b". A lone LF inside the text is kept.
QString TReport_ConfigItem::HtmlText(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("&nbsp;");
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsBlankOrControl(text[start]))
        ++start;
    while (end > start && IsBlankOrControl(text[end - 1]))
        --end;
    QString result = text.mid(start, end - start);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("<br />"));
    return result;
}

QString TReport_ConfigItem::GetEnabledText() const
{
    return m_services.GuiTexts().GetText(m_enabled ? TextId(104) : TextId(105));
}

// Chapter columns never take a cell in the rows, so mode, width and alignment show as "-" for
// them.
QString TReport_ConfigItem::GetModeText() const
{
    if (m_chapter)
        return QStringLiteral("-");
    switch (m_mode) {
    case ModeAuto:
        return m_services.GuiTexts().GetText(TextId(4808));
    case ModePixels:
        return m_services.GuiTexts().GetText(TextId(4809));
    case ModePercent:
        return m_services.GuiTexts().GetText(TextId(4810));
    default:
        return QString();
    }
}

QString TReport_ConfigItem::GetWidthText() const
{
    if (m_chapter || m_mode == ModeAuto)
        return QStringLiteral("-");
    if (m_mode == ModePixels)
        return QString::number(m_width) + u' ' + m_services.GuiTexts().GetText(TextId(4809));
    if (m_mode == ModePercent)
        return QString::number(m_width) + QStringLiteral(" %");
    return QString();
}

QString TReport_ConfigItem::GetAlignText() const
{
    if (m_chapter)
        return QStringLiteral("-");
    switch (m_align) {
    case AlignLeft:
        return m_services.GuiTexts().GetText(TextId(4811));
    case AlignCenter:
        return m_services.GuiTexts().GetText(TextId(4812));
    case AlignRight:
        return m_services.GuiTexts().GetText(TextId(4813));
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------
// TReport_Configuration

TReport_Configuration::TReport_Configuration(IReport_Services &services) : m_services(services)
{
    ResetSettings();
}

TReport_Configuration::~TReport_Configuration() = default;

// Replaces the global generator for style-sheet names. The source is called with 123 as its
// argument and has to be set before a load to affect the name made there; ResetSettings leaves it
// in place.
void TReport_Configuration::SetRandomSource(TRandomSource source)
{
    m_random = std::move(source);
}

// Sets the values of an empty template and drops the columns. Type, kind, file name, random source
// and the count of built rows are left alone, which is why the manager can set type and kind
// before loading and Reload still knows its file.
void TReport_Configuration::ResetSettings()
{
    m_name.clear();
    m_outputFile = QStringLiteral("-");
    m_templateKey = 0;
    m_textKey = 0;
    m_version = kNotAvailable;
    m_buildDate = kNotAvailable;
    m_orientation = 0;
    m_copyNumber = 1;
    m_saveReport = true;
    m_printPreview = true;
    m_eventListing = true;
    m_styleSheet.clear();
    m_reportGenerator = 1;
    m_printingType = false;
    m_defaultCopies = true;
    m_defaultStyleSheet = true;
    m_useDefault = true;
    m_hideInStyleSheetEditor = false;
    m_changed = false;
    m_fields.clear();
}

// Draws character codes and keeps only 97 to 122, the letters a to z. About one draw in five hits,
// so seven letters take some 33 draws. Length 7 gives a name such as "kdwqzma.css".
QString TReport_Configuration::MakeRandomStyleSheetName(int length) const
{
    QString name;
    // A source that never draws a letter must not hang the program: after
    // this many draws the rest is taken from the letters directly.
    int drawsLeft = 100000;
    while (name.size() < length) {
        const int code = m_random ? m_random(123) : int(QRandomGenerator::global()->bounded(123));
        if (code >= 97 && code <= 122)
            name += QChar(code);
        else if (--drawsLeft <= 0)
            name += QChar(u'a' + int(QRandomGenerator::global()->bounded(26)));
    }
    return name + QStringLiteral(".css");
}

// Fills the configuration from the file. Whatever goes wrong with reading, the ini stays empty and
// the template ends up with defaults and no columns; with no columns RenumberFields finds nothing
// to save, so an unreadable file is not overwritten.
void TReport_Configuration::LoadFromFile(const QString &fileName)
{
    ResetSettings();
    m_fileName = fileName;

    TIniFile ini;
    QFile file(fileName);
    const QFileInfo info(fileName);
    if (info.exists()) {
        // The size is checked before the file is opened, so an oversized file is never pulled into
        // memory.
        if (info.size() > kMaxConfigTemplateBytes) {
            m_services.LogLine(QStringLiteral("Report template %1 is too large to be a template (%2 bytes); it is not read")
                                   .arg(fileName)
                                   .arg(info.size()));
        } else if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            m_services.LogLine(QStringLiteral("Report template %1 cannot be read: %2").arg(fileName, file.errorString()));
        } else {
            ini.SetText(TextCodec::DecodeTextFile(file.readAll()));
        }
    }

    m_name = ini.ReadString(kTemplate, QStringLiteral("Name"), QString());
    // The test is for the key, not for a value: an empty StyleSheet entry stays empty. A generated
    // name does not cause a save by itself, so until something else saves the template each load
    // makes a new one.
    if (ini.ValueExists(kTemplate, QStringLiteral("StyleSheet")))
        m_styleSheet = ini.ReadString(kTemplate, QStringLiteral("StyleSheet"), QString());
    else
        m_styleSheet = MakeRandomStyleSheetName(7);
    m_version = ini.ReadString(kTemplate, QStringLiteral("Version"), kNotAvailable);
    m_buildDate = ini.ReadString(kTemplate, QStringLiteral("BuildDate"), kNotAvailable);
    m_textKey = ini.ReadInteger(kTemplate, QStringLiteral("TextKey"), 0);
    int fieldCount = ini.ReadInteger(kTemplate, QStringLiteral("FieldCount"), 0);
    m_templateKey = ini.ReadInteger(kTemplate, QStringLiteral("TemplateKey"), 0);
    m_orientation = ini.ReadInteger(kTemplate, QStringLiteral("Orientation"), 0);
    m_copyNumber = ini.ReadInteger(kTemplate, QStringLiteral("CopyNumber"), 1);
    m_reportGenerator = ini.ReadInteger(kTemplate, QStringLiteral("ReportGenerator"), 1);
    m_saveReport = ini.ReadBool(kTemplate, QStringLiteral("SaveReport"), true);
    m_printPreview = ini.ReadBool(kTemplate, QStringLiteral("PrintPreview"), true);
    m_eventListing = ini.ReadBool(kTemplate, QStringLiteral("EventListing"), true);
    m_defaultCopies = ini.ReadBool(kTemplate, QStringLiteral("DefaultCopies"), true);
    m_useDefault = ini.ReadBool(kTemplate, QStringLiteral("UseDefault"), true);
    m_defaultStyleSheet = ini.ReadBool(kTemplate, QStringLiteral("DefaultStyleSheet"), true);
    m_hideInStyleSheetEditor = ini.ReadBool(kTemplate, QStringLiteral("HideInStyleSheetEditor"), false);
    // Only 2 means true; 1, a missing key and any other number mean false. Save writes the flag
    // back as 2 or 1.
    m_printingType = ini.ReadInteger(kTemplate, QStringLiteral("PrintingType"), 1) == 2;

    // The field count cannot ask for more columns than the file's sections
    // can describe (with a margin for missing ones).
    if (fieldCount < 0)
        fieldCount = 0;
    // A file with 10 field sections may claim up to 74 columns, unless MaxFieldCount is lower. A
    // claim of 500 is then logged and cut to 74.
    const int limit = std::min(MaxFieldCount, CountFieldSections(ini) + kFieldCountMargin);
    if (fieldCount > limit) {
        m_services.LogLine(QStringLiteral("Report template %1 claims %2 columns; only %3 are read")
                               .arg(fileName)
                               .arg(fieldCount)
                               .arg(limit));
        fieldCount = limit;
    }

    m_fields.reserve(size_t(fieldCount));
    // Sections are numbered from 1. The number stays with the column for good: a later move
    // changes its Pos entry, not the section it is saved under.
    for (int n = 1; n <= fieldCount; ++n) {
        auto item = std::make_unique<TReport_ConfigItem>(m_services, n);
        const QString section = FieldSection(n);
        item->m_position = uint8_t(ini.ReadInteger(section, QStringLiteral("Pos"), 0));
        item->m_name = ini.ReadString(section, QStringLiteral("Name"), QString());
        item->m_textKey = ini.ReadInteger(section, QStringLiteral("TextKey"), 0);
        item->m_mode = uint8_t(ini.ReadInteger(section, QStringLiteral("Mode"), 0));
        item->m_width = uint16_t(ini.ReadInteger(section, QStringLiteral("Width"), 0));
        item->m_align = uint8_t(ini.ReadInteger(section, QStringLiteral("Align"), 0));
        item->m_enabled = ini.ReadBool(section, QStringLiteral("Enabled"), false);
        item->m_chapter = ini.ReadBool(section, QStringLiteral("IsChapter"), false);
        item->m_visible = ini.ReadBool(section, QStringLiteral("Visible"), false);
        // Without a Pos key a hidden column is still written as 255: that
        // alone does not make the file worth rewriting.
        if (ini.ValueExists(section, QStringLiteral("Pos")))
            item->m_filePosition = item->m_position;
        else if (!item->m_visible)
            item->m_filePosition = TReport_ConfigItem::HiddenPosition;
        // Hidden columns get the highest position so that the sort below puts them behind the
        // visible ones, whatever Pos the file gave them.
        if (!item->m_visible)
            item->m_position = TReport_ConfigItem::HiddenPosition;
        m_fields.push_back(std::move(item));
    }

    // Sorting has to come before numbering, because the numbering overwrites the positions the
    // sort reads. Visible columns with Pos 3 and 1 and a hidden one end up as 1, 2 and 3; the file
    // should then hold 1, 2 and 255, so the column that said 3 is marked and the file saved.
    SortFields();
    RenumberFields(true);
}

// Reads the file again and drops unsaved changes. All column objects are replaced, so pointers
// from FindField or GetField and any values set on the columns are gone afterwards.
void TReport_Configuration::Reload()
{
    m_fields.clear();
    // The argument is a reference to the member itself. This works only as long as ResetSettings
    // does not clear m_fileName.
    LoadFromFile(m_fileName);
}

// Writes the template settings every time, but the sections of marked columns only. TemplateKey
// and HideInStyleSheetEditor are read on load and not written here. On failure the column marks
// stay set, so the next save tries the same columns again, and m_saveError holds the reason.
bool TReport_Configuration::Save()
{
    TIniFile ini(m_fileName);
    ini.WriteString(kTemplate, QStringLiteral("Name"), m_name);
    ini.WriteString(kTemplate, QStringLiteral("StyleSheet"), m_styleSheet);
    ini.WriteString(kTemplate, QStringLiteral("Version"), m_version);
    ini.WriteString(kTemplate, QStringLiteral("BuildDate"), m_buildDate);
    ini.WriteInteger(kTemplate, QStringLiteral("TextKey"), m_textKey);
    ini.WriteInteger(kTemplate, QStringLiteral("FieldCount"), GetFieldCount());
    ini.WriteInteger(kTemplate, QStringLiteral("Orientation"), m_orientation);
    ini.WriteInteger(kTemplate, QStringLiteral("CopyNumber"), m_copyNumber);
    ini.WriteBool(kTemplate, QStringLiteral("SaveReport"), m_saveReport);
    ini.WriteBool(kTemplate, QStringLiteral("PrintPreview"), m_printPreview);
    ini.WriteBool(kTemplate, QStringLiteral("EventListing"), m_eventListing);
    ini.WriteInteger(kTemplate, QStringLiteral("ReportGenerator"), m_reportGenerator);
    ini.WriteBool(kTemplate, QStringLiteral("DefaultCopies"), m_defaultCopies);
    ini.WriteBool(kTemplate, QStringLiteral("UseDefault"), m_useDefault);
    ini.WriteBool(kTemplate, QStringLiteral("DefaultStyleSheet"), m_defaultStyleSheet);
    ini.WriteInteger(kTemplate, QStringLiteral("PrintingType"), m_printingType ? 2 : 1);

    // The positions written, applied to the columns only once the file is.
    std::vector<std::pair<TReport_ConfigItem *, int>> written;
    for (int i = 0; i < GetFieldCount(); ++i) {
        TReport_ConfigItem *item = m_fields[size_t(i)].get();
        if (!item->m_changed)
            continue;
        const QString section = FieldSection(item->m_number);
        // The position comes from the place in the list, the same rule as in RenumberFields. After
        // a successful save both agree and renumbering finds nothing to do.
        const int position = item->m_visible ? i + 1 : TReport_ConfigItem::HiddenPosition;
        ini.WriteString(section, QStringLiteral("Name"), item->m_name);
        ini.WriteInteger(section, QStringLiteral("TextKey"), item->m_textKey);
        ini.WriteInteger(section, QStringLiteral("Mode"), item->m_mode);
        ini.WriteInteger(section, QStringLiteral("Width"), item->m_width);
        ini.WriteInteger(section, QStringLiteral("Align"), item->m_align);
        ini.WriteBool(section, QStringLiteral("Enabled"), item->m_enabled);
        ini.WriteBool(section, QStringLiteral("Visible"), item->m_visible);
        ini.WriteInteger(section, QStringLiteral("Pos"), position);
        written.emplace_back(item, position);
    }

    // The marks and file positions are updated only below this point; clearing them earlier would
    // lose the changes when writing fails.
    if (!SaveReportSettings(m_services, SaveFailureTitle(), ini)) {
        m_saveError = ini.ErrorString().isEmpty() ? m_fileName + QStringLiteral(": cannot be written") : ini.ErrorString();
        return false;
    }
    m_saveError.clear();
    for (const auto &[item, position] : written) {
        item->m_changed = false;
        item->m_filePosition = position;
    }
    m_changed = false;
    return true;
}

// Only the owning pointers change places, so column pointers handed out before stay valid. Two
// columns that both say Pos 2 keep the order of their sections.
void TReport_Configuration::SortFields()
{
    // Stable: equal positions keep their order, as repeated neighbour swaps
    // of strictly smaller positions would.
    std::stable_sort(m_fields.begin(), m_fields.end(),
                     [](const std::unique_ptr<TReport_ConfigItem> &a, const std::unique_ptr<TReport_ConfigItem> &b) {
                         return a->m_position < b->m_position;
                     });
}

void TReport_Configuration::RenumberFields()
{
    RenumberFields(true);
}

// Gives every column its place in the list as position, hidden ones included, and marks those
// whose file entry differs. With save false the marks are left for a later Save.
void TReport_Configuration::RenumberFields(bool save)
{
    // A column is marked only when a save would write another Pos than the
    // file holds: a hidden column stays 255 in the file whatever its place,
    // so a template whose hidden columns say 255 is not rewritten on load.
    bool any = false;
    for (int i = 0; i < GetFieldCount(); ++i) {
        TReport_ConfigItem *item = m_fields[size_t(i)].get();
        const uint8_t listPosition = uint8_t(i + 1);
        const int filePosition = item->m_visible ? i + 1 : TReport_ConfigItem::HiddenPosition;
        if (item->m_position != listPosition)
            item->m_position = listPosition;
        if (item->m_filePosition != filePosition) {
            item->m_changed = true;
            any = true;
        }
    }
    // The result is not passed on: after a failed save the columns stay marked and m_saveError
    // tells why, while the template remains usable in memory.
    if (any && save)
        Save();
}

// The target is the index in the finished list: moving 0 to 2 in A B C D gives B C A D. Bad or
// equal indexes do nothing. Nothing is saved here; the columns whose position changed are marked
// for the next Save, in the example A, B and C.
void TReport_Configuration::MoveField(int fromIndex, int toIndex)
{
    const int count = GetFieldCount();
    if (fromIndex < 0 || fromIndex >= count || toIndex < 0 || toIndex >= count || fromIndex == toIndex)
        return;
    auto item = std::move(m_fields[size_t(fromIndex)]);
    m_fields.erase(m_fields.begin() + fromIndex);
    m_fields.insert(m_fields.begin() + toIndex, std::move(item));
    for (int i = 0; i < count; ++i) {
        TReport_ConfigItem *field = m_fields[size_t(i)].get();
        if (field->m_position != uint8_t(i + 1)) {
            field->m_position = uint8_t(i + 1);
            field->m_changed = true;
        }
    }
}

// Compares exactly, including case, and returns the first match in list order, or null. Hidden and
// disabled columns are found too. The configuration keeps ownership.
TReport_ConfigItem *TReport_Configuration::FindField(const QString &name) const
{
    for (const auto &field : m_fields)
        if (field->m_name == name)
            return field.get();
    return nullptr;
}

TReport_ConfigItem *TReport_Configuration::GetField(int index) const
{
    if (index < 0 || index >= GetFieldCount())
        return nullptr;
    return m_fields[size_t(index)].get();
}

int TReport_Configuration::VisibleFieldCount() const
{
    return int(std::count_if(m_fields.begin(), m_fields.end(), [](const auto &field) { return field->m_visible; }));
}

QString TReport_Configuration::GetCaption() const
{
    return m_services.GuiTexts().GetText(m_textKey);
}

// Joins category, ranking kind and caption with " > ". The kind part appears only for ranking
// templates with a known kind, so other templates have two parts, and a type without a category
// has the caption alone.
QString TReport_Configuration::GetPathCaption() const
{
    const int category = CategoryTextId(m_type);
    if (category < 0)
        return GetCaption();
    const ITextSource &texts = m_services.GuiTexts();
    if (m_type == TReport_TemplateType::Ranking && KindTextId(m_kind) >= 0)
        return texts.GetText(category) + QStringLiteral(" > ") + texts.GetText(KindTextId(m_kind))
               + QStringLiteral(" > ") + GetCaption();
    return texts.GetText(category) + QStringLiteral(" > ") + GetCaption();
}

// With the default in use the program-wide setting decides and the template's own value is
// ignored. Otherwise 1 is landscape and every other number counts as 0.
int TReport_Configuration::GetOrientation() const
{
    if (m_useDefault)
        return m_services.IsLandscape() ? 1 : 0;
    return m_orientation == 1 ? 1 : 0;
}

int TReport_Configuration::GetStyleSheetIcon() const
{
    return m_defaultStyleSheet ? 73 : 74;
}

QString TReport_Configuration::GetStyleSheetReference() const
{
    if (m_defaultStyleSheet)
        return QStringLiteral("Layout/CSS/qor.css");
    return QStringLiteral("Layout/CSS/") + m_styleSheet;
}

void TReport_Configuration::ApplyStyleSheet()
{
    m_services.SetCurrentStyleSheet(GetStyleSheetReference());
}

// The column filter must stay the same as in BuildDataRow: a column left out of one row kind only
// would shift all values after it under the wrong headings.
QString TReport_Configuration::BuildHeaderRow() const
{
    QString row = QStringLiteral("<tr valign=\"top\">") + kReportCrLf;
    for (const auto &field : m_fields)
        if (field->m_visible && field->m_enabled && !field->m_chapter)
            row += field->BuildHeaderCells();
    return row + QStringLiteral("</tr>") + kReportCrLf;
}

// The row number only picks the cell class. The row counter goes up with each call, although the
// method is const, and neither ResetSettings nor a reload sets it back.
QString TReport_Configuration::BuildDataRow(int row, const QString &style) const
{
    ++m_dataRowsBuilt;
    QString text = QStringLiteral("<tr>") + kReportCrLf;
    for (const auto &field : m_fields)
        if (field->m_visible && field->m_enabled && !field->m_chapter)
            text += field->BuildDataCells(row, style);
    return text + QStringLiteral("</tr>") + kReportCrLf;
}

QString TReport_Configuration::BuildDataRowPlain(int row) const
{
    return BuildDataRow(row, QString());
}

// ---------------------------------------------------------------------------
// TReport_ConfigManager

TReport_ConfigManager::TReport_ConfigManager(IReport_Services &services) : m_services(services) {}

TReport_ConfigManager::~TReport_ConfigManager() = default;

// Gives the folder relative to the program folder, with a closing slash, or an empty text for a
// pair that is not in the table, such as Ranking with None.
QString TReport_ConfigManager::FolderOf(uint8_t type, uint8_t kind)
{
    for (const TFolderEntry &entry : kFolders)
        if (entry.Type == type && entry.Kind == kind)
            return QString::fromLatin1(entry.Folder);
    return QString();
}

// Replaces all templates, so configuration and column pointers taken before are invalid
// afterwards. Loading can also write to the template files, when positions need renumbering.
void TReport_ConfigManager::LoadAll()
{
    Clear();
    for (const TFolderEntry &entry : kFolders) {
        // The parts are joined without a separator, so the program folder has to end in one. A
        // folder that does not exist is skipped without a message.
        const QString folder = m_services.ProgramFolder() + QString::fromLatin1(entry.Folder);
        if (!QFileInfo(folder).isDir())
            continue;
        QStringList files;
        ListFiles(folder, false, files, true);
        // Sorting makes the item order independent of the file system. It also settles duplicates:
        // Find returns the file that comes first by name.
        files.sort();
        for (const QString &file : files) {
            auto configuration = std::make_unique<TReport_Configuration>(m_services);
            configuration->SetTypeAndKind(entry.Type, entry.Kind);
            configuration->LoadFromFile(file);
            m_items.push_back(std::move(configuration));
        }
    }
}

void TReport_ConfigManager::Clear()
{
    m_items.clear();
}

// Returns the first template that matches all three values, or null. A file without a TemplateKey
// entry was loaded with key 0 and matches that key.
TReport_Configuration *TReport_ConfigManager::Find(uint8_t type, uint8_t kind, int templateKey) const
{
    for (const auto &item : m_items)
        if (item->GetType() == type && item->GetKind() == kind && item->GetTemplateKey() == templateKey)
            return item.get();
    return nullptr;
}

// Looks only among templates of kind None. Ranking templates from LoadAll always carry a kind, so
// they have to be looked up through Find.
TReport_Configuration *TReport_ConfigManager::FindByKey(uint8_t type, int templateKey) const
{
    return Find(type, TReport_TemplateKind::None, templateKey);
}

// The list is emptied first, so results of several calls do not add up. The pointers are borrowed
// and hold until the next Clear or LoadAll.
void TReport_ConfigManager::ListByTypeAndKind(uint8_t type, uint8_t kind, std::vector<TReport_Configuration *> &list) const
{
    list.clear();
    for (const auto &item : m_items)
        if (item->GetType() == type && item->GetKind() == kind)
            list.push_back(item.get());
}

// Has the same limit as FindByKey: for the Ranking type, templates from LoadAll are listed only
// through ListByTypeAndKind.
void TReport_ConfigManager::ListByType(uint8_t type, std::vector<TReport_Configuration *> &list) const
{
    ListByTypeAndKind(type, TReport_TemplateKind::None, list);
}

TReport_Configuration *TReport_ConfigManager::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}
