/*
 * Starts a program through posix_spawnp with its standard error on a non-blocking pipe. The exit
 * is followed through a pidfd when the kernel gives one, and by short polling otherwise.
 * waitForExit polls the pipe and the pidfd together, appends error output to standardError_, and
 * tries a non-blocking waitpid after every wake. The destructor hands an unreaped child, or a
 * still-open pipe, to a detached thread that keeps draining and reaping while discarding the
 * output. reaped_ marks that the status was collected, after which the pid is never waited on
 * again.
 */
#include "ManualSessions/ChildProcess.h"

#include "Common/Spawn.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

// Returns none while the child still runs, since waitpid with WNOHANG gives 0, and also on any
// error other than EINTR, which is retried.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result == pid ? std::optional(exitStatus(status)) : std::nullopt;
}

// Reads what the pipe holds now; false once it is at its end (every writer has closed it).
bool readAvailable(int descriptor, std::string* into) {
    // Reads 64 KiB at a time, looping until the pipe would block or reaches its end.
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count > 0) {
            if (into) {
                into->append(buffer.data(), static_cast<std::size_t>(count));
            }
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN means writers remain but nothing is readable now. A count of 0 means every
            // writer has closed, and any other error is treated as the end too.
            return count < 0 && errno == EAGAIN; // open, nothing more now; else the end
        }
    }
}

} // namespace

ChildProcess::ChildProcess(const Launch& launch) {
    // at(0) throws std::out_of_range for an empty argument list, before any descriptor is opened.
    const std::string& program = launch.arguments.at(0);
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of any other program started meanwhile. The child still gets
    // the write end as descriptor 2, because dup2 clears the flag on the copy.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "Unable to start " + program);
    }
    errorOutput_.reset(pipeEnds[0]);
    // The parent keeps the write end only in this local, so once the child and anything it passed
    // the descriptor to close their copies, the read end reports its end. The read end is made
    // non-blocking next, so readAvailable can stop at EAGAIN.
    const FileDescriptor writeEnd(pipeEnds[1]);
    ::fcntl(errorOutput_.get(), F_SETFL, ::fcntl(errorOutput_.get(), F_GETFL) | O_NONBLOCK);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    // A failed initialization of either wrapper stops the start; the file actions' error is
    // reported first.
    if (const int error = actions.status != 0 ? actions.status : attributes.status; error != 0) {
        throw std::system_error(error, std::generic_category(), "Unable to start " + program);
    }
    if (launch.detached) {
        posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions.value, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions.value, writeEnd.get(), STDERR_FILENO);
    // In the child, every descriptor above 2 is closed, including the pipe's original numbers,
    // once dup2 has copied the write end to 2.
    posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1);

    // The child starts with no signals blocked and every signal at its default action, whatever
    // this process blocks or ignores.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setsigdefault(&attributes.value, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.detached) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attributes.value, flags);

    // The child's environment is only what the launch gives, passed through envp; posix_spawnp
    // searches PATH for a bare program name.
    std::vector<std::string> arguments = launch.arguments;
    std::vector<std::string> environment;
    for (const auto& [name, value] : launch.environment) {
        environment.push_back(name + "=" + value);
    }
    auto argv = nullTerminated(arguments);
    auto envp = nullTerminated(environment);
    const int failure = ::posix_spawnp(&pid_, program.c_str(), &actions.value, &attributes.value,
                                       argv.data(), envp.data());
    if (failure != 0) {
        pid_ = -1;
        throw std::system_error(failure, std::generic_category(), "Unable to start " + program);
    }
    // Called through syscall: glibc 2.36's <sys/pidfd.h> declares it without C linkage.
    exitNotice_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

// The deadline becomes a poll timeout rounded up to whole milliseconds, so 2.3 ms left gives 3.
// Once the deadline has passed, it returns none without trying waitpid again. After the child is
// reaped, later calls return none at once.
std::optional<int>
ChildProcess::waitForExit(std::optional<std::chrono::steady_clock::time_point> deadline) {
    while (!reaped_) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            timeout = static_cast<int>(left.count());
        }
        // poll ignores negative descriptors, so the same pair of entries works when the pipe or
        // the pidfd is closed.
        std::array<pollfd, 2> watched{pollfd{errorOutput_.get(), POLLIN, 0},
                                      pollfd{exitNotice_.get(), POLLIN, 0}};
        if (!exitNotice_.isOpen()) {
            // Without a pidfd the exit is checked now and then.
            timeout = timeout < 0 ? 50 : std::min(timeout, 50);
        }
        // EINTR simply falls through to the pipe read and the waitpid check below.
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // At the pipe's end the read side is closed, so poll stops reporting it as readable.
        if (errorOutput_.isOpen() && watched[0].revents != 0 &&
            !readAvailable(errorOutput_.get(), &standardError_)) {
            errorOutput_.reset();
        }
        // waitpid is tried after every wake, whether the cause was pipe data, the pidfd, a timeout
        // or a signal.
        if (const auto status = reap(pid_)) {
            reaped_ = true;
            exitNotice_.reset();
            // Whatever it wrote before its end is in the pipe now; later writers (what it
            // left running) are not waited for.
            if (errorOutput_.isOpen()) {
                readAvailable(errorOutput_.get(), &standardError_);
            }
            return status;
        }
    }
    return std::nullopt;
}

ChildProcess::~ChildProcess() {
    // There is nothing to hand over when no child was started, or when it is reaped and its pipe
    // already closed.
    if (pid_ < 0 || (reaped_ && !errorOutput_.isOpen())) {
        return;
    }
    // The thread takes both descriptors by move; pid is -1 when the child is already reaped, so
    // the thread only drains the pipe.
    std::thread([pid = reaped_ ? -1 : pid_, exitNotice = std::move(exitNotice_),
                 errorOutput = std::move(errorOutput_)]() mutable {
        bool running = pid >= 0;
        while (running || errorOutput.isOpen()) {
            std::array<pollfd, 2> watched{pollfd{errorOutput.get(), POLLIN, 0},
                                          pollfd{running ? exitNotice.get() : -1, POLLIN, 0}};
            // Without a pidfd the exit is checked once a second; otherwise poll waits for the pipe
            // or the pidfd with no timeout.
            const int timeout = running && !exitNotice.isOpen() ? 1000 : -1;
            if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
                // On a poll error the thread stops, leaving the remaining descriptors to close
                // when the thread ends.
                break;
            }
            if (errorOutput.isOpen() && watched[0].revents != 0 &&
                !readAvailable(errorOutput.get(), nullptr)) {
                errorOutput.reset();
            }
            if (running && reap(pid)) {
                running = false;
                exitNotice.reset();
            }
        }
    }).detach();
}

} // namespace ostrel
