/*
 * Builds a table from message number to notice text, leaving %s and %d in the texts as places for
 * the values of the single case. Nothing is shared between calls: the one function makes the whole
 * map anew and hands it over by value, so a fixture can add or replace entries in its own copy.
 */
#pragma once
// The English texts of the race manager's notices about storing passings and
// heats, for fixtures whose language holds no texts otherwise.

#include "MapTexts.h"

#include <map>

// Inline, so that several test sources can include the header without defining the function twice.
inline std::map<int, QString> StoringTexts()
{
    // The map sorts by number, so the order of the rows is free, but a number listed twice would
    // silently keep only its first text. Counts have separate texts for one and for several:
    // 0x5323 is the singular of 0x5223, 0x5322 that of 0x5222. A lap entered by hand has three:
    // 0x5320 with no passing ahead of it, 0x5321 with one, 0x5238 with a number. Keep the kind and
    // order of the placeholders when rewording, as they differ between texts: 0x5222 has %s before
    // %d, 0x5225 the reverse. Split literals are joined as they stand, so each piece needs its
    // closing space.
    return {
        {0x5221, QStringLiteral("Passings cannot be stored in %s: %s. Up to %d passings wait and are stored and counted "
                                "in the order they came as soon as storing works again.")},
        {0x521F, QStringLiteral("Passings are stored in %s again.")},
        {0x5222, QStringLiteral("Passings are stored in %s again. %d passings that waited are stored and counted in "
                                "the order they came.")},
        {0x5223, QStringLiteral("%d passings could not wait and are not counted.")},
        {0x5225, QStringLiteral("Passings are lost: %d passings already wait to be stored in %s. Further passings are "
                                "not counted until storing works again.")},
        {0x5226, QStringLiteral("The results of the heat could not be stored in %s: %s. The heat is not closed: close "
                                "it again once the results can be stored.")},
        {0x5238, QStringLiteral("The lap of car %d entered by hand waits to be stored in %s, behind %d passings that "
                                "came before it: it is stored and counted in its place, with the time it was entered, "
                                "as soon as storing works again.")},
        {0x5320, QStringLiteral("The lap of car %d entered by hand waits to be stored in %s: it is stored and counted, "
                                "with the time it was entered, as soon as storing works again.")},
        {0x5321, QStringLiteral("The lap of car %d entered by hand waits to be stored in %s, behind one passing that "
                                "came before it: it is stored and counted in its place, with the time it was entered, "
                                "as soon as storing works again.")},
        {0x5322, QStringLiteral("Passings are stored in %s again. The passing that waited is stored and counted.")},
        {0x5323, QStringLiteral("One passing could not wait and is not counted.")},
        {0x5324, QStringLiteral("The passing of transponder %s is taken, but part of what follows it failed: %s")},
        {0x5325, QStringLiteral("The lap of car %d entered by hand is taken, but part of what follows it failed: %s")},
        {0x5326, QStringLiteral("The heat could not be started: it cannot be stored in %s: %s. The heat is as it was "
                                "before the start: start it again once it can be stored.")},
        {0x5328, QStringLiteral("The heat is stored in %s and started.")},
        {0x5228, QStringLiteral("The passings that wait could not be stored in %s: %s. The heat is not closed: close "
                                "it again once they can be stored.")},
        {0x523B, QStringLiteral("The passings that wait could not be stored in %s: %s. The race is done and counts no "
                                "later passing: finish it again once they can be stored.")},
    };
}
