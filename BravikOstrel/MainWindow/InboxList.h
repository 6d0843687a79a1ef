#pragma once

#include "Backend/WireRecords.h"
#include "MainWindow/BugSummaryRow.h"
#include "MainWindow/MediumDate.h"
#include "MainWindow/PaintedRowList.h"
#include "MainWindow/QueueRows.h"
#include "MainWindow/Theme.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The inbox's rows: one painted bug row per listed bug, each with its "Add to Queue" button.
// The whole row takes clicks; the button only adds.
// Rows are laid out once per bug and width, so that filtering at each keystroke only changes
// which rows are listed.
class InboxList final : public PaintedRowList {
    Q_OBJECT

public:
    explicit InboxList(const Theme& theme, QWidget* parent = nullptr);
    ~InboxList() override;

    // The loaded bugs; which of them are listed comes from `setListed`. The list is kept by
    // reference, not copied: it must be set again whenever it changes (the model's list is,
    // at each of its changes) and outlive the view.
    void setBugs(const std::vector<BKBugSummaryDTO>& bugs);
    // Indices into the loaded bugs, in order.
    void setListed(std::vector<std::size_t> listed);
    void setSelectedBugID(const std::optional<std::string>& bugID);

    int listedCount() const { return static_cast<int>(listed_.size()); }
    const BKBugSummaryDTO& listedBug(int row) const;
    // The row as painted, and its layout at the list's width.
    BugSummaryRow row(int row) const;
    const BugSummaryRow::Geometry& geometry(int row) const;
    // The row's add button, in the viewport's coordinates.
    QRect addButtonRect(int row) const;

signals:
    void bugClicked(const ostrel::BKBugSummaryDTO& bug);
    void enqueueClicked(const ostrel::BKBugSummaryDTO& bug);
    void menuRequested(const ostrel::BKBugSummaryDTO& bug, const QPoint& globalPosition);

protected:
    int paintedRowCount() const override { return listedCount(); }
    QString paintedRowTitle(int row) const override;
    int selectedPaintedRow() const override;
    void rowReleased(int row, const QPoint& position) override;
    void rowChosen(int row) override;
    void rowMenuRequested(int row, const QPoint& globalPosition) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Texts {
        std::string shortID;
        BugSummaryRow row;
    };
    const Texts& texts(std::size_t bug) const;
    int layoutWidth() const;

    // The add button looks as the queue rows' one.
    QueueRowAccessoryLook addButton_;
    MediumDate dates_;
    const std::vector<BKBugSummaryDTO>* bugs_;
    std::vector<std::size_t> listed_;
    std::string selectedShortID_;
    mutable std::vector<std::optional<Texts>> texts_;
    mutable std::vector<std::optional<BugSummaryRow::Geometry>> geometries_;
    mutable int geometryWidth_ = -1;
};

} // namespace ostrel
