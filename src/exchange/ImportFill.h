#pragma once
// Small helpers the table readers of the import chain (XML tables, CSV and
// Excel grids) fill their entities with, so that both readers reset sync
// keys, compare names and take a track's off time alike.
//
// Header only and templated over the lists, so that it pulls in no model
// header of its own.

#include "common/Routines.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace ImportFill {

// The in-memory half of a sync-key reset of a whole list.
template <class List>
std::function<void()> ClearListSyncKeys(List &list)
{
    return [&list] { list.ResetSyncKeys(false); };
}

// The in-memory half of the sync-key reset of the tracks, which hang under
// their hosts.
template <class MasterData>
std::function<void()> ClearTrackSyncKeys(MasterData &data)
{
    return [&data] {
        for (int i = 0; i < data.Hosts().Count(); ++i)
            data.Hosts().Item(i)->Tracks().ResetSyncKeys(false);
    };
}

// The key under which a name is looked up so that two names meet exactly
// when the master data call them equal (NamesEqual): blanks at both ends
// removed, every UTF-16 unit lower-cased on its own.
inline QString NameLookupKey(QStringView name)
{
    const QStringView trimmed = TrimTextView(name);
    QString key;
    key.reserve(trimmed.size());
    for (const QChar c : trimmed)
        key.append(c.toLower());
    return key;
}

// A value as read, held within the range of the entity's field.
template <class Field>
Field InRange(int64_t value)
{
    return static_cast<Field>(std::clamp<int64_t>(value, std::numeric_limits<Field>::min(),
                                                  std::numeric_limits<Field>::max()));
}

// A track scheme's off time as read (default 10000) within the range its
// setter takes; the setter then reads small values as seconds.
inline uint16_t OffTimeValue(int64_t value)
{
    return InRange<uint16_t>(value);
}

} // namespace ImportFill
