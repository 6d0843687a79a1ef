#include "Agent/GitProcess.h"

#include "Common/FileDescriptor.h"
#include "Common/Spawn.h"
#include "Common/Unicode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The arguments before the command word are git's own options ("-C path", "-c key=value").
std::size_t commandWordIndex(const std::vector<std::string>& arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "-C" || arguments[index] == "-c") {
            ++index;
        } else if (!arguments[index].starts_with("-")) {
            return index;
        }
    }
    return arguments.size();
}

std::string commandWord(const std::vector<std::string>& arguments) {
    const std::size_t index = commandWordIndex(arguments);
    return index < arguments.size() ? arguments[index] : std::string();
}

bool contactsRemote(const std::vector<std::string>& arguments) {
    static constexpr std::array<std::string_view, 5> words = {"fetch", "pull", "push", "ls-remote",
                                                              "clone"};
    return std::ranges::find(words, commandWord(arguments)) != words.end();
}

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::vector<std::string> childEnvironment(bool batchModeSsh) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("GIT_TERMINAL_PROMPT=") ||
            (batchModeSsh && text.starts_with("GIT_SSH_COMMAND="))) {
            continue;
        }
        environment.emplace_back(text);
    }
    environment.emplace_back("GIT_TERMINAL_PROMPT=0");
    if (batchModeSsh) {
        environment.emplace_back("GIT_SSH_COMMAND=ssh -o BatchMode=yes");
    }
    return environment;
}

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

// Waits for the child's exit until the deadline, checking more and more rarely.
std::optional<int> reapBefore(pid_t pid, Clock::time_point deadline) {
    milliseconds pause(1);
    for (;;) {
        if (auto status = reap(pid, WNOHANG)) {
            return status;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, milliseconds(50));
    }
}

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
    std::optional<int> waitStatus;
};

// Reads until end of file or until git has exited (a process that git left behind may
// keep the pipe open), never past the deadline.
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
            collected.waitStatus = reap(pid, WNOHANG);
            if (collected.waitStatus) {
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
            collected.waitStatus = reapBefore(pid, deadline);
            return collected;
        }
    }
}

// Asks the whole process group to stop, so that git can remove its lock files, then
// kills whatever of the group is left.
int stop(pid_t pid, milliseconds grace) {
    ::kill(-pid, SIGTERM);
    const std::optional<int> status = reapBefore(pid, Clock::now() + grace);
    ::kill(-pid, SIGKILL);
    return status ? *status : reap(pid, 0).value_or(0);
}

std::string decodedOutput(const std::string& bytes) {
    if (unicode::replacingInvalidUtf8(bytes) != bytes) {
        return {};
    }
    return unicode::trimWhitespaceAndNewlines(bytes);
}

std::string describeDuration(milliseconds duration) {
    const auto count = duration.count();
    if (count > 0 && count % 60000 == 0) {
        return std::to_string(count / 60000) + (count == 60000 ? " minute" : " minutes");
    }
    if (count > 0 && count % 1000 == 0) {
        return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
    }
    return std::to_string(count) + " milliseconds";
}

GitCommandResult launchFailure(const std::string& executable, int error) {
    return {1, "Unable to run " + executable + ": " + std::system_category().message(error)};
}

GitCommandResult runOnce(const std::vector<std::string>& arguments,
                         std::vector<std::string> environment, const GitProcessOptions& options) {
    int descriptors[2];
    if (::pipe2(descriptors, O_CLOEXEC) != 0) {
        return launchFailure(options.executable, errno);
    }
    FileDescriptor readEnd(descriptors[0]);
    FileDescriptor writeEnd(descriptors[1]);

    SpawnFileActions actions;
    posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.value, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.value, writeEnd.get(), STDERR_FILENO);

    SpawnAttributes attributes;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    sigdelset(&allSignals, SIGKILL);
    sigdelset(&allSignals, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes.value, &noSignals);
    posix_spawnattr_setsigdefault(&attributes.value, &allSignals);
    // A session of its own: no controlling terminal to prompt on, and one process group
    // to stop with everything git started.
    posix_spawnattr_setflags(&attributes.value,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    argumentTexts.push_back(options.executable);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = nullTerminated(argumentTexts);
    std::vector<char*> envp = nullTerminated(environment);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, options.executable.c_str(), &actions.value,
                                    &attributes.value, argv.data(), envp.data());
    writeEnd.reset();
    if (error != 0) {
        return launchFailure(options.executable, error);
    }

    const auto deadline = Clock::now() + options.timeLimit;
    Collected collected = collect(readEnd.get(), pid, deadline);
    readEnd.reset();
    if (!collected.waitStatus) {
        const int status = stop(pid, options.stopGrace);
        const std::string word = commandWord(arguments);
        return {exitStatus(status), "git " + (word.empty() ? std::string("command") : word) +
                                        " did not finish within " +
                                        describeDuration(options.timeLimit) + " and was stopped."};
    }
    return {exitStatus(*collected.waitStatus), decodedOutput(collected.bytes)};
}

bool sshCommandConfigured(const std::vector<std::string>& arguments,
                          const GitProcessOptions& options) {
    std::vector<std::string> query(arguments.begin(),
                                   arguments.begin() +
                                       static_cast<std::ptrdiff_t>(commandWordIndex(arguments)));
    query.insert(query.end(), {"config", "--get", "core.sshCommand"});
    return runOnce(query, childEnvironment(false), options).status == 0;
}

} // namespace

GitCommandResult runGitProcess(const std::vector<std::string>& arguments,
                               const GitProcessOptions& options) {
    const bool batchModeSsh = contactsRemote(arguments) && !environmentHas("GIT_SSH_COMMAND") &&
                              !environmentHas("GIT_SSH") &&
                              !sshCommandConfigured(arguments, options);
    return runOnce(arguments, childEnvironment(batchModeSsh), options);
}

GitRunner makeGitRunner(GitProcessOptions options) {
    return [options = std::move(options)](const std::vector<std::string>& arguments) {
        return runGitProcess(arguments, options);
    };
}

GitRunner gitRunnerOrDefault(GitRunner runner) {
    return runner ? std::move(runner) : makeGitRunner();
}

} // namespace ostrel
