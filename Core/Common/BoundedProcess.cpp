#include "Common/BoundedProcess.h"

#include "Common/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::optional<int> reap(pid_t pid, int flags) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, flags);
    } while (result < 0 && errno == EINTR);
    if (result == pid) {
        return status;
    }
    return std::nullopt;
}

// Whether the child has exited, leaving it unreaped: while it is a zombie its pid, and with it
// its process group's id, cannot be taken by another process.
bool hasExited(pid_t pid) {
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    return result == 0 && info.si_pid == pid;
}

// Waits for the child's exit until the deadline, checking more and more rarely.
bool exitsBefore(pid_t pid, Clock::time_point deadline) {
    milliseconds pause(1);
    for (;;) {
        if (hasExited(pid)) {
            return true;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, milliseconds(50));
    }
}

// The spawned child, leader of a process group of its own. However the run ends, what is
// left of the group is killed (unless kept after a normal exit) and the child reaped, so
// nothing the program started outlives the call.
class ChildGroup {
public:
    explicit ChildGroup(pid_t pid) : pid_(pid) {}
    ~ChildGroup() {
        if (!reaped_) {
            end();
        }
    }
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    pid_t pid() const { return pid_; }

    // Asks the group to stop (SIGTERM) and gives the child the grace to exit first.
    void askToStop(milliseconds grace) {
        if (grace.count() > 0 && ::kill(-pid_, SIGTERM) == 0) {
            exitsBefore(pid_, Clock::now() + grace);
        }
    }

    // Kills the group (unless told to leave it), the child's unreaped remains still holding
    // its id, then reaps the child; its wait status.
    int end(bool killGroup = true) {
        if (killGroup) {
            ::kill(-pid_, SIGKILL);
        }
        reaped_ = true;
        return reap(pid_, 0).value_or(0);
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

void readAvailable(int descriptor, std::string& bytes) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

struct Collected {
    std::string bytes;
    bool exited = false;
};

// Reads until end of file or until the child has exited (a process it left behind may keep
// the pipe open), never past the deadline.
Collected collect(int descriptor, pid_t pid, Clock::time_point deadline) {
    Collected collected;
    std::array<char, 65536> buffer;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return collected;
        }
        const auto remaining = std::chrono::ceil<milliseconds>(deadline - now);
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min(remaining.count(), 100L)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            collected.exited = hasExited(pid);
            if (collected.exited) {
                readAvailable(descriptor, collected.bytes);
                return collected;
            }
            continue;
        }
        const ssize_t count = ready < 0 ? -1 : ::read(descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            collected.bytes.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            collected.exited = exitsBefore(pid, deadline);
            return collected;
        }
    }
}

} // namespace

BoundedProcessResult runBoundedProcess(const BoundedProcessOptions& options) {
    BoundedProcessResult result;
    int descriptors[2];
    if (::pipe2(descriptors, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    FileDescriptor readEnd(descriptors[0]);
    FileDescriptor writeEnd(descriptors[1]);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (actions.status != 0 || attributes.status != 0) {
        result.startError = actions.status != 0 ? actions.status : attributes.status;
        return result;
    }
    posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.value, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.value, writeEnd.get(), STDERR_FILENO);

    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    sigdelset(&allSignals, SIGKILL);
    sigdelset(&allSignals, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes.value, &noSignals);
    posix_spawnattr_setsigdefault(&attributes.value, &allSignals);
    // A session of its own: no controlling terminal to prompt on, and one process group to
    // stop with everything the child started.
    posix_spawnattr_setflags(&attributes.value,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(options.arguments.size() + 1);
    argumentTexts.push_back(options.executable);
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment = options.environment;
    std::vector<char*> argv = nullTerminated(argumentTexts);
    std::vector<char*> envp = nullTerminated(environment);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, options.executable.c_str(), &actions.value,
                                    &attributes.value, argv.data(), envp.data());
    writeEnd.reset();
    if (error != 0) {
        result.startError = error;
        return result;
    }

    ChildGroup child(pid);
    Collected collected = collect(readEnd.get(), child.pid(), Clock::now() + options.timeLimit);
    readEnd.reset();
    result.output = std::move(collected.bytes);
    if (collected.exited) {
        result.ending = BoundedProcessResult::Ending::exited;
        result.waitStatus = child.end(!options.keepGroupAfterExit);
    } else {
        result.ending = BoundedProcessResult::Ending::timedOut;
        child.askToStop(options.stopGrace);
        result.waitStatus = child.end();
    }
    return result;
}

} // namespace ostrel
