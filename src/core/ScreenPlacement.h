#pragma once
// Where a window opens. A position stored when the window last closed (or
// worked out from its owner) may lie off every screen now: a screen was
// unplugged, the resolution dropped, the window was dragged half off the
// desktop. Every window that is placed from such a position goes through
// MoveOntoScreen, which puts it whole onto the nearest screen there is.
//
// Main thread only (MoveOntoScreen asks the screens).

#include <QList>
#include <QRect>

class QWidget;

// The window's rectangle put onto the nearest of the areas, whole: the area
// it overlaps most, or, when it overlaps none, the one nearest to it (the
// first of equals). A window larger than that area is made as large as the
// area; then it is moved the least distance that puts it inside. Without an
// area (or only empty ones) the rectangle stays as it is.
QRect FitOntoScreens(const QRect &window, const QList<QRect> &areas);

// The available areas of the screens (without task bars), the primary
// screen first.
QList<QRect> AvailableScreenAreas();

// Puts the window, as it is placed now, whole onto a screen: a top-level
// window (its frame, once it has one) onto the available screen areas, a
// child window (an MDI sub-window) into its parent's area. Nothing for a
// child whose parent has no size yet.
void MoveOntoScreen(QWidget *window);
