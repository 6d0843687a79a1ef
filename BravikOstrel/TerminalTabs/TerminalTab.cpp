/*
 * Implements the tab's setters, the cancelling of its background tasks and the free helpers for
 * banners, output throttling and kind names. The fixed fields are set once in the constructor from
 * the Setup. Each of the five setters passes its field, the new value and its change signal to
 * publish.
 */
#include "TerminalTabs/TerminalTab.h"

#include "Backend/BugID.h"
#include "Common/RawValueTable.h"
#include "Runtime/Publish.h"

namespace ostrel {
namespace {

// The one table behind both rawValue and parseTerminalTabKind, so naming a kind and parsing its
// name read the same two pairs.
constexpr RawValueTable<TerminalTab::Kind, 2> kindNames{{{
    {TerminalTab::Kind::queue, "queue"},
    {TerminalTab::Kind::resume, "resume"},
}}};

} // namespace

// The tab id comes from Uuid::random, so no two tabs share one, and the bug id is stored only
// after BugID::normalized has reduced it.
TerminalTab::TerminalTab(Setup setup)
    : attemptID(setup.attemptID), completionPollState(std::move(setup.completionPollState)),
      promptReadinessMonitor(std::move(setup.promptReadinessMonitor)), id_(Uuid::random()),
      kind_(setup.kind), bugID_(BugID::normalized(setup.bugID)),
      bugTitle_(std::move(setup.bugTitle)), appName_(std::move(setup.appName)),
      bundleID_(std::move(setup.bundleID)), queueItemID_(setup.queueItemID),
      request_(std::move(setup.request)), goalText_(std::move(setup.goalText)),
      transcriptTextPath_(std::move(setup.transcriptTextPath)), startedAt_(setup.startedAt),
      codexSessionID_(setup.codexSessionID), headerTranscript_(std::move(setup.headerTranscript)) {}

void TerminalTab::cancelBackgroundTasks() {
    // The order of this list is the order in which the tasks are cleared.
    for (TaskHandle* task :
         {&initialPromptSendTask, &terminalForceTerminationTask, &completionAdvanceFallbackTask,
          &codexSessionCaptureTask, &completionPollTask, &timeoutWatchdogTask}) {
        task->reset();
    }
    // The monitor is a shared pointer, so this drops only the tab's own reference; any other
    // holder keeps it alive.
    promptReadinessMonitor.reset();
    completionPollState.reset();
}

bool TerminalTab::shouldPersistLastOutput(TimePoint at) {
    return throttleLastOutput(lastOutputPersistedAt, at);
}

void TerminalTab::appendBanner(std::string_view banner) {
    // withBanner works on a copy of the current transcript, and the result goes through the
    // setter, so the change signal is published too.
    setHeaderTranscript(withBanner(headerTranscript_, banner));
}

void TerminalTab::setPendingInputRequest(std::optional<TerminalInputRequest> request) {
    publish(*this, pendingInputRequest_, std::move(request),
            &TerminalTab::pendingInputRequestChanged);
}

void TerminalTab::setTerminationRequestID(std::optional<Uuid> id) {
    publish(*this, terminationRequestID_, id, &TerminalTab::terminationRequestIDChanged);
}

void TerminalTab::setIsRunning(bool running) {
    publish(*this, isRunning_, running, &TerminalTab::isRunningChanged);
}

void TerminalTab::setCodexSessionID(std::optional<Uuid> id) {
    publish(*this, codexSessionID_, id, &TerminalTab::codexSessionIDChanged);
}

void TerminalTab::setHeaderTranscript(std::string text) {
    publish(*this, headerTranscript_, std::move(text), &TerminalTab::headerTranscriptChanged);
}

std::string withBanner(std::string transcript, std::string_view banner) {
    // For example "abc" and "[x]" give "abc\n[x]\n"; an empty transcript gives "\n[x]\n".
    transcript += '\n';
    transcript += banner;
    transcript += '\n';
    return transcript;
}

bool throttleLastOutput(std::optional<TimePoint>& persistedAt, TimePoint at) {
    // Marked at 10.0 s: output at 10.6 s is 0.6 s later and is skipped, with the mark left at
    // 10.0; output at 11.0 s is exactly 1 s later, which is not less, so it is written and the
    // mark moves to 11.0.
    if (persistedAt && at - *persistedAt < std::chrono::seconds(1)) {
        return false;
    }
    persistedAt = at;
    return true;
}

std::string_view rawValue(TerminalTab::Kind kind) {
    return kindNames.name(kind);
}

std::optional<TerminalTab::Kind> parseTerminalTabKind(std::string_view text) {
    return kindNames.parse(text);
}

} // namespace ostrel
