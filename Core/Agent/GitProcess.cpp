/*
 * Runs git as a bounded child process and turns what it gave into a GitCommandResult.
 * runGitProcess first decides whether the command contacts a remote with no user-chosen ssh
 * command, checking the environment and then git config through a separate git run. It then builds
 * the child's environment and hands everything to runOnce. runOnce maps the endings of
 * runBoundedProcess to a status and text: a launch error, a timeout message naming the command
 * word and the limit, or the decoded output. makeGitRunner binds the options into a GitRunner, and
 * gitRunnerOrDefault fills an empty runner with that default.
 */
#include "Agent/GitProcess.h"

#include "Common/BoundedProcess.h"
#include "Common/Unicode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

extern char** environ;

namespace ostrel {
namespace {

using std::chrono::milliseconds;

// The arguments before the command word are git's own options ("-C path", "-c key=value").
std::size_t commandWordIndex(const std::vector<std::string>& arguments) {
    // Each -C or -c takes the next argument as its value, so the index skips over it; the first
    // remaining argument not starting with "-" is the command word. Example: {"-C", "/repo", "-c",
    // "a=b", "fetch"} gives 4.
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "-C" || arguments[index] == "-c") {
            ++index;
        } else if (!arguments[index].starts_with("-")) {
            return index;
        }
    }
    // With no command word the whole size is returned, so a caller slicing up to this index keeps
    // every argument.
    return arguments.size();
}

std::string commandWord(const std::vector<std::string>& arguments) {
    const std::size_t index = commandWordIndex(arguments);
    // Empty when there is no command word, which then matches none of the remote words.
    return index < arguments.size() ? arguments[index] : std::string();
}

bool contactsRemote(const std::vector<std::string>& arguments) {
    // Only the command word is compared, so in "-c x=fetch status" the value "fetch" is skipped
    // and does not count as contacting a remote.
    static constexpr std::array<std::string_view, 5> words = {"fetch", "pull", "push", "ls-remote",
                                                              "clone"};
    return std::ranges::find(words, commandWord(arguments)) != words.end();
}

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set to the empty string counts as unset.
    return value != nullptr && *value != '\0';
}

std::vector<std::string> childEnvironment(bool batchModeSsh) {
    std::vector<std::string> environment;
    // Copies the parent's whole environment except the variables set below, so each of those
    // appears once, with this function's value.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("GIT_TERMINAL_PROMPT=") ||
            (batchModeSsh && text.starts_with("GIT_SSH_COMMAND="))) {
            continue;
        }
        environment.emplace_back(text);
    }
    // Set for every command, remote or not.
    environment.emplace_back("GIT_TERMINAL_PROMPT=0");
    if (batchModeSsh) {
        // Only in batch mode; otherwise an inherited GIT_SSH_COMMAND was not filtered above and is
        // passed on unchanged.
        environment.emplace_back("GIT_SSH_COMMAND=ssh -o BatchMode=yes");
    }
    return environment;
}

std::string decodedOutput(const std::string& bytes) {
    // Output that changes when invalid sequences are replaced was not valid UTF-8, and the result
    // is then empty rather than partly replaced.
    if (unicode::replacingInvalidUtf8(bytes) != bytes) {
        return {};
    }
    return unicode::trimWhitespaceAndNewlines(bytes);
}

std::string describeDuration(milliseconds duration) {
    const auto count = duration.count();
    // Whole minutes are checked before seconds. Examples: 300000 gives "5 minutes", 60000 "1
    // minute", 2000 "2 seconds", 1500 "1500 milliseconds"; zero or a negative count falls through
    // to milliseconds.
    if (count > 0 && count % 60000 == 0) {
        return std::to_string(count / 60000) + (count == 60000 ? " minute" : " minutes");
    }
    if (count > 0 && count % 1000 == 0) {
        return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
    }
    return std::to_string(count) + " milliseconds";
}

GitCommandResult launchFailure(const std::string& executable, int error) {
    // Status 1, as GitCommandResult documents for a git that could not be started, with the
    // system's text for the error number.
    return {1, "Unable to run " + executable + ": " + std::system_category().message(error)};
}

GitCommandResult runOnce(const std::vector<std::string>& arguments,
                         std::vector<std::string> environment, const GitProcessOptions& options) {
    // A fetch may start the credential cache or an ssh connection master, there to serve the
    // next one: they outlive git's exit.
    const BoundedProcessResult run =
        runBoundedProcess({options.executable, arguments, std::move(environment), options.timeLimit,
                           options.stopGrace, true});
    // Only a run that exited has its output decoded; after a timeout the output is replaced by a
    // message.
    switch (run.ending) {
    case BoundedProcessResult::Ending::notStarted:
        return launchFailure(options.executable, run.startError);
    case BoundedProcessResult::Ending::timedOut: {
        const std::string word = commandWord(arguments);
        // Example: a fetch stopped at the default limit gives "git fetch did not finish within 5
        // minutes and was stopped."
        return {exitStatus(run.waitStatus),
                "git " + (word.empty() ? std::string("command") : word) +
                    " did not finish within " + describeDuration(options.timeLimit) +
                    " and was stopped."};
    }
    case BoundedProcessResult::Ending::exited:
        break;
    }
    return {exitStatus(run.waitStatus), decodedOutput(run.output)};
}

bool sshCommandConfigured(const std::vector<std::string>& arguments,
                          const GitProcessOptions& options) {
    // Keeps git's own options such as -C path, so the query reads that same repository's
    // configuration.
    std::vector<std::string> query(arguments.begin(),
                                   arguments.begin() +
                                       static_cast<std::ptrdiff_t>(commandWordIndex(arguments)));
    query.insert(query.end(), {"config", "--get", "core.sshCommand"});
    // Status 0 means core.sshCommand has a value. The query runs without batch-mode ssh, under the
    // same options and time limit.
    return runOnce(query, childEnvironment(false), options).status == 0;
}

} // namespace

GitCommandResult runGitProcess(const std::vector<std::string>& arguments,
                               const GitProcessOptions& options) {
    // Because of short-circuiting, the extra config query runs only for a remote command when
    // neither ssh variable is set.
    const bool batchModeSsh = contactsRemote(arguments) && !environmentHas("GIT_SSH_COMMAND") &&
                              !environmentHas("GIT_SSH") &&
                              !sshCommandConfigured(arguments, options);
    return runOnce(arguments, childEnvironment(batchModeSsh), options);
}

GitRunner makeGitRunner(GitProcessOptions options) {
    // The options are moved into the closure, and every call of the returned runner uses that
    // stored copy.
    return [options = std::move(options)](const std::vector<std::string>& arguments) {
        return runGitProcess(arguments, options);
    };
}

GitRunner gitRunnerOrDefault(GitRunner runner) {
    return runner ? std::move(runner) : makeGitRunner();
}

} // namespace ostrel
