#include "BugDetail/DetailButtons.h"

#include "Runtime/Icons.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QToolButton>

namespace ostrel::DetailButtons {

QPushButton* bordered(const Theme& theme, std::string_view symbol, const QString& title,
                      const QString& help, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(theme.font(TextStyle::callout));
    button->setToolTip(help);
    button->setPalette(theme.palette());
    const int side = QFontMetrics(button->font()).height() - 2;
    button->setIconSize(QSize(side, side));
    if (!symbol.empty()) {
        setSymbol(*button, theme, symbol);
    }
    return button;
}

QToolButton* plainSymbol(const Theme& theme, std::string_view symbol, const QColor& tint,
                         const QString& help, int side, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    button->setToolTip(help);
    button->setPalette(theme.palette());
    button->setIconSize(QSize(side, side));
    button->setFixedSize(side + 4, side + 4);
    button->setCursor(Qt::PointingHandCursor);
    Icons::setSymbol(*button, symbol, tint);
    return button;
}

void setSymbol(QPushButton& button, const Theme& theme, std::string_view symbol) {
    // The pane sets its buttons' symbols at every refresh; the same one is not drawn again.
    const QString name = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    if (button.property(Icons::symbolNameProperty).toString() != name || button.icon().isNull()) {
        Icons::setSymbol(button, symbol, theme.textPrimary);
    }
}

} // namespace ostrel::DetailButtons
