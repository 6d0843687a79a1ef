/*
 * Checks CodexSessionResolver's two static lookups against real files in a temporary directory.
 * stateDatabasePath picks a state_N.sqlite file in the agent's home by modification time rather
 * than by number, and it falls back to state_5.sqlite when no such file exists. firstSessionSince
 * reads the threads table for a conversation in one folder that began in or after the start's
 * second. It skips rows that the caller's predicate excludes and rows of the wrong kind, and it
 * reports failures as DatabaseError.
 */
#include "Agent/CodexSessionResolver.h"
#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Support/DatabaseLock.h"
#include "Support/GitSandbox.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Writes an empty file and then sets its modification time, so a test can order candidates by age
// whatever order it wrote them in.
void touch(const fs::path& path, fs::file_time_type time) {
    writeFile(path, "");
    fs::last_write_time(path, time);
}

TimePoint seconds(std::int64_t value) {
    return TimePoint(std::chrono::seconds(value));
}

constexpr const char* cwd = "/work/shop";
constexpr const char* newest = "11111111-2222-4333-8444-555555555555";

// One row to insert; id and title are SQLValue rather than text so tests can store integers and
// nulls in them.
struct Thread {
    SQLValue id;
    std::string cwd;
    SQLValue title;
    std::string source;
    std::int64_t createdAt;
    std::int64_t updatedAt;
};

} // namespace

TEST(CodexSessionResolver, StateDatabasePathPicksTheNewestCandidate) {
    TemporaryDirectory home;
    // The environment is passed in as a map, so CODEX_HOME is set without touching the process's
    // own environment.
    const std::map<std::string, std::string> environment{{"CODEX_HOME", home.path().string()}};
    const auto now = fs::file_time_type::clock::now();
    const auto yesterday = now - std::chrono::hours(24);

    // With no candidate in the home yet, the default name state_5.sqlite comes back even though
    // the file does not exist.
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath(environment),
              (home / "state_5.sqlite").string());

    touch(home / "state_3.sqlite", yesterday);
    // state_3 is a day old and state_5 an hour old, so state_5 is the newest candidate.
    touch(home / "state_5.sqlite", now - std::chrono::hours(1));
    // None of these is a candidate, however new.
    for (const char* name : {"state_5.sqlite-wal", "state_5.sqlite-shm", "STATE_9.sqlite",
                             ".state_9.sqlite", "other.sqlite"}) {
        touch(home / name, now);
    }
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath(environment),
              (home / "state_5.sqlite").string());

    // Once state_3 is the freshest file, it is chosen: its lower number does not count against it.
    fs::last_write_time(home / "state_3.sqlite", now);
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath(environment),
              (home / "state_3.sqlite").string());
}

TEST(CodexSessionResolver, StateDatabasePathFindsTheAgentsHome) {
    // With CODEX_HOME absent or empty, the path is built from the process's HOME, and a leading ~
    // in CODEX_HOME expands against the same HOME.
    ScopedEnvironment scoped;
    scoped.set("HOME", "/home/tester");
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath({}), "/home/tester/.codex/state_5.sqlite");
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath({{"CODEX_HOME", ""}}),
              "/home/tester/.codex/state_5.sqlite");
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath({{"CODEX_HOME", "~/agent"}}),
              "/home/tester/agent/state_5.sqlite");
}

class CodexSessionDatabase : public ::testing::Test {
protected:
    // The id column has no declared type, so SQLite keeps integer and null ids as given instead of
    // turning them into text; the extra column is never filled.
    void write(const std::vector<Thread>& threads) {
        Database database(path.string());
        database.execute("CREATE TABLE threads (id, cwd TEXT, title TEXT, source TEXT, "
                         "created_at INTEGER, updated_at INTEGER, extra TEXT)");
        for (const Thread& thread : threads) {
            database.execute("INSERT INTO threads (id, cwd, title, source, created_at, updated_at) "
                             "VALUES (?, ?, ?, ?, ?, ?)",
                             {thread.id, SQLValue::text(thread.cwd), thread.title,
                              SQLValue::text(thread.source), SQLValue::integer(thread.createdAt),
                              SQLValue::integer(thread.updatedAt)});
        }
    }
    // Wraps firstSessionSince and turns the set of excluded ids into the predicate it takes; the
    // short busy timeout keeps waits on a locked file brief.
    std::optional<CodexSessionRecord> first(TimePoint startedAt,
                                            const std::set<Uuid>& excluded = {},
                                            const std::string& folder = cwd,
                                            std::chrono::milliseconds busyTimeout = 10ms) {
        return CodexSessionResolver::firstSessionSince(
            folder, startedAt,
            [&](const CodexSessionRecord& record) { return excluded.contains(record.id); },
            path.string(), busyTimeout);
    }

    TemporaryDirectory directory;
    fs::path path = directory / "state_5.sqlite";
};

TEST_F(CodexSessionDatabase, FindsTheFirstConversationSinceTheStartsSecondThatIsNotExcluded) {
    const auto text = SQLValue::text;
    const Uuid before = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
    const Uuid previous = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000002");
    const Uuid own = *Uuid::parse(newest);
    const Uuid later = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000003");
    // The rows are inserted out of order. No case below returns the exec row or the row whose
    // folder ends in a slash, so the source must be cli and the folder must match exactly.
    write({
        {text(later.toString()), cwd, text("later"), "cli", 1005, 1005},
        {text(before.toString()), cwd, text("before"), "cli", 999, 999},
        // The previous session began in the start's second and has been at work since.
        {text(previous.toString()), cwd, text("previous"), "cli", 1000, 1004},
        {text(newest), cwd, text("own"), "cli", 1000, 1000}, // the agent writes lower case
        {text("AAAAAAAA-0000-4000-8000-000000000004"), cwd, text("not cli"), "exec", 1000, 1000},
        {text("AAAAAAAA-0000-4000-8000-000000000005"), "/work/shop/", text("slash"), "cli", 1000,
         1000},
    });
    const std::string bytes = readFile(path);
    const auto modified = fs::last_write_time(path);
    // The start is 900 ms into second 1000 and is cut to its second, so rows created at 1000 count
    // and the row created at 999 does not.
    const auto startedAt = seconds(1000) + std::chrono::milliseconds(900);

    // The second before the start is another session's; of the start's own second the row
    // updated least, the fresher one.
    EXPECT_EQ(first(startedAt),
              (CodexSessionRecord{own, cwd, "own", seconds(1000), seconds(1000)}));
    struct Case {
        const char* name;
        TimePoint startedAt;
        std::set<Uuid> excluded;
        std::optional<Uuid> found;
    };
    // A start of 1005.999 s is cut to 1005 and still finds the row created at 1005, while 1006
    // lies past every row. Excluding both rows of second 1000 skips straight to 1005.
    for (const Case& c : std::vector<Case>{
             {"an excluded id leaves its second to the other", startedAt, {own}, previous},
             {"the excluded one of the start's second is passed over", startedAt, {previous}, own},
             {"then the next second's", startedAt, {own, previous}, later},
             {"the first since the start, not the newest", seconds(999), {}, before},
             {"a start within the last row's second", seconds(1005) + 999ms, {}, later},
             {"nothing left", seconds(1001), {later}, std::nullopt},
             {"nothing after the last", seconds(1006), {}, std::nullopt},
         }) {
        const auto found = first(c.startedAt, c.excluded);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.found) << c.name;
    }
    EXPECT_EQ(first(seconds(0), {}, "/work/other"), std::nullopt);

    // The lookup only reads the file: its bytes and its modification time are unchanged.
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(fs::last_write_time(path), modified);
}

TEST_F(CodexSessionDatabase, RowsOfTheWrongKindArePassedOverOrGiveDefaults) {
    // The integer id, the text id that is not a UUID and the null id are each passed over, while a
    // null title becomes an empty one.
    write({{SQLValue::integer(7), cwd, SQLValue::text("number id"), "cli", 1000, 1000},
           {SQLValue::text("not-a-uuid"), cwd, SQLValue::text("bad id"), "cli", 1500, 1500},
           {SQLValue::null(), cwd, SQLValue::text("null id"), "cli", 2000, 2000},
           {SQLValue::text(newest), cwd, SQLValue::null(), "cli", 3000, 3000}});
    EXPECT_EQ(first(seconds(990)),
              (CodexSessionRecord{*Uuid::parse(newest), cwd, "", seconds(3000), seconds(3000)}));

    // With the only well-formed row gone, the three bad rows yield no result rather than an error.
    Database(path.string()).execute("DELETE FROM threads WHERE created_at = 3000");
    EXPECT_EQ(first(seconds(990)), std::nullopt);
}

TEST_F(CodexSessionDatabase, FailuresAreDatabaseErrors) {
    // Returns the kind of the DatabaseError thrown, or empty when the call succeeds; each error is
    // also checked to carry a message.
    const auto kindOf = [&](TimePoint after) {
        try {
            first(after);
        } catch (const DatabaseError& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
            return std::optional(error.kind());
        }
        return std::optional<DatabaseError::Kind>();
    };
    // No database is no conversation, and makes none.
    EXPECT_EQ(first(seconds(0)), std::nullopt);
    EXPECT_FALSE(fs::exists(path));
    // A directory at the path is not a missing database: opening it fails with an error instead of
    // giving an empty result.
    fs::create_directory(directory / "folder.sqlite");
    EXPECT_THROW(CodexSessionResolver::firstSessionSince(
                     cwd, seconds(0), [](const auto&) { return false; },
                     (directory / "folder.sqlite").string(), 10ms),
                 DatabaseError);

    Database(path.string()).execute("CREATE TABLE other (x)");
    EXPECT_EQ(kindOf(seconds(0)), DatabaseError::Kind::prepareFailed);

    Database(path.string())
        .execute("CREATE TABLE threads (id, cwd, title, source, "
                 "created_at, updated_at)");
    // In rollback-journal mode with exclusive locking, holder's write keeps the file locked while
    // holder stays open. The lookup then fails at prepare or at step, depending on where it meets
    // the lock.
    Database holder(path.string());
    holder.query("PRAGMA journal_mode=DELETE");
    holder.query("PRAGMA locking_mode=EXCLUSIVE");
    holder.execute("INSERT INTO other VALUES (1)");
    const auto locked = kindOf(seconds(0));
    EXPECT_TRUE(locked == DatabaseError::Kind::prepareFailed ||
                locked == DatabaseError::Kind::stepFailed);
}

TEST_F(CodexSessionDatabase, ALockHeldForAMomentIsWaitedFor) {
    write({{SQLValue::text(newest), cwd, SQLValue::text("own"), "cli", 1000, 1000}});
    DatabaseLock lock(path.string());
    // With a zero busy timeout, the lookup gives up at once on the held lock.
    EXPECT_THROW(first(seconds(1000), {}, cwd, 0ms), DatabaseError);

    // Joined however the look ends.
    const std::jthread release([&] {
        std::this_thread::sleep_for(100ms);
        lock.release();
    });
    // The lock goes after 100 ms, well inside the 20 s busy timeout, so the lookup waits and then
    // finds the row.
    const auto found = first(seconds(1000), {}, cwd, 20s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, *Uuid::parse(newest));
}
