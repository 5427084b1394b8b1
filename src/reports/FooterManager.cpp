/*
 * Turns each footer field into an HTML table cell and manages the list of these fields. BuildCell
 * asks GetText for the content; GetText expands the placeholders of the stored value, escapes the
 * typed and looked-up text, and puts the result into the field's pattern last. Formats, report
 * texts and the loaded event are fetched through m_services at the time of the call, so a changed
 * setting or event shows at the next rendering. The manager adds typed access to the base list and
 * supplies its items through CreateItem.
 */
#include "reports/FooterManager.h"

#include "common/DateTimeFormat.h"
#include "common/IniFile.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/Event.h"
#include "reports/ReportBase.h"
#include "reports/ReportServices.h"

#include <QVariant>

#include <array>

namespace {

const QString kDefaultDateFormat = QStringLiteral("DD.MM.YYYY");
const QString kDefaultTimeFormat = QStringLiteral("HH:NN:SS");

// The moment in a format of the settings; in the default format when the
// settings' one cannot be formatted.
QString FormatNow(const QString &format, const QString &fallback, const QDateTime &now) {
    // The formatter returns no value for a pattern it cannot use, which is what leads to the
    // fallback. Should that fail as well, the result is an empty string, so a footer is still
    // rendered.
    if (std::optional<QString> text = FormatDateTimePattern(format, now, u'/', u':'))
        return *text;
    return FormatDateTimePattern(fallback, now, u'/', u':').value_or(QString());
}

// Kept marks placeholders that GetText recognises but copies through unchanged, because their
// values are not known until the pages are printed.
enum class TToken { Date, Time, DateTime, RaceDirector, Timekeeper, SportCommission, TechnicalInspection, CustomField,
                    Kept };

struct TTokenName {
    const char16_t *Name;
    TToken Token;
};

// The placeholders a footer value may hold.
constexpr std::array<TTokenName, 10> kTokens{{
    {u"[DATETIME]", TToken::DateTime},
    {u"[DATE]", TToken::Date},
    {u"[TIME]", TToken::Time},
    {u"[RACEDIRECTOR]", TToken::RaceDirector},
    {u"[TIMEKEEPER]", TToken::Timekeeper},
    {u"[SPORTCOMMISSION]", TToken::SportCommission},
    {u"[TECHNICALINSPECTION]", TToken::TechnicalInspection},
    {u"[CUSTOMFIELD]", TToken::CustomField},
    // Filled by the page-footer printing.
    {u"[PAGE]", TToken::Kept},
    {u"[TOTAL]", TToken::Kept},
}};

} // namespace

// ---- TReport_FooterItem -----------------------------------------------------------

TReport_FooterItem::TReport_FooterItem(IReport_Services &services) : TReport_FieldItem(services) {}

// Reads the clock on each call. Use the overload with a given moment when several fields must show
// the same time.
QString TReport_FooterItem::GetText() const {
    return GetText(QDateTime::currentDateTime());
}

QString TReport_FooterItem::GetText(const QDateTime &now) const {
    // The value in one pass: its placeholders replaced, everything else (what
    // the user typed, the officials' names, the dates) shown as text, so that
    // neither markup nor a placeholder can come out of a name.
    const TQOR_Event *event = m_services.LoadedEvent();
    // Returns text that is already escaped, so the cases below append it as it is. Without a
    // loaded event the officials come out empty.
    const auto official = [event](QString (TQOR_Event::*get)() const) {
        return event ? ReportDataText((event->*get)()) : QString();
    };
    QString value;
    // Collects ordinary characters until a placeholder or the end is reached, so that a whole run
    // is escaped at once. For "Page [PAGE] of [TOTAL]" the runs are "Page " and " of ".
    QString literal;
    qsizetype i = 0;
    while (i < m_value.size()) {
        const TTokenName *found = nullptr;
        if (m_value[i] == u'[') {
            for (const TTokenName &token : kTokens) {
                if (QStringView(m_value).mid(i).startsWith(QStringView(token.Name))) {
                    found = &token;
                    break;
                }
            }
        }
        // A bracket that starts no known placeholder is ordinary text. Only one character is
        // consumed, so "[[DATE]" gives "[" followed by the date.
        if (!found) {
            literal += m_value[i++];
            continue;
        }
        // The pending run has to go out before the placeholder's text, or the two would change
        // places. Clearing it keeps it from being written again at the next placeholder.
        value += ReportDataText(literal);
        literal.clear();
        const QString name = QString::fromUtf16(found->Name);
        i += name.size();
        switch (found->Token) {
        case TToken::Date:
            value += ReportDataText(FormatNow(m_services.DateFormat(), kDefaultDateFormat, now));
            break;
        case TToken::Time:
            value += ReportDataText(FormatNow(m_services.TimeFormat(), kDefaultTimeFormat, now));
            break;
        case TToken::DateTime:
            value += ReportDataText(FormatNow(m_services.DateFormat(), kDefaultDateFormat, now) + u' ' +
                                    FormatNow(m_services.TimeFormat(), kDefaultTimeFormat, now));
            break;
        case TToken::RaceDirector:
            value += official(&TQOR_Event::GetRaceDirector);
            break;
        case TToken::Timekeeper:
            value += official(&TQOR_Event::GetTimekeeper);
            break;
        case TToken::SportCommission:
            value += official(&TQOR_Event::GetSportCommission);
            break;
        case TToken::TechnicalInspection:
            value += official(&TQOR_Event::GetTechnicalInspector);
            break;
        case TToken::CustomField:
            value += official(&TQOR_Event::GetCustomField);
            break;
        // The name goes back in with its brackets, because the page-footer printing looks for it
        // in the finished text.
        case TToken::Kept:
            value += name;
            break;
        }
    }
    // Text after the last placeholder, or the whole value when it holds none, is still pending
    // here.
    value += ReportDataText(literal);

    // Works on a copy, so the stored pattern keeps its placeholders for the next call and for
    // saving. The value is inserted last, so a "\n" or "[T-KEY]" typed into the value stays plain
    // text; only the pattern's own are replaced.
    QString pattern = m_pattern;
    pattern.replace(QStringLiteral("\\n"), QStringLiteral("<br/>"));
    if (pattern.contains(QStringLiteral("[T-KEY]")))
        pattern.replace(QStringLiteral("[T-KEY]"),
                        m_textKey > 0 ? m_services.ReportTexts().GetText(m_textKey) : QString());
    // A pattern without "%s" shows alone; one with more placeholders than
    // the one value leaves the others empty.
    return FillPlaceholders(pattern, {value});
}

QString TReport_FooterItem::BuildCell() const {
    return BuildCell(QDateTime::currentDateTime());
}

// The moment is passed on to GetText, so cells built with the same value of now agree on date and
// time.
QString TReport_FooterItem::BuildCell(const QDateTime &now) const {
    const QString raw = GetText(now);
    const QString text = raw.isEmpty() ? QStringLiteral("&nbsp;") : raw.trimmed();
    // The tag is left open here, so each alignment can add its attribute and the closing bracket.
    // A width of 25 gives width="25%".
    const QString open = QStringLiteral("<td class=\"footer\" width=\"") + QString::number(m_width) + u'%' + u'"';
    switch (m_alignMode) {
    case AlignLeft:
        return open + u'>' + text + QStringLiteral("</td>");
    case AlignCenter:
        return open + QStringLiteral(" align=\"center\">") + text + QStringLiteral("</td>");
    case AlignRight:
        // The trailing space keeps right-aligned text off the edge of the cell.
        return open + QStringLiteral(" align=\"right\">") + text + QStringLiteral("&nbsp;</td>");
    // An unknown mode gives no cell at all, not an empty one, so the footer line then has one cell
    // less.
    default:
        return {};
    }
}

QString TReport_FooterItem::GetWidthText() const {
    return QString::number(m_width) + QStringLiteral(" %");
}

// Returns a name for display in the report language; the mode itself is saved as a number.
QString TReport_FooterItem::GetAlignText() const {
    switch (m_alignMode) {
    case AlignLeft:
        return m_services.ReportTexts().GetText(TextId(4811));
    case AlignCenter:
        return m_services.ReportTexts().GetText(TextId(4812));
    case AlignRight:
        return m_services.ReportTexts().GetText(TextId(4813));
    default:
        return {};
    }
}

void TReport_FooterItem::ReadFrom(const TIniFile &ini, const QString &section) {
    ReadCommon(ini, section);
    // A section without a width reads as 1 percent, while a field made in memory starts with 0.
    m_width = ini.ReadInteger(section, QStringLiteral("FieldWidth"), 1);
    const int align = ini.ReadInteger(section, QStringLiteral("AlignMode"), AlignLeft);
    // A mode outside the byte is none of the three (no cell), not one of
    // them by wrapping round.
    m_alignMode = align >= 0 && align <= 255 ? uint8_t(align) : uint8_t(255);
}

// The keys FieldWidth and AlignMode must match those in ReadFrom, or the saved settings are
// replaced by the defaults at the next load.
void TReport_FooterItem::WriteTo(TIniFile &ini, const QString &section) const {
    WritePlacement(ini, section);
    ini.WriteString(section, QStringLiteral("FieldName"), m_fieldName);
    ini.WriteString(section, QStringLiteral("FieldValue"), m_value);
    ini.WriteInteger(section, QStringLiteral("FieldWidth"), m_width);
    ini.WriteInteger(section, QStringLiteral("AlignMode"), m_alignMode);
    WriteFlags(ini, section);
}

// ---- TReport_FooterManager --------------------------------------------------------

TReport_FooterManager::TReport_FooterManager(IReport_Services &services)
    : TReport_FieldList(services, QStringLiteral("Config/Report/Footer.ini"), QStringLiteral("FooterManager")) {}

// Unsaved changes are lost. Item pointers obtained earlier are invalid afterwards, because the old
// items are freed and new ones are made from the file.
void TReport_FooterManager::Reload() {
    Clear();
    Load();
}

void TReport_FooterManager::Clear() {
    FreeItems();
}

// The downcast here and in the two getters below relies on CreateItem making footer items only.
TReport_FooterItem *TReport_FooterManager::AddItem() {
    return static_cast<TReport_FooterItem *>(AppendNew());
}

TReport_FooterItem *TReport_FooterManager::GetItem(int index) const {
    return static_cast<TReport_FooterItem *>(ItemAt(index));
}

TReport_FooterItem *TReport_FooterManager::GetActiveItem(int n) const {
    return static_cast<TReport_FooterItem *>(ActiveItemAt(n));
}

// Compares addresses, not contents, so two fields with equal settings are still told apart.
int TReport_FooterManager::IndexOf(const TReport_FooterItem *item) const {
    for (int i = 0; i < Count(); ++i)
        if (ItemAt(i) == item)
            return i;
    return -1;
}

// A null pointer or an item of another list is ignored. Membership is checked before the item is
// touched, and its index stays valid because nothing is removed from the list.
void TReport_FooterManager::MarkDeleted(TReport_FooterItem *item) {
    if (item && IndexOf(item) >= 0)
        item->SetState(TReport_FieldItem::StateDeleted);
}

// The base list creates its items through this hook, so they must be TReport_FooterItem for the
// casts above to hold.
std::unique_ptr<TReport_FieldItem> TReport_FooterManager::CreateItem() {
    return std::make_unique<TReport_FooterItem>(m_services);
}
