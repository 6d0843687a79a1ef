/*
 * Makes the detail pane's two kinds of buttons and keeps their symbols current. bordered returns a
 * SpacedButton, a QPushButton that draws its symbol and title symbolSpacing apart. It widens its
 * size hints by the difference from the style's spacing, so the title is not clipped. plainSymbol
 * returns a tool button with no bezel and a fixed size. setSymbol redraws a bordered button's icon
 * only when the symbol changes or no icon is set.
 */
#include "BugDetail/DetailButtons.h"

#include "Runtime/Icons.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <algorithm>

namespace ostrel::DetailButtons {
namespace {

// Between the symbol and the title, as the toolbar's and the chips' buttons have it; the
// style's own push button leaves 2 pixels.
constexpr int symbolSpacing = 6;
// With these values, a button that has both a symbol and a title grows by 6 - 4 = 2 pixels.
constexpr int styleSpacing = 4; // what QPushButton's size hint counts for it

// A push button that draws its symbol and title `symbolSpacing` apart, each by the style.
class SpacedButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override { return widened(QPushButton::sizeHint()); }
    QSize minimumSizeHint() const override { return widened(QPushButton::minimumSizeHint()); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // A button with only a symbol or only a title falls back to the style's own painting.
        if (icon().isNull() || text().isEmpty()) {
            QPushButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        // With a menu, the indicator's width is taken off the right, so the centring does not run
        // into the arrow.
        if (option.features & QStyleOptionButton::HasMenu) {
            content.setRight(content.right() -
                             style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this));
        }
        const int textWidth = option.fontMetrics.horizontalAdvance(option.text);
        const int symbolWidth = option.iconSize.width();
        // This centres symbol, gap and title together. For example, content 100 wide, a 14-pixel
        // symbol and 40 pixels of text give (100-14-6-40)/2 = 20, so the symbol starts at x+20 and
        // the title at x+40. std::max pins it to the left edge when the content is too narrow.
        const int left =
            content.x() +
            std::max(0, (content.width() - symbolWidth - symbolSpacing - textWidth) / 2);
        QStyleOptionButton symbolPart = option;
        // The menu flag is dropped from each part, so the style does not draw an arrow beside both
        // the symbol and the title.
        symbolPart.features &= ~QStyleOptionButton::HasMenu;
        symbolPart.text.clear();
        symbolPart.rect = QRect(left, content.y(), symbolWidth, content.height());
        painter.drawControl(QStyle::CE_PushButtonLabel, symbolPart);
        QStyleOptionButton titlePart = option;
        titlePart.features &= ~QStyleOptionButton::HasMenu;
        titlePart.icon = QIcon();
        // right() + 1 is the first pixel after the symbol's rectangle.
        titlePart.rect = QRect(symbolPart.rect.right() + 1 + symbolSpacing, content.y(), textWidth,
                               content.height());
        painter.drawControl(QStyle::CE_PushButtonLabel, titlePart);
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Only the QStyleOption base is copied, since the focus option is a different type
            // from the button option.
            focus.QStyleOption::operator=(option);
            focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

private:
    QSize widened(QSize size) const {
        if (!icon().isNull() && !text().isEmpty()) {
            // This is the same condition that picks the custom path in paintEvent, so the size
            // hint and the painting agree.
            size.rwidth() += symbolSpacing - styleSpacing;
        }
        return size;
    }
};

} // namespace

QPushButton* bordered(const Theme& theme, std::string_view symbol, const QString& title,
                      const QString& help, QWidget* parent) {
    auto* button = new SpacedButton(title, parent);
    button->setFont(theme.font(TextStyle::callout));
    button->setToolTip(help);
    button->setPalette(theme.palette());
    // The symbol is two pixels smaller than the font's line height.
    const int side = QFontMetrics(button->font()).height() - 2;
    button->setIconSize(QSize(side, side));
    // An empty symbol leaves a title-only button, which the style paints itself.
    if (!symbol.empty()) {
        setSymbol(*button, theme, symbol);
    }
    return button;
}

QToolButton* plainSymbol(const Theme& theme, std::string_view symbol, const QColor& tint,
                         const QString& help, int side, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The style sheet removes the border and padding, and the fixed size leaves two pixels around
    // the symbol on each side.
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
    // The name stored under Icons::symbolNameProperty is compared. A missing icon forces a redraw
    // even when the names match.
    if (button.property(Icons::symbolNameProperty).toString() != name || button.icon().isNull()) {
        Icons::setSymbol(button, symbol, theme.textPrimary);
    }
}

} // namespace ostrel::DetailButtons
