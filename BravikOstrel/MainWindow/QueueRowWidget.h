#pragma once

#include "MainWindow/CompactQueueSummaryRow.h"
#include "MainWindow/QueuePanelLists.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace ostrel {

// A queue row outside the queue table ("Processed", "In Review", bugs in review): the painted
// summary row with a real accessory (the lock mark or the add button). The whole row takes
// clicks; a secondary click asks for the row's menu.
class QueueRowWidget final : public QWidget {
    Q_OBJECT

public:
    explicit QueueRowWidget(const Theme& theme, QWidget* parent = nullptr);

    void setRow(CompactQueueSummaryRow row, QueueRowAccessory accessory);
    const CompactQueueSummaryRow& row() const { return row_; }
    QueueRowAccessory accessory() const { return accessory_; }
    // The add accessory; hidden while the row has another accessory.
    QToolButton& addButton() const { return *addButton_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();
    void menuRequested(const QPoint& globalPosition);
    void addClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void placeAccessory();

    Theme theme_;
    CompactQueueSummaryRow row_;
    QueueRowAccessory accessory_ = QueueRowAccessory::none;
    QToolButton* addButton_;
    QLabel* lockMark_;
};

} // namespace ostrel
