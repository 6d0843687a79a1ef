#pragma once

#include "App/Support/AppHarness.h"
#include "Backend/BugID.h"
#include "Store/Database.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ostrel::testing {

// The bugs of the queue tests: three, all of the seeded app.
inline const std::string firstBugID = "a1b2c3d4-0000-4000-8000-000000000001";
inline const std::string secondBugID = "b2c3d4e5-0000-4000-8000-000000000002";
inline const std::string thirdBugID = "c3d4e5f6-0000-4000-8000-000000000003";

// A model signed in on the backend's bugs, with the app mapped to a folder (stored as is: the
// start does not look at the repository) and bugs in the automatic queue. Without a terminal
// host nothing runs: tests hand the model the runner's events themselves.
class QueueSessionTest : public ModelTest {
protected:
    QueueSessionTest();

    // The bugs as the backend gives them: open unless said otherwise.
    static nlohmann::json bug(const std::string& id, const std::string& status = "open");
    // Seeds the bugs, signs in, maps the app and queues the bugs of `queued` in order, in the
    // automatic queue, none selected. The backend's request log then starts empty.
    AppModel& signedInWithQueue(const std::vector<nlohmann::json>& bugs,
                                const std::vector<std::string>& queued);
    AppModel& signedInWithQueue(const std::vector<std::string>& queued);
    // Starts the queue and waits for the start to end.
    void start(AppModel& model);
    // Starts the queue and hands the model the runner's start of its session; waits until the
    // session is watched for its completion comment. Gives the session.
    Uuid startWatched(AppModel& model);
    // The completion comment that the agent is told to post, with that status.
    static nlohmann::json completionComment(const Uuid& queueItem, const Uuid& session,
                                            const std::string& status);

    BugQueueItem item(const AppModel& model, const std::string& bugID) const;
    std::vector<std::string> eventKinds(const AppModel& model, const Uuid& itemID) const;
    std::optional<SessionAttemptRecord> latestAttempt(const AppModel& model,
                                                      const Uuid& itemID) const;
    std::int64_t attemptCount(const AppModel& model, const Uuid& itemID) const;
    // The open queue tab, if any.
    std::shared_ptr<TerminalTab> queueTab(AppModel& model) const;
    // The request lines of the backend's log that change something (not GET).
    std::vector<std::string> writes() const;
    // Every row of the store, as text, table by table.
    static std::vector<std::string> storeRows(Database& database);

    std::filesystem::path repo() const { return harness.folder / "repo"; }
};

} // namespace ostrel::testing
