#pragma once

#include "Agent/CompletionDetector.h"
#include "Agent/PromptReadinessMonitor.h"
#include "Agent/RunnerRecords.h"
#include "AppModel/AppModelTypes.h"
#include "Runtime/Tasks.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// One terminal tab: the bug and agent session it runs, the runner's start request, the goal,
// the session flows' bookkeeping, and five published values through which those flows drive
// the terminal host and the views. GUI thread only.
class TerminalTab final : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        std::optional<ostrel::TerminalInputRequest> pendingInputRequest READ pendingInputRequest
            WRITE setPendingInputRequest NOTIFY pendingInputRequestChanged)
    Q_PROPERTY(std::optional<ostrel::Uuid> terminationRequestID READ terminationRequestID WRITE
                   setTerminationRequestID NOTIFY terminationRequestIDChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(std::optional<ostrel::Uuid> codexSessionID READ codexSessionID WRITE
                   setCodexSessionID NOTIFY codexSessionIDChanged)
    Q_PROPERTY(std::string headerTranscript READ headerTranscript WRITE setHeaderTranscript NOTIFY
                   headerTranscriptChanged)

public:
    // The queue tab runs the automatic queue's session (one at most); resume tabs run
    // interactive sessions of one bug.
    enum class Kind { queue, resume };

    // What the tab's creator gives it.
    struct Setup {
        Kind kind = Kind::resume;
        std::string bugID; // any form; the tab keeps the short id
        std::string bugTitle;
        std::string appName;
        std::string bundleID;
        std::optional<Uuid> queueItemID;
        StartSessionRequest request; // its session id is the tab's
        std::string goalText;
        std::optional<std::string> transcriptTextPath;
        TimePoint startedAt;
        std::optional<Uuid> attemptID;
        std::optional<CompletionPollState> completionPollState;
        std::shared_ptr<PromptReadinessMonitor> promptReadinessMonitor;
        std::optional<Uuid> codexSessionID; // the agent's session, when already known
        std::string headerTranscript;       // the opening banner lines
    };

    // A new id for every tab.
    explicit TerminalTab(Setup setup);

    // Fixed at creation.
    const Uuid& id() const { return id_; }
    Kind kind() const { return kind_; }
    const std::string& bugID() const { return bugID_; }
    const std::string& bugTitle() const { return bugTitle_; }
    const std::string& appName() const { return appName_; }
    const std::string& bundleID() const { return bundleID_; }
    const std::optional<Uuid>& queueItemID() const { return queueItemID_; }
    const Uuid& sessionID() const { return request_.sessionID; }
    const StartSessionRequest& request() const { return request_; }
    const std::string& goalText() const { return goalText_; }
    const std::optional<std::string>& transcriptTextPath() const { return transcriptTextPath_; }
    TimePoint startedAt() const { return startedAt_; }

    // The session flows' bookkeeping; nothing observes these.
    std::optional<Uuid> attemptID;
    std::optional<CompletionPollState> completionPollState;
    std::optional<TimePoint> lastOutputAt;
    std::optional<TimePoint> lastOutputPersistedAt;
    std::optional<TimePoint> lastCommentPollWithNewCommentAt;
    std::optional<TimePoint> exitedAt;
    std::optional<std::int32_t> exitCode;
    std::shared_ptr<PromptReadinessMonitor> promptReadinessMonitor;
    bool manualStopRequested = false;
    TaskHandle initialPromptSendTask;
    TaskHandle terminalForceTerminationTask;
    TaskHandle completionAdvanceFallbackTask;
    TaskHandle codexSessionCaptureTask;
    TaskHandle completionPollTask;
    TaskHandle timeoutWatchdogTask;

    // Cancels and clears the six tasks, in the order above, then drops the readiness monitor
    // and the completion-poll state. Releasing a tab does not cancel its tasks; this does.
    void cancelBackgroundTasks();
    // Whether output at `at` is to be written to the attempt as its latest (throttled on
    // `lastOutputPersistedAt`, see throttleLastOutput).
    bool shouldPersistLastOutput(TimePoint at);
    // Appends one of the application's status lines ("[...]") to the header transcript.
    void appendBanner(std::string_view banner);

    // Published.
    const std::optional<TerminalInputRequest>& pendingInputRequest() const {
        return pendingInputRequest_;
    }
    void setPendingInputRequest(std::optional<TerminalInputRequest> request);
    const std::optional<Uuid>& terminationRequestID() const { return terminationRequestID_; }
    void setTerminationRequestID(std::optional<Uuid> id);
    bool isRunning() const { return isRunning_; }
    void setIsRunning(bool running);
    const std::optional<Uuid>& codexSessionID() const { return codexSessionID_; }
    void setCodexSessionID(std::optional<Uuid> id);
    const std::string& headerTranscript() const { return headerTranscript_; }
    void setHeaderTranscript(std::string text);

signals:
    void pendingInputRequestChanged();
    void terminationRequestIDChanged();
    void isRunningChanged();
    void codexSessionIDChanged();
    void headerTranscriptChanged();

private:
    const Uuid id_;
    const Kind kind_;
    const std::string bugID_;
    const std::string bugTitle_;
    const std::string appName_;
    const std::string bundleID_;
    const std::optional<Uuid> queueItemID_;
    const StartSessionRequest request_;
    const std::string goalText_;
    const std::optional<std::string> transcriptTextPath_;
    const TimePoint startedAt_;

    std::optional<TerminalInputRequest> pendingInputRequest_;
    std::optional<Uuid> terminationRequestID_;
    bool isRunning_ = false;
    std::optional<Uuid> codexSessionID_;
    std::string headerTranscript_;
};

// A status line of the session flows ("[Codex started, pid 42]") appended to a transcript
// text: a line feed, the banner, a line feed.
std::string withBanner(std::string transcript, std::string_view banner);

// The throttle of a session's latest-output writes: the first output is written, later ones
// at most once a second. Yields whether output at `at` is to be written, and then moves
// `persistedAt` to it (the write is not repeated when it fails).
bool throttleLastOutput(std::optional<TimePoint>& persistedAt, TimePoint at);

// "queue" or "resume".
std::string_view rawValue(TerminalTab::Kind kind);
// Exactly one of the two raw values; anything else gives none.
std::optional<TerminalTab::Kind> parseTerminalTabKind(std::string_view text);

} // namespace ostrel
