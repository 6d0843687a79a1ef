#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

namespace bravik {

// One message as the log ring keeps it.
struct LogEntry {
    std::chrono::system_clock::time_point time;
    spdlog::level::level_enum level = spdlog::level::info;
    std::string logger;
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

// The process's recent log in memory, for the log snapshot of a bug report: an spdlog sink that
// keeps the entries of the last `lookback`, at most `maxBytes` of them (oldest dropped first),
// in the order they were logged. Thread-safe.
class LogRing final : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Limits {
        std::chrono::seconds lookback = std::chrono::hours(1);
        std::size_t maxBytes = 4 * 1024 * 1024;
    };

    // An entry counts its message, its logger's name and this much for time and level.
    static constexpr std::size_t entryOverhead = 32;

    explicit LogRing(Limits limits);

    // The ring of this process, which the application attaches to its loggers.
    static const std::shared_ptr<LogRing>& shared();

    // The entries logged at `time` or later, oldest first.
    std::vector<LogEntry> entriesSince(std::chrono::system_clock::time_point time);
    std::size_t byteCount();

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    static std::size_t sizeOf(const LogEntry& entry);
    void dropOldest();

    const Limits limits_;
    std::deque<LogEntry> entries_;
    std::size_t bytes_ = 0;
};

} // namespace bravik
