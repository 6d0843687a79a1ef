#include "AppShell/RootView.h"

#include "AppModel/AppModel.h"
#include "AppShell/CredentialsView.h"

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
        setCurrentWidget(credentials_);
        return;
    }
    setCurrentWidget(mainContent_);
    if (credentials_) {
        removeWidget(credentials_);
        credentials_->deleteLater();
        credentials_ = nullptr;
    }
}

} // namespace ostrel
