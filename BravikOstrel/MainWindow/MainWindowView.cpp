/*
 * Builds the main window's toolbar, error banner and three-pane splitter, then connects the
 * buttons and the model's signals to `follow…` methods. Those methods mirror the model's state
 * into the banner, the permission alert, the new-bug sheet and the settings window. Anything that
 * needs a visible window waits for the first `showEvent`, guarded by `hasBeenShown_`: final pane
 * sizes, bug reporter setup, the permission alert and a pending request for repository settings.
 * The new-bug flag is followed here, and the classic report flag is passed to BugReportSheet by
 * its property name.
 */
#include "MainWindow/MainWindowView.h"

#include "AppModel/AppModel.h"
#include "BugDetail/NewBugSheet.h"
#include "MainWindow/BugReporterSetup.h"
#include "MainWindow/BugWorkspaceView.h"
#include "MainWindow/ErrorBanner.h"
#include "MainWindow/FocusChain.h"
#include "MainWindow/FocusRing.h"
#include "MainWindow/InboxColumn.h"
#include "MainWindow/ModelTask.h"
#include "MainWindow/PaneWidths.h"
#include "MainWindow/PlainText.h"
#include "MainWindow/QueueView.h"
#include "Presenter/BugReportSheet.h"
#include "Runtime/Icons.h"
#include "Runtime/Logging.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

namespace ostrel {

MainWindowView::MainWindowView(AppModel& model, const Theme& theme,
                               std::function<void()> openSettingsWindow, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme),
      openSettingsWindow_(std::move(openSettingsWindow)) {
    setAutoFillBackground(true);
    setPalette(theme.palette());

    // Toolbar: refresh leading, the other three trailing.
    auto* toolbar = new UnderlinedPanel(this);
    toolbar->setColors(theme.panel, theme.border, 1);
    // Each button is created with the view as parent and moved onto the toolbar below.
    refresh_ = toolButton("arrow.clockwise", QStringLiteral("Refresh"));
    newBug_ = toolButton("plus.bubble", QStringLiteral("New Bug"));
    newBug_->setText(QStringLiteral("New Bug"));
    newBug_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    report_ = toolButton("ladybug", QStringLiteral("Report a Bug with Logs"));
    settings_ = toolButton("gearshape", QStringLiteral("Settings"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(10, 6, 10, 7);
    tools->setSpacing(6);
    for (QToolButton* button : {refresh_, newBug_, report_, settings_}) {
        button->setParent(toolbar);
    }
    tools->addWidget(refresh_);
    tools->addStretch(1);
    tools->addWidget(newBug_);
    tools->addWidget(report_);
    tools->addWidget(settings_);

    banner_ = new ErrorBanner(theme, this);

    panes_ = new QSplitter(Qt::Horizontal, this);
    panes_->setChildrenCollapsible(false);
    panes_->setHandleWidth(1);
    inbox_ = new InboxColumn(model, theme);
    queue_ = new QueueView(model, theme);
    workspace_ = new BugWorkspaceView(model, theme);
    inbox_->setMaximumWidth(inboxWidths.maximum);
    queue_->setMaximumWidth(queueWidths.maximum);
    fitPanes(std::numeric_limits<int>::max()); // their own, until the view has a width
    panes_->addWidget(inbox_);
    panes_->addWidget(queue_);
    panes_->addWidget(workspace_);
    // The workspace takes the width the other two leave.
    panes_->setStretchFactor(0, 0);
    panes_->setStretchFactor(1, 0);
    panes_->setStretchFactor(2, 1);
    // These sizes hold until the first show, when the workspace is given whatever width is then
    // left over.
    panes_->setSizes({inboxWidths.ideal, queueWidths.ideal, workspaceMinimumWidth});

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar);
    column->addWidget(banner_);
    column->addWidget(panes_, 1);

    // Once a report has been submitted, the model is refreshed as a named task.
    reportSheet_ = new bravik::BugReportSheet(this, this, "isClassicBugReportPresented", [this] {
        Log::app().info("Classic Bravik bug report submitted");
        startModelTask(model_, "refresh after bug report",
                       [](AppModel& model) { return model.refresh(); });
    });

    connect(refresh_, &QToolButton::clicked, this, [this] {
        startModelTask(model_, "refresh", [](AppModel& model) { return model.refresh(); });
    });
    connect(newBug_, &QToolButton::clicked, this, [this] { setNewBugPresented(true); });
    connect(this, &MainWindowView::isNewBugPresentedChanged, this,
            &MainWindowView::followNewBugPresentation);
    connect(report_, &QToolButton::clicked, this, [this] {
        Log::ui().info("Opened classic Bravik bug reporter");
        setClassicBugReportPresented(true);
    });
    connect(settings_, &QToolButton::clicked, this, [this] {
        model_.setSelectedSettingsSection(OstrelSettingsSection::repositories);
        openSettingsWindow_();
    });
    connect(banner_, &ErrorBanner::dismissed, this,
            [this] { model_.setErrorMessage(std::nullopt); });

    // New Bug is enabled only while the model has apps; the same test runs once after connecting,
    // since the signal fires only on changes.
    connect(&model, &AppModel::appsChanged, this,
            [this] { newBug_->setEnabled(!model_.apps().empty()); });
    connect(&model, &AppModel::errorMessageChanged, this, &MainWindowView::followErrorMessage);
    connect(&model, &AppModel::startPermissionAlertMessageChanged, this,
            &MainWindowView::followPermissionAlert);
    connect(&model, &AppModel::repositorySettingsPresentedChanged, this,
            &MainWindowView::followRepositorySettingsRequest);
    // Before the first show, `showEvent` does the configuration, so a change to the URL is only
    // followed after that.
    connect(&model, &AppModel::baseURLStringChanged, this, [this] {
        if (hasBeenShown_) {
            configureBugReporter();
        }
    });
    newBug_->setEnabled(!model.apps().empty());
    // Sets the banner's starting state, because `errorMessageChanged` fires only on later changes.
    followErrorMessage();
    FocusRing::follow(*this, theme);
}

MainWindowView::~MainWindowView() = default;

QToolButton* MainWindowView::toolButton(std::string_view symbol, const QString& help) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setFocusPolicy(Qt::TabFocus);
    // The icon is as tall as a line of body text, so it matches the New Bug label beside it.
    const int size = QFontMetrics(theme_.font(TextStyle::body)).height();
    button->setIconSize(QSize(size, size));
    button->setFont(theme_.font(TextStyle::body));
    Icons::setSymbol(*button, symbol, theme_.textPrimary);
    return button;
}

void MainWindowView::setNewBugPresented(bool presented) {
    // The signal is emitted only on a change; it drives `followNewBugPresentation`, so setting the
    // flag opens or closes the sheet.
    if (presented != isNewBugPresented_) {
        isNewBugPresented_ = presented;
        emit isNewBugPresentedChanged();
    }
}

void MainWindowView::setClassicBugReportPresented(bool presented) {
    if (presented != isClassicBugReportPresented_) {
        isClassicBugReportPresented_ = presented;
        emit isClassicBugReportPresentedChanged();
    }
}

// Runs its body only on the first show.
void MainWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (hasBeenShown_) {
        return;
    }
    hasBeenShown_ = true;
    // For example, with a split 1200 wide, ideal widths of 300 and 320 and 1-pixel handles, the
    // workspace gets 1200 - 300 - 320 - 2 = 578, but never less than its minimum.
    const int rest =
        panes_->width() - inboxWidths.ideal - queueWidths.ideal - 2 * panes_->handleWidth();
    panes_->setSizes({inboxWidths.ideal, queueWidths.ideal, std::max(workspaceMinimumWidth, rest)});
    configureBugReporter();
    followPermissionAlert();
    followRepositorySettingsRequest();
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Two dividers separate the three panes, and the panes share the rest of the width.
    fitPanes(width() - 2 * panes_->handleWidth());
}

void MainWindowView::fitPanes(int width) {
    const auto widths = paneMinimumWidths(width);
    inbox_->setMinimumWidth(widths[0]);
    queue_->setMinimumWidth(widths[1]);
    workspace_->setMinimumWidth(widths[2]);
}

bool MainWindowView::focusNextPrevChild(bool next) {
    return FocusChain::move(*this, next) || QWidget::focusNextPrevChild(next);
}

// The text is set only when there is a message; without one, the banner is just hidden and keeps
// its old text.
void MainWindowView::followErrorMessage() {
    const auto& message = model_.errorMessage();
    if (message) {
        banner_->setMessage(PlainText::lines(*message));
    }
    banner_->setVisible(message.has_value());
}

// With no message, any open alert is closed, and the QPointer becomes null once the alert deletes
// itself. A message that arrives before the first show waits for `showEvent` to call this again.
// While an alert is open, a new message only changes its text, so alerts never stack.
void MainWindowView::followPermissionAlert() {
    const auto& message = model_.startPermissionAlertMessage();
    if (!message) {
        if (permissionAlert_) {
            permissionAlert_->close();
        }
        return;
    }
    if (!hasBeenShown_) {
        return;
    }
    if (!permissionAlert_) {
        auto* alert = new QMessageBox(this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowTitle(QStringLiteral("Permissions Required"));
        alert->setText(QStringLiteral("Permissions Required"));
        alert->setTextFormat(Qt::PlainText);
        QPushButton* open =
            alert->addButton(QStringLiteral("Open Permissions"), QMessageBox::AcceptRole);
        QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        alert->setDefaultButton(open);
        alert->setEscapeButton(ok);
        // Open Permissions goes to the settings window, which clears the message itself; any other
        // button clears it here.
        connect(alert, &QMessageBox::buttonClicked, this, [this, open](QAbstractButton* button) {
            if (button == open) {
                openPermissionsSettings();
            } else {
                model_.setStartPermissionAlertMessage(std::nullopt);
            }
        });
        // Gone by any means: the message goes too.
        connect(alert, &QDialog::finished, this,
                [this] { model_.setStartPermissionAlertMessage(std::nullopt); });
        permissionAlert_ = alert;
        alert->setInformativeText(PlainText::lines(*message));
        alert->open();
        return;
    }
    permissionAlert_->setInformativeText(PlainText::lines(*message));
}

NewBugSheet* MainWindowView::newBugSheet() const {
    return newBugSheet_;
}

void MainWindowView::followNewBugPresentation() {
    // Clearing the flag rejects an open sheet. When a sheet finishes by any means, the flag is set
    // back to false, so the flag and the sheet stay in step.
    if (!isNewBugPresented_) {
        if (newBugSheet_) {
            newBugSheet_->reject();
        }
        return;
    }
    // A sheet already open is kept, so setting the flag twice does not open a second one.
    if (newBugSheet_) {
        return;
    }
    // A new sheet each time, so that it starts empty.
    auto* sheet = new NewBugSheet(model_, theme_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { setNewBugPresented(false); });
    newBugSheet_ = sheet;
    sheet->open();
}

void MainWindowView::followRepositorySettingsRequest() {
    // A request made before the first show is acted on from `showEvent`.
    if (hasBeenShown_ && model_.repositorySettingsPresented()) {
        openRepositorySettings();
    }
}

void MainWindowView::openRepositorySettings() {
    model_.setSelectedSettingsSection(OstrelSettingsSection::repositories);
    openSettingsWindow_();
    // The model's request is cleared once the window has been opened.
    model_.setRepositorySettingsPresented(false);
}

void MainWindowView::openPermissionsSettings() {
    model_.setStartPermissionAlertMessage(std::nullopt);
    model_.setSelectedSettingsSection(OstrelSettingsSection::permissions);
    openSettingsWindow_();
}

void MainWindowView::configureBugReporter() {
    // The callback holds a QPointer, so if the view has been deleted by the time the callback
    // runs, it does nothing.
    BugReporterSetup::configure(model_.baseURLString(),
                                [view = QPointer(this)](const std::exception& error) {
                                    if (view) {
                                        view->handleBugReporterError(error);
                                    }
                                });
}

void MainWindowView::handleBugReporterError(const std::exception& error) {
    Log::app().error("Classic Bravik bug report failed: {}", error.what());
    // The failure is logged and also shown in the banner through the model's error message.
    model_.setErrorMessage(std::string(error.what()));
}

} // namespace ostrel
