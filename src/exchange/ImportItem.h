#pragma once
// The section mapping of an archive import: one item per section of the
// archive, with the stored section the user chose as its target.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TImportItem {
public:
    // The section's key in the archive (its sync key on import).
    int32_t SourceKey = 0;
    QString Name;
    QString Code;
    // The stored section chosen as target; 0 for none.
    uint32_t TargetKey = 0;
};

class TImportItemList {
public:
    TImportItem &Add(int32_t sourceKey, const QString &name, const QString &code);
    int Count() const { return static_cast<int>(m_items.size()); }
    // None when the index is out of range.
    TImportItem *GetItem(int index) const;
    // The item of that source section key, or none.
    TImportItem *FindBySourceKey(int32_t sourceKey) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TImportItem>> m_items;
};
