/*
 * Checks three placement helpers, each tested only on the values it is given. The first centres a
 * window over its owner inside a screen's available area. The second cuts a window's minimum and
 * initial sizes to what a screen can show. The third moves and cuts an existing frame into the
 * available area.
 */
#include "Runtime/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(WindowPlacement, CentresOverTheOwnerAndStaysInsideTheAvailableArea) {
    const QRect screen(0, 32, 1920, 1048); // a panel above
    const QSize settings(920, 560);
    const struct {
        const char* name;
        QRect owner;
        QRect available;
        QPoint expected;
    } cases[] = {
        {"centred", QRect(200, 100, 1480, 860), screen, QPoint(480, 250)},
        {"owner past the right edge", QRect(1500, 100, 1480, 860), screen, QPoint(1000, 250)},
        {"owner above the panel", QRect(-300, -400, 1480, 860), screen, QPoint(0, 32)},
        {"owner smaller than the window", QRect(100, 600, 300, 200), screen, QPoint(0, 420)},
        {"a second screen", QRect(2000, 100, 800, 600), QRect(1920, 0, 1280, 1024),
         QPoint(1940, 120)},
        {"an area smaller than the window", QRect(0, 0, 800, 600), QRect(0, 0, 800, 500),
         QPoint(0, 0)},
    };
    // Worked through the cases: the first owner's centre (940, 530) less half the 920x560 window
    // gives (480, 250). An owner at x 1500 would give 1780, but the right edge must stay within
    // 1920, so x becomes 1000. An area smaller than the window pins it to the area's top-left.
    for (const auto& c : cases) {
        EXPECT_EQ(centredPlacement(settings, c.owner, c.available), c.expected) << c.name;
    }
}

TEST(WindowPlacement, TheSizesAreKeptOnAScreenThatHoldsThemElseCutToIt) {
    const WindowSizes mainWindow{{1320, 760}, {1480, 860}};
    const WindowSizes settings{{760, 480}, {920, 560}};
    const QSize titleBar(0, 37);
    const QSize menuBar(0, 25);
    const QSize none(0, 0);
    const struct {
        const char* name;
        WindowSizes own;
        QSize available;
        QSize frame;
        QSize bars;
        WindowSizes expected;
    } cases[] = {
        {"desktop, panel", mainWindow, {1920, 1048}, titleBar, menuBar, mainWindow},
        {"just large enough", mainWindow, {1480, 922}, titleBar, menuBar, mainWindow},
        {"1366x768, panel", mainWindow, {1366, 741}, titleBar, menuBar, {{1320, 679}, {1366, 704}}},
        {"1366x768, no frame", mainWindow, {1366, 768}, none, menuBar, {{1320, 743}, {1366, 768}}},
        {"1600x1000, scale 2", mainWindow, {800, 500}, titleBar, menuBar, {{800, 438}, {800, 463}}},
        {"turned upright", mainWindow, {1080, 1920}, titleBar, menuBar, {{1080, 760}, {1080, 860}}},
        {"settings, desktop", settings, {1920, 1048}, titleBar, none, settings},
        {"settings, scale 2", settings, {800, 500}, titleBar, none, {{760, 463}, {800, 463}}},
        {"frame past the area", settings, {30, 20}, {40, 40}, none, {{0, 0}, {0, 0}}},
    };
    // In the 1366x741 case the widths are cut to 1366 and the initial height to 741 less the 37
    // title bar, 704. The minimum content height drops further by the 25 menu bar, to 679. A size
    // that already fits, such as the upright height of 860, is kept, and a frame larger than the
    // area gives zero.
    for (const auto& c : cases) {
        const WindowSizes sizes = sizesWithin(c.own, c.available, c.frame, c.bars);
        EXPECT_EQ(sizes.minimumContent, c.expected.minimumContent) << c.name;
        EXPECT_EQ(sizes.initial, c.expected.initial) << c.name;
    }
}

TEST(WindowPlacement, AFramedWindowIsCutAndMovedSoThatItsFrameLiesInsideTheAvailableArea) {
    const QRect laptop(0, 24, 1366, 744); // a panel above
    const struct {
        const char* name;
        QRect frame;
        QRect available;
        QRect expected;
    } cases[] = {
        {"inside", QRect(100, 80, 900, 600), laptop, QRect(100, 80, 900, 600)},
        {"the area's size", laptop, laptop, laptop},
        {"sized to the area before its frame", QRect(0, 24, 1368, 769), laptop, laptop},
        {"taller, lower", QRect(300, 200, 900, 769), laptop, QRect(300, 24, 900, 744)},
        {"past the right edge", QRect(900, 100, 600, 400), laptop, QRect(766, 100, 600, 400)},
        {"behind the panel", QRect(-20, 0, 600, 400), laptop, QRect(0, 24, 600, 400)},
        {"wider and taller", QRect(-5, -5, 2000, 1000), laptop, laptop},
        {"a second screen", QRect(1300, 0, 802, 513), QRect(1366, 0, 800, 500),
         QRect(1366, 0, 800, 500)},
    };
    // A frame too large is cut to the area and moved in: 300,200 at 900x769 becomes 900x744 at y
    // 24. One at x 900 and 600 wide moves left to 766 so that it ends at 1366.
    for (const auto& c : cases) {
        EXPECT_EQ(frameWithin(c.frame, c.available), c.expected) << c.name;
    }
}
