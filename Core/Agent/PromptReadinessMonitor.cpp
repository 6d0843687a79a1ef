#include "Agent/PromptReadinessMonitor.h"

#include "Agent/ANSIPlainTextConverter.h"
#include "Common/Unicode.h"

#include <array>
#include <thread>

namespace ostrel {
namespace {

constexpr std::size_t recentOutputCharacters = 4096;
// The recent output is cut to its last characters only once it has grown this long, so that
// the grapheme rules run once in a while, not for every chunk. Every character takes at least
// one byte, so the last 4096 bytes always lie within the last 4096 characters.
constexpr std::size_t recentOutputCutAt = 256 * 1024;
constexpr std::string_view mcpStartLine = "Starting MCP servers";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Calls `visit` for every line of the text, split at every Unicode newline character.
template <typename Visitor> void forEachLine(std::string_view text, Visitor&& visit) {
    static constexpr std::array<std::string_view, 3> wideBreaks = {"\xC2\x85", "\xE2\x80\xA8",
                                                                   "\xE2\x80\xA9"};
    std::size_t lineStart = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char byte = text[offset];
        std::size_t breakLength = 0;
        if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') {
            breakLength = 1;
        } else {
            for (const auto wide : wideBreaks) {
                if (text.substr(offset).starts_with(wide)) {
                    breakLength = wide.size();
                }
            }
        }
        if (breakLength == 0) {
            ++offset;
            continue;
        }
        visit(text.substr(lineStart, offset - lineStart));
        offset += breakLength;
        lineStart = offset;
    }
    visit(text.substr(lineStart));
}

} // namespace

PromptReadinessConfiguration PromptReadinessConfiguration::codexDefault() {
    return {Seconds(1.5), Seconds(45), "\xE2\x80\xBA", true, true, Seconds(8)};
}

PromptReadinessMonitor::PromptReadinessMonitor(TimePoint startedAt,
                                               PromptReadinessConfiguration configuration)
    : startedAt_(startedAt), configuration_(std::move(configuration)) {}

void PromptReadinessMonitor::recordOutput(std::string_view bytes, TimePoint date) {
    const std::string text = ANSIPlainTextConverter::plainText(bytes);
    std::lock_guard lock(mutex_);
    lastOutputAt_ = date;
    recentOutput_ += text;
    if (recentOutput_.size() > recentOutputCutAt) {
        cutRecentOutput();
    }
    if (hasSentinel()) {
        scanSentinel(bytes, text, date);
    }
    if (configuration_.waitForCodexStartup) {
        scanStartupMarkers(text, date);
    }
}

// Cutting what was appended since the last cut gives what cutting after every chunk would
// have: a cut lies on a character boundary, and the text after a boundary falls into the same
// characters whatever came before it.
void PromptReadinessMonitor::cutRecentOutput() {
    recentOutput_ = unicode::suffixGraphemes(recentOutput_, recentOutputCharacters);
}

bool PromptReadinessMonitor::hasSentinel() const {
    return configuration_.sentinel && !configuration_.sentinel->empty();
}

void PromptReadinessMonitor::scanSentinel(std::string_view bytes, std::string_view text,
                                          TimePoint date) {
    const std::string& sentinel = *configuration_.sentinel;
    if (contains(text, sentinel)) {
        sentinelMatched_ = true;
        lastSentinelAt_ = date;
    }
    // The carry joined with the chunk, looked at without copying the chunk: a marker either
    // lies in the chunk or begins in the carry and ends in the chunk's first bytes.
    std::string joinedEdge = sentinelCarry_;
    joinedEdge += bytes.substr(0, sentinel.size() - 1);
    if (contains(bytes, sentinel) || contains(joinedEdge, sentinel)) {
        sentinelMatched_ = true;
        lastSentinelAt_ = date;
    }
    const std::size_t carried = sentinel.size() - 1;
    if (bytes.size() >= carried) {
        sentinelCarry_ = bytes.substr(bytes.size() - carried);
    } else {
        sentinelCarry_ += bytes;
        sentinelCarry_.erase(0, sentinelCarry_.size() - std::min(carried, sentinelCarry_.size()));
    }
}

void PromptReadinessMonitor::scanStartupMarkers(std::string_view text, TimePoint date) {
    // Every line that changes anything holds "model:" or "MCP s" (of "Starting MCP servers"
    // or "MCP startup ..."): a chunk with neither leaves the lines unread.
    if (!contains(text, "model:") && !contains(text, "MCP s")) {
        settleByTheSentinel();
        return;
    }
    forEachLine(text, [&](std::string_view line) {
        if (contains(line, "model:")) {
            if (contains(line, "loading")) {
                modelLoadingSeen_ = true;
                lastStartupActivityAt_ = date;
            } else {
                modelReadySeen_ = true;
            }
        }
        if (contains(line, mcpStartLine)) {
            mcpStartupSeen_ = true;
            mcpStartupSettled_ = false;
            lastStartupActivityAt_ = date;
        }
        if (contains(line, "MCP startup complete") || contains(line, "MCP startup incomplete") ||
            contains(line, "MCP startup failed")) {
            mcpStartupSettled_ = true;
        }
    });
    const auto firstStart = text.find(mcpStartLine);
    if (firstStart != std::string_view::npos && hasSentinel() &&
        contains(text.substr(firstStart + mcpStartLine.size()), *configuration_.sentinel)) {
        mcpStartupSettled_ = true;
    }
    settleByTheSentinel();
}

void PromptReadinessMonitor::settleByTheSentinel() {
    if (mcpStartupSeen_ && !mcpStartupSettled_ && sentinelFollowsLastMCPStart()) {
        mcpStartupSettled_ = true;
    }
    if (mcpStartupSeen_ && !mcpStartupSettled_ && lastSentinelAt_ && lastStartupActivityAt_ &&
        *lastSentinelAt_ > *lastStartupActivityAt_) {
        mcpStartupSettled_ = true;
    }
}

bool PromptReadinessMonitor::sentinelFollowsLastMCPStart() {
    if (!hasSentinel()) {
        return false;
    }
    // Looked for in all that is kept; a start line that may lie before the last 4096
    // characters is looked for again in them alone.
    auto lastStart = recentOutput_.rfind(mcpStartLine);
    if (lastStart != std::string::npos &&
        lastStart + recentOutputCharacters < recentOutput_.size()) {
        cutRecentOutput();
        lastStart = recentOutput_.rfind(mcpStartLine);
    }
    if (lastStart == std::string::npos) {
        return false;
    }
    return recentOutput_.find(*configuration_.sentinel, lastStart + mcpStartLine.size()) !=
           std::string::npos;
}

bool PromptReadinessMonitor::startupPending(TimePoint at) const {
    if (modelLoadingSeen_) {
        if (!mcpStartupSeen_) {
            return !modelReadySeen_;
        }
        if (!modelReadySeen_) {
            return true;
        }
    } else if (!mcpStartupSeen_) {
        return false;
    }
    if (mcpStartupSettled_) {
        return false;
    }
    if (!lastStartupActivityAt_) {
        return true;
    }
    return Seconds(at - *lastStartupActivityAt_) < configuration_.startupStaleDelay;
}

bool PromptReadinessMonitor::ready(TimePoint at) const {
    if (sentinelMatched_ && !configuration_.sentinelRequiresQuiet) {
        return true;
    }
    if (configuration_.maxDelay <= Seconds(at - startedAt_)) {
        return true;
    }
    if (hasSentinel() && !sentinelMatched_) {
        return false;
    }
    if (configuration_.waitForCodexStartup && startupPending(at)) {
        return false;
    }
    if (!lastOutputAt_) {
        return false;
    }
    return configuration_.quietDelay <= Seconds(at - *lastOutputAt_);
}

bool PromptReadinessMonitor::isReady(TimePoint at) {
    std::lock_guard lock(mutex_);
    return ready(at);
}

bool PromptReadinessMonitor::isStartupPending(TimePoint at) {
    std::lock_guard lock(mutex_);
    return startupPending(at);
}

void PromptReadinessMonitor::waitUntilReady(std::chrono::nanoseconds pollInterval) {
    while (!isReady(std::chrono::system_clock::now())) {
        std::this_thread::sleep_for(pollInterval);
    }
}

std::optional<TimePoint> PromptReadinessMonitor::lastOutputAt() {
    std::lock_guard lock(mutex_);
    return lastOutputAt_;
}

bool PromptReadinessMonitor::sentinelMatched() {
    std::lock_guard lock(mutex_);
    return sentinelMatched_;
}

std::string PromptReadinessMonitor::sentinelCarry() {
    std::lock_guard lock(mutex_);
    return sentinelCarry_;
}

std::optional<TimePoint> PromptReadinessMonitor::lastSentinelAt() {
    std::lock_guard lock(mutex_);
    return lastSentinelAt_;
}

std::string PromptReadinessMonitor::recentOutput() {
    std::lock_guard lock(mutex_);
    cutRecentOutput();
    return recentOutput_;
}

bool PromptReadinessMonitor::modelLoadingSeen() {
    std::lock_guard lock(mutex_);
    return modelLoadingSeen_;
}

bool PromptReadinessMonitor::modelReadySeen() {
    std::lock_guard lock(mutex_);
    return modelReadySeen_;
}

bool PromptReadinessMonitor::mcpStartupSeen() {
    std::lock_guard lock(mutex_);
    return mcpStartupSeen_;
}

bool PromptReadinessMonitor::mcpStartupSettled() {
    std::lock_guard lock(mutex_);
    return mcpStartupSettled_;
}

std::optional<TimePoint> PromptReadinessMonitor::lastStartupActivityAt() {
    std::lock_guard lock(mutex_);
    return lastStartupActivityAt_;
}

} // namespace ostrel
