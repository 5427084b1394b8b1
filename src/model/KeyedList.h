#pragma once
// The operations the master-data lists share over their entities' keys:
// access by index that answers none past the end, look-up by key, freeing
// by index or key, and adding with an optional re-sort.

#include "database/BaseObject.h"

#include <cstdint>
#include <memory>

template <class T>
class TKeyedListOf : public TBaseListOf<T> {
public:
    using TBaseListOf<T>::TBaseListOf;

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
};
