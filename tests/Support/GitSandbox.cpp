#include "Support/GitSandbox.h"

#include "Agent/GitProcess.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace ostrel::testing {

// Each name was saved only once, so the order of restoring does not matter: a variable that
// existed gets its first value back, and one that did not is removed again.
ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

// Only the first change of a name records anything: after set("HOME", "a") and set("HOME", "b"),
// the value restored is the one from before "a", not "a".
void ScopedEnvironment::remember(const std::string& name) {
    if (saved_.contains(name)) {
        return;
    }
    const char* value = std::getenv(name.c_str());
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

// The variables are set before any git call below, since GIT_CONFIG_GLOBAL decides which file the
// "config --global" calls write.
GitSandbox::GitSandbox() {
    const auto home = directory_ / "home";
    std::filesystem::create_directories(home);
    environment_.set("HOME", home.string());
    environment_.set("XDG_CONFIG_HOME", (home / ".config").string());
    environment_.set("GIT_CONFIG_NOSYSTEM", "1");
    environment_.set("GIT_CONFIG_GLOBAL", (home / ".gitconfig").string());
    // These would point git at another repository, another ssh program or a password prompt; they
    // stay unset for the sandbox's life.
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_SSH", "GIT_SSH_COMMAND",
                             "GIT_ASKPASS", "SSH_ASKPASS", "GIT_TERMINAL_PROMPT"}) {
        environment_.unset(name);
    }
    git({"config", "--global", "user.name", "Sandbox Tester"});
    git({"config", "--global", "user.email", "tester@example.com"});
    git({"config", "--global", "init.defaultBranch", "main"});
    git({"config", "--global", "advice.detachedHead", "false"});
}

// The failure is an EXPECT, so the test goes on and still gets git's output.
std::string GitSandbox::git(const std::vector<std::string>& arguments) const {
    const GitCommandResult result = runGitProcess(arguments);
    std::string commandLine;
    for (const auto& argument : arguments) {
        commandLine += " " + argument;
    }
    EXPECT_EQ(result.status, 0) << "git" << commandLine << "\n" << result.output;
    return result.output;
}

// The arguments are taken by value so "-C <repository>" can go in front: git(work(), {"add",
// "README"}) runs "git -C <work> add README".
std::string GitSandbox::git(const std::filesystem::path& repository,
                            std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"-C", repository.string()});
    return git(arguments);
}

// The clone starts empty, so the first commit is made in it and pushed explicitly as "main" to the
// bare origin.
void GitSandbox::makeOriginAndClone() {
    git({"init", "--quiet", "--bare", origin().string()});
    git({"clone", "--quiet", origin().string(), work().string()});
    commitFile(work(), "README", "first\n", "First commit");
    git(work(), {"push", "--quiet", "origin", "HEAD:refs/heads/main"});
}

std::filesystem::path GitSandbox::cloneOrigin(const std::string& name) const {
    const auto path = *this / name;
    git({"clone", "--quiet", origin().string(), path.string()});
    return path;
}

std::string GitSandbox::commitFile(const std::filesystem::path& repository, const std::string& file,
                                   const std::string& content, const std::string& message) const {
    writeFile(repository / file, content);
    git(repository, {"add", file});
    git(repository, {"commit", "--quiet", "-m", message});
    return head(repository, "HEAD");
}

std::string GitSandbox::head(const std::filesystem::path& repository,
                             const std::string& rev) const {
    return git(repository, {"rev-parse", "--verify", rev});
}

// Missing parent folders are created first, and an existing file is overwritten.
void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

void ScriptedGit::answer(const std::string& word, GitCommandResult result) {
    answers_.emplace_back(word, std::move(result));
}

GitRunner ScriptedGit::runner() {
    return [this](const std::vector<std::string>& arguments) {
        calls_.push_back(arguments);
        for (const auto& [word, result] : answers_) {
            // The search starts after the first two arguments, or at the end of a shorter list. So
            // {"-C", "/r", "fetch"} matches "fetch", a one-argument call {"fetch"} matches
            // nothing, and a word equal to the repository path never matches.
            if (std::ranges::find(arguments.begin() +
                                      std::min<std::ptrdiff_t>(2, std::ssize(arguments)),
                                  arguments.end(), word) != arguments.end()) {
                return result;
            }
        }
        // Falls back to the default GitCommandResult.
        return GitCommandResult{};
    };
}

} // namespace ostrel::testing
