#include "App/Support/AppHarness.h"
#include "AppModel/BackendURL.h"
#include "Common/HomeFolder.h"
#include "Support/GitSandbox.h" // writeFile

#include <QSignalSpy>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

struct URLCase {
    const char* typed;
    std::optional<std::string> normalized;
};

class AppModelStateTest : public ModelTest {};

} // namespace

TEST(BackendURL, NormalisingTrimsAndDropsOneTrailingSlash) {
    const URLCase cases[] = {
        {" https://bugs.example.com/ \n", "https://bugs.example.com"},
        {"https://bugs.example.com", "https://bugs.example.com"},
        {"https://bugs.example.com/api/", "https://bugs.example.com/api"},
        {"https://bugs.example.com/api//", "https://bugs.example.com/api/"},
        {"https://bugs.example.com//", "https://bugs.example.com/"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"ftp://files.example.com/", "ftp://files.example.com"},
        {"https://bugs.example.com/?x=1/", "https://bugs.example.com?x=1"},
        {"bugs.example.com", std::nullopt},
        {"localhost:8080", std::nullopt},
        {"https://", std::nullopt},
        {"file:///tmp/bugs", std::nullopt},
        {"https://bugs example.com", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
    };
    for (const URLCase& c : cases) {
        EXPECT_EQ(BackendURL::normalized(c.typed), c.normalized) << '"' << c.typed << '"';
    }
}

TEST(BackendURL, ABugsWebPageUsesItsShortIdAsOnePathSegment) {
    const URLCase cases[] = {
        {"3F2A9C1E-77B0-4C4E-9D1A-0B6E2F4C8A11", "https://h.example/api/v1/bugs/view/3f2a9c1e"},
        {" abc ", "https://h.example/api/v1/bugs/view/abc"},
        {"a/b", "https://h.example/api/v1/bugs/view/a%2fb"},
    };
    for (const URLCase& c : cases) {
        EXPECT_EQ(BackendURL::bugWebURL("https://h.example/api/", c.typed), c.normalized)
            << c.typed;
    }
    EXPECT_EQ(BackendURL::bugWebURL("no scheme", "3f2a9c1e"), std::nullopt);
}

TEST(BackendURL, UserInfoStaysOutOfLinksAndWhatIsShown) {
    const URLCase cases[] = {
        {"https://alice:s3cret@bugs.example.com/api/", "https://bugs.example.com/api"},
        {"https://alice@bugs.example.com", "https://bugs.example.com"},
        {"https://bugs.example.com/", "https://bugs.example.com"},
        {"alice:s3cret@", std::nullopt},
    };
    for (const URLCase& c : cases) {
        EXPECT_EQ(BackendURL::linkBase(c.typed), c.normalized) << c.typed;
    }
    EXPECT_EQ(BackendURL::bugWebURL("https://alice:s3cret@h.example/", "3f2a9c1e"),
              "https://h.example/v1/bugs/view/3f2a9c1e");
    EXPECT_EQ(BackendURL::withoutUserInfo(" https://alice:s3cret@h.example/api "),
              "https://h.example/api");
    EXPECT_EQ(BackendURL::withoutUserInfo("not a url"), "not a url");
    // The requests and the keychain account keep the URL as typed.
    EXPECT_EQ(BackendURL::normalized("https://alice:s3cret@h.example/"),
              "https://alice:s3cret@h.example");
}

TEST_F(AppModelStateTest, ANewModelTakesItsThreePreferencesAndStartsEmpty) {
    const AppModel& fresh = makeModel();
    EXPECT_EQ(fresh.baseURLString(), "https://bravik.example.com");
    EXPECT_EQ(fresh.worktreeRootPathString(), homeFolder() + "/git/worktrees");
    EXPECT_EQ(fresh.externalTerminalApp(), ExternalTerminalApp::terminal);
    EXPECT_TRUE(fresh.credentialsRequired());
    EXPECT_EQ(fresh.selectedQueueMode(), QueueMode::automatic);
    EXPECT_EQ(fresh.selectedSettingsSection(), OstrelSettingsSection::repositories);
    EXPECT_FALSE(fresh.isLoading());
    EXPECT_EQ(fresh.errorMessage(), std::nullopt);
    EXPECT_TRUE(fresh.token().empty());
    EXPECT_TRUE(fresh.terminalTabs().tabs().empty());
    EXPECT_EQ(fresh.database(), nullptr);
    EXPECT_EQ(fresh.queueManager(), nullptr);
}

TEST_F(AppModelStateTest, StoredPreferencesAreTakenAsStored) {
    struct Case {
        std::string_view key;
        const char* stored;
    };
    const Case stored[] = {
        {PreferenceKey::backendBaseURL, ""},
        {PreferenceKey::ostrelWorktreeRootPath, ""},
        {PreferenceKey::externalTerminalApp, "iterm"},
    };
    for (const Case& c : stored) {
        harness.preferences->setText(c.key, c.stored);
    }
    const AppModel& first = makeModel();
    EXPECT_EQ(first.baseURLString(), "");
    EXPECT_EQ(first.worktreeRootPathString(), "");
    EXPECT_EQ(first.externalTerminalApp(), ExternalTerminalApp::iTerm);

    for (const char* other : {"iTerm", "terminal", "warp", ""}) {
        harness.preferences->setText(PreferenceKey::externalTerminalApp, other);
        EXPECT_EQ(harness.makeModel()->externalTerminalApp(), ExternalTerminalApp::terminal)
            << other;
    }
}

TEST_F(AppModelStateTest, APreferenceOfTheWrongKindGivesTheDefault) {
    writeFile(harness.preferencesFile(),
              "[General]\nbackendBaseURL=https://a.example, https://b.example\n");
    harness.preferences =
        std::make_shared<Preferences>(QString::fromStdString(harness.preferencesFile().string()));
    EXPECT_EQ(makeModel().baseURLString(), "https://bravik.example.com");
}

TEST_F(AppModelStateTest, TheSelectedQueueItemIsNoneOnceItLeftTheList) {
    AppModel& state = makeModel();
    BugQueueItem item;
    item.id = Uuid::random();
    item.bugID = "3f2a9c1e";
    state.setQueueItems({item});
    state.setSelectedQueueItemID(item.id);
    ASSERT_TRUE(state.selectedQueueItem());
    EXPECT_EQ(state.selectedQueueItem()->bugID, "3f2a9c1e");

    state.setQueueItems({});
    EXPECT_EQ(state.selectedQueueItemID(), item.id);
    EXPECT_EQ(state.selectedQueueItem(), std::nullopt);
}

TEST_F(AppModelStateTest, EveryPublishedChangeAndEveryChangeOfTheTabStoreNotifies) {
    AppModel& state = makeModel();
    QSignalSpy changed(&state, &AppModel::changed);
    QSignalSpy messageChanged(&state, &AppModel::errorMessageChanged);

    state.setErrorMessage("Invalid backend URL.");
    state.setErrorMessage("Invalid backend URL."); // the same value is no change
    EXPECT_EQ(messageChanged.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(state.property("errorMessage").value<std::optional<std::string>>(),
              "Invalid backend URL.");

    state.terminalTabs().setFocusedTabID(Uuid::random());
    EXPECT_EQ(changed.count(), 2);
}

TEST(AppModelTypes, ErrorsDescribeThemselvesWithTheirTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {AppResourceError(AppResourceError::Kind::missingInvestigationInstructions).what(),
         "INVESTIGATE.md is missing from the app bundle."},
        {AppResourceError(AppResourceError::Kind::missingReproduceInstructions).what(),
         "REPRODUCE.md is missing from the app bundle."},
        {AppResourceError(AppResourceError::Kind::missingCompletionInstructions).what(),
         "COMPLETE.md is missing from the app bundle."},
        {AppStatusUpdateError::missingBackendClient("reset the removed bug to open").what(),
         "Unable to reset the removed bug to open because the backend client is unavailable."},
        {ManualQueueWorktreeError::missingMapping("Notes").what(),
         "Map the repository for Notes before creating a manual queue worktree."},
        {ManualQueueWorktreeError::failed("no base branch").what(),
         "Manual queue worktree setup failed: no base branch"},
        {ExternalTerminalLaunchError::failed(ExternalTerminalApp::iTerm, "not installed").what(),
         "Unable to open Alternate Terminal: not installed"},
        {ExternalTerminalLaunchError::failed(ExternalTerminalApp::terminal, "refused").what(),
         "Unable to open Terminal: refused"},
    };
    for (const auto& [described, expected] : cases) {
        EXPECT_EQ(described, expected);
    }
}

TEST(AppModelTypes, RawValuesRoundTripAndListTheirCasesInOrder) {
    std::vector<std::string_view> sections;
    for (const auto section : allOstrelSettingsSections) {
        sections.push_back(rawValue(section));
        EXPECT_EQ(parseOstrelSettingsSection(rawValue(section)), section);
    }
    EXPECT_EQ(sections, (std::vector<std::string_view>{"repositories", "terminal", "permissions",
                                                       "account", "updates"}));

    EXPECT_EQ(rawValue(ExternalTerminalApp::iTerm), "iterm");
    EXPECT_EQ(title(ExternalTerminalApp::iTerm), "Alternate Terminal");
    EXPECT_EQ(title(ExternalTerminalApp::terminal), "Terminal");
    EXPECT_EQ(parseExternalTerminalApp("iTerm"), std::nullopt);
    EXPECT_EQ(allExternalTerminalApps.front(), ExternalTerminalApp::terminal);

    const TerminalInputRequest raw{Uuid::random(), "/exit\n", TerminalInputRequest::Delivery::raw};
    TerminalInputRequest sameBytes = raw;
    sameBytes.id = Uuid::random();
    EXPECT_NE(raw, sameBytes); // equal bytes sent twice are two requests
}
