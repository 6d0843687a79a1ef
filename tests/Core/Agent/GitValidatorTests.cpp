/*
 * Checks GitValidator::validate against a real clone. A folder inside the repository validates
 * with the repository's top level as root. Each refusal carries git's own message, and a root is
 * given only when the path lies in a repository.
 */
#include "Agent/GitValidator.h"
#include "Support/GitSandbox.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

TEST(GitValidator, AFolderInsideARepositoryValidatesWithTheTopLevelAsRoot) {
    GitSandbox sandbox;
    sandbox.makeOriginAndClone();
    std::filesystem::create_directories(sandbox.work() / "sub" / "dir");
    EXPECT_EQ(GitValidator::validate((sandbox.work() / "sub" / "dir").string(), "main"),
              (GitValidationResult{true, sandbox.work().string(), "Valid repository"}));
}

TEST(GitValidator, RefusesWithGitsOwnMessage) {
    GitSandbox sandbox;
    sandbox.makeOriginAndClone();
    const std::string repository = sandbox.work().string();
    const struct {
        std::string path;
        std::string branch;
        std::optional<std::string> root;
        std::string messagePart;
    } cases[] = {
        {repository, "no-such-branch", repository, "Needed a single revision"},
        {repository, " main ", repository, "Needed a single revision"},
        // An option-like name is taken as a revision, not as an option of git.
        {repository, "--show-toplevel", repository, "Needed a single revision"},
        {sandbox.root().string(), "main", std::nullopt, "not a git repository"},
        {(sandbox / "missing").string(), "main", std::nullopt, "cannot change to"},
    };
    // The branch is passed unchanged, so surrounding blanks make it unknown. A missing folder
    // fails before any repository is found, so it has no root.
    for (const auto& c : cases) {
        const GitValidationResult result = GitValidator::validate(c.path, c.branch);
        EXPECT_FALSE(result.isValid) << c.path << " " << c.branch;
        EXPECT_EQ(result.repositoryRoot, c.root) << c.path << " " << c.branch;
        EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
    }
}
