#include "Support/DaemonOnPID.h"

#include "Support/TestAgent.h" // waitUntil

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel::testing {
namespace {

// A new process, as fork() makes one but without glibc's handlers, which a child of a
// multi-threaded test cannot run; on the pid asked for, when there is one.
long cloneProcess(pid_t* pid) {
    clone_args arguments{};
    arguments.exit_signal = SIGCHLD;
    if (pid) {
        arguments.set_tid = reinterpret_cast<std::uintptr_t>(pid);
        arguments.set_tid_size = 1;
    }
    return ::syscall(SYS_clone3, &arguments, sizeof arguments);
}

// In the child of a multi-threaded test: nothing but system calls.
[[noreturn]] void startDaemonAndExit(int report) {
    ::setsid();
    const auto daemon = static_cast<pid_t>(cloneProcess(nullptr));
    if (daemon == 0) {
        ::close_range(0, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (;;) {
            ::pause();
        }
    }
    [[maybe_unused]] const auto written = ::write(report, &daemon, sizeof daemon);
    ::_exit(0);
}

} // namespace

std::unique_ptr<DaemonOnPID> DaemonOnPID::place(pid_t pid) {
    std::unique_ptr<DaemonOnPID> daemon;
    bool failed = false;
    // A pid that the last process of a session has just left may wait for its reaping.
    const bool placed = waitUntil([&] {
        daemon = tryPlacing(pid, failed);
        return daemon || failed;
    });
    if (!placed) {
        ADD_FAILURE() << "pid " << pid << " stays held";
    }
    return daemon;
}

std::unique_ptr<DaemonOnPID> DaemonOnPID::tryPlacing(pid_t pid, bool& failed) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        failed = true;
        return nullptr;
    }
    FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    pid_t wanted = pid;
    const long child = cloneProcess(&wanted);
    if (child == 0) {
        startDaemonAndExit(writing.get());
    }
    if (child < 0) {
        if (errno != EEXIST) {
            ADD_FAILURE() << "No process can be placed on pid " << pid << ": "
                          << std::strerror(errno)
                          << " (clone3 with set_tid needs root or CAP_CHECKPOINT_RESTORE)";
            failed = true;
        }
        return nullptr;
    }
    writing.reset();
    pid_t daemon = -1;
    const bool reported = ::read(reading.get(), &daemon, sizeof daemon) == sizeof daemon;
    ::waitpid(static_cast<pid_t>(child), nullptr, 0);
    if (!reported) {
        ADD_FAILURE() << "the process on pid " << pid << " started no daemon";
        failed = true;
        return nullptr;
    }
    FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, daemon, 0)));
    EXPECT_TRUE(handle.isOpen()) << std::strerror(errno);
    return std::unique_ptr<DaemonOnPID>(new DaemonOnPID(std::move(handle)));
}

DaemonOnPID::DaemonOnPID(FileDescriptor handle) : handle_(std::move(handle)) {}

DaemonOnPID::~DaemonOnPID() {
    ::syscall(SYS_pidfd_send_signal, handle_.get(), SIGKILL, nullptr, 0);
}

bool DaemonOnPID::isRunning() const {
    // The handle turns readable once the daemon has ended.
    pollfd ended{handle_.get(), POLLIN, 0};
    return handle_.isOpen() && ::poll(&ended, 1, 0) == 0;
}

} // namespace ostrel::testing
