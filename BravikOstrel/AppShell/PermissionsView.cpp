/*
 * Shows the setup checklist page: a summary card with an explanation, above a box of PermissionRow
 * widgets that is rebuilt whole on every refresh. refresh takes a fresh probe context, runs the
 * probe through the worker pool, and passes the result to display. display then replaces the
 * summary and every row, stores the status and emits refreshed. Each row signal calls the matching
 * optional function in setup_ and then refreshes; a request also schedules a second, delayed
 * refresh. Refreshes come from showing the page, from the application becoming active while the
 * page is visible, and from the refresh button.
 */
#include "AppShell/PermissionsView.h"

#include "AppShell/PermissionRow.h"
#include "AppShell/ShellWidgets.h"
#include "Runtime/Icons.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

constexpr const char* explanation =
    "To run queued bugs end to end, Ostrel needs the Codex CLI, the agent's executable; on Linux "
    "that is the one thing this page checks. The other items concern another platform and are "
    "not required here. Complete every required item before starting the queue.";

// For example, with one required item and none satisfied this reads "0 of 1 required setup checks
// complete".
QString summaryText(const OstrelSetupStatus& status) {
    return QStringLiteral("%1 of %2 required setup checks complete")
        .arg(status.satisfiedRequiredCount())
        .arg(status.requiredCount());
}

} // namespace

// theme_ is kept by reference, so the Theme must outlive the view.
PermissionsView::PermissionsView(Setup setup, const Theme& theme, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), theme_(theme) {
    setPalette(theme.palette());
    setAutoFillBackground(true);
    auto* page = column(this, 0);

    refreshButton_ = new QToolButton;
    refreshButton_->setAutoRaise(true);
    Icons::setSymbol(*refreshButton_, "arrow.clockwise", theme.textPrimary);
    refreshButton_->setToolTip(QStringLiteral("Refresh setup checks"));
    page->addWidget(
        headerBar(theme, "lock.shield", QStringLiteral("Permissions"), {refreshButton_}));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeping the vertical bar always on stops the content width from changing when the number of
    // rows changes.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    content->setPalette(theme.palette());
    auto* sections = column(content, 16);
    sections->setContentsMargins(18, 18, 18, 18);

    auto* card = new Surface(theme.fieldBackground);
    card->setRoundedOutline(theme.border, 8, true);
    auto* cardColumn = column(card, 10);
    cardColumn->setContentsMargins(14, 14, 14, 14);
    // The summary shows "Checking setup…" in orange until the first display.
    summary_ = new SymbolLabel("exclamationmark.triangle.fill", QStringLiteral("Checking setup…"),
                               theme.font(TextStyle::callout, QFont::DemiBold), theme.systemOrange);
    // The symbol takes its colour, the text stays primary.
    summary_->textLabel().setPalette(theme.palette());
    cardColumn->addWidget(summary_);
    auto* explanationLabel = plainLabel(QString::fromUtf8(explanation),
                                        theme.font(TextStyle::caption), theme.textSecondary);
    explanationLabel->setWordWrap(true);
    cardColumn->addWidget(explanationLabel);
    sections->addWidget(card);

    auto* checklist = new QWidget;
    auto* checklistColumn = column(checklist, 10);
    checklistColumn->addWidget(plainLabel(QStringLiteral("Required Checklist").toUpper(),
                                          theme.font(TextStyle::caption, QFont::DemiBold),
                                          theme.textSecondary));
    auto* rowsFrame = new Surface(theme.fieldBackground);
    rowsFrame->setRoundedOutline(theme.border, 8, true);
    // rowsBox_ holds only PermissionRow children; rows() relies on this. A 1 px margin keeps the
    // rows inside the outline, and zero spacing stacks them edge to edge.
    rowsBox_ = rowsFrame;
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(1, 1, 1, 1);
    rowsLayout_->setSpacing(0);
    checklistColumn->addWidget(rowsBox_);
    sections->addWidget(checklist);
    sections->addStretch(1);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    connect(refreshButton_, &QToolButton::clicked, this, &PermissionsView::refresh);
    // The user comes back from another application, such as the desktop's settings.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // A hidden page does not probe; showEvent refreshes it when it next appears.
                if (state == Qt::ApplicationActive && isVisible()) {
                    refresh();
                }
            });
}

void PermissionsView::refresh() {
    // The context is taken here, before the work starts, and moved into the coroutine, so the
    // worker never calls setup_.context itself.
    SetupProbeContext context = setup_.context();
    refreshTask_ = Tasks::start(
        "setup checks", {this}, [this, context = std::move(context)]() -> QCoro::Task<> {
            OstrelSetupStatus status = co_await Tasks::run(
                Worker::pool,
                [](Probe probe, const SetupProbeContext& probed) { return probe(probed); },
                setup_.probe, context);
            // The checklist on screen is only replaced after the probe has returned.
            display(std::move(status));
        });
}

std::vector<PermissionRow*> PermissionsView::rows() const {
    // FindDirectChildrenOnly skips widgets nested inside the rows, such as their badges and
    // buttons.
    const QList<PermissionRow*> found =
        rowsBox_->findChildren<PermissionRow*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

// The page refreshes on every show, not only the first.
void PermissionsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void PermissionsView::requestPermission(OstrelPermissionKind kind) {
    if (setup_.actions.request) {
        setup_.actions.request(kind);
    }
    // The view refreshes at once, then again after refreshAfterRequestDelay (one second by
    // default), so a change that lands later is still picked up.
    refresh();
    QTimer::singleShot(setup_.refreshAfterRequestDelay, this, &PermissionsView::refresh);
}

void PermissionsView::performSetupAction(OstrelSetupAction action) {
    if (setup_.actions.performSetup) {
        setup_.actions.performSetup(action);
    }
    refresh();
}

void PermissionsView::display(OstrelSetupStatus status) {
    // The summary counts as clear when no item is blocking: it then shows an accent seal, and
    // otherwise an orange triangle.
    const bool clear = status.blockingItems().empty();
    summary_->setSymbol(clear ? "checkmark.seal.fill" : "exclamationmark.triangle.fill");
    summary_->setColour(clear ? theme_.accent : theme_.systemOrange);
    summary_->textLabel().setPalette(theme_.palette());
    summary_->setText(summaryText(status));

    // Old rows are deleted at once rather than deferred, so rows() never sees both the old and the
    // new set; their connections go with them.
    for (PermissionRow* old : rows()) {
        delete old;
    }
    for (const OstrelSetupItem& item : status.items) {
        auto* row = new PermissionRow(item, theme_, rowsBox_);
        connect(row, &PermissionRow::requested, this, &PermissionsView::requestPermission);
        connect(row, &PermissionRow::setupRequested, this, &PermissionsView::performSetupAction);
        connect(row, &PermissionRow::settingsOpened, this, [this](OstrelPermissionKind kind) {
            if (setup_.actions.openSettings) {
                setup_.actions.openSettings(kind);
            }
            refresh();
        });
        rowsLayout_->addWidget(row);
        // The rows box may already be on screen, and a child added after its parent is shown stays
        // hidden until shown.
        row->show();
    }
    // The status is stored after the rows are built, so setupStatus() and listeners of refreshed
    // see the same checklist the rows show.
    setupStatus_ = std::move(status);
    emit refreshed();
}

} // namespace ostrel
