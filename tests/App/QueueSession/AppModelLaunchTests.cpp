/*
 * Tests how the app model finds and launches the agent, what environment it gives it, which queue
 * items count as review follow-ups, and where it finds its instruction files. The fixture limits
 * the agent search to folders under the harness's temporary folder, so no agent is found until a
 * test writes an executable there. Each test builds a model with makeModel and then changes
 * preferences or files. The assertions after those changes show the model reads them on each call
 * rather than once at construction.
 */
#include "App/Support/AppHarness.h"
#include "Support/GitSandbox.h" // writeFile

#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A model whose agent search sees only a temporary folder: no agent installed unless a test
// puts one there.
class LaunchModelTest : public ModelTest {
protected:
    // Only the harness's bin folder is searched, with fixed/codex as the fallback file. SHELL is
    // pinned so the expected launch commands can start with /bin/bash.
    LaunchModelTest() {
        harness.agentPlaces.codex.searchFolders = {(harness.folder / "bin").string()};
        harness.agentPlaces.codex.fallbackFiles = {(harness.folder / "fixed/codex").string()};
        harness.environment["SHELL"] = "/bin/bash";
    }

    // Writes a shell script at the relative path and makes it executable with mode 0755, so the
    // resolver accepts it. Returns the absolute path that the resolver is expected to report.
    std::string executable(const std::string& relative) {
        const auto path = harness.folder / relative;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
};

} // namespace

TEST_F(LaunchModelTest, LaunchesRunTheFileTheResolverFindsAndTheBareNameWithoutOne) {
    AppModel& launched = makeModel();
    // With nothing in bin and no fallback file, the resolver returns the bare name and leaves the
    // lookup to the shell's PATH.
    EXPECT_EQ(launched.resolveCodexExecutablePath(), "codex");

    const std::string fixed = executable("fixed/codex");
    EXPECT_EQ(launched.resolveCodexExecutablePath(), fixed);

    const std::string inHome = executable("home/bin/codex");
    // The preference is trimmed and its leading tilde is expanded: "  ~/bin/codex " becomes the
    // harness's home/bin/codex, which wins over the fallback file.
    harness.preferences->setText(PreferenceKey::codexPath, "  ~/bin/codex ");
    EXPECT_EQ(launched.resolveCodexExecutablePath(), inHome);
    // The launch runs a login, interactive shell with one exec string in which every word is
    // single-quoted; with no argument preference, the defaults end in -C and the folder.
    EXPECT_EQ(launched.codexLaunchCommand("/repo", std::nullopt),
              (std::vector<std::string>{
                  "/bin/bash", "-lic",
                  "exec '" + inHome +
                      "' '--dangerously-bypass-approvals-and-sandbox' '--no-alt-screen' '-C' "
                      "'/repo'"}));

    // Clearing the preference brings back the fallback file. The argument preference is split on
    // whitespace, and "--cd /x" replaces --no-alt-screen and -C /repo, while the bypass flag
    // stays.
    harness.preferences->setText(PreferenceKey::codexPath, "");
    harness.preferences->setText(PreferenceKey::codexArguments, "--cd /x");
    // The external-terminal form is one string, so the exec line is quoted a second time and each
    // inner quote is written as '\''.
    EXPECT_EQ(launched.externalTerminalCodexCommand("/repo"),
              "'/bin/bash' -lic 'exec '\\''" + fixed +
                  "'\\'' '\\''--dangerously-bypass-approvals-and-sandbox'\\'' '\\''--cd'\\'' "
                  "'\\''/x'\\'''");
}

// CODEX_API_KEY from the surrounding environment is removed, the token loses its spaces and
// newline, and an empty token drops its variable entirely.
TEST_F(LaunchModelTest, TheAgentKeepsItsHomeAndGetsTheTrimmedToken) {
    harness.environment["CODEX_API_KEY"] = "dropped";
    AppModel& launched = makeModel();
    launched.setToken(" token-value \n");

    const auto environment = launched.codexEnvironment();
    EXPECT_EQ(environment.at("CODEX_HOME"), harness.codexHome().string());
    EXPECT_FALSE(environment.contains("CODEX_API_KEY"));
    EXPECT_EQ(environment.at("BRAVIK_ADMIN_TOKEN"), "token-value");
    launched.setToken("");
    EXPECT_FALSE(launched.codexEnvironment().contains("BRAVIK_ADMIN_TOKEN"));
}

// The review item is a copy of the fix item, so it differs only in id and goal flow. A missing id,
// or an item no longer in the list, is never a follow-up.
TEST_F(LaunchModelTest, OnlyAListedReviewFollowUpIsTheAddressReviewFlow) {
    AppModel& launched = makeModel();
    BugQueueItem fix;
    fix.id = Uuid::random();
    BugQueueItem review = fix;
    review.id = Uuid::random();
    review.goalFlow = QueueItemGoalFlow::addressReview;
    launched.setQueueItems({fix, review});

    EXPECT_TRUE(launched.isReviewFollowUp(review.id));
    EXPECT_FALSE(launched.isReviewFollowUp(fix.id));
    EXPECT_FALSE(launched.isReviewFollowUp(std::nullopt));
    launched.setQueueItems({fix});
    EXPECT_FALSE(launched.isReviewFollowUp(review.id));
}

TEST_F(LaunchModelTest, TheInstructionFilesLieBesideTheProgramAndAMissingOneIsNamed) {
    AppModel& installed = makeModel();
    for (const auto& [name, missing] :
         {std::pair{"INVESTIGATE", AppResourceError::Kind::missingInvestigationInstructions},
          std::pair{"REPRODUCE", AppResourceError::Kind::missingReproduceInstructions},
          std::pair{"COMPLETE", AppResourceError::Kind::missingCompletionInstructions}}) {
        const std::string path = installed.instructionResourcePath(name, missing);
        EXPECT_TRUE(std::filesystem::path(path).is_absolute());
        EXPECT_FALSE(readFile(path).empty()) << path;
    }
    // The second model is built after instructionFolder is changed below, so it looks in that
    // folder.
    model.reset();

    const auto folder = harness.folder / "resources";
    writeFile(folder / "INVESTIGATE.md", "x");
    writeFile(folder / "COMPLETE.md", "x");
    // A directory under the expected name must count as missing, not as found.
    std::filesystem::create_directories(folder / "REPRODUCE.md"); // a folder is no file
    harness.agentPlaces.instructionFolder = folder;
    AppModel& partial = makeModel();
    EXPECT_NO_THROW(partial.instructionResourcePath(
        "INVESTIGATE", AppResourceError::Kind::missingInvestigationInstructions));
    try {
        partial.instructionResourcePath("REPRODUCE",
                                        AppResourceError::Kind::missingReproduceInstructions);
        // Reached only if no error was thrown.
        ADD_FAILURE() << "no error";
    } catch (const AppResourceError& error) {
        EXPECT_EQ(error.kind(), AppResourceError::Kind::missingReproduceInstructions);
        EXPECT_STREQ(error.what(), "REPRODUCE.md is missing from the app bundle.");
    }
}
