// The section mapping of an archive import.

#include "exchange/ImportItem.h"

#include "model/Parameter.h"
#include "model/Section.h"

namespace {

// The same rule the section lists use for a section's display name (without
// the Top and Plus variants, which an archive's section list never shows).
QString DisplayName(uint8_t mode, const QString &name, const QString &code, const QString &codePrefix,
                    const QString &codeSuffix, const QString &otherwise)
{
    switch (mode) {
    case 1: return name;
    case 2: return code;
    // Two blanks part the halves and only the second half is wrapped: name "Elite", code "E",
    // prefix "(" and suffix ")" give "Elite  (E)". An empty code still leaves "Elite  ()".
    case 3: return name + QStringLiteral("  ") + codePrefix + code + codeSuffix;
    case 4: return code + QStringLiteral("  ") + codePrefix + name + codeSuffix;
    default: return otherwise;
    }
}

} // namespace

void TImportItem::Clear()
{
    SourceKey = 0;
    Name.clear();
    Code.clear();
    TargetKey = 0;
    TargetName.clear();
    TargetCode.clear();
    Matched = false;
}

void TImportItem::SetTarget(uint32_t key, const QString &name, const QString &code, bool matched)
{
    // All four fields change together, so a choice made with the default matched = false also
    // removes the mark of an earlier automatic match.
    TargetKey = key;
    TargetName = name;
    TargetCode = code;
    Matched = matched;
}

QString TImportItem::GetSourceDisplayName(uint8_t mode, const QString &codePrefix, const QString &codeSuffix) const
{
    return DisplayName(mode, Name, Code, codePrefix, codeSuffix, QStringLiteral("< ! >"));
}

QString TImportItem::GetTargetDisplayName(uint8_t mode, const QString &codePrefix, const QString &codeSuffix) const
{
    // Without this test an unmapped item would show the bare blanks, prefix and suffix in modes 3
    // and 4.
    if (TargetKey == 0)
        return QString();
    return DisplayName(mode, TargetName, TargetCode, codePrefix, codeSuffix, QString());
}

QString TImportItem::GetSourceDisplayName(const TCore_Parameter &settings) const
{
    return GetSourceDisplayName(settings.DisplaySection, settings.CodePrefix, settings.CodeSuffix);
}

QString TImportItem::GetTargetDisplayName(const TCore_Parameter &settings) const
{
    return GetTargetDisplayName(settings.DisplaySection, settings.CodePrefix, settings.CodeSuffix);
}

TImportItem &TImportItemList::Add(int32_t sourceKey, const QString &name, const QString &code)
{
    auto item = std::make_unique<TImportItem>();
    item->SourceKey = sourceKey;
    item->Name = name;
    item->Code = code;
    m_items.push_back(std::move(item));
    // The list holds pointers, so this reference stays valid when the vector grows; it ends with
    // Clear or the list itself.
    return *m_items.back();
}

TImportItem *TImportItemList::Add(std::unique_ptr<TImportItem> item)
{
    if (!item)
        return nullptr;
    m_items.push_back(std::move(item));
    // The parameter is empty after the move, so the pointer is taken from the stored element.
    return m_items.back().get();
}

TImportItem *TImportItemList::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

TImportItem *TImportItemList::FindBySourceKey(int32_t sourceKey) const
{
    for (const auto &item : m_items)
        if (item->SourceKey == sourceKey)
            return item.get();
    return nullptr;
}

bool TImportItemList::HasTarget(uint32_t targetKey) const
{
    for (const auto &item : m_items)
        if (item->TargetKey == targetKey)
            return true;
    return false;
}

int TImportItemList::PreMatch(const TQOR_SectionList &sections)
{
    int matched = 0;
    for (const auto &item : m_items) {
        // Targets already set are kept, so a repeated call counts only new matches. Trimming
        // serves this test alone; the look-up gets the code as stored.
        if (item->TargetKey != 0 || item->Code.trimmed().isEmpty())
            continue;
        const TQOR_Section *section = sections.FindByCode(item->Code);
        // A stored section takes one archive section: a second archive
        // section of the same code stays for the user to map.
        if (!section || section->GetKey() == 0 || HasTarget(section->GetKey()))
            continue;
        // HasTarget sees this target in the next passes, so list order decides between equal
        // codes: with two items "M21" and stored key 7, the first gets 7, the second keeps 0 and
        // the answer is 1. A target set beforehand on a later item blocks the key too.
        item->SetTarget(section->GetKey(), section->GetName(), section->GetCode(), true);
        ++matched;
    }
    return matched;
}
