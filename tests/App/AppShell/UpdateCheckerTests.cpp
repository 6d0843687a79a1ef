/*
 * Runs UpdateChecker against a local HTTP feed and checks the outcomes it reports through its
 * checked signal. FeedServer serves one status and body to every request on a thread of its own,
 * and can hold its answers to keep a check in flight. The fixture records each outcome together
 * with whether the user started the check. checkNow triggers a check and waits until a new outcome
 * arrives.
 */
#include "App/Support/AppHarness.h"
#include "AppShell/UpdateChecker.h"

#include <condition_variable>
#include <httplib.h>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// An update feed on 127.0.0.1 that answers every GET with the status and body set last, or
// holds its answers until released.
class FeedServer {
public:
    FeedServer() {
        // The handler counts the request, then waits while answers are held. The wait gives up
        // after `patience`, so a forgotten release cannot block the server forever. Status and
        // body are read under the same lock, so they always come from one serve call.
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            ++requests_;
            released_.wait_for(lock, patience, [this] { return !holding_; });
            response.status = status_;
            response.set_content(body_, "application/json");
        });
        // Port 0 is never used: the server binds to a free port chosen at run time, and url()
        // reports it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Listening runs on its own thread so the checker on the test thread can reach the server.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FeedServer() {
        // Releasing first wakes any handler waiting on held answers, so stop and join do not wait
        // out the patience.
        release();
        server_.stop();
        thread_.join();
    }
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    void serve(int status, std::string body) {
        const std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    void hold() {
        const std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        // Notifying happens after the lock is dropped, so woken handlers can take the mutex at
        // once.
        released_.notify_all();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/feed.json"; }
    int requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    int status_ = 200;
    std::string body_ = "[]";
    int requests_ = 0;
};

// Two releases and one beta. A checker running 1.0.0 is offered 1.1.0, or the beta if beta is
// allowed.
const char* feedOfThree = R"([
    {"version": "1.0.0", "page": "https://e.test/1.0.0"},
    {"version": "1.1.0", "page": "https://e.test/1.1.0"},
    {"version": "1.2.0-beta.1", "channel": "beta", "page": "https://e.test/1.2.0-beta.1"}
])";

class UpdateCheckerTest : public AppTest {
protected:
    // Outcomes are collected in the order the checked signal delivers them.
    UpdateCheckerTest() {
        QObject::connect(&checker, &UpdateChecker::checked, &checker,
                         [this](const UpdateChecker::Outcome& outcome, bool userInitiated) {
                             outcomes.emplace_back(outcome, userInitiated);
                         });
    }

    // Runs the user's check to its end; its outcome.
    UpdateChecker::Outcome checkNow() {
        const std::size_t before = outcomes.size();
        checker.checkForUpdates();
        EXPECT_TRUE(eventually([&] { return outcomes.size() > before; }));
        // If no outcome ever came, a default Outcome is returned, and the failed EXPECT above
        // reports the timeout.
        return outcomes.empty() ? UpdateChecker::Outcome{} : outcomes.back().first;
    }

    TemporaryDirectory folder;
    // Members are built in declaration order: folder before preferences, preferences before
    // delegate, and both before checker. The checker runs as 1.0.0 with a five-second duration.
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(
        QString::fromStdString((folder / "BravikOstrel.ini").string()));
    UpdaterDelegate delegate{preferences};
    UpdateChecker checker{preferences, delegate, "1.0.0", std::chrono::seconds(5)};
    std::vector<std::pair<UpdateChecker::Outcome, bool>> outcomes;
    FeedServer feed;
};

} // namespace

// Wrongly cased "Beta" behaves like no channel and stays on 1.1.0, while both "beta" and "alpha"
// reach the beta release.
TEST_F(UpdateCheckerTest, OffersOnlyNewerReleasesOfTheAllowedChannels) {
    feed.serve(200, feedOfThree);
    preferences->setText(PreferenceKey::updateFeedURL, feed.url());
    const struct {
        std::optional<std::string> channel;
        UpdateChecker::Outcome::Kind kind;
        std::optional<std::string> page;
    } cases[] = {
        {std::nullopt, UpdateChecker::Outcome::Kind::available, "https://e.test/1.1.0"},
        {"Beta", UpdateChecker::Outcome::Kind::available, "https://e.test/1.1.0"},
        {"beta", UpdateChecker::Outcome::Kind::available, "https://e.test/1.2.0-beta.1"},
        {"alpha", UpdateChecker::Outcome::Kind::available, "https://e.test/1.2.0-beta.1"},
    };
    for (const auto& c : cases) {
        if (c.channel) {
            preferences->setText(PreferenceKey::updateChannel, *c.channel);
        } else {
            preferences->remove(PreferenceKey::updateChannel);
        }
        const auto outcome = checkNow();
        EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
        EXPECT_EQ(outcome.offer ? std::optional(outcome.offer->page) : std::nullopt, c.page);
    }
    // The last case was a user check, so its flag is true.
    EXPECT_EQ(outcomes.back().first.message,
              "Bravik Ostrel 1.2.0-beta.1 is available. You have 1.0.0.");
    EXPECT_TRUE(outcomes.back().second);

    // A feed holding only an older version yields up to date, not failed.
    feed.serve(200, R"([{"version": "0.9.0", "page": "https://e.test/0.9.0"}])");
    const auto upToDate = checkNow();
    EXPECT_EQ(upToDate.kind, UpdateChecker::Outcome::Kind::upToDate);
    EXPECT_EQ(upToDate.message, "Bravik Ostrel 1.0.0 is the newest version available.");
}

TEST_F(UpdateCheckerTest, BadFeedsGiveAClearMessageAndNoOffer) {
    // A list of releases is a few kilobytes: a feed of more megabytes than a few is not read.
    const std::string oversized = "[" + std::string(4 * 1024 * 1024, ' ') + "]";
    const struct {
        std::optional<std::string> url; // the served feed when none
        int status;
        const char* body;
        const char* message;
    } cases[] = {
        {"", 200, "[]", "No update feed is set (the preference updateFeedURL)."},
        {"http://example.test/feed.json", 200, "[]",
         "The update feed must be an https URL (or http to this computer)."},
        {"ftp://127.0.0.1/feed.json", 200, "[]",
         "The update feed must be an https URL (or http to this computer)."},
        {std::nullopt, 200, "<html>Releases</html>", "The update feed is not valid JSON."},
        {std::nullopt, 200, R"({"version": "2.0.0"})",
         "The update feed is not a list of releases."},
        {std::nullopt, 404, "[]", "The update feed answered with HTTP status 404."},
        {std::nullopt, 200, oversized.c_str(),
         "Unable to reach the update feed: The backend's answer is larger than 4 MiB; it was "
         "not read."},
    };
    for (const auto& c : cases) {
        feed.serve(c.status, c.body);
        // An empty URL means no feed is set. Plain http counts only toward this computer, and
        // other schemes are refused.
        preferences->setText(PreferenceKey::updateFeedURL, c.url.value_or(feed.url()));
        const auto outcome = checkNow();
        EXPECT_EQ(outcome.kind, UpdateChecker::Outcome::Kind::failed);
        EXPECT_EQ(outcome.offer, std::nullopt);
        EXPECT_EQ(outcome.message, c.message);
    }
}

// With no feed URL set, starting the updater runs no launch check and canCheck stays true. With a
// feed set, the launch check is kept in flight by holding the server. canCheck turns false, and a
// user check made meanwhile is refused, so only one request reaches the server.
TEST_F(UpdateCheckerTest, OneCheckAtATimeAndOneAtLaunchOnlyWithAFeed) {
    checker.startUpdater();
    EXPECT_TRUE(checker.canCheck());
    EXPECT_TRUE(outcomes.empty());

    feed.serve(200, feedOfThree);
    preferences->setText(PreferenceKey::updateFeedURL, feed.url());
    std::vector<bool> canCheck;
    QObject::connect(&checker, &UpdateChecker::canCheckChanged, &checker,
                     [&] { canCheck.push_back(checker.canCheck()); });
    feed.hold();
    checker.startUpdater();
    EXPECT_FALSE(checker.canCheck());
    checker.checkForUpdates(); // refused: the launch check runs
    feed.release();
    ASSERT_TRUE(eventually([&] { return !outcomes.empty(); }));
    // canCheckChanged fires exactly twice: when the launch check starts and when it ends.
    EXPECT_EQ(canCheck, (std::vector<bool>{false, true}));
    EXPECT_EQ(feed.requests(), 1);
    // The launch check reports itself as not started by the user.
    EXPECT_FALSE(outcomes.front().second);
    EXPECT_EQ(outcomes.front().first.kind, UpdateChecker::Outcome::Kind::available);
}
