#pragma once
// Small searches and removals shared by the entity lists of the model.

#include "common/Routines.h"
#include "database/BaseObject.h"

// The item at the index, none past either end.
template <class T>
T *ItemOrNone(const TBaseListOf<T> &list, int index)
{
    return index >= 0 && index < list.Count() ? list.Item(index) : nullptr;
}

// The first item for which the predicate holds, or none.
template <class T, class Predicate>
T *FindFirstItem(const TBaseListOf<T> &list, Predicate predicate)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (predicate(*list.Item(i)))
            return list.Item(i);
    }
    return nullptr;
}

// Frees the item at the index and removes it; nothing for an index outside
// the list. No database change.
template <class T>
void FreeItemAt(TBaseListOf<T> &list, int index)
{
    if (index < 0 || index >= list.Count())
        return;
    T *item = list.Item(index);
    list.Remove(index);
    delete item;
}

// Frees and removes the first item with that key; false when none has it.
template <class T>
bool FreeItemWithKey(TBaseListOf<T> &list, uint32_t key)
{
    T *item = FindFirstItem(list, [key](const T &candidate) { return candidate.GetKey() == key; });
    if (!item)
        return false;
    FreeItemAt(list, list.IndexOf(item));
    return true;
}

// Text comparison of names in list sorts: by Unicode upper case.
inline bool NameSortsBefore(const QString &later, const QString &earlier)
{
    return UpperCaseUnicode(later) < UpperCaseUnicode(earlier);
}
