#include "Common/ProcessTable.h"

#include "Common/FileDescriptor.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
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

// The first line of the file; none when it cannot be read, with `gone` set when that is because
// it (the process or thread that it describes) is no more.
std::optional<std::string> readFirstLine(const std::string& path, bool& gone) {
    gone = false;
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    char chunk[1024];
    ssize_t count = 0;
    while (file.isOpen() && (count = ::read(file.get(), chunk, sizeof chunk)) != 0) {
        if (count > 0) {
            text.append(chunk, static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            break;
        }
    }
    if (!file.isOpen() || count < 0) {
        gone = errno == ENOENT || errno == ESRCH;
        return std::nullopt;
    }
    return text.substr(0, text.find('\n'));
}

std::string firstLine(const std::string& path) {
    bool gone = false;
    return readFirstLine(path, gone).value_or("");
}

// Calls `visit` with the number of each entry of the folder whose name is one, until it
// returns false. Gives false then, true when it visited all; none when the folder cannot be
// read, with `gone` set when that is because it is no more.
template <typename Visit>
std::optional<bool> forEachNumberedEntry(const std::string& path, bool& gone, Visit visit) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) {
        gone = errno == ENOENT;
        return std::nullopt;
    }
    bool allVisited = true;
    while (const dirent* entry = ::readdir(folder)) {
        std::int32_t number = 0;
        if (parseNumber(std::string_view(entry->d_name), number) && !visit(number)) {
            allVisited = false;
            break;
        }
    }
    ::closedir(folder);
    return allVisited;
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
    // From field 3 (the state) on; the session is field 6, the threads field 20, the start
    // time field 22.
    std::string_view rest = line.substr(nameEnd + 2);
    const std::string_view state = nextField(rest);
    if (state.size() != 1) {
        return std::nullopt;
    }
    entry.state = state.front();
    std::string_view session;
    std::string_view threads;
    std::string_view started;
    for (int field = 4; field <= 22 && !rest.empty(); ++field) {
        const std::string_view value = nextField(rest);
        if (field == 6) {
            session = value;
        } else if (field == 20) {
            threads = value;
        } else if (field == 22) {
            started = value;
        }
    }
    if (!parseNumber(session, entry.sessionID) || !parseNumber(threads, entry.threads) ||
        !parseNumber(started, entry.startTime)) {
        return std::nullopt;
    }
    return entry;
}

namespace {

std::optional<ProcessEntry> readProcess(std::int32_t pid, bool& gone) {
    const auto line = readFirstLine("/proc/" + std::to_string(pid) + "/stat", gone);
    return line ? parseProcessStat(*line) : std::nullopt;
}

} // namespace

std::optional<ProcessEntry> readProcess(std::int32_t pid) {
    bool gone = false;
    return readProcess(pid, gone);
}

ProcessTable readProcessTable() {
    ProcessTable table{currentBootID(), {}, ticksSinceBoot()};
    bool gone = false;
    const auto visited = forEachNumberedEntry("/proc", gone, [&table](std::int32_t pid) {
        bool ended = false;
        if (const auto process = readProcess(pid, ended)) {
            table.processes.push_back(*process);
        } else if (!ended) {
            table.whole = false;
        }
        return true;
    });
    table.whole = table.whole && visited.has_value();
    return table;
}

bool hasStopped(std::int32_t pid) {
    const std::string threads = "/proc/" + std::to_string(pid) + "/task";
    bool gone = false;
    // The stat of a thread holds its own state where the process's holds its main thread's.
    const auto allStopped = forEachNumberedEntry(threads, gone, [&threads](std::int32_t thread) {
        bool threadGone = false;
        const auto line =
            readFirstLine(threads + "/" + std::to_string(thread) + "/stat", threadGone);
        const auto entry = line ? parseProcessStat(*line) : std::nullopt;
        return threadGone || (entry && (entry->state == 'T' || entry->state == 't' ||
                                        entry->state == 'Z' || entry->state == 'X'));
    });
    return allStopped ? *allStopped : gone;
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
