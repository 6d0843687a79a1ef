/*
 * Builds the Tab order from the widget tree each time it is needed, so controls created later take
 * their place without being registered. shownOrder lists a widget's children, and collect walks
 * them depth first and keeps the focusable ones. move rebuilds the chain on every call, finds the
 * focused control in it and steps one place, wrapping at the ends.
 */
#include "MainWindow/FocusChain.h"

#include "MainWindow/KeepInView.h"

#include <QApplication>
#include <QLayout>
#include <QSplitter>
#include <QWidget>
#include <algorithm>

namespace ostrel::FocusChain {
namespace {

// Spacers are neither widget nor layout, so they are skipped; nested layouts are flattened in
// place.
void addLaidOut(const QLayout& layout, std::vector<QWidget*>& children) {
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        if (QWidget* widget = item->widget()) {
            children.push_back(widget);
        } else if (const QLayout* inner = item->layout()) {
            addLaidOut(*inner, children);
        }
    }
}

// The widget's children as they are shown: in its splitter's or layout's order, then those
// placed otherwise, in the order they were made.
std::vector<QWidget*> shownOrder(QWidget& widget) {
    std::vector<QWidget*> children;
    if (const auto* splitter = qobject_cast<QSplitter*>(&widget)) {
        for (int index = 0; index < splitter->count(); ++index) {
            children.push_back(splitter->widget(index));
        }
    } else if (const QLayout* layout = widget.layout()) {
        addLaidOut(*layout, children);
    }
    for (QObject* child : widget.children()) {
        auto* other = qobject_cast<QWidget*>(child);
        if (other && std::ranges::find(children, other) == children.end()) {
            children.push_back(other);
        }
    }
    return children;
}

void collect(QWidget& root, QWidget& widget, std::vector<QWidget*>& chain) {
    for (QWidget* control : shownOrder(widget)) {
        // Skipping here also skips the whole subtree, so nothing inside a hidden or disabled pane
        // enters the chain.
        if (control->isWindow() || !control->isVisibleTo(&root) || !control->isEnabled()) {
            continue;
        }
        // StrongFocus and WheelFocus also carry the TabFocus bit. A widget with a focus proxy is
        // left out, but its children are still walked.
        if ((control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !control->focusProxy()) {
            chain.push_back(control);
        }
        collect(root, *control, chain);
    }
}

} // namespace

std::vector<QWidget*> of(QWidget& root) {
    std::vector<QWidget*> chain;
    collect(root, root, chain);
    return chain;
}

bool move(QWidget& root, bool forwards) {
    const std::vector<QWidget*> chain = of(root);
    if (chain.empty()) {
        return false;
    }
    // From a control outside the chain (one that takes the focus by click alone), Tab starts
    // at an end.
    QWidget* focused = QApplication::focusWidget();
    const auto at = std::ranges::find(chain, focused);
    // When the focus sits in another window, the move is left to that window.
    if (at == chain.end() && focused && !root.isAncestorOf(focused)) {
        return false;
    }
    const auto count = static_cast<std::ptrdiff_t>(chain.size());
    std::ptrdiff_t index = at == chain.end() ? (forwards ? -1 : count) : at - chain.begin();
    // Adding count before the second modulo turns C++'s negative remainder into a wrap. With 5
    // controls, going backwards from 0 gives (-1 % 5 + 5) % 5 = 4, and going forwards from 4 gives
    // 0.
    index = ((forwards ? index + 1 : index - 1) % count + count) % count;
    QWidget* next = chain[static_cast<std::size_t>(index)];
    next->setFocus(forwards ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    keepInView(*next);
    return true;
}

} // namespace ostrel::FocusChain
