/*
 * Checks the setup checklist the app model builds: its ten items, which of them are complete or
 * block, and the Codex CLI item. That item must name the same executable the model resolves for
 * launches. The fixture narrows the agent search to a PATH folder inside the test's folder, with
 * no fixed places, so only files a test installs are found. Some tests build the status from a
 * model and its preferences; others fill items by hand to check the counting rules and the detail
 * texts.
 */
#include "App/Support/AppHarness.h"
#include "AppShell/OstrelSetupStatus.h"
#include "Support/GitSandbox.h"
#include "Support/TestAgent.h"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> titles(const std::vector<OstrelSetupItem>& items) {
    std::vector<std::string> found;
    for (const OstrelSetupItem& item : items) {
        found.push_back(item.title);
    }
    return found;
}

// The model's agent search looks only in the test's folders: PATH is "<folder>/path" and the
// fixed places are empty.
class SetupStatusTest : public ModelTest {
protected:
    SetupStatusTest() {
        harness.environment["PATH"] = (harness.folder / "path").string();
        // Empty fixed folders and files, so nothing installed on the machine can satisfy the
        // search.
        harness.agentPlaces.codex = CodexSearchPlaces{{}, {}};
    }

    // An executable copy of the test agent at the path.
    static void installAgent(const fs::path& path) {
        fs::create_directories(path.parent_path());
        // Overwriting lets a path be installed again without failing.
        fs::copy_file(testAgentPath(), path, fs::copy_options::overwrite_existing);
    }
};

} // namespace

TEST_F(SetupStatusTest, OnLinuxOnlyTheAgentCLIIsChecked) {
    // Pointing the preference at the test agent makes the CLI item complete.
    harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
    const OstrelSetupStatus status = OstrelSetupStatus::current(SetupProbeContext::of(makeModel()));

    ASSERT_EQ(status.items.size(), 10U);
    // Items come in identifier order, so index 4 below is the CLI item.
    for (std::size_t index = 0; index < status.items.size(); ++index) {
        const OstrelSetupItem& item = status.items[index];
        EXPECT_EQ(item.id, static_cast<OstrelSetupItemID>(index));
        EXPECT_TRUE(item.isComplete && item.isRequired && !item.isDeferred) << item.title;
        EXPECT_FALSE(item.requestPermission || item.settingsPermission || item.setupAction)
            << item.title;
        if (item.id != OstrelSetupItemID::codexCLI) {
            EXPECT_EQ(item.detail, "Not required on this platform.") << item.title;
        }
    }
    EXPECT_EQ(status.items[4].title, "Codex CLI Installed");
    EXPECT_EQ(status.items[4].systemImage, "terminal");
    EXPECT_EQ(status.items[4].detail, "Found at " + testAgentPath() + ".");
    EXPECT_TRUE(status.blockingItems().empty());
    EXPECT_EQ(status.requiredCount(), 10);
    EXPECT_EQ(status.satisfiedRequiredCount(), 10);
}

// The checklist names the very file that sessions run, or blocks.
TEST_F(SetupStatusTest, TheCLIItemNamesTheFileThatLaunchesRun) {
    const fs::path home = harness.folder / "home";
    installAgent(home / "bin/codex");
    installAgent(harness.folder / "path/codex-nightly");
    installAgent(harness.folder / "path/codex");
    writeFile(harness.folder / "plain/codex", "#!/bin/sh\n");
    fs::permissions(harness.folder / "plain/codex", fs::perms::owner_read | fs::perms::owner_write);

    const struct {
        std::optional<std::string> preference;
        std::optional<fs::path> found;
    } cases[] = {
        {std::nullopt, harness.folder / "path/codex"},
        {"   ", harness.folder / "path/codex"},
        {" ~/bin/codex\n", home / "bin/codex"},
        {"codex-nightly", harness.folder / "path/codex-nightly"},
        {(harness.folder / "plain/codex").string(), std::nullopt},
        {(harness.folder / "nowhere/codex").string(), std::nullopt},
    };
    // One model serves every case, so each new status must read the preference as it was just set
    // or removed.
    AppModel& launcher = makeModel();
    for (const auto& c : cases) {
        const std::string name = c.preference.value_or("(absent)");
        if (c.preference) {
            harness.preferences->setText(PreferenceKey::codexPath, *c.preference);
        } else {
            harness.preferences->remove(PreferenceKey::codexPath);
        }
        const OstrelSetupStatus status =
            OstrelSetupStatus::current(SetupProbeContext::of(launcher));
        const OstrelSetupItem& cli = status.items[4];
        EXPECT_EQ(cli.isComplete, c.found.has_value()) << name;
        if (c.found) {
            EXPECT_EQ(cli.detail, "Found at " + c.found->string() + ".") << name;
            // The checklist and the launch path agree on the same file for every case found.
            EXPECT_EQ(launcher.resolveCodexExecutablePath(), c.found->string()) << name;
            EXPECT_TRUE(status.blockingItems().empty()) << name;
        } else {
            // With no fixed places the detail names only PATH and lists no folders.
            EXPECT_EQ(cli.detail, "Install Codex, or set the preference codexPath to the codex "
                                  "executable's path. Without it, Ostrel looks for codex on PATH.")
                << name;
            EXPECT_EQ(titles(status.blockingItems()),
                      std::vector<std::string>{"Codex CLI Installed"})
                << name;
            // Only the CLI item fails, so nine of the ten required items are satisfied.
            EXPECT_EQ(status.satisfiedRequiredCount(), 9) << name;
        }
    }
}

TEST(OstrelSetupStatus, DeferredItemsNeitherBlockNorCountAsMissing) {
    OstrelSetupStatus status;
    for (int index = 0; index < 10; ++index) {
        OstrelSetupItem item = baseSetupItem(static_cast<OstrelSetupItemID>(index));
        item.isComplete = true;
        status.items.push_back(item);
    }
    // Items 6, 8 and 9 become deferred and incomplete, while items 2 and 4 are only incomplete.
    for (const std::size_t deferred : {6, 8, 9}) {
        status.items[deferred].isComplete = false;
        status.items[deferred].isDeferred = true;
    }
    status.items[4].isComplete = false;
    status.items[2].isComplete = false;
    // Only incomplete items that are not deferred block, listed in item order. Deferred items
    // still count as required and as satisfied, giving 10 required and 10 - 2 = 8 satisfied.
    EXPECT_EQ(titles(status.blockingItems()),
              (std::vector<std::string>{"Ostrel Full Disk Access", "Codex CLI Installed"}));
    EXPECT_EQ(status.requiredCount(), 10);
    EXPECT_EQ(status.satisfiedRequiredCount(), 8);

    EXPECT_EQ(parseOstrelSetupItemID("computerUseScreenRecording"),
              OstrelSetupItemID::computerUseScreenRecording);
    // The name must match the identifier's spelling exactly, so a different capital letter finds
    // nothing.
    EXPECT_EQ(parseOstrelSetupItemID("CodexCLI"), std::nullopt);
}

TEST(OstrelSetupStatus, TheMissingCLINamesThePreferenceAndTheFoldersSearched) {
    const struct {
        CodexSearchPlaces places;
        const char* folders;
    } cases[] = {
        {CodexSearchPlaces{},
         "/home/linuxbrew/.linuxbrew/bin, ~/.linuxbrew/bin, /usr/local/bin, /usr/bin and "
         "~/.local/bin"},
        {CodexSearchPlaces{{"/a"}, {"/a/codex"}}, "/a"},
        {CodexSearchPlaces{{}, {"/b/codex", "/Applications/X.app/Contents/codex"}}, "/b"},
        {CodexSearchPlaces{{}, {}}, ""},
    };
    // Default places give the standard list. A fallback file whose folder is already searched adds
    // nothing, the file inside X.app adds no folder, and no places give an empty text. Folders are
    // joined by commas, with "and" before the last.
    for (const auto& c : cases) {
        EXPECT_EQ(searchedFoldersText(c.places), c.folders);
    }
    // The default detail adds the searched folders after PATH.
    EXPECT_EQ(codexCLIItem(std::nullopt).detail,
              "Install Codex, or set the preference codexPath to the codex executable's path. "
              "Without it, Ostrel looks for codex on PATH and in /home/linuxbrew/.linuxbrew/bin, "
              "~/.linuxbrew/bin, /usr/local/bin, /usr/bin and ~/.local/bin.");
}
