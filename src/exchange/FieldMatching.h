#pragma once
// Pairing the columns of a CSV or Excel file with the destination fields of
// an import: by hand, automatically by caption, or by a mapping file. A
// paired column carries the assigned mark and is no longer offered; the
// destination's source is the column's name as the file writes it.

#include <QStringList>

class TFieldItem;
class TFieldNames;
class TImportMapping;
class TMatchItem;
class TMatchList;

namespace FieldMatching {

// Pairs the destinations without a source with unassigned columns, in two
// passes over the destinations in list order: first each with the first
// column whose name equals its caption without regard to case; then each
// still free with the first column whose name reads like the field (see
// PlainForm): its caption, its field name or one of the everyday names of
// the field ("Transponder", "Transponder no." for the first transponder,
// "Surname" for the last name, "Date of birth" ...). Answers how many were
// paired.
int AutoMatch(TFieldNames &columns, TMatchList &matches);

// The form in which column names and field names are compared in the
// second pass: letter case folded ("ß" as "ss"); blanks, punctuation and
// "_" dropped; the words "no", "nr", "num", "number", "nummer", "numero"
// and the sign "#" read as "nr". "Transponder No." and "transponder_nr" both give
// "transpondernr".
QString PlainForm(const QString &name);

// The plain forms under which a destination pairs in the second pass: its
// caption's, its field name's and those of the field's everyday names.
QStringList PlainFormsOf(const TMatchItem &destination);

// Pairs the destination with the column; false (nothing changed) when the
// destination has a source already or the column is assigned.
bool AddMatch(TMatchItem &destination, TFieldItem &column);

// Clears the assigned mark of the destination's column (by its exact name)
// and empties the destination's source; false when it had none.
bool RemoveMatch(TFieldNames &columns, TMatchItem &destination);

// Applies a mapping file: for each item in file order, the first unassigned
// column whose name equals SourceField without regard to case is paired
// with the first destination without a source whose field name equals
// DestinationField without regard to case. An item whose column is there
// but whose destination is not (none free, or no such field) pairs nothing
// and is named in `unplaced` ("<section>: <source> -> <destination>").
// Answers how many were paired.
int ApplyMapping(const TImportMapping &mapping, TFieldNames &columns, TMatchList &matches,
                 QStringList *unplaced = nullptr);

} // namespace FieldMatching
