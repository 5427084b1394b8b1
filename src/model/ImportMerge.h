#pragma once
// The rules by which an imported copy of a person or registration changes
// the stored one: an imported "-" clears the stored value, an empty value
// keeps it, any other value replaces it as each kind of field says. Every
// helper gives true when the stored value changed (for some fields taking
// the imported value counts as a change even when it is equal).

#include <QString>

#include <cstdint>

namespace ImportMerge {

// The imported text that clears a stored value.
inline const QString &Clears()
{
    static const QString dash = QStringLiteral("-");
    return dash;
}

// A text: "-" clears, empty keeps, any other replaces the stored text when
// differ(stored, imported) says they differ.
template <class Differ>
bool Text(QString &stored, const QString &imported, Differ differ)
{
    if (imported.isEmpty())
        return false;
    if (imported == Clears()) {
        stored.clear();
        return true;
    }
    if (!differ(stored, imported))
        return false;
    stored = imported;
    return true;
}

// A key of another entity (club, association, team, mechanic): "-" as
// import text gives 0; otherwise an imported key other than 0 that differs
// replaces the stored one when there is none yet or mayReplace says so.
inline bool Key(uint32_t &stored, uint32_t imported, const QString &importText, bool mayReplace)
{
    if (importText == Clears()) {
        stored = 0;
        return true;
    }
    if (imported == 0 || imported == stored || (stored != 0 && !mayReplace))
        return false;
    stored = imported;
    return true;
}

// A flag with an import text: "-" gives false; an empty text leaves the
// flag; any other takes the imported flag when it differs.
inline bool Flag(bool &stored, bool imported, const QString &importText)
{
    if (importText == Clears()) {
        stored = false;
        return true;
    }
    if (importText.isEmpty() || stored == imported)
        return false;
    stored = imported;
    return true;
}

// A number: "-" as import text gives `cleared`; otherwise an imported value
// other than 0 is taken, which counts as a change even when it is equal.
template <class Number>
bool Value(Number &stored, Number imported, const QString &importText = {}, Number cleared = Number(0))
{
    if (importText == Clears()) {
        stored = cleared;
        return true;
    }
    if (imported == Number(0))
        return false;
    stored = imported;
    return true;
}

} // namespace ImportMerge
