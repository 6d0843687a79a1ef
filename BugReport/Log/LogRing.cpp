#include "Log/LogRing.h"

#include <algorithm>

namespace bravik {

LogRing::LogRing(Limits limits) : limits_(limits) {}

const std::shared_ptr<LogRing>& LogRing::shared() {
    static const auto ring = std::make_shared<LogRing>(Limits{});
    return ring;
}

std::vector<LogEntry> LogRing::entriesSince(std::chrono::system_clock::time_point time) {
    const std::lock_guard lock(mutex_);
    std::vector<LogEntry> found;
    for (const LogEntry& entry : entries_) {
        if (entry.time >= time) {
            found.push_back(entry);
        }
    }
    return found;
}

std::size_t LogRing::byteCount() {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t LogRing::sizeOf(const LogEntry& entry) {
    return entry.message.size() + entry.logger.size() + entryOverhead;
}

void LogRing::dropOldest() {
    bytes_ -= sizeOf(entries_.front());
    entries_.pop_front();
}

void LogRing::sink_it_(const spdlog::details::log_msg& message) {
    LogEntry entry{message.time, message.level,
                   std::string(message.logger_name.data(), message.logger_name.size()),
                   std::string(message.payload.data(), message.payload.size())};
    // A message that alone exceeds the limit keeps its beginning, cut at a character boundary.
    const std::size_t room =
        limits_.maxBytes - std::min(limits_.maxBytes, entryOverhead + entry.logger.size());
    if (entry.message.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(entry.message[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        entry.message.resize(cut);
    }

    const auto cutoff = entry.time - limits_.lookback;
    while (!entries_.empty() && entries_.front().time < cutoff) {
        dropOldest();
    }
    while (!entries_.empty() && bytes_ + sizeOf(entry) > limits_.maxBytes) {
        dropOldest();
    }
    bytes_ += sizeOf(entry);
    entries_.push_back(std::move(entry));
}

} // namespace bravik
