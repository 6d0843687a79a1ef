/*
 * Builds the top-level settings window around one settings view, fits its size to the screen
 * through ScreenFit, and closes it on sign-out or on Escape.
 */
#include "AppShell/SettingsWindow.h"

#include "AppShell/ShellWidgets.h"
#include "MainWindow/FocusRing.h"
#include "Runtime/ScreenFit.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace ostrel {

SettingsWindow::SettingsWindow(AppModel& model, PermissionsView::Setup permissions,
                               UpdateChannel running, const Theme& theme)
    : view_(new OstrelSettingsView(model, std::move(permissions), running, theme)) {
    setWindowTitle(QStringLiteral("Settings"));
    setPalette(theme.palette());
    setAutoFillBackground(true);
    column(this, 0)->addWidget(view_);
    new ScreenFit(*this, *view_, {view_->minimumSize(), defaultSize});
    connect(view_, &OstrelSettingsView::signedOut, this, &QWidget::close);
    FocusRing::follow(*this, theme);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Only key presses that the focused control leaves unused reach the window, so a control that
    // handles Escape keeps it; every other key goes on to QWidget as usual.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ostrel
