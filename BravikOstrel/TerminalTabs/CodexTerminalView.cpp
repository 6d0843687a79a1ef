/*
 * Builds a tab's terminal host: a RecordingTerminalView that fills the widget with no margins and
 * takes its focus, gets the agent's font and colours, and passes each of its notifications to the
 * coordinator. refresh is the one update path. It runs once here, and again on each of the five
 * tab signals and on the model's changed signal. Each run hands the tab's current request, pending
 * input request and termination id to the coordinator in that order. Re-running it is harmless
 * because the coordinator acts only once per session or request id.
 */
#include "TerminalTabs/CodexTerminalView.h"

#include "TerminalTabs/CodexTerminalColors.h"

#include <QFontDatabase>
#include <QVBoxLayout>

namespace ostrel {
namespace {

constexpr int fontPointSize = 12;

} // namespace

CodexTerminalView::CodexTerminalView(std::shared_ptr<TerminalTab> tab, TerminalSessionModel& model,
                                     std::shared_ptr<CodexRunner> runner, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), terminal_(new RecordingTerminalView(this)),
      coordinator_(new Coordinator(model, tab_, std::move(runner))) {
    coordinator_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(terminal_);
    setFocusProxy(terminal_);

    terminal_->setTerminalFont(terminalFont());
    terminal_->setMouseReportingEnabled(true);
    terminal_->setAltActsAsMeta(true);
    applyTheme(*terminal_);

    // Each connection uses the coordinator as its context, so it ends when the coordinator is
    // destroyed. The lambdas add the terminal itself because the view's signals carry only sizes
    // or bytes.
    RecordingTerminalView* view = terminal_;
    connect(view, &TerminalView::sizeChanged, coordinator_, [this](int columns, int rows) {
        coordinator_->sizeChanged(*terminal_, columns, rows);
    });
    connect(view, &TerminalView::bytesToSend, coordinator_,
            [this](const std::string& bytes) { coordinator_->send(*terminal_, bytes); });
    connect(view, &TerminalView::answersToSend, coordinator_,
            [this](const std::string& bytes) { coordinator_->answer(*terminal_, bytes); });
    connect(view, &TerminalView::linkActivated, coordinator_, &Coordinator::openLink);
    connect(view, &TerminalView::bellRang, coordinator_, &Coordinator::bell);
    connect(view, &TerminalView::copyRequested, coordinator_, &Coordinator::copyToClipboard);
    connect(view, &TerminalView::outputParsed, coordinator_, &Coordinator::viewCaughtUp);

    // All five tab signals lead to the same refresh. Which one fired does not matter, since
    // refresh reads the tab's whole current state.
    for (const auto signal :
         {&TerminalTab::pendingInputRequestChanged, &TerminalTab::terminationRequestIDChanged,
          &TerminalTab::isRunningChanged, &TerminalTab::codexSessionIDChanged,
          &TerminalTab::headerTranscriptChanged}) {
        connect(tab_.get(), signal, this, &CodexTerminalView::refresh);
    }
    connect(&model, &TerminalSessionModel::changed, this, &CodexTerminalView::refresh);
    // Runs at once so that a tab that already holds a start, input or termination request is
    // served without waiting for a signal.
    refresh();
}

QFont CodexTerminalView::terminalFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(fontPointSize);
    font.setWeight(QFont::Normal);
    return font;
}

void CodexTerminalView::applyTheme(TerminalView& view) {
    view.setColors(codexTerminalColors());
}

void CodexTerminalView::refresh() {
    coordinator_->startIfNeeded(tab_->request(), *terminal_);
    coordinator_->handleInputRequest(tab_->pendingInputRequest(), *terminal_);
    coordinator_->handleTerminationRequest(tab_->terminationRequestID());
}

} // namespace ostrel
