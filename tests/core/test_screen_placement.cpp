// Putting a window whole onto the nearest screen: the geometry alone, over
// screens given as rectangles.

#include "core/ScreenPlacement.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRect>

namespace {

TEST(ScreenPlacement, WindowsAreMovedWholeOntoTheNearestScreen)
{
    const QRect wide(0, 0, 1600, 900);
    // A second screen to the right of the first, a little lower.
    const QRect right(1600, 100, 1280, 1024);
    const QRect left(-1920, 0, 1920, 1080);
    struct TCase {
        const char *what;
        QRect window;
        QList<QRect> screens;
        QRect placed;
    };
    const TCase cases[] = {
        {"on the screen: stays", {100, 50, 420, 320}, {wide}, {100, 50, 420, 320}},
        {"touching the edges: stays", {1180, 580, 420, 320}, {wide}, {1180, 580, 420, 320}},
        {"negative x", {-250, 40, 884, 464}, {wide}, {0, 40, 884, 464}},
        {"negative y", {30, -80, 884, 464}, {wide}, {30, 0, 884, 464}},
        {"right edge past the screen", {1280, 200, 420, 320}, {wide}, {1180, 200, 420, 320}},
        {"bottom edge past the screen", {200, 700, 420, 320}, {wide}, {200, 580, 420, 320}},
        // The screen it was on is gone: the nearest one there is.
        {"screen gone to the right", {2000, 300, 600, 400}, {wide}, {1000, 300, 600, 400}},
        {"screen gone to the left", {-1500, 300, 600, 400}, {wide}, {0, 300, 600, 400}},
        {"screen gone below and right", {5000, 4000, 600, 400}, {wide}, {1000, 500, 600, 400}},
        // Two screens: the one the window overlaps most, or is nearest to.
        {"mostly on the second screen", {1500, 300, 600, 400}, {wide, right}, {1600, 300, 600, 400}},
        {"mostly on the first screen", {1200, 300, 600, 400}, {wide, right}, {1000, 300, 600, 400}},
        {"whole on the second screen: stays", {2000, 500, 600, 400}, {wide, right}, {2000, 500, 600, 400}},
        {"above the second screen", {2000, 0, 600, 400}, {wide, right}, {2000, 100, 600, 400}},
        {"past the second screen", {3200, 1300, 600, 400}, {wide, right}, {2280, 724, 600, 400}},
        {"left of a screen at negative x", {-2500, 100, 600, 400}, {wide, left}, {-1920, 100, 600, 400}},
        // Larger than the screen: as large as the screen, at its corner.
        {"larger than the screen", {-50, -50, 2000, 1200}, {wide}, {0, 0, 1600, 900}},
        {"wider than the screen", {300, 100, 1900, 500}, {wide}, {0, 100, 1600, 500}},
        {"larger than the second screen", {1700, 200, 1400, 1200}, {wide, right}, {1600, 100, 1280, 1024}},
        // No screen to go by: as it is.
        {"no screens", {-250, 40, 884, 464}, {}, {-250, 40, 884, 464}},
        {"only an empty screen", {-250, 40, 884, 464}, {QRect()}, {-250, 40, 884, 464}},
    };
    for (const TCase &c : cases) {
        const QRect placed = FitOntoScreens(c.window, c.screens);
        EXPECT_EQ(placed, c.placed) << c.what;
        if (!c.screens.isEmpty() && !c.screens.first().isEmpty()) {
            bool whole = false;
            for (const QRect &screen : c.screens)
                whole = whole || screen.contains(placed);
            EXPECT_TRUE(whole) << c.what;
        }
    }
}

} // namespace
