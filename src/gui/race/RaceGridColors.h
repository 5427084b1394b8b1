#pragma once
// The colours of the race window's live grid by display state, as the
// program configuration keeps them ([RaceGridColors] of config.ini). The
// application fills a provider from its configuration; the race window's
// form asks it whenever the grid paints, so a changed configuration shows
// at once.

#include <QColor>

#include <functional>

// The values here are the configuration's defaults.
struct TRaceGridColors {
    QColor Present = QColor(0xFF, 0xFF, 0x99);      // display state 6
    QColor LoopPassed = QColor(0xFF, 0x00, 0x00);   // Info cell, state 2
    QColor LockTime = QColor(0xFF, 0xFF, 0x99);     // Info cell, state 7
    QColor MediumTime = QColor(0xDE, 0xDE, 0xDE);   // display state 5
    QColor LostTime = QColor(0xFF, 0x80, 0x40);     // display state 8
    QColor RaceTimeOver = QColor(0x7D, 0xFF, 0xFF); // display state 4
};
using TRaceGridColorsProvider = std::function<TRaceGridColors()>;
