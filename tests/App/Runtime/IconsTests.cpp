#include "App/Support/AppTest.h"
#include "Runtime/Icons.h"

#include <QImage>
#include <QToolButton>

using namespace ostrel;
using namespace ostrel::testing;

TEST(Icons, EverySymbolOfTheTableResolvesToAnIconOfTheTheme) {
    for (const Icons::Entry& entry : Icons::table()) {
        const QString name = *Icons::iconName(entry.symbolName);
        EXPECT_TRUE(QIcon::hasThemeIcon(name)) << entry.symbolName << " -> " << name.toStdString();
        EXPECT_FALSE(Icons::icon(entry.symbolName, Qt::white).pixmap(16, 16).isNull())
            << entry.symbolName;
    }
}

TEST(Icons, TheTableListsEachSymbolOnceInOrder) {
    const auto table = Icons::table();
    for (std::size_t index = 1; index < table.size(); ++index) {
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
            if (pixel.alpha() == 255) {
                ++painted;
                EXPECT_EQ(pixel.rgb(), tint.rgb());
            }
        }
    }
    EXPECT_GT(painted, 20);
}

TEST(Icons, ASymbolTheTableLacksGivesNoIcon) {
    EXPECT_EQ(Icons::iconName("no.such.symbol"), std::nullopt);
    EXPECT_TRUE(Icons::icon("no.such.symbol", Qt::white).isNull());
}
