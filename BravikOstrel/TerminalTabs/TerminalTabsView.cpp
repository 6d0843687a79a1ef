/*
 * Shows the tab bar above a stacked widget that holds one SessionInspectorView per open tab, plus
 * a blank page for when no tab has the focus. Both tabsChanged and focusedTabIDChanged rerun
 * syncInspectors. It reconciles the inspectors with the store's tabs by id and then brings the
 * focused tab's inspector to the front.
 */
#include "TerminalTabs/TerminalTabsView.h"

#include "TerminalTabs/SessionInspectorView.h"
#include "TerminalTabs/TerminalTabBar.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

TerminalTabsView::TerminalTabsView(TerminalSessionModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme),
      tabBar_(new TerminalTabBar(model, theme, this)), sessions_(new QStackedWidget(this)),
      empty_(new QWidget(sessions_)) {
    setAutoFillBackground(true);
    setPalette(theme.palette());
    // The blank page is the stack's first widget and is shown whenever the focused id matches no
    // inspector.
    sessions_->addWidget(empty_);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tabBar_);
    column->addWidget(sessions_, 1);

    const TerminalTabStore& tabs = model.terminalTabs();
    connect(&tabs, &TerminalTabStore::tabsChanged, this, &TerminalTabsView::syncInspectors);
    connect(&tabs, &TerminalTabStore::focusedTabIDChanged, this, &TerminalTabsView::syncInspectors);
    // Run once so that tabs already open before construction get their inspectors.
    syncInspectors();
}

SessionInspectorView* TerminalTabsView::visibleInspector() const {
    return qobject_cast<SessionInspectorView*>(sessions_->currentWidget());
}

void TerminalTabsView::syncInspectors() {
    const auto& tabs = model_.terminalTabs().tabs();
    std::vector<SessionInspectorView*> kept;
    // Inspectors are matched to tabs by id. Those of closed tabs are taken out of the stack,
    // hidden and deleted through the event loop; the others keep their widget and terminal state.
    for (SessionInspectorView* inspector : inspectors_) {
        const bool open = std::any_of(tabs.begin(), tabs.end(), [&](const auto& tab) {
            return tab->id() == inspector->tab()->id();
        });
        if (open) {
            kept.push_back(inspector);
        } else {
            sessions_->removeWidget(inspector);
            inspector->hide();
            inspector->deleteLater();
        }
    }
    inspectors_.clear();
    // inspectors_ is rebuilt in strip order, reusing existing inspectors and creating one for each
    // new tab. The stack's own widget order is left as it is, since only the current widget
    // matters there.
    for (const auto& tab : tabs) {
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto* inspector) {
            return inspector->tab()->id() == tab->id();
        });
        if (found != kept.end()) {
            inspectors_.push_back(*found);
            continue;
        }
        auto* inspector = new SessionInspectorView(model_, tab, theme_, sessions_);
        sessions_->addWidget(inspector);
        inspectors_.push_back(inspector);
    }
    const auto& focused = model_.terminalTabs().focusedTabID();
    const auto shown =
        std::find_if(inspectors_.begin(), inspectors_.end(),
                     [&](const auto* inspector) { return focused == inspector->tab()->id(); });
    // A nullopt focus, or an id without an inspector, shows the blank page.
    sessions_->setCurrentWidget(shown == inspectors_.end() ? empty_ : *shown);
}

} // namespace ostrel
