#include "Agent/CodexSessionResolver.h"
#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Support/GitSandbox.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path, fs::file_time_type time) {
    writeFile(path, "");
    fs::last_write_time(path, time);
}

TimePoint seconds(std::int64_t value) {
    return TimePoint(std::chrono::seconds(value));
}

constexpr const char* cwd = "/work/shop";
constexpr const char* newest = "11111111-2222-4333-8444-555555555555";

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
    const std::map<std::string, std::string> environment{{"CODEX_HOME", home.path().string()}};
    const auto now = fs::file_time_type::clock::now();
    const auto yesterday = now - std::chrono::hours(24);

    EXPECT_EQ(CodexSessionResolver::stateDatabasePath(environment),
              (home / "state_5.sqlite").string());

    touch(home / "state_3.sqlite", yesterday);
    touch(home / "state_5.sqlite", now - std::chrono::hours(1));
    // None of these is a candidate, however new.
    for (const char* name : {"state_5.sqlite-wal", "state_5.sqlite-shm", "STATE_9.sqlite",
                             ".state_9.sqlite", "other.sqlite"}) {
        touch(home / name, now);
    }
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath(environment),
              (home / "state_5.sqlite").string());

    fs::last_write_time(home / "state_3.sqlite", now);
    EXPECT_EQ(CodexSessionResolver::stateDatabasePath(environment),
              (home / "state_3.sqlite").string());
}

TEST(CodexSessionResolver, StateDatabasePathFindsTheAgentsHome) {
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
    std::optional<CodexSessionRecord> latest(TimePoint createdAfter,
                                             const std::string& folder = cwd) {
        return CodexSessionResolver::latestSession(folder, createdAfter, path.string());
    }

    TemporaryDirectory directory;
    fs::path path = directory / "state_5.sqlite";
};

TEST_F(CodexSessionDatabase, FindsTheNewestMatchingConversationAndLeavesTheFileUnchanged) {
    const auto text = SQLValue::text;
    write({
        {text("AAAAAAAA-0000-4000-8000-000000000001"), cwd, text("older"), "cli", 1000, 1500},
        {text(newest), cwd, text("newest"), "cli", 1005, 1100},
        {text("AAAAAAAA-0000-4000-8000-000000000002"), cwd, text("same start"), "cli", 1005, 1050},
        {text("AAAAAAAA-0000-4000-8000-000000000003"), cwd, text("not cli"), "exec", 2000, 2000},
        {text("AAAAAAAA-0000-4000-8000-000000000004"), "/work/shop/", text("slash"), "cli", 2000,
         2000},
    });
    const std::string bytes = readFile(path);
    const auto modified = fs::last_write_time(path);

    EXPECT_EQ(latest(seconds(1000)), (CodexSessionRecord{*Uuid::parse(newest), cwd, "newest",
                                                         seconds(1005), seconds(1100)}));
    // Ten seconds of slack before the start, no more.
    EXPECT_EQ(latest(seconds(1014))->id, *Uuid::parse(newest));
    EXPECT_EQ(latest(seconds(1016)), std::nullopt);
    EXPECT_EQ(latest(seconds(0), "/work/other"), std::nullopt);

    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(fs::last_write_time(path), modified);
}

TEST_F(CodexSessionDatabase, RowsOfTheWrongKindGiveNothingOrDefaults) {
    write({{SQLValue::integer(7), cwd, SQLValue::text("number id"), "cli", 3000, 3000},
           {SQLValue::text("not-a-uuid"), cwd, SQLValue::text("bad id"), "cli", 2000, 2000},
           {SQLValue::null(), cwd, SQLValue::text("null id"), "cli", 1500, 1500},
           {SQLValue::text(newest), cwd, SQLValue::null(), "cli", 1000, 1000}});
    EXPECT_EQ(latest(seconds(2990)), std::nullopt);
    EXPECT_EQ(latest(seconds(1990)), std::nullopt);
    EXPECT_EQ(latest(seconds(1490)), std::nullopt);
    EXPECT_EQ(latest(seconds(990)), std::nullopt);

    Database(path.string()).execute("DELETE FROM threads WHERE created_at > 1000");
    EXPECT_EQ(latest(seconds(990)),
              (CodexSessionRecord{*Uuid::parse(newest), cwd, "", seconds(1000), seconds(1000)}));
}

TEST_F(CodexSessionDatabase, FailuresAreDatabaseErrors) {
    const auto kindOf = [&](TimePoint after) {
        try {
            latest(after);
        } catch (const DatabaseError& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
            return std::optional(error.kind());
        }
        return std::optional<DatabaseError::Kind>();
    };
    EXPECT_EQ(kindOf(seconds(0)), DatabaseError::Kind::openFailed);
    EXPECT_FALSE(fs::exists(path));

    Database(path.string()).execute("CREATE TABLE other (x)");
    EXPECT_EQ(kindOf(seconds(0)), DatabaseError::Kind::prepareFailed);

    Database(path.string())
        .execute("CREATE TABLE threads (id, cwd, title, source, "
                 "created_at, updated_at)");
    Database holder(path.string());
    holder.query("PRAGMA journal_mode=DELETE");
    holder.query("PRAGMA locking_mode=EXCLUSIVE");
    holder.execute("INSERT INTO other VALUES (1)");
    const auto locked = kindOf(seconds(0));
    EXPECT_TRUE(locked == DatabaseError::Kind::prepareFailed ||
                locked == DatabaseError::Kind::stepFailed);
}
