/*
 * Keeps a list of report fields in step with an INI file in which each section holds one field.
 * The section name is the field's key, and an empty key marks a field that has not been saved yet.
 * Loading sorts the fields by stored position and renumbers them from 1; edits then work on the
 * list in memory, where a deleted field may stay as a marked entry. Saving applies the list to a
 * fresh read of the file and takes over new keys and removals in memory only once the file is up
 * to date, so a failed save can be repeated.
 */
#include "reports/ReportFieldList.h"

#include "common/IniFile.h"
#include "common/TextSource.h"
#include "reports/ReportServices.h"

#include <QSet>

#include <algorithm>

namespace {

// How often a key is made from a fresh tick before the tick is counted on by
// hand: a clock that stands still must not hold the program.
constexpr int kTickRetakes = 100000;

} // namespace

// ---- TReport_FieldItem ------------------------------------------------------------

TReport_FieldItem::TReport_FieldItem(IReport_Services &services) : m_services(services) {}

TReport_FieldItem::~TReport_FieldItem() = default;

// Without a positive display key the raw field name stands in for the report-language text.
QString TReport_FieldItem::GetCaption() const {
    return m_displayKey > 0 ? m_services.ReportTexts().GetText(m_displayKey) : m_fieldName;
}

QString TReport_FieldItem::GetEnabledText() const {
    return m_services.GuiTexts().GetText(m_enabled ? TextId(104) : TextId(105));
}

QString TReport_FieldItem::GetOriginText() const {
    return m_systemItem ? QStringLiteral("S") : QStringLiteral("U");
}

void TReport_FieldItem::ReadCommon(const TIniFile &ini, const QString &section) {
    m_fieldName = ini.ReadString(section, QStringLiteral("FieldName"), QString());
    m_pos = ini.ReadInteger(section, QStringLiteral("FieldPos"), 0);
    m_textKey = ini.ReadInteger(section, QStringLiteral("TextKey"), 0);
    m_displayKey = ini.ReadInteger(section, QStringLiteral("DisplayKey"), 0);
    // Files saved while the section label shared text 10391, now the level's
    // caption, name the label's own text 10399.
    if (m_fieldName == QStringLiteral("SectionName")) {
        constexpr int kOldSectionLabel = 10391;
        constexpr int kSectionLabel = 10399;
        // Both keys are mapped separately, so a file in which just one of them is old is also put
        // right. The change is made in memory and reaches the file with the next save.
        if (m_textKey == kOldSectionLabel)
            m_textKey = kSectionLabel;
        if (m_displayKey == kOldSectionLabel)
            m_displayKey = kSectionLabel;
    }
    m_pattern = ini.ReadString(section, QStringLiteral("FieldKey"), QString());
    m_value = ini.ReadString(section, QStringLiteral("FieldValue"), QString());
    m_enabled = ini.ReadBool(section, QStringLiteral("Enabled"), true);
    m_systemItem = ini.ReadBool(section, QStringLiteral("SystemItem"), false);
}

// FieldName and FieldValue are read by ReadCommon but not written here.
void TReport_FieldItem::WritePlacement(TIniFile &ini, const QString &section) const {
    ini.WriteInteger(section, QStringLiteral("FieldPos"), m_pos);
    ini.WriteInteger(section, QStringLiteral("TextKey"), m_textKey);
    ini.WriteInteger(section, QStringLiteral("DisplayKey"), m_displayKey);
    ini.WriteString(section, QStringLiteral("FieldKey"), m_pattern);
}

void TReport_FieldItem::WriteFlags(TIniFile &ini, const QString &section) const {
    ini.WriteBool(section, QStringLiteral("Enabled"), m_enabled);
    ini.WriteBool(section, QStringLiteral("SystemItem"), m_systemItem);
}

// ---- TReport_FieldList ------------------------------------------------------------

TReport_FieldList::TReport_FieldList(IReport_Services &services, const QString &fileName, const QString &title)
    : m_services(services), m_filePath(services.ProgramFolder() + fileName), m_title(title) {}

TReport_FieldList::~TReport_FieldList() = default;

// Frees the items first, so pointers handed out earlier are invalid afterwards. Positions 5, 2, 2
// for A, B, C give B, C, A with positions 1, 2, 3, which is then saved. An empty list needs no
// renumbering and so leads to no save.
void TReport_FieldList::Load() {
    FreeItems();
    TIniFile ini(m_filePath);
    if (ini.ReadFailed())
        m_services.LogLine(m_filePath + QStringLiteral(": could not be read; no fields"));
    const QStringList sections = ini.ReadSections();
    m_items.reserve(size_t(sections.size()));
    for (const QString &section : sections) {
        // A section without a name cannot be told apart from an unsaved
        // field; it is left in the file as it is.
        if (section.trimmed().isEmpty())
            continue;
        std::unique_ptr<TReport_FieldItem> item = CreateItem();
        item->m_key = section;
        item->ReadFrom(ini, section);
        m_items.push_back(std::move(item));
    }
    // Equal positions keep their file order.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const auto &a, const auto &b) { return a->m_pos < b->m_pos; });
    if (RenumberPositions())
        Save();
}

// Makes each position the list index plus one and tells whether one differed: 1, 2, 4 becomes 1,
// 2, 3 and gives true. Entries marked deleted are counted too.
bool TReport_FieldList::RenumberPositions() {
    bool changed = false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const int pos = int(i) + 1;
        if (m_items[i]->m_pos != pos) {
            m_items[i]->m_pos = pos;
            changed = true;
        }
    }
    return changed;
}

bool TReport_FieldList::Renumber() {
    return RenumberPositions() ? Save() : true;
}

// The target index is the item's place in the finished list: moving 0 to 2 in A, B, C gives B, C,
// A. Indexes out of range change nothing. The new positions are not saved here.
void TReport_FieldList::MoveItem(int fromIndex, int toIndex) {
    if (fromIndex < 0 || fromIndex >= Count() || toIndex < 0 || toIndex >= Count() || fromIndex == toIndex)
        return;
    std::unique_ptr<TReport_FieldItem> item = std::move(m_items[size_t(fromIndex)]);
    m_items.erase(m_items.begin() + fromIndex);
    m_items.insert(m_items.begin() + toIndex, std::move(item));
    RenumberPositions();
}

// The key is the tick count as decimal text. If 5000 is taken, the clock is asked again until it
// gives a free number; once the retakes are used up, the code counts on itself with 5001, 5002 and
// so on. Each key is entered in the set at once, because fields saved in one pass can meet the
// same tick.
QString TReport_FieldList::MakeKey(const TIniFile &ini, QSet<QString> &used) const {
    const auto isFree = [&](const QString &key) { return !used.contains(key) && !ini.SectionExists(key); };
    uint64_t tick = m_services.TickMs();
    for (int retakes = 0;; ++retakes) {
        const QString key = QString::number(tick);
        if (isFree(key)) {
            used.insert(key);
            return key;
        }
        tick = retakes < kTickRetakes ? m_services.TickMs() : tick + 1;
    }
}

bool TReport_FieldList::WriteFile(TIniFile &ini) {
    return SaveReportSettings(m_services, m_title, ini);
}

bool TReport_FieldList::Save() {
    TIniFile ini(m_filePath);
    const QString before = ini.GetText();
    // Keys made in this pass, kept only once the file is written.
    std::vector<QString> newKeys(m_items.size());
    QSet<QString> used;
    // Keys of deleted fields are reserved as well, so a new field cannot get the key of a section
    // erased in the same pass.
    for (const auto &item : m_items)
        if (!item->m_key.isEmpty())
            used.insert(item->m_key);
    // The test comes before the decrement, so the unsigned index runs from the last item down to 0
    // and an empty list skips the loop.
    for (size_t i = m_items.size(); i-- > 0;) {
        const TReport_FieldItem &item = *m_items[i];
        if (item.IsDeleted()) {
            if (!item.m_key.isEmpty())
                ini.EraseSection(item.m_key);
            continue;
        }
        QString key = item.m_key;
        if (key.isEmpty()) {
            key = MakeKey(ini, used);
            newKeys[i] = key;
        }
        item.WriteTo(ini, key);
    }
    // Nothing to change (a file written already, or only fields deleted that
    // were never saved): the file is left alone.
    if (ini.GetText() != before && !WriteFile(ini))
        return false;
    // A field that was deleted before its first save has no new key and is simply dropped below.
    // Dropping frees the deleted items, so pointers to them end here.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!newKeys[i].isEmpty())
            m_items[i]->m_key = newKeys[i];
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [](const auto &item) { return item->IsDeleted(); }),
                  m_items.end());
    return true;
}

// The pointer is only compared until it is found, so one that is not in the list gives false.
// False also means a failed write, and then the item stays in the list, marked deleted. On success
// the item is freed and the remaining positions keep their numbers.
bool TReport_FieldList::DeleteItem(TReport_FieldItem *item) {
    const auto found = std::find_if(m_items.begin(), m_items.end(), [item](const auto &i) { return i.get() == item; });
    if (found == m_items.end())
        return false;
    if (!item->m_key.isEmpty()) {
        TIniFile ini(m_filePath);
        // A section that is not in the file needs no write, but after a failed read its absence
        // proves nothing, so the erase is attempted anyway.
        if (ini.ReadFailed() || ini.SectionExists(item->m_key)) {
            ini.EraseSection(item->m_key);
            if (!WriteFile(ini)) {
                // The next save erases it.
                item->m_state = TReport_FieldItem::StateDeleted;
                return false;
            }
        }
    }
    m_items.erase(found);
    return true;
}

int TReport_FieldList::ActiveCount() const {
    return int(std::count_if(m_items.begin(), m_items.end(), [](const auto &item) { return !item->IsDeleted(); }));
}

TReport_FieldItem *TReport_FieldList::ItemAt(int index) const {
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

// Counts only fields not marked deleted: with A, deleted B and C, index 1 gives C, while ItemAt(1)
// gives B.
TReport_FieldItem *TReport_FieldList::ActiveItemAt(int n) const {
    if (n < 0)
        return nullptr;
    for (const auto &item : m_items) {
        if (item->IsDeleted())
            continue;
        if (n-- == 0)
            return item.get();
    }
    return nullptr;
}

// The list owns the new item, whose key stays empty until a save succeeds.
TReport_FieldItem *TReport_FieldList::AppendNew() {
    std::unique_ptr<TReport_FieldItem> item = CreateItem();
    item->m_pos = Count() + 1;
    m_items.push_back(std::move(item));
    return m_items.back().get();
}
