#include "MainWindow/InboxList.h"

#include "Backend/BugID.h"
#include "MainWindow/PlainText.h"
#include "Runtime/Icons.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace ostrel {

class InboxListModel final : public QAbstractListModel {
public:
    InboxListModel(const InboxList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {}

    void reset() {
        beginResetModel();
        endResetModel();
    }
    void repaint() {
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : list_.listedCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(list_.listedBug(index.row()).title);
        }
        return {};
    }

private:
    const InboxList& list_;
};

namespace {

class BugRowDelegate final : public QStyledItemDelegate {
public:
    BugRowDelegate(const InboxList& list, const Theme& theme)
        : QStyledItemDelegate(const_cast<InboxList*>(&list)), list_(list), theme_(theme),
          addButton_(*accessoryLook(QueueRowAccessory::addButton, theme)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const BugSummaryRow row = list_.row(index.row());
        const BugSummaryRow::Geometry& geometry = list_.geometry(index.row());
        row.paint(*painter, option.rect.topLeft(), geometry, theme_);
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

InboxList::InboxList(const Theme& theme, QWidget* parent)
    : QListView(parent), theme_(theme),
      addButton_(*accessoryLook(QueueRowAccessory::addButton, theme)),
      model_(new InboxListModel(*this, this)) {
    setModel(model_);
    setItemDelegate(new BugRowDelegate(*this, theme_));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, theme_.fieldBackground);
    setPalette(palette);
}

InboxList::~InboxList() = default;

void InboxList::setBugs(const std::vector<BKBugSummaryDTO>& bugs) {
    bugs_ = bugs;
    listed_.clear();
    texts_.assign(bugs_.size(), std::nullopt);
    geometries_.assign(bugs_.size(), std::nullopt);
    model_->reset();
}

void InboxList::setListed(std::vector<std::size_t> listed) {
    if (listed == listed_) {
        return;
    }
    listed_ = std::move(listed);
    model_->reset();
}

void InboxList::setSelectedBugID(const std::optional<std::string>& bugID) {
    const std::string shortID = bugID ? BugID::normalized(*bugID) : std::string();
    if (shortID != selectedShortID_) {
        selectedShortID_ = shortID;
        model_->repaint();
    }
}

const BKBugSummaryDTO& InboxList::listedBug(int row) const {
    return bugs_[listed_[static_cast<std::size_t>(row)]];
}

const InboxList::Texts& InboxList::texts(std::size_t bug) const {
    auto& cached = texts_[bug];
    if (!cached) {
        const BKBugSummaryDTO& summary = bugs_[bug];
        Texts made;
        made.shortID = BugID::normalized(summary.id);
        made.row.title = PlainText::lines(summary.title);
        made.row.appName = PlainText::line(summary.appName);
        made.row.date = dates_.format(summary.createdAt);
        made.row.statusBadges = {serverStatusBadge(summary.status, theme_)};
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
    return std::max(1, viewport()->width());
}

const BugSummaryRow::Geometry& InboxList::geometry(int row) const {
    const int width = layoutWidth();
    if (width != geometryWidth_) {
        geometries_.assign(bugs_.size(), std::nullopt);
        geometryWidth_ = width;
    }
    const std::size_t bug = listed_[static_cast<std::size_t>(row)];
    auto& cached = geometries_[bug];
    if (!cached) {
        cached = texts(bug).row.layout(width, theme_);
    }
    return *cached;
}

QRect InboxList::addButtonRect(int row) const {
    return geometry(row).accessory.translated(visualRect(model_->index(row)).topLeft());
}

void InboxList::mousePressEvent(QMouseEvent* event) {
    pressedRow_ =
        event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    event->accept();
}

void InboxList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const int row = indexAt(position).row();
    const int pressed = std::exchange(pressedRow_, -1);
    event->accept();
    if (event->button() != Qt::LeftButton || row < 0 || row != pressed) {
        return;
    }
    const BKBugSummaryDTO bug = listedBug(row);
    if (addButtonRect(row).contains(position)) {
        emit enqueueClicked(bug);
    } else {
        emit bugClicked(bug);
    }
}

void InboxList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void InboxList::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void InboxList::contextMenuEvent(QContextMenuEvent* event) {
    const int row = indexAt(event->pos()).row();
    if (row >= 0) {
        emit menuRequested(listedBug(row), event->globalPos());
    }
    event->accept();
}

void InboxList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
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
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace ostrel
