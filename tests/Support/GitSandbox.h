#pragma once

#include "Agent/GitCommandResult.h"
#include "Support/TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

// Sets environment variables for the life of the object and puts the old values back.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// Real git repositories in a temporary folder, with git configured only by the sandbox:
// no system or user settings, a private home folder and a fixed author.
class GitSandbox {
public:
    GitSandbox();

    const std::filesystem::path& root() const { return directory_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return directory_ / child;
    }
    ScopedEnvironment& environment() { return environment_; }

    // Runs git and fails the current test when git fails; returns its output.
    std::string git(const std::vector<std::string>& arguments) const;
    // Runs git in the repository.
    std::string git(const std::filesystem::path& repository,
                    std::vector<std::string> arguments) const;

    // A bare "origin.git" with one commit on "main", and its clone "work".
    void makeOriginAndClone();
    std::filesystem::path origin() const { return *this / "origin.git"; }
    std::filesystem::path work() const { return *this / "work"; }
    // Clones origin into a second working copy (for pushing from elsewhere).
    std::filesystem::path cloneOrigin(const std::string& name) const;

    // Writes the file and commits it; returns the new commit's id.
    std::string commitFile(const std::filesystem::path& repository, const std::string& file,
                           const std::string& content, const std::string& message) const;
    std::string head(const std::filesystem::path& repository, const std::string& rev) const;

private:
    TemporaryDirectory directory_;
    ScopedEnvironment environment_;
};

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);

// A git runner that answers from a script and records every call.
class ScriptedGit {
public:
    // A call whose arguments (after "-C" and the repository) hold `word` gets `result`;
    // the first such answer wins, and a call without one gets status 0 and no output.
    void answer(const std::string& word, GitCommandResult result);
    GitRunner runner();
    const std::vector<std::vector<std::string>>& calls() const { return calls_; }

private:
    std::vector<std::pair<std::string, GitCommandResult>> answers_;
    std::vector<std::vector<std::string>> calls_;
};

} // namespace ostrel::testing
