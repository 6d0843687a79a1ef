/*
 * Builds the inspector of one terminal tab: a header panel with a title, the transcript's path
 * when the tab has one, and goal and re-queue buttons, laid out above the tab's terminal view.
 * Whenever the tab starts or stops running or the session model changes, showState refreshes the
 * title and whether the re-queue button is visible. The goal button's look and enabled state are
 * set once, from the goal text present at construction. The goal sheet opens on demand and deletes
 * itself on close; the QPointer holding it then reads null, so presentGoal can open a new one.
 */
#include "TerminalTabs/SessionInspectorView.h"

#include "AppShell/ShellWidgets.h"
#include "Runtime/Icons.h"
#include "Runtime/Tasks.h"
#include "TerminalTabs/CodexTerminalView.h"
#include "TerminalTabs/ElidedText.h"
#include "TerminalTabs/GoalSheet.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

SessionInspectorView::SessionInspectorView(TerminalSessionModel& model,
                                           std::shared_ptr<TerminalTab> tab, const Theme& theme,
                                           QWidget* parent)
    : QWidget(parent), model_(model), tab_(std::move(tab)), theme_(theme),
      goalButton_(new QToolButton(this)), requeueButton_(new QToolButton(this)),
      terminal_(new CodexTerminalView(tab_, model, model.terminalTabs().runner(), this)) {
    setAutoFillBackground(true);
    setPalette(theme.palette());

    auto* header = new UnderlinedPanel(this);
    header->setColors(theme.panel, theme.border, 1);
    QFont titleFont = theme.monoCallout;
    titleFont.setWeight(QFont::DemiBold);
    auto* symbol = new QLabel(header);
    Icons::setSymbol(*symbol, "terminal", theme.textPrimary, QFontMetrics(titleFont).height());
    // Starts with no text; the showState call at the end of the constructor sets it.
    title_ = plainLabel({}, titleFont, theme.textPrimary, header);

    auto* row = new QHBoxLayout(header);
    row->setSpacing(10);
    row->setContentsMargins(14, 10, 14, 10);
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    label->addWidget(symbol);
    label->addWidget(title_);
    row->addLayout(label);
    row->addStretch(1);
    if (const auto& path = tab_->transcriptTextPath()) {
        transcriptPath_ = new ElidedPathField(QString::fromStdString(*path), header);
        transcriptPath_->setFont(theme.monoCaption);
        QPalette pathPalette = theme.palette();
        pathPalette.setColor(QPalette::Base, theme.panel);
        pathPalette.setColor(QPalette::Text, theme.textSecondary);
        transcriptPath_->setPalette(pathPalette);
        row->addWidget(transcriptPath_, 1);
    }
    const bool hasGoal = !tab_->goalText().empty();
    Icons::setSymbol(*goalButton_, "doc.text", hasGoal ? theme.accent : theme.textSecondary);
    goalButton_->setToolTip(QStringLiteral("Show Goal"));
    goalButton_->setEnabled(hasGoal);
    Icons::setSymbol(*requeueButton_, "arrow.counterclockwise", theme.accent);
    requeueButton_->setToolTip(QStringLiteral("Add to Queue"));
    // Both buttons were created as children of the view and are moved into the header here, so the
    // header's row lays them out after the path field.
    for (QToolButton* button : {goalButton_, requeueButton_}) {
        button->setParent(header);
        button->setAutoRaise(true);
        row->addWidget(button);
    }

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    column->addWidget(terminal_, 1);

    connect(goalButton_, &QToolButton::clicked, this, &SessionInspectorView::presentGoal);
    connect(requeueButton_, &QToolButton::clicked, this, [this] {
        // The coroutine captures the model's address, not the view.
        Tasks::start("re-queue selected item", {&model_}, [model = &model_]() -> QCoro::Task<> {
            co_await model->retrySelectedQueueItem();
        });
    });
    connect(tab_.get(), &TerminalTab::isRunningChanged, this, &SessionInspectorView::showState);
    connect(&model, &TerminalSessionModel::changed, this, &SessionInspectorView::showState);
    // Run once now so the header is right before either signal first fires.
    showState();
}

void SessionInspectorView::presentGoal() {
    // Only one sheet at a time: a click while one is still open does nothing.
    if (tab_->goalText().empty() || goalSheet_) {
        return;
    }
    goalSheet_ = new GoalSheet(QString::fromStdString(tab_->goalText()), theme_, this);
    goalSheet_->setAttribute(Qt::WA_DeleteOnClose);
    goalSheet_->open();
}

void SessionInspectorView::showState() {
    title_->setText(tab_->isRunning() ? QStringLiteral("Codex Running")
                                      : QStringLiteral("Codex Session"));
    const auto selected = model_.selectedQueueItem();
    // Offered only on queue tabs, and only when an item is selected and isTerminal accepts its
    // status; any other tab kind hides it.
    requeueButton_->setVisible(tab_->kind() == TerminalTab::Kind::queue && selected &&
                               isTerminal(selected->status));
}

} // namespace ostrel
