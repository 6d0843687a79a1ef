#include "AppShell/RootView.h"

#include "AppModel/AppModel.h"
#include "AppShell/CredentialsView.h"
#include "MainWindow/FocusChain.h"

namespace ostrel {

RootView::RootView(AppModel& model, const Theme& theme, QWidget* mainContent, QWidget* parent)
    : QStackedWidget(parent), model_(model), theme_(theme), mainContent_(mainContent) {
    setMinimumSize(minimumContentSize);
    setPalette(theme.palette());
    setAutoFillBackground(true);
    addWidget(mainContent_);
    connect(&model, &AppModel::credentialsRequiredChanged, this, &RootView::follow);
    follow();
}

CredentialsView* RootView::credentialsView() const {
    return credentials_;
}

void RootView::follow() {
    if (model_.credentialsRequired()) {
        if (!credentials_) {
            credentials_ = new CredentialsView(model_, theme_, this);
            addWidget(credentials_);
        }
        showPage(*credentials_);
        return;
    }
    showPage(*mainContent_);
    if (credentials_) {
        removeWidget(credentials_);
        credentials_->deleteLater();
        credentials_ = nullptr;
    }
}

void RootView::showPage(QWidget& page) {
    QWidget* leaving = currentWidget();
    if (leaving == &page) {
        return;
    }
    const QWidget* focused = window()->focusWidget();
    const bool focusLeaves = !focused || (leaving && leaving->isAncestorOf(focused));
    setCurrentWidget(&page);
    // Qt would hand the focus to whichever control of the page was made after the one that
    // had it, which depends on what the model has loaded by then: the page's first control
    // takes it instead, as Tab would reach it first.
    if (focusLeaves) {
        const std::vector<QWidget*> chain = FocusChain::of(page);
        if (!chain.empty()) {
            chain.front()->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace ostrel
