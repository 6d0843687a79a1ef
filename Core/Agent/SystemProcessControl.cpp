/*
 * Drives processes through Linux pidfds: hold opens one for a pid, signal and hasStopped act
 * through it, and release closes it. A counter caps the open handles at half the descriptors free
 * at construction. nextRound paces repeated passes with a short pause until a deadline that is
 * also fixed at construction.
 */
#include "Agent/ProcessControl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr std::chrono::milliseconds roundPause(5);

// The descriptors that this process may still open.
std::size_t freeDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    std::size_t open = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            open += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(folder);
    }
    return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur) - open : 0;
}

// Handles are pidfds (glibc 2.36's headers lack the wrappers, hence the system calls).
class SystemProcessControl final : public ProcessControl {
public:
    explicit SystemProcessControl(std::chrono::milliseconds roundsLimit)
        : deadline_(std::chrono::steady_clock::now() + roundsLimit),
          handleLimit_(std::max<std::size_t>(freeDescriptors() / 2, 1)) {}

    ProcessTable readTable() override { return readProcessTable(); }

    std::optional<ProcessEntry> read(std::int32_t pid) override { return readProcess(pid); }

    Hold hold(std::int32_t pid) override {
        // The second field is true when descriptors ran out, either under this cap or in the
        // kernel, and false for any other failure.
        if (handles_ >= handleLimit_) {
            return {std::nullopt, true};
        }
        const auto handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (handle < 0) {
            return {std::nullopt, errno == EMFILE || errno == ENFILE};
        }
        ++handles_;
        return {handle, false};
    }

    void release(Handle handle) override {
        ::close(handle);
        --handles_;
    }

    bool signal(Handle handle, int signal) override {
        return ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
    }

    bool hasStopped(Handle handle, std::int32_t pid) override {
        // Readable once the whole process has ended.
        pollfd ended{handle, POLLIN, 0};
        // The zero timeout makes this a check, never a wait.
        return ::poll(&ended, 1, 0) > 0 || ostrel::hasStopped(pid);
    }

    std::uint64_t nextTick() override { return nextTickSinceBoot(); }

    bool nextRound() override {
        // With a 100 ms limit at most about 20 rounds pass, and fewer when each round's own work
        // takes time.
        if (std::chrono::steady_clock::now() + roundPause >= deadline_) {
            return false;
        }
        std::this_thread::sleep_for(roundPause);
        return true;
    }

private:
    const std::chrono::steady_clock::time_point deadline_;
    const std::size_t handleLimit_;
    std::size_t handles_ = 0;
};

} // namespace

std::unique_ptr<ProcessControl> systemProcessControl(std::chrono::milliseconds roundsLimit) {
    return std::make_unique<SystemProcessControl>(roundsLimit);
}

} // namespace ostrel
