#include "Agent/CodexSessionLooks.h"
#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Support/DatabaseLock.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

TimePoint seconds(std::int64_t value) {
    return TimePoint(std::chrono::seconds(value));
}

constexpr const char* cwd = "/work/shop";

// The agent's state database with conversations begun at given seconds, and the looks of one
// run of the application into it.
class CodexSessionLooksTest : public ::testing::Test {
protected:
    CodexSessionLooksTest() {
        Database(path()).execute("CREATE TABLE threads (id TEXT, cwd TEXT, title TEXT, "
                                 "source TEXT, created_at INTEGER, updated_at INTEGER)");
    }

    Uuid conversation(std::int64_t createdAt, const std::string& folder = cwd) {
        const Uuid id = Uuid::random();
        Database(path()).execute("INSERT INTO threads VALUES (?, ?, '', 'cli', ?, ?)",
                                 {SQLValue::text(id.toString()), SQLValue::text(folder),
                                  SQLValue::integer(createdAt), SQLValue::integer(createdAt)});
        return id;
    }

    std::optional<Uuid> look(const std::string& bugID, TimePoint startedAt,
                             const std::set<Uuid>& held = {}, const std::string& folder = cwd) {
        const auto found = looks.look(bugID, folder, startedAt, held, path(), seconds(1003));
        return found ? std::optional(found->id) : std::nullopt;
    }

    std::string path() const { return (directory / "state_5.sqlite").string(); }

    TemporaryDirectory directory;
    CodexSessionLooks looks{{10ms, 2}};
};

} // namespace

TEST_F(CodexSessionLooksTest, AConversationALookCouldNotReadIsLeftToItsBugUntilItsLookReads) {
    const Uuid ofFirst = conversation(1000);
    const Uuid inTheSpan = conversation(1003);
    const Uuid after = conversation(1004);
    const Uuid elsewhere = conversation(1001, "/work/other");
    {
        // Another process of the agent holds the database locked past every read's wait.
        const DatabaseLock lock(path());
        EXPECT_THROW(look("aaaaaaaa", seconds(1000) + 200ms), DatabaseError);
    }

    // From the first bug's start's second to its failed look, in its folder, all is its own.
    struct Case {
        const char* name;
        std::string bugID;
        std::set<Uuid> held;
        std::string folder;
        std::optional<Uuid> found;
    };
    for (const Case& c : std::vector<Case>{
             {"another bug passes over the span", "bbbbbbbb", {}, cwd, after},
             {"and takes nothing when that is held too", "bbbbbbbb", {after}, cwd, std::nullopt},
             {"another folder is not in the span", "bbbbbbbb", {}, "/work/other", elsewhere},
         }) {
        EXPECT_EQ(look(c.bugID, seconds(1000) + 500ms, c.held, c.folder), c.found) << c.name;
    }

    // The first bug's own look reads: the span is gone with it.
    EXPECT_EQ(look("aaaaaaaa", seconds(1000) + 200ms), ofFirst);
    EXPECT_EQ(look("bbbbbbbb", seconds(1000) + 500ms, {ofFirst}), inTheSpan);
}

TEST_F(CodexSessionLooksTest, ALookReadsAgainWhileALockOutlastsOneReadsWait) {
    const Uuid own = conversation(1000);
    DatabaseLock lock(path());
    // Each read waits 20 ms at most; the lock goes after 200 ms, within the look's reads.
    CodexSessionLooks patient{{20ms, 500}};
    // Joined however the look ends.
    const std::jthread release([&] {
        std::this_thread::sleep_for(200ms);
        lock.release();
    });
    const auto found = patient.look("aaaaaaaa", cwd, seconds(1000), {}, path(), seconds(1003));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, own);
}
