#include "Log/LogSnapshot.h"

#include "Common/DateTime.h"
#include "Common/Unicode.h"
#include "Log/LogMasking.h"

#include <algorithm>

namespace bravik::LogSnapshot {
namespace {

using Clock = std::chrono::system_clock;

// The buffer is reserved once, up to this much; it grows past it only as lines fit.
constexpr std::size_t initialReserve = 256 * 1024;

// Longer lookbacks reach back before any entry; this keeps the arithmetic in range.
constexpr double longestLookbackSeconds = 1e9;

// "2026-03-01T14:05:09Z": the milliseconds form without its fraction.
std::string wholeSeconds(Clock::time_point time) {
    const std::string text = ostrel::iso8601::formatMilliseconds(time);
    return text.substr(0, text.size() - 5) + "Z";
}

Clock::time_point startOf(Clock::time_point now, std::chrono::duration<double> lookback) {
    double seconds = lookback.count();
    if (!(seconds > 0)) { // negative, or not a number
        seconds = 0;
    }
    return now - std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(std::min(seconds, longestLookbackSeconds)));
}

} // namespace

std::string header(const ReportFacts& facts, Clock::time_point now) {
    std::string text = "=== Bravik report ===\n";
    text += "timestamp: " + wholeSeconds(now) + "\n";
    text += "bundle_id: " + facts.bundleId.value_or("unknown") + "\n";
    text += "app_version: " + facts.appVersion.value_or("unknown") + "\n";
    text += "build: " + facts.build.value_or("unknown") + "\n";
    text += "os: " + facts.osVersion + "\n";
    text += "device: " + facts.deviceModel + "\n";
    if (facts.hostName) {
        text += "host: " + *facts.hostName + "\n";
    }
    text += "locale: " + facts.locale + "\n";
    text += "===========================\n";
    return text;
}

std::string levelName(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "NOTICE";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::critical:
        return "FAULT";
    default:
        return "?";
    }
}

std::string line(const LogEntry& entry, const std::string& subsystem) {
    // Masked again here: an entry logged before a secret was registered still holds it.
    const std::string message =
        LogMasking::masked(ostrel::unicode::replacingInvalidUtf8(entry.message));
    return ostrel::iso8601::formatMilliseconds(entry.time) + " [" + levelName(entry.level) + "] " +
           subsystem + ":" + entry.logger + " " + message + "\n";
}

std::string make(const ReportFacts& facts, Clock::time_point now, LogRing* ring,
                 std::chrono::duration<double> lookback, std::int64_t maxBytes, bool includeLogs) {
    std::string attachment = header(facts, now);
    if (!includeLogs) {
        return attachment;
    }
    const std::int64_t budget =
        std::max<std::int64_t>(0, maxBytes - static_cast<std::int64_t>(attachment.size()));
    if (budget < 1) {
        return attachment;
    }
    if (!ring) {
        return attachment + "Failed to read the last hour of this application's log: no log ring "
                            "is installed.\n";
    }
    const std::size_t limit = attachment.size() + static_cast<std::size_t>(budget);
    attachment.reserve(attachment.size() +
                       std::min(static_cast<std::size_t>(budget), initialReserve));
    const std::string subsystem = facts.bundleId.value_or("unknown");
    for (const LogEntry& entry : ring->entriesSince(startOf(now, lookback))) {
        const std::string text = line(entry, subsystem);
        if (attachment.size() + text.size() > limit) {
            break;
        }
        attachment += text;
    }
    return attachment;
}

} // namespace bravik::LogSnapshot
