/*
 * A QLayout that flows its items left to right and wraps them onto new lines when the width runs
 * out, so its height depends on its width. Items added after addStretch are marked trailing. On
 * each line the trailing items sit against the right edge, and the others pack from the left.
 * arrange both measures for heightForWidth and places for setGeometry, so both see the same line
 * breaks. The layout deletes its items in its destructor; takeAt hands one back to the caller.
 */
#include "BugDetail/WrappingRow.h"

#include <algorithm>

namespace ostrel {

WrappingRow::WrappingRow(int spacing) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

WrappingRow::~WrappingRow() {
    for (const Entry& entry : entries_) {
        delete entry.item;
    }
}

// This only sets a flag: no spacer item is added, and every item added from here on is trailing.
void WrappingRow::addStretch() {
    trailing_ = true;
}

void WrappingRow::addItem(QLayoutItem* item) {
    entries_.push_back({item, trailing_});
}

int WrappingRow::count() const {
    return static_cast<int>(entries_.size());
}

QLayoutItem* WrappingRow::itemAt(int index) const {
    return index >= 0 && index < count() ? entries_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* WrappingRow::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = entries_[static_cast<std::size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations WrappingRow::expandingDirections() const {
    // No expanding direction, so the layout claims no spare space.
    return {};
}

bool WrappingRow::hasHeightForWidth() const {
    return true;
}

int WrappingRow::heightForWidth(int width) const {
    // A dry run with place false returns the height needed at this width.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrappingRow::minimumSize() const {
    // A line for each item at the narrowest.
    QSize size(0, 0);
    for (const Entry& entry : entries_) {
        if (!entry.item->isEmpty()) {
            // The widest and the tallest minimum among the visible items.
            size = size.expandedTo(entry.item->minimumSize());
        }
    }
    return size.grownBy(contentsMargins());
}

QSize WrappingRow::sizeHint() const {
    // All on one line.
    QSize size(0, 0);
    bool first = true;
    for (const Entry& entry : entries_) {
        if (entry.item->isEmpty()) {
            continue;
        }
        const QSize hint = entry.item->sizeHint();
        // Widths add up with one gap between each pair of visible items, e.g. widths 40 and 60
        // with spacing 8 give 108.
        size.rwidth() += (first ? 0 : spacing()) + hint.width();
        size.setHeight(std::max(size.height(), hint.height()));
        first = false;
    }
    return size.grownBy(contentsMargins());
}

void WrappingRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrappingRow::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    // An item wider than the row gets the row's width, but never less than its minimum.
    const auto widthOf = [&](const QLayoutItem& item) {
        // Example: with a row width of 100 and an item hint of 150, a minimum of 80 gives 100,
        // while a minimum of 120 gives 120 and the item overflows.
        return std::max(item.minimumSize().width(),
                        std::min(item.sizeHint().width(), area.width()));
    };
    int top = area.top();
    auto next = entries_.begin();
    for (bool firstLine = true;; firstLine = false) {
        // The line: as many items as its width holds, at least one.
        const auto start = next;
        // Starting at -gap means the first item adds no gap.
        int used = -gap;
        int height = 0;
        bool empty = true;
        for (; next != entries_.end(); ++next) {
            if (next->item->isEmpty()) {
                continue;
            }
            const int width = widthOf(*next->item);
            // The first visible item of a line is taken even when it is too wide, so each line
            // holds at least one item.
            if (!empty && used + gap + width > area.width()) {
                break;
            }
            used += gap + width;
            height = std::max(height, next->item->sizeHint().height());
            empty = false;
        }
        if (empty) {
            // No visible items are left.
            break;
        }
        if (!firstLine) {
            // Lines after the first are separated by one gap.
            top += gap;
        }
        if (place) {
            int left = area.left();
            // area.right() is the last pixel inside, so right is the exclusive edge.
            int right = area.right() + 1;
            const auto placeItem = [&](QLayoutItem& item, int x) {
                // An item shorter than the line is capped at its maximum height and centred
                // vertically in it.
                const int itemHeight = std::min(height, item.maximumSize().height());
                item.setGeometry(
                    QRect(x, top + (height - itemHeight) / 2, widthOf(item), itemHeight));
            };
            // Leading items are placed from the left edge in their order.
            for (auto entry = start; entry != next; ++entry) {
                if (!entry->item->isEmpty() && !entry->trailing) {
                    placeItem(*entry->item, left);
                    left += widthOf(*entry->item) + gap;
                }
            }
            // Trailing items are placed from the right edge in reverse, which keeps their
            // left-to-right order.
            for (auto entry = std::make_reverse_iterator(next);
                 entry != std::make_reverse_iterator(start); ++entry) {
                if (!entry->item->isEmpty() && entry->trailing) {
                    right -= widthOf(*entry->item);
                    placeItem(*entry->item, right);
                    right -= gap;
                }
            }
        }
        top += height;
    }
    // The result is the top margin, the lines and the gaps, plus the bottom margin; e.g. with no
    // margins, two lines of 20 and a gap of 8 give 48, and with no items only the margins remain.
    return top - rect.top() + contentsMargins().bottom();
}

} // namespace ostrel
