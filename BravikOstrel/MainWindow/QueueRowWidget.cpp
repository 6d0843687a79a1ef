/*
 * Shows one queue row outside the table as a widget: the summary row is painted directly, while
 * the add button and lock mark are real child widgets placed over the accessory slot the row's
 * layout reserves. `setRow` stores the row, sizes that slot from `accessoryLook` and shows at most
 * one child. `placeAccessory` runs again on every row change and resize, because the slot follows
 * the widget's rect. Clicks, secondary clicks and the add button's clicks leave as signals.
 */
#include "MainWindow/QueueRowWidget.h"

#include "MainWindow/QueueRows.h"
#include "Runtime/Icons.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace ostrel {

QueueRowWidget::QueueRowWidget(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), addButton_(new QToolButton(this)),
      lockMark_(new QLabel(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Dereferenced directly: `accessoryLook` gives a look for both `addButton` and `lock`.
    const auto add = *accessoryLook(QueueRowAccessory::addButton, theme);
    addButton_->setAutoRaise(true);
    // The button takes no keyboard focus; only clicks reach it.
    addButton_->setFocusPolicy(Qt::NoFocus);
    addButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    addButton_->setIconSize(QSize(add.size, add.size));
    addButton_->setFixedSize(add.size, add.size);
    addButton_->setToolTip(add.toolTip);
    Icons::setSymbol(*addButton_, add.symbolName, add.tint);
    // Both children start hidden; `setRow` shows the one its accessory names.
    addButton_->hide();
    connect(addButton_, &QToolButton::clicked, this, &QueueRowWidget::addClicked);

    const auto lock = *accessoryLook(QueueRowAccessory::lock, theme);
    lockMark_->setFixedSize(lock.size, lock.size);
    lockMark_->setToolTip(lock.toolTip);
    Icons::setSymbol(*lockMark_, lock.symbolName, lock.tint, lock.size);
    lockMark_->hide();
}

void QueueRowWidget::setRow(CompactQueueSummaryRow row, QueueRowAccessory accessory) {
    row_ = std::move(row);
    accessory_ = accessory;
    const auto look = accessoryLook(accessory, theme_);
    // The slot gets the accessory's square size, or an empty size for none, so the painted row
    // leaves room only where a child will stand.
    row_.accessorySize = look ? QSize(look->size, look->size) : QSize();
    addButton_->setVisible(accessory == QueueRowAccessory::addButton);
    lockMark_->setVisible(accessory == QueueRowAccessory::lock);
    placeAccessory();
    update();
}

QSize QueueRowWidget::sizeHint() const {
    // 360 is only a preferred width: the size policy expands sideways and `minimumSizeHint` allows
    // zero, while the height stays the fixed row height.
    return {360, CompactQueueSummaryRow::rowHeight};
}

QSize QueueRowWidget::minimumSizeHint() const {
    return {0, CompactQueueSummaryRow::rowHeight};
}

void QueueRowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    row_.paint(painter, rect(), row_.layout(rect(), theme_), theme_);
}

void QueueRowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAccessory();
}

void QueueRowWidget::placeAccessory() {
    const QRect place = row_.layout(rect(), theme_).accessory;
    addButton_->move(place.topLeft());
    // Both children move to the same spot; only the visible one shows there.
    lockMark_->move(place.topLeft());
}

void QueueRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A left release counts as a click only inside the row, so pressing and then dragging off the
    // row sends nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void QueueRowWidget::contextMenuEvent(QContextMenuEvent* event) {
    // Accepting keeps the event from going on to the parent widget.
    emit menuRequested(event->globalPos());
    event->accept();
}

} // namespace ostrel
