#include "TerminalTabs/CodexTerminalCoordinator.h"

#include "Common/Unicode.h"
#include "Runtime/WebLinks.h"
#include "TerminalTabs/PasteText.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <variant>

namespace ostrel {
namespace {

constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";
constexpr const char* emptyLaunchCommand = "Codex launch command is empty.";
// Output chunks in a row are joined up to this size: the GUI thread splits a batch where the
// view's room ends, and a split moves what follows it in the batch.
constexpr std::size_t batchJoinLimit = 64 * 1024;

void startOnRunner(const std::shared_ptr<CodexRunner>& runner, const StartSessionRequest& request) {
    runner->startSession(request);
}

} // namespace

// What the runner's listener of one started session shares with the GUI thread: what it has
// received and the GUI thread has not taken yet, in order, output chunks in a row joined into
// batches of a bounded size.
struct CodexTerminalCoordinator::Inbox {
    struct PendingOutput {
        Uuid sessionID;
        std::string data;
        TimePoint date;
    };
    using Item = std::variant<PendingOutput, RunnerEvent>;

    // Guards `items`, `outputBytes` and `flushScheduled`, and nothing else.
    std::mutex outputLock;
    std::deque<Item> items;
    std::size_t outputBytes = 0; // the size of the output in `items`
    std::size_t outputLimit = 0;
    bool flushScheduled = false;
    // The listener waits here while the inbox is full.
    std::condition_variable room;
    // False once the host has stopped following the session (or is gone): what the listener
    // still delivers is dropped, and a listener that waits for room stops waiting.
    std::atomic<bool> current{true};
    // Read on the GUI thread only.
    QPointer<CodexTerminalCoordinator> coordinator;

    // On the GUI thread: hands what has been received to the coordinator, in order.
    static void drain(const std::shared_ptr<Inbox>& inbox) {
        if (inbox->coordinator) {
            inbox->coordinator->flushPendingOutput(inbox);
        }
    }
};

CodexTerminalCoordinator::CodexTerminalCoordinator(TerminalSessionModel& model,
                                                   std::shared_ptr<TerminalTab> tab,
                                                   std::shared_ptr<CodexRunner> runner)
    : model_(&model), tab_(std::move(tab)), runner_(std::move(runner)), input_(runner_) {}

CodexTerminalCoordinator::~CodexTerminalCoordinator() {
    stopFollowing();
}

void CodexTerminalCoordinator::startIfNeeded(const StartSessionRequest& request,
                                             RecordingTerminalView& view) {
    const Uuid sessionID = request.sessionID;
    if (startedSessionID_ == sessionID || pendingStartSessionID_ == sessionID ||
        endedSessionID_ == sessionID) {
        return;
    }
    pendingStartSessionID_ = sessionID;
    // Never inside the update step: on a later turn of the event loop.
    QTimer::singleShot(0, this, [this, request, weakView = QPointer(&view), sessionID] {
        if (!weakView || pendingStartSessionID_ != sessionID) {
            return;
        }
        pendingStartSessionID_.reset();
        const auto tab = tab_.lock();
        if (!tab || tab->request().sessionID != sessionID || !model_ ||
            model_->terminalTabs().tabForSessionID(sessionID) != tab) {
            return;
        }
        start(request, *weakView);
    });
}

void CodexTerminalCoordinator::start(const StartSessionRequest& request,
                                     RecordingTerminalView& view) {
    const Uuid sessionID = request.sessionID;
    if (startedSessionID_ == sessionID) {
        return;
    }
    if (request.launchCommand.empty() || request.launchCommand.front().empty()) {
        QTimer::singleShot(0, this, [model = model_, sessionID] {
            if (model) {
                model->handleRunnerFailed(sessionID, emptyLaunchCommand, model->now());
            }
        });
        return;
    }
    if (startedSessionID_) {
        Tasks::detach(
            Worker::pool,
            [](const std::shared_ptr<CodexRunner>& runner, const Uuid& previous) {
                runner->terminate(previous, TerminationMode::terminate);
            },
            runner_, *startedSessionID_);
    }
    stopFollowing();
    startedSessionID_ = sessionID;
    view.sessionID = sessionID;
    view_ = &view;

    const auto sizeOf = [](int viewSize, std::int64_t requested) {
        return std::max<std::int64_t>(1, viewSize >= 2 ? viewSize : requested);
    };
    StartSessionRequest startRequest = request;
    startRequest.columns = sizeOf(view.terminalColumns(), request.columns);
    startRequest.rows = sizeOf(view.terminalRows(), request.rows);
    startRequest.initialInput.clear(); // the model sends the goal itself
    if (view.terminalColumns() < 2 || view.terminalRows() < 2) {
        // Until the view has a size of its own, it shows the session at the size it runs in.
        view.resizeTerminal(static_cast<int>(std::min<std::int64_t>(startRequest.columns, 65535)),
                            static_cast<int>(std::min<std::int64_t>(startRequest.rows, 65535)));
    }
    subscribe(sessionID, view);

    // Owned by the model, not by this host: a tab closed while its agent starts takes its host
    // with it, and the agent that appears afterwards must still be ended.
    if (!model_) {
        return;
    }
    Tasks::start("terminal start", {model_.data()},
                 [self = QPointer(this), model = model_, runner = runner_, startRequest,
                  sessionID]() -> QCoro::Task<> {
                     std::optional<std::string> failure;
                     try {
                         auto started =
                             Tasks::run(Worker::pool, startOnRunner, runner, startRequest);
                         co_await started;
                     } catch (const std::exception& error) {
                         failure = error.what();
                     }
                     if (!failure) {
                         // The tab's close asked the runner to end the session before it existed.
                         if (model->terminalTabs().tabForSessionID(sessionID) == nullptr) {
                             model->terminalTabs().endSession(startRequest);
                         }
                         co_return;
                     }
                     // Only the session that failed lets go: a newer one may be followed by now.
                     if (self && self->startedSessionID_ == sessionID) {
                         self->stopFollowing();
                         self->startedSessionID_.reset();
                     }
                     model->handleRunnerFailed(sessionID, *failure, model->now());
                 });
}

void CodexTerminalCoordinator::subscribe(const Uuid& sessionID, RecordingTerminalView& view) {
    auto inbox = std::make_shared<Inbox>();
    inbox->coordinator = this;
    inbox->outputLimit = outputLimits_.inbox;
    inbox_ = inbox;
    view_ = &view;
    const RunnerListenerID listener = runner_->events(sessionID, [inbox](const RunnerEvent& event) {
        if (!inbox->current) {
            return;
        }
        const auto* output = event.as<RunnerEvent::Output>();
        bool scheduleFlush = false;
        {
            std::unique_lock lock(inbox->outputLock);
            // A terminal's flow control: while the screen is far behind, the agent waits.
            inbox->room.wait(
                lock, [&] { return !inbox->current || inbox->outputBytes < inbox->outputLimit; });
            if (!inbox->current) {
                return;
            }
            auto* last = inbox->items.empty()
                             ? nullptr
                             : std::get_if<Inbox::PendingOutput>(&inbox->items.back());
            if (output && last && last->data.size() < batchJoinLimit) {
                last->data += output->bytes;
                last->date = output->date;
            } else if (output) {
                inbox->items.emplace_back(
                    Inbox::PendingOutput{output->sessionID, output->bytes, output->date});
            } else {
                inbox->items.emplace_back(event);
            }
            if (output) {
                inbox->outputBytes += output->bytes.size();
            }
            scheduleFlush = output && !std::exchange(inbox->flushScheduled, true);
        }
        if (scheduleFlush) {
            Tasks::postToGui([inbox] {
                if (const QPointer<CodexTerminalCoordinator> coordinator = inbox->coordinator) {
                    QTimer::singleShot(outputBatchDelay, coordinator.data(),
                                       [inbox] { Inbox::drain(inbox); });
                }
            });
        } else if (!output) {
            // Every other event goes at once, after the output received before it.
            Tasks::postToGui([inbox] { Inbox::drain(inbox); });
        }
    });
    listener_ = std::pair(sessionID, listener);
}

void CodexTerminalCoordinator::stopFollowing() {
    if (!inbox_) {
        return;
    }
    {
        const std::lock_guard lock(inbox_->outputLock);
        inbox_->current = false;
        inbox_->items.clear();
        inbox_->outputBytes = 0;
        inbox_->flushScheduled = false;
    }
    inbox_->room.notify_all();
    if (listener_) {
        runner_->stopListening(listener_->first, listener_->second);
    }
    listener_.reset();
    inbox_.reset();
}

void CodexTerminalCoordinator::flushPendingOutput(const std::shared_ptr<Inbox>& inbox) {
    // Output goes to the view only while its queue has room; the rest, and every event after
    // it, waits for the view to catch up (`viewCaughtUp`).
    const std::size_t viewBacklog = view_ ? view_->pendingOutputBytes() : 0;
    std::size_t room = viewBacklog < outputLimits_.view ? outputLimits_.view - viewBacklog : 0;
    std::deque<Inbox::Item> items;
    {
        const std::lock_guard lock(inbox->outputLock);
        inbox->flushScheduled = false;
        while (!inbox->items.empty()) {
            auto* batch = std::get_if<Inbox::PendingOutput>(&inbox->items.front());
            if (batch && room == 0) {
                break;
            }
            if (batch && batch->data.size() > room) {
                items.emplace_back(Inbox::PendingOutput{batch->sessionID,
                                                        batch->data.substr(0, room), batch->date});
                batch->data.erase(0, room);
                inbox->outputBytes -= room;
                room = 0;
                break;
            }
            if (batch) {
                room -= batch->data.size();
                inbox->outputBytes -= batch->data.size();
            }
            items.push_back(std::move(inbox->items.front()));
            inbox->items.pop_front();
        }
    }
    inbox->room.notify_all();
    for (auto& item : items) {
        // An event may end the following: what comes after it is no longer shown.
        if (!inbox->current) {
            return;
        }
        if (auto* batch = std::get_if<Inbox::PendingOutput>(&item)) {
            if (view_) {
                view_->feed(batch->data);
            }
            if (model_) {
                model_->handleRunnerOutput(batch->sessionID, batch->data, batch->date);
            }
        } else {
            handleEvent(std::get<RunnerEvent>(item));
        }
    }
}

void CodexTerminalCoordinator::viewCaughtUp() {
    // A copy: an ending handed over in the flush lets go of the member.
    if (const auto inbox = inbox_) {
        flushPendingOutput(inbox);
    }
}

void CodexTerminalCoordinator::handleEvent(const RunnerEvent& event) {
    if (const auto* started = event.as<RunnerEvent::Started>()) {
        if (model_) {
            model_->handleRunnerStarted(started->sessionID, started->pid, started->date);
        }
        return;
    }
    if (event.sessionID() == startedSessionID_) {
        stopFollowing();
        endedSessionID_ = startedSessionID_;
        startedSessionID_.reset();
    }
    if (!model_) {
        return;
    }
    if (const auto* exited = event.as<RunnerEvent::Exited>()) {
        model_->handleRunnerExited(exited->sessionID, exited->exitCode, exited->date);
    } else if (const auto* failed = event.as<RunnerEvent::Failed>()) {
        model_->handleRunnerFailed(failed->sessionID, failed->message, failed->date);
    }
}

void CodexTerminalCoordinator::handleInputRequest(
    const std::optional<TerminalInputRequest>& request, const RecordingTerminalView& view) {
    if (!request || handledInputRequestID_ == request->id) {
        return;
    }
    handledInputRequestID_ = request->id;
    if (!view.sessionID) {
        return;
    }
    if (request->delivery == TerminalInputRequest::Delivery::raw) {
        input_.write(*view.sessionID, request->data);
        return;
    }
    input_.write(*view.sessionID, std::string(pasteStart));
    input_.write(*view.sessionID, cleanedPasteText(request->data));
    input_.write(*view.sessionID, std::string(pasteEnd));
}

void CodexTerminalCoordinator::handleTerminationRequest(const std::optional<Uuid>& requestID) {
    if (!requestID || handledTerminationRequestID_ == requestID) {
        return;
    }
    handledTerminationRequestID_ = requestID;
    if (!startedSessionID_) {
        return;
    }
    // Not behind the input queue: a session asked to end may be one that reads nothing.
    Tasks::detach(
        Worker::pool,
        [](const std::shared_ptr<CodexRunner>& runner, const Uuid& sessionID) {
            runner->terminate(sessionID, TerminationMode::terminate);
        },
        runner_, *startedSessionID_);
}

void CodexTerminalCoordinator::sizeChanged(const RecordingTerminalView& view, int columns,
                                           int rows) {
    if (const auto sessionID = sessionOf(view)) {
        input_.resize(*sessionID, columns, rows);
    }
}

void CodexTerminalCoordinator::send(const RecordingTerminalView& view, const std::string& bytes) {
    const auto sessionID = sessionOf(view);
    if (!sessionID) {
        return;
    }
    if (bytes.find('\x03') != std::string::npos) {
        QTimer::singleShot(0, this, [model = model_, sessionID = *sessionID] {
            if (model) {
                model->handleUserInterrupt(sessionID, model->now());
            }
        });
    }
    input_.write(*sessionID, bytes);
}

void CodexTerminalCoordinator::answer(const RecordingTerminalView& view, const std::string& bytes) {
    if (const auto sessionID = sessionOf(view)) {
        input_.answer(*sessionID, bytes);
    }
}

void CodexTerminalCoordinator::openLink(const QString& text) {
    // The agent's output is not trusted: its links open as any other outside link does.
    if (text.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) {
        WebLinks::openMail(text.toStdString());
    } else {
        WebLinks::open(text.toStdString());
    }
}

void CodexTerminalCoordinator::bell() {
    QApplication::beep();
}

void CodexTerminalCoordinator::copyToClipboard(const std::string& bytes) {
    if (!unicode::isValidUtf8(bytes)) {
        return;
    }
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(bytes));
}

std::size_t CodexTerminalCoordinator::pendingOutputBytes() const {
    if (!inbox_) {
        return 0;
    }
    const std::lock_guard lock(inbox_->outputLock);
    return inbox_->outputBytes;
}

std::optional<Uuid> CodexTerminalCoordinator::sessionOf(const RecordingTerminalView& view) const {
    return view.sessionID ? view.sessionID : startedSessionID_;
}

} // namespace ostrel
