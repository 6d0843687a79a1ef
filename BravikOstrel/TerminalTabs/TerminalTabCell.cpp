/*
 * One tab's cell in the strip. A content button carries the tab's symbol, its elided title and its
 * kind. A close button sits beside it. Both lie on an underlined panel whose fill and underline
 * show whether the tab is focused. Clicking the content starts a task that focuses the tab and
 * then selects its bug. Clicking the close button starts a task that asks the model to close the
 * tab. Both tasks capture the model pointer and their own copy of the tab's shared pointer, not
 * the cell, so they can outlive the cell.
 */
#include "TerminalTabs/TerminalTabCell.h"

#include "AppShell/ShellWidgets.h"
#include "MainWindow/PlainText.h"
#include "Runtime/Icons.h"
#include "Runtime/Tasks.h"
#include "TerminalTabs/ElidedText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// A longer title is cut with an ellipsis at this width; the full title stays in the tooltip.
constexpr int titleWidth = 180;
constexpr int symbolSize = 12;
constexpr int closeSize = 18;
constexpr int horizontalInset = 12;
constexpr int verticalInset = 8;
constexpr int lineSpacing = 2;

QFont titleFont(const Theme& theme) {
    QFont font = theme.monoCaption;
    font.setWeight(QFont::DemiBold);
    return font;
}

// The caption-2 text style: the system font at the caption's size.
QFont kindFont(const Theme& theme) {
    QFont font = QApplication::font();
    font.setPointSizeF(theme.monoCaption.pointSizeF());
    return font;
}

// A button whose look is its children's: it paints nothing itself.
class ContentButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // The button paints nothing, so its child labels alone make its look. Those labels ignore the
    // mouse, so a click anywhere on them reaches the button.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

TerminalTabCell::TerminalTabCell(TerminalSessionModel& model, std::shared_ptr<TerminalTab> tab,
                                 bool isFocused, const Theme& theme, QWidget* parent)
    : UnderlinedPanel(parent), model_(model), tab_(std::move(tab)), theme_(theme),
      mainButton_(new ContentButton(this)), closeButton_(new QToolButton(this)) {
    // This one flag chooses the symbol, its colour, the kind text and the close button's tooltip.
    const bool queue = tab_->kind() == TerminalTab::Kind::queue;
    const QString shownTitle = title(*tab_);

    auto* symbol = new QLabel(mainButton_);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol->setObjectName(QStringLiteral("symbol"));
    Icons::setSymbol(*symbol, queue ? "play.fill" : "arrow.clockwise",
                     queue ? theme.accent : theme.link, symbolSize);
    auto* titleLabel = new ElidedLabel(Qt::ElideRight, mainButton_);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel->setFont(titleFont(theme));
    titleLabel->setFullText(shownTitle);
    // With ElideRight and this maximum width, the label drops the end of a long title and keeps
    // its start.
    titleLabel->setMaximumWidth(titleWidth);
    setTextColor(*titleLabel, theme.textPrimary);
    auto* kindLabel = plainLabel(queue ? QStringLiteral("Queue") : QStringLiteral("Resume"),
                                 kindFont(theme), theme.textSecondary, mainButton_);
    kindLabel->setObjectName(QStringLiteral("kind"));
    kindLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(lineSpacing);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(titleLabel);
    texts->addWidget(kindLabel);
    auto* label = new QHBoxLayout(mainButton_);
    label->setSpacing(8);
    label->setContentsMargins(0, 0, 0, 0);
    label->addWidget(symbol);
    label->addLayout(texts);
    PlainText::setToolTip(*mainButton_, shownTitle);
    mainButton_->setCursor(Qt::PointingHandCursor);

    Icons::setSymbol(*closeButton_, "xmark", theme.textSecondary);
    closeButton_->setAutoRaise(true);
    closeButton_->setFixedSize(closeSize, closeSize);
    closeButton_->setIconSize(QSize(10, 10));
    closeButton_->setToolTip(queue ? QStringLiteral("Cancel Queue Session")
                                   : QStringLiteral("Close Session"));

    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    row->addWidget(mainButton_);
    row->addWidget(closeButton_);
    PlainText::setToolTip(*this, shownTitle);
    setFixedHeight(preferredHeight(theme));
    // Gives the starting fill and underline; later changes come from the strip calling setFocused.
    setFocused(isFocused);

    connect(mainButton_, &QAbstractButton::clicked, this, [this] {
        Tasks::start("focus terminal tab", {&model_},
                     [model = &model_, tab = tab_]() -> QCoro::Task<> {
                         // The focus is set before the await, so the strip changes at once, while
                         // selecting the bug may still be running.
                         model->terminalTabs().focus(*tab);
                         co_await model->selectBug(tab->bugID(), false);
                     });
    });
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        Tasks::start("close terminal tab", {&model_},
                     [model = &model_, tab = tab_]() -> QCoro::Task<> {
                         // Closing can change the tab list and make the strip delete this cell, so
                         // the task holds only the model pointer and the tab.
                         co_await model->closeTerminalTab(tab);
                     });
    });
}

QString TerminalTabCell::title(const TerminalTab& tab) {
    // A tab with an empty bug title shows its bug id.
    return QString::fromStdString(tab.bugTitle().empty() ? tab.bugID() : tab.bugTitle());
}

int TerminalTabCell::preferredHeight(const Theme& theme) {
    return 2 * verticalInset + QFontMetrics(titleFont(theme)).height() + lineSpacing +
           QFontMetrics(kindFont(theme)).height();
}

void TerminalTabCell::setFocused(bool focused) {
    isFocused_ = focused;
    QColor underline = theme_.accent;
    // A focused cell gets the accent tint as its fill and a 2-pixel underline in the accent at 55%
    // opacity. An unfocused cell gets the panel colour and the border colour, also 2 pixels.
    underline.setAlphaF(0.55F);
    setColors(focused ? theme_.accentTint : theme_.panel, focused ? underline : theme_.border, 2);
}

} // namespace ostrel
