#pragma once

#include "Agent/CodexRunner.h"
#include "AppModel/AppModelTypes.h"
#include "Runtime/Tasks.h"
#include "TerminalTabs/RecordingTerminalView.h"
#include "TerminalTabs/SessionInputQueue.h"
#include "TerminalTabs/TerminalSessionModel.h"
#include "TerminalTabs/TerminalTab.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

// The work of one tab's terminal host: starts the tab's session on the runner once, feeds its
// output to the terminal view in batches, hands the runner's events to the model, writes the
// model's input requests and the user's keys into the session (in order, off the GUI thread),
// passes size changes on and terminates the session when the model asks. GUI thread only.
//
// The runner's listener holds only the session's inbox (what it received, under its lock, and
// a weak handle to this object), never this object. Output crosses to the GUI thread through
// the inbox and a flush scheduled there; every other event is taken at once, after the output
// received before it, so the model hears of everything in the runner's order.
class CodexTerminalCoordinator final : public QObject {
    Q_OBJECT

public:
    // Output is shown and reported this long after the first chunk that found no flush
    // scheduled; every chunk until then goes with it.
    static constexpr std::chrono::milliseconds outputBatchDelay{8};
    // While `view` bytes of output wait for the view to parse them, the rest waits in the
    // inbox; while `inbox` bytes wait there, the runner's reading (and so the agent) waits: the
    // memory taken stays bounded however fast the agent writes. Tests give smaller ones.
    struct OutputLimits {
        std::size_t view = 2 * 1024 * 1024;
        std::size_t inbox = 2 * 1024 * 1024;
    };
    CodexTerminalCoordinator(TerminalSessionModel& model, std::shared_ptr<TerminalTab> tab,
                             std::shared_ptr<CodexRunner> runner);
    ~CodexTerminalCoordinator() override;

    // For the sessions started from now on.
    void setOutputLimits(OutputLimits limits) { outputLimits_ = limits; }

    // Schedules the start of the request's session on a later turn of the event loop, once.
    // A session that has ended (its exit or failure came) is never started again, nor one
    // whose tab has left the model's strip by the time the start runs.
    void startIfNeeded(const StartSessionRequest& request, RecordingTerminalView& view);
    void start(const StartSessionRequest& request, RecordingTerminalView& view);
    // Writes the request into the view's session once per request id; a paste is cleaned and
    // framed.
    void handleInputRequest(const std::optional<TerminalInputRequest>& request,
                            const RecordingTerminalView& view);
    // Terminates the started session once per request id.
    void handleTerminationRequest(const std::optional<Uuid>& requestID);

    // The terminal view's notifications.
    void sizeChanged(const RecordingTerminalView& view, int columns, int rows);
    void send(const RecordingTerminalView& view, const std::string& bytes);
    void answer(const RecordingTerminalView& view, const std::string& bytes);
    void openLink(const QString& text);
    void bell();
    void copyToClipboard(const std::string& bytes);
    // The view has parsed some of its queue: output held back for it can follow.
    void viewCaughtUp();

    const std::optional<Uuid>& startedSessionID() const { return startedSessionID_; }
    // Output received from the runner and not yet handed to the view.
    std::size_t pendingOutputBytes() const;

private:
    struct Inbox;

    void subscribe(const Uuid& sessionID, RecordingTerminalView& view);
    void stopFollowing();
    // Hands what the inbox has received to the view and the model, in order: output batches
    // are shown and reported, the other events handled.
    void flushPendingOutput(const std::shared_ptr<Inbox>& inbox);
    void handleEvent(const RunnerEvent& event);
    std::optional<Uuid> sessionOf(const RecordingTerminalView& view) const;

    QPointer<TerminalSessionModel> model_;
    std::weak_ptr<TerminalTab> tab_;
    const std::shared_ptr<CodexRunner> runner_;
    std::optional<Uuid> startedSessionID_;
    std::optional<Uuid> pendingStartSessionID_;
    std::optional<Uuid> handledInputRequestID_;
    std::optional<Uuid> handledTerminationRequestID_;
    std::optional<Uuid> endedSessionID_;
    OutputLimits outputLimits_;
    std::shared_ptr<Inbox> inbox_; // the started session's
    std::optional<std::pair<Uuid, RunnerListenerID>> listener_;
    QPointer<RecordingTerminalView> view_;
    SessionInputQueue input_;
};

} // namespace ostrel
