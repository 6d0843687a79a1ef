#pragma once

#include "Common/DateTime.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

using Seconds = std::chrono::duration<double>;

// The rules by which a session's prompt counts as ready for its first input.
struct PromptReadinessConfiguration {
    Seconds quietDelay{0};               // output quiet at least this long
    Seconds maxDelay{0};                 // ready this long after the start, whatever else holds
    std::optional<std::string> sentinel; // the prompt marker; absent or empty: no marker rule
    bool sentinelRequiresQuiet = false;  // false: the marker alone makes the prompt ready
    bool waitForCodexStartup = false;    // the model and MCP start-up lines may hold it back
    Seconds startupStaleDelay{0};        // how long an unsettled MCP start-up holds it back

    // The agent CLI: marker "›" (U+203A), 1.5 s quiet, 45 s at most, start-up lines watched.
    static PromptReadinessConfiguration codexDefault();

    bool operator==(const PromptReadinessConfiguration&) const = default;
};

// Watches one session's terminal output and decides when the first input may be sent.
// It only decides; it never writes to the terminal. Every operation holds the monitor's
// lock for its whole run; the wait gives it up while it sleeps.
class PromptReadinessMonitor {
public:
    PromptReadinessMonitor(TimePoint startedAt, PromptReadinessConfiguration configuration);

    // Feeds one chunk of raw output, with the time to record for it. Chunks must come in
    // the order they were read: a marker split across two chunks is found through a carry.
    void recordOutput(std::string_view bytes, TimePoint date);
    bool isReady(TimePoint at);
    // Returns only when the monitor is ready by the wall clock; checks first, then sleeps
    // `pollInterval` on a monotonic clock between checks.
    void waitUntilReady(std::chrono::nanoseconds pollInterval);
    // Whether the model or MCP start-up still holds readiness back at `at`.
    bool isStartupPending(TimePoint at);

    std::optional<TimePoint> lastOutputAt();
    bool sentinelMatched();
    std::string sentinelCarry();
    std::optional<TimePoint> lastSentinelAt();
    std::string recentOutput(); // the plain text of the output, its last 4096 characters
    bool modelLoadingSeen();
    bool modelReadySeen();
    bool mcpStartupSeen();
    bool mcpStartupSettled();
    std::optional<TimePoint> lastStartupActivityAt();

private:
    bool hasSentinel() const;
    void scanSentinel(std::string_view bytes, std::string_view text, TimePoint date);
    void scanStartupMarkers(std::string_view text, TimePoint date);
    void settleByTheSentinel();
    bool sentinelFollowsLastMCPStart();
    // Keeps the last 4096 characters of the recent output.
    void cutRecentOutput();
    bool startupPending(TimePoint at) const;
    bool ready(TimePoint at) const;

    const TimePoint startedAt_;
    const PromptReadinessConfiguration configuration_;
    std::mutex mutex_;
    std::optional<TimePoint> lastOutputAt_;
    bool sentinelMatched_ = false;
    std::string sentinelCarry_;
    std::optional<TimePoint> lastSentinelAt_;
    std::string recentOutput_; // its last 4096 characters are the recent output
    bool modelLoadingSeen_ = false;
    bool modelReadySeen_ = false;
    bool mcpStartupSeen_ = false;
    bool mcpStartupSettled_ = false;
    std::optional<TimePoint> lastStartupActivityAt_;
};

} // namespace ostrel
