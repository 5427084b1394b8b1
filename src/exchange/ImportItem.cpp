// The section mapping of an archive import.

#include "exchange/ImportItem.h"

TImportItem &TImportItemList::Add(int32_t sourceKey, const QString &name, const QString &code)
{
    auto item = std::make_unique<TImportItem>();
    item->SourceKey = sourceKey;
    item->Name = name;
    item->Code = code;
    m_items.push_back(std::move(item));
    return *m_items.back();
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
