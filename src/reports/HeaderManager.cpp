/*
 * Turns the header fields' patterns and the page's values into the one-line header of a report
 * page. The page's values wait in a map under their field names until BuildHeaderLine hands each
 * enabled field its value and joins the texts the fields answer. A page therefore clears the map
 * and sets its values before it asks for the line. A field's text comes from GetText, which puts
 * in the label first and then gives FillPlaceholders one argument per placeholder it finds.
 */
#include "reports/HeaderManager.h"

#include "common/IniFile.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "reports/ReportServices.h"

#include <QVariant>

namespace {

const QString kTextKeyToken = QStringLiteral("[T-KEY]");

// The conversion letters of the placeholders in the text, in order, read as
// FillPlaceholders reads them ("%%" and a "%" that starts none are skipped).
QString PlaceholderKinds(const QString &text) {
    // The scan passes over flags, width and precision to reach the letter, so "%-5s of %02d" gives
    // "sd".
    QString kinds;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            i += 2;
            continue;
        }
        qsizetype at = i + 1;
        while (at < text.size() && (text[at] == u'-' || text[at] == u'0' || text[at] == u'+' || text[at] == u'#'))
            ++at;
        // QChar::isDigit also accepts the digits of other scripts; the limit of 128 keeps the
        // width to 0 to 9.
        while (at < text.size() && text[at].isDigit() && text[at].unicode() < 128)
            ++at;
        if (at < text.size() && text[at] == u'.') {
            ++at;
            while (at < text.size() && text[at].isDigit() && text[at].unicode() < 128)
                ++at;
        }
        // A "%" at the end of the text reads as a null character here and so counts as no
        // placeholder.
        const QChar conversion = at < text.size() ? text[at] : QChar();
        if (conversion == u's' || conversion == u'd' || conversion == u'i' || conversion == u'u') {
            kinds += conversion;
            i = at + 1;
        } else {
            // Only the "%" is passed, so what follows is looked at again: in "%5%d" the first "%"
            // is dropped and "%d" still counts.
            ++i;
        }
    }
    return kinds;
}

} // namespace

// ---- TReport_HeaderItem -----------------------------------------------------------

TReport_HeaderItem::TReport_HeaderItem(IReport_Services &services) : TReport_FieldItem(services) {}

QString TReport_HeaderItem::GetText() const {
    QString text = m_pattern;
    if (text.contains(kTextKeyToken)) {
        QString label = m_textKey > 0 ? m_services.ReportTexts().GetText(m_textKey) : QString();
        const qsizetype colon = label.indexOf(u':');
        if (colon >= 0)
            label.truncate(colon);
        // The label goes in before the placeholders are counted. With the report text "Race
        // time:", the pattern "[T-KEY]: %s" becomes "Race time: %s".
        text.replace(kTextKeyToken, label.trimmed());
    }
    // Every "%s" takes the value as text, every "%d" the value as a whole
    // number, whatever the pattern mixes.
    const QString kinds = PlaceholderKinds(text);
    // A pattern of fixed text needs no value, so such a field shows even when the page set none.
    if (kinds.isEmpty())
        return text;
    const QString &asText = m_value;
    const int asNumber = TextToInt(m_value, 0);
    // One entry per placeholder keeps the list in step with the text; a pattern with "%s" twice
    // shows the same value twice.
    QVariantList values;
    values.reserve(kinds.size());
    for (const QChar kind : kinds)
        values << (kind == u's' ? QVariant(asText) : QVariant(asNumber));
    return FillPlaceholders(text, values);
}

void TReport_HeaderItem::ReadFrom(const TIniFile &ini, const QString &section) {
    ReadCommon(ini, section);
}

void TReport_HeaderItem::WriteTo(TIniFile &ini, const QString &section) const {
    // The value belongs to the page being made and is never written.
    ini.WriteString(section, QStringLiteral("FieldName"), m_fieldName);
    WritePlacement(ini, section);
    WriteFlags(ini, section);
}

// ---- TReport_HeaderManager --------------------------------------------------------

TReport_HeaderManager::TReport_HeaderManager(IReport_Services &services)
    : TReport_FieldList(services, QStringLiteral("Config/Report/Header.ini"), QStringLiteral("HeaderManager")) {}

const QString &TReport_HeaderManager::Separator() {
    static const QString separator = QStringLiteral("/");
    return separator;
}

void TReport_HeaderManager::Reload() {
    // The page's values go too, so they must be set again after a reload, and field pointers taken
    // earlier must not be used any more.
    Clear(true);
    Load();
}

void TReport_HeaderManager::Clear(bool freeFields) {
    m_values.clear();
    if (freeFields)
        FreeItems();
}

void TReport_HeaderManager::SetValue(const QString &name, const QString &value) {
    // A value once set can be replaced but not emptied here; only Clear takes it away.
    if (name.isEmpty() || value.isEmpty())
        return;
    m_values.insert(name, value);
}

QString TReport_HeaderManager::GetValue(const QString &name) const {
    return m_values.value(name);
}

QString TReport_HeaderManager::BuildHeaderLine() {
    QString line;
    for (int i = 0; i < Count(); ++i) {
        TReport_HeaderItem *item = GetItem(i);
        if (!item->Enabled())
            continue;
        // A name the page never set gives an empty value, which also wipes what an earlier page
        // left in the field.
        item->SetValue(m_values.value(item->GetFieldName()));
        const QString text = item->GetText();
        // The separator is put in only once the line has text, so empty texts at the start leave
        // no leading slash.
        line = line.isEmpty() ? text : line + u' ' + Separator() + u' ' + text;
    }
    return line;
}

TReport_HeaderItem *TReport_HeaderManager::AddItem() {
    // The cast relies on CreateItem, which makes nothing but TReport_HeaderItem; GetItem and
    // GetActiveItem rely on it too.
    return static_cast<TReport_HeaderItem *>(AppendNew());
}

TReport_HeaderItem *TReport_HeaderManager::GetItem(int index) const {
    return static_cast<TReport_HeaderItem *>(ItemAt(index));
}

TReport_HeaderItem *TReport_HeaderManager::GetActiveItem(int n) const {
    return static_cast<TReport_HeaderItem *>(ActiveItemAt(n));
}

int TReport_HeaderManager::IndexOf(const TReport_HeaderItem *item) const {
    for (int i = 0; i < Count(); ++i)
        if (ItemAt(i) == item)
            return i;
    return -1;
}

void TReport_HeaderManager::MarkDeleted(TReport_HeaderItem *item) {
    // IndexOf compares addresses without reading the item, so a pointer that is not in this list
    // is ignored. The field keeps its place, and the indexes of the others stay valid.
    if (item && IndexOf(item) >= 0)
        item->SetState(TReport_FieldItem::StateDeleted);
}

std::unique_ptr<TReport_FieldItem> TReport_HeaderManager::CreateItem() {
    return std::make_unique<TReport_HeaderItem>(m_services);
}
