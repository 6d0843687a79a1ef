#pragma once

#include "Backend/WireRecords.h"
#include "MainWindow/PaintedRowList.h"
#include "MainWindow/QueueRowDelegate.h"
#include "Store/QueueRecords.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// What a row of a section shows: a queue item, or a bug in review that no item names.
using QueueSectionSubject = std::variant<const BugQueueItem*, const BKBugSummaryDTO*>;

// The rows of "Processed" or "In Review": queue items, then bugs in review, painted as the
// queue table's rows are. Only the rows in sight are painted, and all are one height, so a
// section of thousands of rows costs what its visible part does. Its caller makes it as tall
// as its rows and scrolls it. The whole row takes clicks; its add button only adds. The
// selection is the model's: rows show it.
class QueueSectionList final : public PaintedRowList {
    Q_OBJECT

public:
    // The row of a subject and its index; called while rows are painted.
    using RowView = std::function<QueuePanelRow(const QueueSectionSubject&, int)>;

    QueueSectionList(RowView rowView, const Theme& theme, QWidget* parent = nullptr);
    ~QueueSectionList() override;

    // The rows: the items, then the bugs. They point into the caller's lists and must be set
    // again before those change. Rows that name the same items and bugs as before are
    // repainted in place; other rows replace the section's rows.
    void setRows(std::vector<const BugQueueItem*> items, std::vector<const BKBugSummaryDTO*> bugs);

    int rowCount() const;
    QueueSectionSubject subject(int row) const;
    // The row as it is painted, and its add button in the viewport's coordinates.
    QueuePanelRow shownRow(int row) const;
    QRect accessoryRect(int row) const;

signals:
    void rowClicked(const ostrel::QueueSectionSubject& subject);
    void addClicked(const ostrel::QueueSectionSubject& subject);
    void menuRequested(const ostrel::QueueSectionSubject& subject, const QPoint& globalPosition);

protected:
    int paintedRowCount() const override { return rowCount(); }
    QString paintedRowTitle(int row) const override { return shownRow(row).row.title; }
    int selectedPaintedRow() const override;
    void rowReleased(int row, const QPoint& position) override;
    void rowChosen(int row) override;
    void rowMenuRequested(int row, const QPoint& globalPosition) override;

private:
    RowView rowView_;
    std::vector<const BugQueueItem*> items_;
    std::vector<const BKBugSummaryDTO*> bugs_;
    // What the rows name, kept to compare with the next rows (the pointers may be stale then).
    std::vector<Uuid> itemIDs_;
    std::vector<std::string> bugIDs_;
};

} // namespace ostrel
