#pragma once
// The section mapping of an archive import: one item per section of the
// archive, with the stored section the user chose (or the import matched by
// code) as its target.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TCore_Parameter;
class TQOR_SectionList;

class TImportItem {
public:
    // Empties every field: no source, no target, not matched.
    void Clear();

    // The target fields at once; matched marks a target found by equal code.
    void SetTarget(uint32_t key, const QString &name, const QString &code, bool matched = false);

    // The section as the [Display] Section setting shows it: 1 name, 2 code,
    // 3 "name  <prefix>code<suffix>", 4 "code  <prefix>name<suffix>"; any
    // other setting gives "< ! >" for the source and empty text for the
    // target. The target text is empty whenever no target is mapped.
    QString GetSourceDisplayName(uint8_t mode, const QString &codePrefix, const QString &codeSuffix) const;
    QString GetTargetDisplayName(uint8_t mode, const QString &codePrefix, const QString &codeSuffix) const;
    QString GetSourceDisplayName(const TCore_Parameter &settings) const;
    QString GetTargetDisplayName(const TCore_Parameter &settings) const;

    // The section's key in the archive (its sync key on import).
    int32_t SourceKey = 0;
    // The archive section's name and code.
    QString Name;
    QString Code;
    // The stored section chosen as target; 0 for none.
    uint32_t TargetKey = 0;
    QString TargetName;
    QString TargetCode;
    // Set when the target was found automatically by an equal code.
    bool Matched = false;
};

class TImportItemList {
public:
    // Appends a new item for an archive section and returns it.
    TImportItem &Add(int32_t sourceKey, const QString &name, const QString &code);
    // Appends the item; the list owns it from now on. A null item is ignored
    // (the answer is none).
    TImportItem *Add(std::unique_ptr<TImportItem> item);
    int Count() const { return static_cast<int>(m_items.size()); }
    // None when the index is out of range.
    TImportItem *GetItem(int index) const;
    // The first item of that source section key, or none.
    TImportItem *FindBySourceKey(int32_t sourceKey) const;
    // Whether some item has that stored section as its target; HasTarget(0)
    // tells whether some item is still unmapped.
    bool HasTarget(uint32_t targetKey) const;
    void Clear() { m_items.clear(); }
    // Gives every item without a target the stored section of the same code
    // (the section list's look-up by code) as its matched target. An empty
    // code matches nothing, and a stored section that is some item's target
    // already is not given to a second one. Answers how many were matched.
    int PreMatch(const TQOR_SectionList &sections);

private:
    std::vector<std::unique_ptr<TImportItem>> m_items;
};
