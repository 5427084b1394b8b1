#pragma once
// The table document of the export archive: one database table as an XML
// tree, the root element named as the table, one "DataRecord" per row taken
// (in table order), one element per non-null column (in column order) with
// the column's value in its typed text form:
//
//   Boolean   "0" / "1"
//   DateTime  "dd.mm.yyyy hh:mm:ss", with ".zzz" (milliseconds) when
//             the time has a fraction of a second
//   Real      the shortest text that reads back to the same number, "."
//   Integer, Int64, ForeignKey  decimal
//   Text      as stored
//   Blob      hexadecimal digits (the import skips blobs)
//
// A column's kind comes from the column map registered for the table
// (TEntityRegistry); columns no map names (key, f_key, sync_key, locked and
// the tables without an entity) go by the type the table declares.

#include "database/ColumnMap.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class TNexus_ServerEngine;
class TXMLDocument;

namespace TableDocument {

// Whether the row of that key (the integer value of its first column) is
// taken.
using TAcceptRow = std::function<bool(int64_t key)>;
// Called after every row, taken or not (the caller yields and checks for a
// stop there; it may throw to end the build).
using TAfterRow = std::function<void()>;

// The kind a column of the table is written as: the registered map's kind
// when a map of the table names the column, else by the declared SQL type
// (INTEGER... decimal, REAL real, BLOB hex, anything else text).
TColumnKind ColumnKindOf(const QString &table, const QString &column, const QString &declaredType);

// The shortest text of the number that reads back to it, with "." and
// without the process locale ("1.5", "0.1", "3", "1e+20").
QString RealText(double value);

// Starts the document anew (declaration only) and fills it with the table's
// rows that accept takes (all when accept is empty). Answers the number of
// rows taken. Raises std::runtime_error when the table is not in the
// database, and the database's errors.
int Build(TNexus_ServerEngine &engine, const QString &table, TXMLDocument &document, const TAcceptRow &accept,
          const TAfterRow &afterRow);

// The same document written straight into bytes, row by row, without the
// tree: exactly what Build followed by TXMLDocument::SaveToStream gives (FF FE,
// UTF-16 LE, the declaration line, two-space indentation, CR LF, empty-element
// tags, texts escaped by EscapeLessThan). Replaces the bytes; answers the
// number of rows taken and raises as Build does. A big table costs no tree
// of nodes and no second pass over it, so afterRow runs throughout the work.
int BuildBytes(TNexus_ServerEngine &engine, const QString &table, QByteArray &bytes, const TAcceptRow &accept,
               const TAfterRow &afterRow);

// Receives the document's bytes a piece at a time, in order (it may throw to
// end the build).
using TSink = std::function<void(const QByteArray &piece)>;
// The bytes of BuildBytes handed to the sink as they are made, in pieces of
// about kPieceSize bytes (the last one smaller), so that a table of any size
// costs one piece of memory. Answers the number of rows taken; raises as
// Build does and passes on what the sink raises.
int WriteBytes(TNexus_ServerEngine &engine, const QString &table, const TSink &sink, const TAcceptRow &accept,
               const TAfterRow &afterRow);
constexpr qsizetype kPieceSize = qsizetype(1) << 20;

// The least number of bytes the document of the whole table can have (every
// row taken): its mark and declaration, an empty record per row and, for
// every value that is not null, its element with an empty text. For a
// table too large to take, known from one pass over the table without
// making its text. Raises as Build does.
qint64 LeastBytes(TNexus_ServerEngine &engine, const QString &table);

} // namespace TableDocument
