/*
 * Drives AppModel's connect and refresh against the harness's scripted backend and checks what
 * each leaves behind: the banner, the loading flag, the credentials state, the app and bug lists,
 * the selection and detail, the queue manager, the saved preference and the keychain entry. Each
 * test makes a model, types credentials into it, runs the operation to completion with runTask,
 * then reads the model and the backend's recorded requests. The backend keeps every request until
 * clearRequests, so request checks count from the test's start or from the last clear. Tests that
 * destroy the model start the work with Tasks::start so they can watch it end.
 */
#include "App/Support/AppHarness.h"
#include "Log/LogRing.h"
#include "Runtime/Logging.h"
#include "Support/GitSandbox.h" // readFile

#include <QSignalSpy>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

class ConnectionTest : public ModelTest {
protected:
    // A model on the credentials screen with the backend's URL and `typedToken` typed in.
    AppModel& typedIn(const std::string& typedToken, const std::string& suffix = "") {
        // Nothing is sent yet; the suffix lets a test append, for example, a trailing slash to the
        // URL.
        AppModel& typed = makeModel();
        typed.setBaseURLString(harness.backend.baseURL() + suffix);
        typed.setToken(typedToken);
        return typed;
    }

    // Collects the Authorization header of every recorded request in order, with nullopt for a
    // request sent without one, so a test checks both the request count and the exact Bearer
    // value.
    std::vector<std::optional<std::string>> authorizations() const {
        std::vector<std::optional<std::string>> found;
        for (const auto& request : harness.backend.requests()) {
            found.push_back(request.header("Authorization"));
        }
        return found;
    }
};

} // namespace

TEST_F(ConnectionTest, AConnectRefusesAnInvalidURLOrABlankTokenAndTouchesNothingElse) {
    struct Case {
        std::string url;
        std::string token;
        std::string message;
    };
    // Two malformed URLs (no scheme, and a scheme with no host) and two blank tokens; a
    // whitespace-only token counts as blank, so the token is trimmed before the check.
    const Case cases[] = {
        {"bugs.example.com", testToken, "Invalid backend URL."},
        {"https://", testToken, "Invalid backend URL."},
        {harness.backend.baseURL(), " \n\t", "Admin token required."},
        {harness.backend.baseURL(), "", "Admin token required."},
    };
    for (const Case& c : cases) {
        AppModel& typed = makeModel();
        typed.setBaseURLString(c.url);
        typed.setToken(c.token);
        // Attached before connect, so a validation failure that still toggled isLoading would be
        // counted.
        QSignalSpy loading(&typed, &AppModel::isLoadingChanged);
        runTask(typed, [&] { return typed.connect(); });
        EXPECT_EQ(typed.errorMessage(), c.message) << c.url << " / " << c.token;
        EXPECT_EQ(loading.count(), 0);
        EXPECT_TRUE(typed.credentialsRequired());
        EXPECT_EQ(typed.database(), nullptr);
    }
    // Checked after the loop: across all four cases no request went out, no URL was remembered and
    // no token was saved.
    EXPECT_TRUE(harness.backend.requests().empty());
    EXPECT_FALSE(harness.preferences->contains(PreferenceKey::backendBaseURL));
    EXPECT_EQ(harness.keychain->saves(), 0);
}

TEST_F(ConnectionTest, ATokenTypedWithALineBreakIsSentAndKeptTrimmedAndTheURLWithoutItsSlash) {
    harness.seedTwoBugs();
    // Token with a trailing newline and URL with a trailing slash, as a pasted value might arrive.
    AppModel& typed = typedIn(std::string(testToken) + "\n", "/");
    runTask(typed, [&] { return typed.connect(); });

    EXPECT_EQ(typed.errorMessage(), std::nullopt);
    EXPECT_FALSE(typed.credentialsRequired());
    EXPECT_FALSE(typed.isLoading());
    EXPECT_EQ(typed.token(), std::string(testToken) + "\n"); // as typed
    // The fields keep exactly what was typed; only what is sent and stored is normalized.
    EXPECT_EQ(typed.baseURLString(), harness.backend.baseURL() + "/");
    EXPECT_EQ(typed.bugs().size(), 2u);
    EXPECT_EQ(typed.selectedBugID(), newerBugID);
    ASSERT_TRUE(typed.selectedDetail());
    EXPECT_NE(typed.queueManager(), nullptr);
    // Six requests (apps, three bug lists, and the newest bug's detail and comments), each
    // carrying the trimmed token.
    EXPECT_EQ(authorizations(),
              std::vector<std::optional<std::string>>(6, std::string("Bearer ") + testToken));

    // The preferences file holds the URL with its trailing slash removed, followed directly by a
    // newline.
    const std::string file = readFile(harness.preferencesFile());
    EXPECT_NE(file.find("backendBaseURL=" + harness.backend.baseURL() + "\n"), std::string::npos)
        << file;
    // The keychain save may finish after connect returns, so it is polled; the stored token is the
    // trimmed one, keyed by the slashless URL.
    EXPECT_TRUE(eventually([&] { return harness.keychain->saves() == 1; }));
    EXPECT_EQ(harness.keychain->stored(harness.backend.baseURL()), testToken);

    // Cleared so that only the refresh's requests are counted: it repeats the same six with the
    // same header.
    harness.backend.clearRequests();
    runTask(typed, [&] { return typed.refresh(); });
    EXPECT_EQ(typed.errorMessage(), std::nullopt);
    EXPECT_EQ(authorizations(),
              std::vector<std::optional<std::string>>(6, std::string("Bearer ") + testToken));

    // The token, once known, never reaches the log in the clear.
    const auto before = std::chrono::system_clock::now();
    ::testing::internal::CaptureStderr();
    // Once the token is known, logging it prints the placeholder on stderr and in the shared
    // LogRing, which holds exactly this one entry since `before`.
    Log::app().info("signed in with {}", testToken);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("signed in with <redacted>"), std::string::npos) << printed;
    const auto kept = bravik::LogRing::shared()->entriesSince(before);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].message, "signed in with <redacted>");
}

TEST_F(ConnectionTest, AFailedSaveOfTheTokenIsShownAfterTheConnect) {
    // Every keychain save now fails with this text.
    harness.keychain->failWith("The keyring is locked.");
    AppModel& typed = typedIn(testToken);
    runTask(typed, [&] { return typed.connect(); });

    // The connection itself succeeds; the save failure arrives afterwards, behind a sentence of
    // its own, hence the polling.
    EXPECT_FALSE(typed.credentialsRequired());
    EXPECT_TRUE(eventually([&] {
        return typed.errorMessage() ==
               "The admin token could not be saved in the keyring: The keyring is locked.";
    })) << typed.errorMessage().value_or("(none)");
}

TEST_F(ConnectionTest, ABackendDownOrAnsweringNonsenseLeavesTheListsAndStoresNothing) {
    struct Case {
        ScriptedResponse answer;
        std::string message;
    };
    // A 503 whose body text joins the message, and a 200 carrying an HTML sign-in page instead of
    // the expected data; for that one only the presence of some message is checked.
    const Case cases[] = {
        {{503, "down for maintenance", "text/plain", {}},
         "The backend returned HTTP 503: down for maintenance"},
        {{200, "<html><body>Sign in</body></html>", "text/html", {}}, ""},
    };
    // Whatever the failure, a text shows (this one when given) and nothing changes.
    const auto check = [](const AppModel& typed, const std::string& message) {
        EXPECT_TRUE(typed.errorMessage());
        if (!message.empty()) {
            EXPECT_EQ(typed.errorMessage(), message);
        }
        EXPECT_FALSE(typed.isLoading());
        EXPECT_TRUE(typed.apps().empty());
        EXPECT_TRUE(typed.credentialsRequired());
    };
    for (const Case& c : cases) {
        // Only the apps request answers badly, and that alone must leave the model signed out with
        // no apps.
        harness.backend.scriptResponses("GET /v1/apps", {c.answer});
        AppModel& typed = typedIn(testToken);
        runTask(typed, [&] { return typed.connect(); });
        check(typed, c.message);
    }
    // A backend that is not there at all.
    AppModel& typed = makeModel();
    // Port 1 on loopback, where nothing is expected to listen, so the failure comes with no HTTP
    // status.
    typed.setBaseURLString("http://127.0.0.1:1");
    typed.setToken(testToken);
    runTask(typed, [&] { return typed.connect(); });
    check(typed, "");

    // None of the three failures saved the URL or the token.
    EXPECT_FALSE(harness.preferences->contains(PreferenceKey::backendBaseURL));
    EXPECT_EQ(harness.keychain->saves(), 0);
}

TEST_F(ConnectionTest, AConnectWhoseDetailFailsKeepsTheNewListsAndTheEarlierDetail) {
    harness.seedTwoBugs();
    // Only the single-bug detail request fails, with an empty body, so the message ends after the
    // status with no colon.
    harness.backend.scriptResponses("GET /v1/bugs/{id}", {{500, "", "text/plain", {}}});
    AppModel& typed = typedIn(testToken);
    runTask(typed, [&] { return typed.connect(); });

    EXPECT_EQ(typed.errorMessage(), "The backend returned HTTP 500.");
    EXPECT_FALSE(typed.credentialsRequired());
    EXPECT_EQ(typed.bugs().size(), 2u);
    EXPECT_EQ(typed.selectedBugID(), newerBugID);
    // The lists and the selection from this connect stay; the detail stays at what it was before,
    // here nothing.
    EXPECT_EQ(typed.selectedDetail(), std::nullopt);
    EXPECT_FALSE(typed.isLoading());
}

TEST_F(ConnectionTest, AConnectToAnEmptyInboxSelectsNothingAndKeepsTheShownDetail) {
    harness.seedTwoBugs();
    AppModel& typed = typedIn(testToken);
    runTask(typed, [&] { return typed.connect(); });
    const auto shown = typed.selectedDetail();
    ASSERT_TRUE(shown);

    // Second connect against an empty backend: the selection clears, but connect, unlike refresh
    // below, leaves the previously shown detail in place.
    harness.seedBugs({});
    runTask(typed, [&] { return typed.connect(); });
    EXPECT_EQ(typed.selectedBugID(), std::nullopt);
    EXPECT_EQ(typed.selectedDetail(), shown);
}

TEST_F(ConnectionTest, ARefreshSelectsTheQueueRowsBugByItsShortId) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    ASSERT_EQ(launched.selectedBugID(), newerBugID);
    // The queue item is for the older bug, while the list selection is the newer one.
    const BugQueueItem item =
        launched.queueManager()->enqueue(AppHarness::bugSummary(olderBugID), QueueMode::manual);
    launched.setSelectedQueueItemID(item.id);

    // Refresh follows the selected queue item: its bug is selected by the short id, which resolves
    // to the older bug's detail.
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.queueItems().size(), 1u);
    EXPECT_EQ(launched.selectedBugID(), "3f2a9c1e");
    ASSERT_TRUE(launched.selectedDetail());
    EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);
}

TEST_F(ConnectionTest, ARefreshKeepsAListedSelectionElseTakesTheNewestElseClearsTheDetail) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    // A selection that is still listed survives the refresh together with its detail.
    launched.setSelectedBugID(olderBugID);
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.selectedBugID(), olderBugID);
    EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);

    // An id missing from the list falls back to the newest bug.
    launched.setSelectedBugID("gone-away");
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.selectedBugID(), newerBugID);
    EXPECT_EQ(launched.selectedDetail()->bug.id, newerBugID);

    // With no bugs, refresh clears both the selection and the detail, and an empty list is not an
    // error.
    harness.seedBugs({});
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.selectedBugID(), std::nullopt);
    EXPECT_EQ(launched.selectedDetail(), std::nullopt);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(ConnectionTest, ARefreshKeepsAShortSelectionAndNeverShowsOneBugsAgentSessionOnAnother) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    // The older bug, selected by its short id as its session's tab selects it, with the agent
    // session of that tab shown.
    runTask(launched, [&] { return launched.selectBug("3f2a9c1e", true); });
    // The session id is set on the model for the currently selected older bug.
    const Uuid olderSession = Uuid::random();
    launched.setSelectedDetailCodexSessionID(olderSession);

    // A refresh that keeps the short selection keeps its session too.
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.selectedBugID(), "3f2a9c1e");
    ASSERT_TRUE(launched.selectedDetail());
    EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), olderSession);

    // The bug leaves the list: the newest bug shows, with its own session (none), so that its
    // buttons cannot resume the older bug's.
    harness.seedBugs({bugJSON(newerBugID, "investigate", "2026-03-02T10:00:00Z")});
    // The older bug is gone: the selection moves to the newer bug and the shown session is
    // cleared, not carried over; the newer bug has no session of its own.
    runTask(launched, [&] { return launched.refresh(); });
    ASSERT_TRUE(launched.selectedDetail());
    EXPECT_EQ(launched.selectedDetail()->bug.id, newerBugID);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), std::nullopt);
    EXPECT_EQ(launched.codexSessionID(newerBugID), std::nullopt);
}

TEST_F(ConnectionTest, ARefreshThatFailsOnTheBugsLeavesTheAppsAsTheyWere) {
    AppModel& launched = launchSignedIn();
    ASSERT_EQ(launched.apps().size(), 1u);
    // The backend now lists two apps and no bugs, but the bug lists are scripted to fail.
    harness.backend.seed(
        {{"token", testToken},
         {"apps",
          {{{"id", testAppID}, {"bundle_id", "com.example.notes"}, {"name", "Notes"}},
           {{"id", "0B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D"},
            {"bundle_id", "com.example.maps"},
            {"name", "Maps"}}}},
         {"bugs", nlohmann::json::array()}});
    harness.backend.scriptResponses("GET /v1/bugs", {{502, "bad gateway", "text/plain", {}}});

    // The apps list fetched alongside the failing bugs is not applied: the model still has one
    // app, so a refresh applies its lists together or not at all.
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.errorMessage(), "The backend returned HTTP 502: bad gateway");
    EXPECT_EQ(launched.apps().size(), 1u);
    EXPECT_FALSE(launched.isLoading());
}

TEST_F(ConnectionTest, ARefreshWithoutCredentialsOrTokenDoesNothing) {
    AppModel& waiting = makeModel();
    waiting.setBaseURLString(harness.backend.baseURL());
    waiting.setToken(testToken);
    runTask(waiting, [&] { return waiting.refresh(); }); // credentials still required

    // Clears the credentials gate, so that the next refresh is stopped only by the empty token.
    waiting.setCredentialsRequired(false);
    waiting.setToken("");
    runTask(waiting, [&] { return waiting.refresh(); }); // no client
    // Neither refresh sent a request.
    EXPECT_TRUE(harness.backend.requests().empty());
    EXPECT_FALSE(waiting.isLoading());
}

TEST_F(ConnectionTest, DestroyingTheModelWhileARefreshWaitsForTheBackendEndsItQuietly) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    // The bug lists answer only after two seconds, which keeps the refresh in flight.
    harness.backend.setDelay("GET /v1/bugs", 2s);
    // Started with Tasks::start rather than runTask so the test can act while it waits, with the
    // model given as the task's owner.
    const TaskHandle refresh =
        Tasks::start("refresh", {&launched}, [&launched] { return launched.refresh(); });
    // Two or more recorded requests mean the refresh has started its fetches.
    EXPECT_TRUE(eventually([&] { return harness.backend.requests().size() >= 2; }));
    EXPECT_TRUE(launched.isLoading());

    // Destroying the model ends the waiting task without a crash or a late update.
    model.reset();
    EXPECT_TRUE(eventually([&] { return !refresh.isRunning(); }));
    // The requests answer later, to nobody; the backend stops with the harness.
}
