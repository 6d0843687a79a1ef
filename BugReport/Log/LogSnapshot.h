#pragma once

#include "Log/LogRing.h"
#include "Upload/ReportFacts.h"

#include <chrono>
#include <cstdint>
#include <spdlog/common.h>
#include <string>

// The log attachment of a report ("logs.txt"): a header about the application and the machine,
// then the recent entries of the process's log ring.
namespace bravik::LogSnapshot {

// The header, ten lines ending with a line feed (nine without a host name):
// "=== Bravik report ===", "timestamp: " (UTC, whole seconds), "bundle_id: ", "app_version: ",
// "build: " (each "unknown" when missing), "os: ", "device: ", "host: ", "locale: ", and 27
// equals signs.
std::string header(const ReportFacts& facts, std::chrono::system_clock::time_point now);

// DEBUG for trace and debug, INFO, NOTICE for warn, ERROR, FAULT for critical; "?" otherwise.
std::string levelName(spdlog::level::level_enum level);

// "time [LEVEL] subsystem:logger message" and a line feed; the time in UTC with milliseconds.
// The message is masked (LogMasking) and any invalid UTF-8 in it replaced.
std::string line(const LogEntry& entry, const std::string& subsystem);

// The attachment: the header; with `includeLogs`, the ring's entries of the last `lookback`,
// in the ring's order, as long as the whole stays within `maxBytes` (the first entry that
// does not fit ends the log, even if later ones would). A header longer than `maxBytes` goes
// alone, whole. Without a ring, one failure line takes the place of the entries. The
// subsystem of every line is the application's bundle id.
std::string make(const ReportFacts& facts, std::chrono::system_clock::time_point now, LogRing* ring,
                 std::chrono::duration<double> lookback, std::int64_t maxBytes, bool includeLogs);

} // namespace bravik::LogSnapshot
