#pragma once

#include "Agent/LocalPTYCodexRunner.h"
#include "Store/Database.h"

#include <chrono>

namespace ostrel {

// Every interval of the application, in one value: the defaults are the real ones, and tests
// give milliseconds. A flow that waits or times out takes its interval from here (through the
// model's `timing()`), never from a literal; a new interval is a new field with its real
// default and a line in the test harness's fast timing.
struct Timing {
    // Pacing of the agent sessions' terminals (readiness polls, the pause before the final
    // carriage return of an initial input, reading).
    LocalPTYCodexRunner::Timing runner;
    // A backend request is given up when nothing has moved for this long.
    std::chrono::milliseconds backendIdleLimit = std::chrono::seconds(60);
    // A terminal program (or osascript) that exits with a failure status this soon after its
    // start did not open its window; one still running then is taken to have opened it.
    std::chrono::milliseconds externalTerminalExitWatch = std::chrono::seconds(2);
    // The agent's session id of a session in an external terminal is looked for this often,
    // with this pause after each look that finds nothing.
    int externalSessionCaptureLooks = 120;
    std::chrono::milliseconds externalSessionCapturePause = std::chrono::milliseconds(500);
    // A quit that had to dismiss dialogs or sheets ends this much later.
    std::chrono::milliseconds quitDeferral = std::chrono::milliseconds(100);
    // After a permission request the setup checklist is built again at once and this much
    // later, when the desktop has recorded the answer.
    std::chrono::milliseconds setupRecheckDelay = std::chrono::seconds(1);
    // A statement of the store waits this long at most for a lock that another connection
    // holds (see Database::standardBusyTimeout).
    std::chrono::milliseconds storeBusyTimeout = Database::standardBusyTimeout;

    // ---- The queue session
    // How long one second of the session preferences lasts (the completion poll and watchdog
    // intervals, the idle time-out, the grace after the agent's exit).
    std::chrono::milliseconds preferenceSecond = std::chrono::seconds(1);
    // Output quiet this long after the prompt marker makes the agent ready for its goal.
    Seconds promptQuietDelay{1.5};
    // Between two looks at the readiness of the agent's prompt.
    std::chrono::milliseconds readinessPoll = std::chrono::milliseconds(200);
    // Between the pasted goal and the carriage return that submits it.
    std::chrono::milliseconds goalChunkPause = std::chrono::milliseconds(350);
    // A queue or in-app session's agent id is looked for in the agent's state database this
    // often at most, with this pause after each look that finds nothing.
    int sessionCaptureLooks = 60;
    std::chrono::milliseconds sessionCapturePause = std::chrono::milliseconds(500);
    // One look into the agent's state database reads it up to this many times, each waiting
    // this long at most for a lock that another of the agent's processes holds (for a few ms,
    // as it writes or as it closes the database). Looks run one at a time on a worker of
    // their own: the store's jobs do not wait for them.
    int agentDatabaseReads = 3;
    std::chrono::milliseconds agentDatabaseBusyTimeout = std::chrono::milliseconds(250);
    // From the exit request to the termination request, when the agent is still there.
    std::chrono::milliseconds forcedTermination = std::chrono::seconds(2);
    // From the exit request to the fallback's own termination request; the fallback ends the
    // session itself `fallbackRelease` later.
    std::chrono::milliseconds completionAdvanceFallback = std::chrono::seconds(4);
    std::chrono::milliseconds fallbackRelease = std::chrono::milliseconds(500);
    // From the exit of a completed session to the start of the next.
    std::chrono::milliseconds postExitAdvance = std::chrono::milliseconds(250);
    // A queue session's agent is recorded in its attempt's folder this often while it runs,
    // with the moment its session was last seen its own.
    std::chrono::milliseconds agentProcessRecordInterval = std::chrono::seconds(1);
    // An agent still running this long after its tab closed (and asked it to terminate) is
    // killed.
    std::chrono::milliseconds killAfterTermination = std::chrono::seconds(3);

    // ---- The background loops while signed in
    // Whether a sign-in starts them. Tests that do not watch them leave them off: their
    // requests and reloads would mingle with what those tests check.
    bool backgroundLoops = true;
    // Between the end of one refresh of apps and bugs and the start of the next (the first
    // comes this long after the loop starts).
    std::chrono::milliseconds backendPollInterval = std::chrono::seconds(60);
    // Between the end of one pass of the in-review monitor and the start of the next (the
    // first runs at once).
    std::chrono::milliseconds inReviewMonitorInterval = std::chrono::seconds(60);
};

} // namespace ostrel
