#include "Common/ProcessTable.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

// The next field separated by a space, taken off the front of `rest`.
std::string_view nextField(std::string_view& rest) {
    const auto end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return field;
}

template <typename Number> bool parseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

std::optional<ProcessEntry> parseProcessStat(std::string_view line) {
    const auto nameStart = line.find(" (");
    const auto nameEnd = line.rfind(") ");
    if (nameStart == std::string_view::npos || nameEnd == std::string_view::npos ||
        nameEnd < nameStart) {
        return std::nullopt;
    }
    ProcessEntry entry;
    if (!parseNumber(line.substr(0, nameStart), entry.pid)) {
        return std::nullopt;
    }
    // From field 3 (the state) on; the session is field 6, the start time field 22.
    std::string_view rest = line.substr(nameEnd + 2);
    const std::string_view state = nextField(rest);
    if (state.size() != 1) {
        return std::nullopt;
    }
    entry.state = state.front();
    std::string_view session;
    std::string_view started;
    for (int field = 4; field <= 22 && !rest.empty(); ++field) {
        const std::string_view value = nextField(rest);
        if (field == 6) {
            session = value;
        } else if (field == 22) {
            started = value;
        }
    }
    if (!parseNumber(session, entry.sessionID) || !parseNumber(started, entry.startTime)) {
        return std::nullopt;
    }
    return entry;
}

std::optional<ProcessEntry> readProcess(std::int32_t pid) {
    return parseProcessStat(firstLine("/proc/" + std::to_string(pid) + "/stat"));
}

ProcessTable readProcessTable() {
    ProcessTable table{currentBootID(), {}, ticksSinceBoot()};
    DIR* folder = ::opendir("/proc");
    if (!folder) {
        return table;
    }
    while (const dirent* entry = ::readdir(folder)) {
        std::int32_t pid = 0;
        if (!parseNumber(std::string_view(entry->d_name), pid)) {
            continue;
        }
        // A process that ends meanwhile is simply not listed.
        if (const auto process = readProcess(pid)) {
            table.processes.push_back(*process);
        }
    }
    ::closedir(folder);
    return table;
}

std::uint64_t ticksSinceBoot() {
    // A start time is the boot-time clock in nanoseconds divided down to clock ticks.
    static const auto nanosecondsPerTick =
        static_cast<std::uint64_t>(1'000'000'000 / ::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 +
                             static_cast<std::uint64_t>(now.tv_nsec);
    return nanoseconds / nanosecondsPerTick;
}

std::uint64_t nextTickSinceBoot() {
    const std::uint64_t current = ticksSinceBoot();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (const std::uint64_t now = ticksSinceBoot(); now > current) {
            return now;
        }
    }
}

std::string currentBootID() {
    return firstLine("/proc/sys/kernel/random/boot_id");
}

} // namespace ostrel
