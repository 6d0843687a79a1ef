/*
 * Puts the bug detail pane over a terminal area in a vertical split whose lower pane comes and
 * goes with the model's terminal tabs. On each resize and each change in terminal presence, the
 * split asks its TerminalSplitState for a divider position. It applies one only when the state
 * yields it, so the user's divider survives later resizes. On every tabsChanged signal, the
 * workspace switches the terminal area between the tabs view and a blank placeholder, then tells
 * the split.
 */
#include "MainWindow/BugWorkspaceView.h"

#include "AppModel/AppModel.h"
#include "BugDetail/BugDetailPane.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ostrel {

PersistentTerminalSplit::PersistentTerminalSplit(QWidget* top, QWidget* bottom, bool hasTerminal,
                                                 TerminalSplitState::Heights heights,
                                                 QWidget* parent)
    : QSplitter(Qt::Vertical, parent), top_(top), bottom_(bottom), state_(hasTerminal, heights) {
    // A 1-pixel handle. Panes may not collapse to zero, and extra height goes to the top pane
    // (stretch 1 against 0).
    setHandleWidth(1);
    setChildrenCollapsible(false);
    addWidget(top_);
    addWidget(bottom_);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    top_->setMinimumHeight(heights.minTop);
    bottom_->setMinimumHeight(state_.bottomMinimumHeight());
    bottom_->setVisible(hasTerminal);
}

bool PersistentTerminalSplit::isTerminalShown() const {
    // isHidden, unlike isVisible, ignores hidden ancestors, so this holds even before the window
    // is shown.
    return !bottom_->isHidden();
}

void PersistentTerminalSplit::setHasTerminal(bool hasTerminal) {
    // A false from the state leaves the panes as they are.
    if (!state_.setHasTerminal(hasTerminal)) {
        return;
    }
    bottom_->setMinimumHeight(state_.bottomMinimumHeight());
    // Hidden, the pane and its divider are gone and the detail takes the whole height.
    bottom_->setVisible(hasTerminal);
    applyInitialHeightIfNeeded();
}

void PersistentTerminalSplit::resizeEvent(QResizeEvent* event) {
    // The base class runs first, so height() is already the new height.
    QSplitter::resizeEvent(event);
    applyInitialHeightIfNeeded();
}

void PersistentTerminalSplit::applyInitialHeightIfNeeded() {
    const auto position = state_.dividerPositionAtLayout(height(), handleWidth());
    if (!position) {
        return;
    }
    // Example: position 479 in a 900-high split with a 1-wide handle gives sizes 479 and 420.
    setSizes({*position, std::max(0, height() - *position - handleWidth())});
}

BugWorkspaceView::BugWorkspaceView(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), detail_(new BugDetailPane(model, theme)),
      terminalPane_(new QStackedWidget), tabs_(new TerminalTabsView(model, theme, terminalPane_)),
      noTerminal_(new QWidget(terminalPane_)) {
    setAutoFillBackground(true);
    setPalette(theme.palette());
    noTerminal_->setAutoFillBackground(true);
    noTerminal_->setPalette(theme.palette());
    terminalPane_->addWidget(tabs_);
    terminalPane_->addWidget(noTerminal_);

    // The stacked pane starts on the page that matches the current tabs. {} leaves Heights at its
    // defaults.
    const bool hasTerminal = !model.terminalTabs().tabs().empty();
    terminalPane_->setCurrentWidget(hasTerminal ? tabs_ : noTerminal_);
    split_ = new PersistentTerminalSplit(detail_, terminalPane_, hasTerminal, {}, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(split_);

    connect(&model.terminalTabs(), &TerminalTabStore::tabsChanged, this, [this] {
        const bool open = !model_.terminalTabs().tabs().empty();
        terminalPane_->setCurrentWidget(open ? tabs_ : noTerminal_);
        split_->setHasTerminal(open);
    });
}

} // namespace ostrel
