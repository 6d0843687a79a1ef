#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <optional>
#include <span>
#include <string_view>

class QAbstractButton;
class QLabel;

// The icons of the application: the symbol names the views are specified with, drawn as the
// freedesktop theme Adwaita's symbolic icons, tinted with the colour of their place.
namespace ostrel::Icons {

// A widget that shows a symbol keeps its name in this property, so tests can check it.
inline constexpr const char* symbolNameProperty = "symbolName";

struct Entry {
    std::string_view symbolName;
    std::string_view iconName;
};

// Every symbol the application shows and the icon that stands for it. A view that needs
// another symbol adds its row here; a test checks that every row resolves.
std::span<const Entry> table();

// Points the icon look-up at the installed Adwaita theme, once at start, so that the icons do
// not depend on the desktop.
void setUpTheme();

std::optional<QString> iconName(std::string_view symbolName);

// The symbol's icon in the colour; an empty icon for a symbol the table lacks.
QIcon icon(std::string_view symbolName, const QColor& tint);

// The symbol's icon in the colour, `size` device-independent pixels square; cached, for views
// that paint it themselves.
QPixmap pixmap(std::string_view symbolName, const QColor& tint, int size, qreal pixelRatio = 1.0);

// Shows the symbol on the button and records its name in `symbolNameProperty`.
void setSymbol(QAbstractButton& button, std::string_view symbolName, const QColor& tint);
// Shows the symbol on the label, `size` pixels square, and records its name.
void setSymbol(QLabel& label, std::string_view symbolName, const QColor& tint, int size);

} // namespace ostrel::Icons
