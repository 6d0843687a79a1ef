/*
 * Checks the table that maps symbol names to theme icons. Every entry resolves to an existing
 * icon, the table is sorted without duplicates, and symbols with different meanings get different
 * icons. Icons are painted in their tint, and unknown symbols give nothing. One test also draws
 * the whole table into an image and saves it for a person to look at.
 */
#include "App/Support/AppTest.h"
#include "BugDetail/BugDetailRules.h"
#include "QtSupport/Screens.h"
#include "Runtime/Icons.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

using namespace ostrel;
using namespace ostrel::testing;

TEST(Icons, EverySymbolOfTheTableResolvesToAnIconOfTheTheme) {
    for (const Icons::Entry& entry : Icons::table()) {
        // Dereferenced without a check: every table entry must have an icon name.
        const QString name = *Icons::iconName(entry.symbolName);
        EXPECT_TRUE(QIcon::hasThemeIcon(name)) << entry.symbolName << " -> " << name.toStdString();
        EXPECT_FALSE(Icons::icon(entry.symbolName, Qt::white).pixmap(16, 16).isNull())
            << entry.symbolName;
    }
}

// Symbols shown side by side, or one in place of the other, must not be drawn alike, and a
// warning is drawn as one.
TEST(Icons, SymbolsOfDifferentMeaningsLookDifferent) {
    std::vector<std::pair<std::string_view, std::string_view>> apart = {
        {"checkmark.circle", "exclamationmark.circle"}, // a mapping row's two states
        {"text.bubble", "plus.bubble"},                 // comments, and a new bug
    };
    for (const BugDetailStatusOption& option : statusOptions()) {
        // No status option may use the same icon as the checkmark shown on the current status.
        apart.emplace_back(option.systemImage, "checkmark"); // the current status's mark
    }
    for (const auto& [one, other] : apart) {
        EXPECT_NE(Icons::iconName(one), Icons::iconName(other)) << one << " and " << other;
    }
    for (const std::string_view warning :
         {"exclamationmark.circle", "exclamationmark.triangle", "exclamationmark.triangle.fill"}) {
        // Each warning symbol maps to one of the theme's two warning icons.
        EXPECT_TRUE(Icons::iconName(warning) == "dialog-warning-symbolic" ||
                    Icons::iconName(warning) == "emblem-important-symbolic")
            << warning;
    }

    // The whole table, to be looked at.
    const auto table = Icons::table();
    const int rowHeight = 28;
    // Three columns 300 px wide; (size + 2) / 3 rounds the row count up, so 7 entries give 3 rows
    // and an image 84 px high.
    QImage sheet(3 * 300, static_cast<int>((table.size() + 2) / 3) * rowHeight,
                 QImage::Format_ARGB32);
    sheet.fill(QColor(20, 22, 18));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (std::size_t index = 0; index < table.size(); ++index) {
        // Entry index goes to column index % 3 and row index / 3, so index 4 lands at (300, 28).
        const QPoint at(static_cast<int>(index % 3) * 300, static_cast<int>(index / 3) * rowHeight);
        painter.drawPixmap(at + QPoint(4, 4), Icons::pixmap(table[index].symbolName, Qt::white, 20));
        painter.drawText(at + QPoint(30, 19), QString::fromUtf8(table[index].symbolName.data(),
                                                                static_cast<qsizetype>(
                                                                    table[index].symbolName.size())));
    }
    painter.end();
    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(sheet));
    shown.resize(sheet.size());
    EXPECT_TRUE(saveScreen(shown, QStringLiteral("icons-table")));
}

TEST(Icons, TheTableListsEachSymbolOnceInOrder) {
    const auto table = Icons::table();
    for (std::size_t index = 1; index < table.size(); ++index) {
        // Strict less-than means the table is sorted and no symbol appears twice.
        EXPECT_LT(table[index - 1].symbolName, table[index].symbolName);
    }
}

TEST(Icons, AnIconIsPaintedInItsTintAndAButtonKeepsItsSymbolName) {
    const QColor tint(166, 224, 46);
    QToolButton button;
    Icons::setSymbol(button, "arrow.clockwise", tint);
    EXPECT_EQ(button.property(Icons::symbolNameProperty).toString(), "arrow.clockwise");

    const QImage image = button.icon().pixmap(32, 32).toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels are checked, since edge pixels may be blended with the
            // transparent background.
            if (pixel.alpha() == 255) {
                ++painted;
                EXPECT_EQ(pixel.rgb(), tint.rgb());
            }
        }
    }
    // More than 20 opaque pixels are required, so the colour check cannot pass on a nearly empty
    // image.
    EXPECT_GT(painted, 20);
}

TEST(Icons, ASymbolTheTableLacksGivesNoIcon) {
    // An unknown symbol has no icon name and gives a null icon.
    EXPECT_EQ(Icons::iconName("no.such.symbol"), std::nullopt);
    EXPECT_TRUE(Icons::icon("no.such.symbol", Qt::white).isNull());
}
