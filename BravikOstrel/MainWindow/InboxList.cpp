/*
 * Paints the inbox's bug rows and turns clicks on them into signals. The list keeps a pointer to
 * the loaded bugs and a vector of listed indices into them. Each row's texts and layout are cached
 * lazily in vectors indexed by bug, not by row, so a new filter result reuses them. `setBugs`
 * sizes both caches to the bug count and must run again whenever that vector changes. Layouts are
 * dropped whenever the viewport width differs from the width they were made at. A release on a row
 * becomes an enqueue request inside the add button and a choice of the bug elsewhere.
 */
#include "MainWindow/InboxList.h"

#include "Backend/BugID.h"
#include "MainWindow/FocusedRow.h"
#include "MainWindow/PlainText.h"
#include "Runtime/Icons.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace ostrel {

namespace {

// What the list shows before it is given one.
const std::vector<BKBugSummaryDTO> noBugs;

// Paints each row and reports its size from the list's own `row` and `geometry`, so the height Qt
// lays out is the height that is painted.
class BugRowDelegate final : public QStyledItemDelegate {
public:
    // The list is handed in as const, but a QObject parent must be non-const; with the list as
    // parent, Qt deletes the delegate along with the list.
    BugRowDelegate(const InboxList& list, const Theme& theme)
        : QStyledItemDelegate(const_cast<InboxList*>(&list)), list_(list), theme_(theme),
          addButton_(*accessoryLook(QueueRowAccessory::addButton, theme)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const BugSummaryRow row = list_.row(index.row());
        const BugSummaryRow::Geometry& geometry = list_.geometry(index.row());
        row.paint(*painter, option.rect.topLeft(), geometry, theme_);
        // The accessory rectangle is in row coordinates, and adding the item's top-left puts it in
        // the viewport, the same way `addButtonRect` does for hit tests.
        const QRect button = geometry.accessory.translated(option.rect.topLeft());
        painter->drawPixmap(button,
                            Icons::pixmap(addButton_.symbolName, addButton_.tint, button.width(),
                                          painter->device()->devicePixelRatioF()));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const BugSummaryRow::Geometry& geometry = list_.geometry(index.row());
        return {geometry.width, geometry.height};
    }

private:
    const InboxList& list_;
    Theme theme_;
    QueueRowAccessoryLook addButton_;
};

} // namespace

// `bugs_` starts at the static empty vector, so nothing dereferences a null pointer before the
// first `setBugs`.
InboxList::InboxList(const Theme& theme, QWidget* parent)
    : PaintedRowList(theme, parent),
      addButton_(*accessoryLook(QueueRowAccessory::addButton, theme)), bugs_(&noBugs) {
    setItemDelegate(new BugRowDelegate(*this, theme));
    // Each row's height comes from its own geometry, so rows differ in size, and Adjust lays items
    // out again when the view is resized.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, theme.fieldBackground);
    setPalette(palette);
}

InboxList::~InboxList() = default;

// `listed_` is cleared because its old indices could point past the end of the new vector; both
// caches restart empty and are filled on demand.
void InboxList::setBugs(const std::vector<BKBugSummaryDTO>& bugs) {
    bugs_ = &bugs;
    listed_.clear();
    texts_.assign(bugs_->size(), std::nullopt);
    geometries_.assign(bugs_->size(), std::nullopt);
    resetRows();
}

void InboxList::setListed(std::vector<std::size_t> listed) {
    // An unchanged result returns early, so a keystroke that lists the same bugs keeps the scroll
    // position and the current row.
    if (listed == listed_) {
        return;
    }
    const int focused = FocusedRow::keptRow(listed_, listed, currentIndex().row());
    listed_ = std::move(listed);
    resetRows(focused);
}

void InboxList::setSelectedBugID(const std::optional<std::string>& bugID) {
    // Comparing short forms lets a full id and a short id name the same bug; no id gives the empty
    // string, which `row` and `selectedPaintedRow` read as no selection.
    const std::string shortID = bugID ? BugID::normalized(*bugID) : std::string();
    if (shortID != selectedShortID_) {
        selectedShortID_ = shortID;
        repaintRows();
    }
}

const BKBugSummaryDTO& InboxList::listedBug(int row) const {
    return (*bugs_)[listed_[static_cast<std::size_t>(row)]];
}

// Built once per bug after each `setBugs` and reused for every later paint and layout; the caches
// are mutable so const painting code can fill them.
const InboxList::Texts& InboxList::texts(std::size_t bug) const {
    auto& cached = texts_[bug];
    if (!cached) {
        const BKBugSummaryDTO& summary = (*bugs_)[bug];
        Texts made;
        made.shortID = BugID::normalized(summary.id);
        made.row.title = PlainText::lines(summary.title);
        made.row.appName = PlainText::line(summary.appName);
        made.row.date = dates_.format(summary.createdAt);
        made.row.statusBadges = {serverStatusBadge(summary.status, theme())};
        made.row.accessorySize = QSize(addButton_.size, addButton_.size);
        cached = std::move(made);
    }
    return *cached;
}

BugSummaryRow InboxList::row(int row) const {
    const std::size_t bug = listed_[static_cast<std::size_t>(row)];
    BugSummaryRow shown = texts(bug).row;
    // The selected bug may be named by its short id (after a status change) or its full one.
    shown.isSelected = !selectedShortID_.empty() && texts(bug).shortID == selectedShortID_;
    return shown;
}

int InboxList::layoutWidth() const {
    // The width is never below 1, so a hidden viewport still gets a positive layout width, and the
    // first call always differs from the starting `geometryWidth_` of -1.
    return std::max(1, viewport()->width());
}

// When the width changes, say from 300 to 320, every cached layout is dropped and each bug is laid
// out again at 320 the next time it is asked for.
const BugSummaryRow::Geometry& InboxList::geometry(int row) const {
    const int width = layoutWidth();
    if (width != geometryWidth_) {
        geometries_.assign(bugs_->size(), std::nullopt);
        geometryWidth_ = width;
    }
    const std::size_t bug = listed_[static_cast<std::size_t>(row)];
    auto& cached = geometries_[bug];
    if (!cached) {
        cached = texts(bug).row.layout(width, theme());
    }
    return *cached;
}

QRect InboxList::addButtonRect(int row) const {
    return geometry(row).accessory.translated(visualRect(rowIndex(row)).topLeft());
}

QString InboxList::paintedRowTitle(int row) const {
    return QString::fromStdString(listedBug(row).title);
}

// Returns -1 when nothing is selected or the selected bug is filtered out; otherwise returns its
// position among the listed rows.
int InboxList::selectedPaintedRow() const {
    if (selectedShortID_.empty()) {
        return -1;
    }
    const auto found = std::ranges::find_if(listed_, [&](std::size_t bug) {
        return BugID::normalized((*bugs_)[bug].id) == selectedShortID_;
    });
    return found == listed_.end() ? -1 : static_cast<int>(found - listed_.begin());
}

void InboxList::rowReleased(int row, const QPoint& position) {
    if (addButtonRect(row).contains(position)) {
        // The bug is copied before emitting, so a slot that makes the model replace its list
        // cannot leave the signal's argument dangling.
        const BKBugSummaryDTO bug = listedBug(row);
        emit enqueueClicked(bug);
    } else {
        rowChosen(row);
    }
}

void InboxList::rowChosen(int row) {
    const BKBugSummaryDTO bug = listedBug(row);
    emit bugClicked(bug);
}

void InboxList::rowMenuRequested(int row, const QPoint& globalPosition) {
    emit menuRequested(listedBug(row), globalPosition);
}

void InboxList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A new layout is scheduled only when the width differs from the one the layouts were made at;
    // Qt then asks `sizeHint` again, which rebuilds each geometry.
    if (layoutWidth() != geometryWidth_) {
        scheduleDelayedItemsLayout();
    }
}

bool InboxList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = indexAt(help->pos()).row();
        if (row >= 0 && addButtonRect(row).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), addButton_.toolTip, viewport());
        } else {
            QToolTip::hideText();
        }
        // Every tooltip event is consumed, so a tooltip shows only over an add button and never
        // anywhere else in a row.
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace ostrel
