#pragma once
// The most one entry of an archive may unpack to, for every reader of
// archives from outside the running program (the import of the program's
// own archives, the event archive). The program's own archives stay far
// below these; an entry that states more, or unpacks to more whatever its
// headers say, is refused before it is held in memory or written to the
// disk.

#include <QtGlobal>

namespace ArchiveLimits {

// A table document (the UTF-16 text of one database table).
constexpr qint64 kMaxTableEntrySize = qint64(256) << 20;
// A plain file: report page, picture, template, style sheet, media file.
constexpr qint64 kMaxFileEntrySize = qint64(64) << 20;
// The index and a part list.
constexpr qint64 kMaxListEntrySize = qint64(64) << 20;
// The event database of an event archive (the race data of one event). An
// event's race data reach the program by the import as table documents, the
// largest of them (its laps) bounded as one; the database file holds them
// in less room than their text does.
constexpr qint64 kMaxEventDatabaseSize = kMaxTableEntrySize;

} // namespace ArchiveLimits
