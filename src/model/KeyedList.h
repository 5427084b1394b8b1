#pragma once
// The operations the master-data lists share over their entities' keys:
// the entity's table bound, access by index that answers none past the end,
// look-up by key, freeing by index or key, adding with an optional re-sort,
// and sorting by a text.

#include "database/BaseObject.h"

#include <cstdint>
#include <memory>

template <class T>
class TKeyedListOf : public TBaseListOf<T> {
public:
    explicit TKeyedListOf(TNexus_ServerEngine &engine) : TBaseListOf<T>(engine) { BindEntityTable(); }

    void InitTable() override { BindEntityTable(); }

    // The item at the index; none past either end.
    T *Get(int index) const { return index >= 0 && index < this->Count() ? this->Item(index) : nullptr; }
    // The first item with the key, or none.
    T *FindByKey(uint32_t key) const
    {
        for (int i = 0; i < this->Count(); ++i) {
            if (this->Item(i)->GetKey() == key)
                return this->Item(i);
        }
        return nullptr;
    }
    // Appends the item, owned from now on; sorts when asked.
    T *Add(std::unique_ptr<T> item, bool resort)
    {
        T *added = item.get();
        TBaseListOf<T>::Add(std::move(item));
        if (resort)
            this->Sort();
        return added;
    }
    // Frees and removes the item at the index (nothing past the end), the
    // item itself, the first item with the key. Stored rows stay.
    void DeleteAt(int index)
    {
        if (index < 0 || index >= this->Count())
            return;
        T *item = this->Item(index);
        this->Remove(index);
        delete item;
    }
    void DeleteItem(T *item) { DeleteAt(this->IndexOf(item)); }
    void DeleteByKey(uint32_t key) { DeleteAt(this->IndexOf(FindByKey(key))); }

protected:
    // Sorts by the text an item gives, ignoring letter case; equal texts
    // keep their order.
    template <class Text>
    void SortByTextIgnoringCase(Text text)
    {
        this->SortBy([&text](const T &later, const T &earlier) { return text(later).toUpper() < text(earlier).toUpper(); });
    }

private:
    void BindEntityTable() { this->BindTable(T::Columns().GetTable()); }
};
