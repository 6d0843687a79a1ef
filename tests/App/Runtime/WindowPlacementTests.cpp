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
    for (const auto& c : cases) {
        EXPECT_EQ(centredPlacement(settings, c.owner, c.available), c.expected) << c.name;
    }
}
