#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Store/Migrations.h"
#include "Store/SessionAttemptRepository.h"
#include "Support/GitSandbox.h"
#include "Support/TemporaryDirectory.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace ostrel;
using ostrel::testing::readFile;
using ostrel::testing::TemporaryDirectory;

namespace {

// Renders text as itself and an integer in decimal; anything that is neither prints as NULL.
std::string describe(const SQLValue& value) {
    if (const auto* text = value.textValue()) {
        return *text;
    }
    if (const auto* number = value.integerValue()) {
        return std::to_string(*number);
    }
    return "NULL";
}

// Every table's columns (name, type, not null, default, primary key) and every named index,
// one line each. Columns that a migration added come last in their table, so a migrated
// database is compared with its columns in name order.
enum class ColumnOrder { declared, byName };

std::string schemaListing(Database& database, ColumnOrder order = ColumnOrder::declared) {
    std::string listing;
    for (const auto& table :
         database.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const auto name = describe(table.at("name"));
        listing += "table " + name + "\n";
        std::vector<std::string> lines;
        for (const auto& column : database.query("PRAGMA table_info(" + name + ")")) {
            lines.push_back("  " + describe(column.at("name")) + " " + describe(column.at("type")) +
                            " notnull=" + describe(column.at("notnull")) +
                            " default=" + describe(column.at("dflt_value")) +
                            " pk=" + describe(column.at("pk")) + "\n");
        }
        // Every line starts with two spaces and the column name, so sorting whole lines orders
        // them by column name, e.g. app_id before bundle_id.
        if (order == ColumnOrder::byName) {
            std::sort(lines.begin(), lines.end());
        }
        for (const auto& line : lines) {
            listing += line;
        }
    }
    // SQLite stores a NULL sql for the indexes it makes itself for PRIMARY KEY and UNIQUE, so only
    // indexes made by a CREATE INDEX statement are listed, as that statement's text.
    for (const auto& index :
         database.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS "
                        "NOT NULL ORDER BY name")) {
        listing += describe(index.at("sql")) + "\n";
    }
    return listing;
}

// The full version 8 schema as schemaListing prints it in declared order; dflt_value keeps the
// quotes of a text default such as 'main', while an integer default shows bare as 0.
const char* const expectedSchema = R"(table app_mappings
  bundle_id TEXT notnull=0 default=NULL pk=1
  app_id TEXT notnull=0 default=NULL pk=0
  app_name TEXT notnull=1 default=NULL pk=0
  repo_path TEXT notnull=1 default=NULL pk=0
  worktree_root_path TEXT notnull=0 default=NULL pk=0
  base_branch TEXT notnull=1 default='main' pk=0
  codex_profile TEXT notnull=1 default='default' pk=0
  created_at TEXT notnull=1 default=NULL pk=0
  updated_at TEXT notnull=1 default=NULL pk=0
table queue_events
  id TEXT notnull=0 default=NULL pk=1
  queue_item_id TEXT notnull=1 default=NULL pk=0
  session_id TEXT notnull=0 default=NULL pk=0
  kind TEXT notnull=1 default=NULL pk=0
  message TEXT notnull=1 default=NULL pk=0
  metadata_json TEXT notnull=0 default=NULL pk=0
  created_at TEXT notnull=1 default=NULL pk=0
table queue_items
  id TEXT notnull=0 default=NULL pk=1
  bug_id TEXT notnull=1 default=NULL pk=0
  app_id TEXT notnull=1 default=NULL pk=0
  app_name TEXT notnull=1 default=NULL pk=0
  bundle_id TEXT notnull=1 default=NULL pk=0
  title TEXT notnull=1 default=NULL pk=0
  bug_url TEXT notnull=1 default=NULL pk=0
  queue_position INTEGER notnull=1 default=NULL pk=0
  queue_mode TEXT notnull=1 default='auto' pk=0
  status TEXT notnull=1 default=NULL pk=0
  goal_flow TEXT notnull=1 default='fix_bug' pk=0
  priority INTEGER notnull=1 default=0 pk=0
  active_session_id TEXT notnull=0 default=NULL pk=0
  codex_session_id TEXT notnull=0 default=NULL pk=0
  error_message TEXT notnull=0 default=NULL pk=0
  created_at TEXT notnull=1 default=NULL pk=0
  added_at TEXT notnull=1 default=NULL pk=0
  started_at TEXT notnull=0 default=NULL pk=0
  completed_at TEXT notnull=0 default=NULL pk=0
  cancelled_at TEXT notnull=0 default=NULL pk=0
table session_attempts
  id TEXT notnull=0 default=NULL pk=1
  queue_item_id TEXT notnull=0 default=NULL pk=0
  attempt_number INTEGER notnull=1 default=NULL pk=0
  bug_id TEXT notnull=1 default=NULL pk=0
  repo_path TEXT notnull=1 default=NULL pk=0
  agent_workspace_path TEXT notnull=0 default=NULL pk=0
  transcript_ansi_path TEXT notnull=1 default=NULL pk=0
  transcript_text_path TEXT notnull=1 default=NULL pk=0
  goal_text TEXT notnull=1 default=NULL pk=0
  completion_marker TEXT notnull=1 default=NULL pk=0
  pid INTEGER notnull=0 default=NULL pk=0
  state TEXT notnull=1 default=NULL pk=0
  exit_code INTEGER notnull=0 default=NULL pk=0
  started_at TEXT notnull=1 default=NULL pk=0
  last_output_at TEXT notnull=0 default=NULL pk=0
  ended_at TEXT notnull=0 default=NULL pk=0
  completion_comment_id TEXT notnull=0 default=NULL pk=0
  completion_comment_created_at TEXT notnull=0 default=NULL pk=0
  codex_session_id TEXT notnull=0 default=NULL pk=0
  failure_reason TEXT notnull=0 default=NULL pk=0
  goal_sent INTEGER notnull=0 default=NULL pk=0
table settings
  key TEXT notnull=0 default=NULL pk=1
  value TEXT notnull=1 default=NULL pk=0
  updated_at TEXT notnull=1 default=NULL pk=0
CREATE INDEX queue_events_item_idx ON queue_events(queue_item_id, created_at)
CREATE INDEX queue_items_codex_session_idx ON queue_items(codex_session_id)
CREATE INDEX queue_items_mode_position_idx ON queue_items(queue_mode, queue_position)
CREATE INDEX queue_items_position_idx ON queue_items(queue_position)
CREATE INDEX queue_items_status_idx ON queue_items(status)
CREATE INDEX session_attempts_codex_session_idx ON session_attempts(codex_session_id)
CREATE INDEX session_attempts_queue_item_idx ON session_attempts(queue_item_id)
CREATE INDEX session_attempts_state_idx ON session_attempts(state)
)";

// The statements that created the tables, as SQLite keeps them (it drops "IF NOT EXISTS").
const char* const expectedTableStatements = R"(CREATE TABLE app_mappings (
  bundle_id TEXT PRIMARY KEY,
  app_id TEXT,
  app_name TEXT NOT NULL,
  repo_path TEXT NOT NULL,
  worktree_root_path TEXT,
  base_branch TEXT NOT NULL DEFAULT 'main',
  codex_profile TEXT NOT NULL DEFAULT 'default',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)
CREATE TABLE queue_events (
  id TEXT PRIMARY KEY,
  queue_item_id TEXT NOT NULL REFERENCES queue_items(id) ON DELETE CASCADE,
  session_id TEXT,
  kind TEXT NOT NULL,
  message TEXT NOT NULL,
  metadata_json TEXT,
  created_at TEXT NOT NULL
)
CREATE TABLE queue_items (
  id TEXT PRIMARY KEY,
  bug_id TEXT NOT NULL,
  app_id TEXT NOT NULL,
  app_name TEXT NOT NULL,
  bundle_id TEXT NOT NULL,
  title TEXT NOT NULL,
  bug_url TEXT NOT NULL,
  queue_position INTEGER NOT NULL,
  queue_mode TEXT NOT NULL DEFAULT 'auto',
  status TEXT NOT NULL,
  goal_flow TEXT NOT NULL DEFAULT 'fix_bug',
  priority INTEGER NOT NULL DEFAULT 0,
  active_session_id TEXT,
  codex_session_id TEXT,
  error_message TEXT,
  created_at TEXT NOT NULL,
  added_at TEXT NOT NULL,
  started_at TEXT,
  completed_at TEXT,
  cancelled_at TEXT,
  UNIQUE(bug_id) ON CONFLICT IGNORE
)
CREATE TABLE session_attempts (
  id TEXT PRIMARY KEY,
  queue_item_id TEXT REFERENCES queue_items(id) ON DELETE CASCADE,
  attempt_number INTEGER NOT NULL,
  bug_id TEXT NOT NULL,
  repo_path TEXT NOT NULL,
  agent_workspace_path TEXT,
  transcript_ansi_path TEXT NOT NULL,
  transcript_text_path TEXT NOT NULL,
  goal_text TEXT NOT NULL,
  completion_marker TEXT NOT NULL,
  pid INTEGER,
  state TEXT NOT NULL,
  exit_code INTEGER,
  started_at TEXT NOT NULL,
  last_output_at TEXT,
  ended_at TEXT,
  completion_comment_id TEXT,
  completion_comment_created_at TEXT,
  codex_session_id TEXT,
  failure_reason TEXT,
  goal_sent INTEGER,
  UNIQUE(queue_item_id, attempt_number)
)
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
)
)";

std::string tableStatements(Database& database) {
    std::string statements;
    for (const auto& table :
         database.query("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        statements += describe(table.at("sql")) + "\n";
    }
    return statements;
}

std::int64_t userVersion(Database& database) {
    return *database.query("PRAGMA user_version")[0].at("user_version").integerValue();
}

// Prints each row as column=value pairs followed by a space, one row per line; the expected
// strings in the tests show the pairs in column name order, not SELECT order, e.g. bug_id,
// bug_url, codex_session_id, goal_flow, queue_mode.
std::string dump(Database& database, const std::string& select) {
    std::string out;
    for (const auto& row : database.query(select)) {
        for (const auto& [column, value] : row) {
            out += column + "=" + describe(value) + " ";
        }
        out += "\n";
    }
    return out;
}

// The oldest form the store had: no worktree roots, no queue modes, goal flows or agent
// sessions, attempts that always belonged to a queue item, and full bug UUIDs as bug ids.
void createOldestSchema(Database& database) {
    database.execute(R"(CREATE TABLE app_mappings (
  bundle_id TEXT PRIMARY KEY, app_id TEXT, app_name TEXT NOT NULL, repo_path TEXT NOT NULL,
  base_branch TEXT NOT NULL DEFAULT 'main', codex_profile TEXT NOT NULL DEFAULT 'default',
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL))");
    database.execute(R"(CREATE TABLE queue_items (
  id TEXT PRIMARY KEY, bug_id TEXT NOT NULL, app_id TEXT NOT NULL, app_name TEXT NOT NULL,
  bundle_id TEXT NOT NULL, title TEXT NOT NULL, bug_url TEXT NOT NULL,
  queue_position INTEGER NOT NULL, status TEXT NOT NULL, priority INTEGER NOT NULL DEFAULT 0,
  active_session_id TEXT, error_message TEXT, created_at TEXT NOT NULL, added_at TEXT NOT NULL,
  started_at TEXT, completed_at TEXT, cancelled_at TEXT, UNIQUE(bug_id) ON CONFLICT IGNORE))");
    // queue_item_id is NOT NULL here and there is no codex_session_id or goal_sent column;
    // SQLite's ALTER TABLE cannot drop a NOT NULL constraint, which is why the tests below speak
    // of rebuilding this table.
    database.execute(R"(CREATE TABLE session_attempts (
  id TEXT PRIMARY KEY,
  queue_item_id TEXT NOT NULL REFERENCES queue_items(id) ON DELETE CASCADE,
  attempt_number INTEGER NOT NULL, bug_id TEXT NOT NULL, repo_path TEXT NOT NULL,
  agent_workspace_path TEXT, transcript_ansi_path TEXT NOT NULL,
  transcript_text_path TEXT NOT NULL, goal_text TEXT NOT NULL, completion_marker TEXT NOT NULL,
  pid INTEGER, state TEXT NOT NULL, exit_code INTEGER, started_at TEXT NOT NULL,
  last_output_at TEXT, ended_at TEXT, completion_comment_id TEXT,
  completion_comment_created_at TEXT, failure_reason TEXT,
  UNIQUE(queue_item_id, attempt_number)))");
    database.execute("CREATE INDEX session_attempts_state_idx ON session_attempts(state)");
    // Version 3 is the starting point, so Migrations applies its steps from 3 up to 8 on this
    // database.
    database.execute("PRAGMA user_version = 3");

    database.execute("INSERT INTO app_mappings VALUES ('com.example.shop', NULL, 'Shop', "
                     "'/src/shop', 'main', 'default', 't0', 't0')");
    // The first item holds its bug id as an upper-case UUID and the same text in its link; after
    // migration both read the lower-case first eight characters, 0123abcd.
    database.execute(
        "INSERT INTO queue_items VALUES ('A0000000-0000-4000-8000-000000000001', "
        "'0123ABCD-0000-4000-8000-00000000CAFE', 'B0000000-0000-4000-8000-000000000001', 'Shop', "
        "'com.example.shop', 'Crash', "
        "'https://bugs.example.com/v1/bugs/view/0123ABCD-0000-4000-8000-00000000CAFE', 0, "
        "'queued', 0, NULL, NULL, '2026-03-01T14:05:09.123Z', '2026-03-01T14:05:09.123Z', NULL, "
        "NULL, NULL)");
    // The second item's bug id has an X where the first dash would be; the migrated table shows
    // its id and upper-case link kept whole.
    database.execute(
        "INSERT INTO queue_items VALUES ('A0000000-0000-4000-8000-000000000002', "
        "'0123abcdX0000-4000-8000-00000000BEEF', 'B0000000-0000-4000-8000-000000000001', 'Shop', "
        "'com.example.shop', 'Other', "
        "'https://bugs.example.com/v1/bugs/view/0123ABCDX0000-4000-8000-00000000BEEF', 1, "
        "'failed', 0, NULL, 'boom', '2026-03-01T14:05:09.123Z', '2026-03-01T14:05:09.123Z', NULL, "
        "NULL, NULL)");
    // Two attempts, numbers 1 and 2, both of the first item, with ids ending in 1 and 2 bound as
    // parameters.
    for (int number = 1; number <= 2; ++number) {
        database.execute(
            "INSERT INTO session_attempts VALUES (?, 'A0000000-0000-4000-8000-000000000001', ?, "
            "'0123ABCD-0000-4000-8000-00000000CAFE', '/src/shop', NULL, 'a.ansi', 'a.txt', "
            "'goal', 'marker', 42, 'exited', -1, '2026-03-01T14:05:09.123Z', NULL, NULL, NULL, "
            "NULL, NULL)",
            {SQLValue::text("C0000000-0000-4000-8000-00000000000" + std::to_string(number)),
             SQLValue::integer(number)});
    }
}

class MigrationsTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::shared_ptr<Database> database =
        std::make_shared<Database>((folder / "queue.sqlite").string());
    Migrations migrations{database};
};

} // namespace

TEST_F(MigrationsTest, FreshDatabaseGetsSchemaEightAndSecondRunChangesNothing) {
    migrations.run();
    EXPECT_EQ(schemaListing(*database), expectedSchema);
    EXPECT_EQ(tableStatements(*database), expectedTableStatements);
    EXPECT_EQ(userVersion(*database), 8);
    // A new file is switched to WAL journal mode, which is why the -wal and -shm files checked
    // below must exist.
    EXPECT_EQ(describe(database->query("PRAGMA journal_mode")[0].at("journal_mode")), "wal");

    // A second run on a version 8 database must leave every name and statement in sqlite_master as
    // it was.
    const auto before = dump(*database, "SELECT name, sql FROM sqlite_master ORDER BY name");
    migrations.run();
    EXPECT_EQ(dump(*database, "SELECT name, sql FROM sqlite_master ORDER BY name"), before);

    // Each of the three files must have mode 0600: read and write for the owner, nothing for group
    // or others.
    for (const char* file : {"queue.sqlite", "queue.sqlite-wal", "queue.sqlite-shm"}) {
        struct stat info {};
        ASSERT_EQ(::stat((folder / file).c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file << " is readable by the user alone";
    }
}

TEST_F(MigrationsTest, OldSchemaReachesEightWithEveryRowKept) {
    createOldestSchema(*database);
    migrations.run();
    {
        // A second database, migrated from empty in its own folder, is the reference the upgraded
        // one must match.
        TemporaryDirectory fresh;
        auto freshDatabase = std::make_shared<Database>((fresh / "queue.sqlite").string());
        Migrations(freshDatabase).run();
        EXPECT_EQ(schemaListing(*database, ColumnOrder::byName),
                  schemaListing(*freshDatabase, ColumnOrder::byName));
        // The stored CREATE TABLE text must be identical, so session_attempts ends with the fresh
        // column order and constraints, including the nullable queue_item_id.
        const auto attemptsTable = [](Database& each) {
            return dump(each, "SELECT sql FROM sqlite_master WHERE name = 'session_attempts'");
        };
        EXPECT_EQ(attemptsTable(*database), attemptsTable(*freshDatabase))
            << "the rebuilt table is made of the same lines";
    }
    EXPECT_EQ(userVersion(*database), 8);
    // The rebuild may turn foreign keys off while it copies rows; they must be on again once the
    // run ends, and the cascade check below relies on it.
    EXPECT_EQ(database->query("PRAGMA foreign_keys")[0].at("foreign_keys"), SQLValue::integer(1));

    // Rows come out in id order: item one's id and link shortened to 0123abcd, item two's kept
    // whole, and both given the added columns' defaults auto and fix_bug and a NULL
    // codex_session_id.
    EXPECT_EQ(dump(*database, "SELECT bug_id, bug_url, queue_mode, goal_flow, codex_session_id "
                              "FROM queue_items ORDER BY id"),
              "bug_id=0123abcd bug_url=https://bugs.example.com/v1/bugs/view/0123abcd "
              "codex_session_id=NULL goal_flow=fix_bug queue_mode=auto \n"
              "bug_id=0123abcdX0000-4000-8000-00000000BEEF "
              "bug_url=https://bugs.example.com/v1/bugs/view/"
              "0123ABCDX0000-4000-8000-00000000BEEF "
              "codex_session_id=NULL goal_flow=fix_bug queue_mode=auto \n");
    // The attempts keep their ids, numbers, pid 42 and exit code -1, and their bug id is shortened
    // like the item's.
    EXPECT_EQ(dump(*database, "SELECT id, bug_id, attempt_number, pid, exit_code FROM "
                              "session_attempts ORDER BY id"),
              "attempt_number=1 bug_id=0123abcd exit_code=-1 "
              "id=C0000000-0000-4000-8000-000000000001 pid=42 \n"
              "attempt_number=2 bug_id=0123abcd exit_code=-1 "
              "id=C0000000-0000-4000-8000-000000000002 pid=42 \n");
    // The added worktree_root_path column has no default, so the existing mapping reads NULL.
    EXPECT_EQ(dump(*database, "SELECT worktree_root_path FROM app_mappings"),
              "worktree_root_path=NULL \n");

    // Attempts without a queue item are possible now, and deleting an item still cascades.
    database->execute(
        "INSERT INTO session_attempts (id, queue_item_id, attempt_number, bug_id, repo_path, "
        "transcript_ansi_path, transcript_text_path, goal_text, completion_marker, state, "
        "started_at) VALUES ('C0000000-0000-4000-8000-000000000009', NULL, 1, 'x', 'r', 'a', "
        "'t', 'g', 'm', 'created', 's')");
    // ON DELETE CASCADE removes the item's two attempts, leaving only the attempt with no item.
    database->execute("DELETE FROM queue_items WHERE id = 'A0000000-0000-4000-8000-000000000001'");
    EXPECT_EQ(dump(*database, "SELECT id FROM session_attempts"),
              "id=C0000000-0000-4000-8000-000000000009 \n");

    const auto before = dump(*database, "SELECT name, sql FROM sqlite_master ORDER BY name");
    migrations.run();
    EXPECT_EQ(dump(*database, "SELECT name, sql FROM sqlite_master ORDER BY name"), before);
}

TEST_F(MigrationsTest, AttemptsOfAVersionSevenDatabaseCountAsHavingSentTheirGoal) {
    // The database as version 7 left it: no goal mark, an attempt holding a conversation.
    migrations.run();
    // Dropping goal_sent and setting user_version to 7 recreates the state before the last step,
    // so only the step from 7 to 8 runs next.
    database->execute("ALTER TABLE session_attempts DROP COLUMN goal_sent");
    database->execute("PRAGMA user_version = 7");
    // A random conversation id stored as codex_session_id lets the repository query below find
    // this attempt.
    const Uuid conversation = Uuid::random();
    database->execute(
        "INSERT INTO session_attempts (id, queue_item_id, attempt_number, bug_id, repo_path, "
        "transcript_ansi_path, transcript_text_path, goal_text, completion_marker, state, "
        "started_at, codex_session_id) VALUES ('C0000000-0000-4000-8000-000000000001', NULL, 1, "
        "'0123abcd', 'r', 'a', 't', 'g', 'm', 'failed', '2026-03-01T14:05:09.123Z', ?)",
        {SQLValue::text(conversation.toString())});

    migrations.run();
    EXPECT_EQ(userVersion(*database), 8);
    // The step adds goal_sent without filling it, so the old attempt reads NULL, and the
    // repository does not report its conversation as waiting for a goal.
    EXPECT_EQ(dump(*database, "SELECT goal_sent FROM session_attempts"), "goal_sent=NULL \n");
    EXPECT_FALSE(SessionAttemptRepository(database).conversationAwaitsGoal(conversation));
}

TEST_F(MigrationsTest, ALongBugIDWhoseShortFormIsTakenKeepsItsLongForm) {
    // A second item of the same short id, its link holding the id in lower case: the link
    // rewrite is case-sensitive and the table skips the row whose short id is taken.
    createOldestSchema(*database);
    // Item three shares its first eight characters with item one, so both shorten to 0123abcd and
    // clash under UNIQUE(bug_id).
    database->execute(
        "INSERT INTO queue_items VALUES ('A0000000-0000-4000-8000-000000000003', "
        "'0123ABCD-0000-4000-8000-00000000BEEF', 'B0000000-0000-4000-8000-000000000001', 'Shop', "
        "'com.example.shop', 'Twin', "
        "'https://bugs.example.com/v1/bugs/view/0123abcd-0000-4000-8000-00000000beef', 2, "
        "'queued', 0, NULL, NULL, '2026-03-01T14:05:09.123Z', '2026-03-01T14:05:09.123Z', NULL, "
        "NULL, NULL)");
    migrations.run();
    // Item three keeps its long id and lower-case link, while item one holds the short form.
    EXPECT_EQ(dump(*database, "SELECT bug_id, bug_url FROM queue_items WHERE id = "
                              "'A0000000-0000-4000-8000-000000000003'"),
              "bug_id=0123ABCD-0000-4000-8000-00000000BEEF "
              "bug_url=https://bugs.example.com/v1/bugs/view/"
              "0123abcd-0000-4000-8000-00000000beef \n");
    EXPECT_EQ(dump(*database, "SELECT bug_id FROM queue_items WHERE id = "
                              "'A0000000-0000-4000-8000-000000000001'"),
              "bug_id=0123abcd \n");
    EXPECT_EQ(userVersion(*database), 8);
}

TEST_F(MigrationsTest, LeftoverLegacyAttemptsAreBroughtBack) {
    // An earlier version stopped half way through its rebuild: the rows sit in the legacy
    // table and the next launch made an empty session_attempts.
    createOldestSchema(*database);
    // Adding codex_session_id and renaming the table leave the rows under
    // session_attempts_legacy_notnull with no session_attempts table, and version 3 means
    // Migrations creates the new one.
    database->execute("ALTER TABLE session_attempts ADD COLUMN codex_session_id TEXT");
    database->execute("ALTER TABLE session_attempts RENAME TO session_attempts_legacy_notnull");
    migrations.run();
    // No schema object name may still contain legacy after the rows are brought back.
    EXPECT_EQ(dump(*database, "SELECT name FROM sqlite_master").find("legacy"), std::string::npos);
    EXPECT_EQ(dump(*database, "SELECT id, bug_id FROM session_attempts ORDER BY id"),
              "bug_id=0123abcd id=C0000000-0000-4000-8000-000000000001 \n"
              "bug_id=0123abcd id=C0000000-0000-4000-8000-000000000002 \n");
}

TEST_F(MigrationsTest, LeftoverRowsThatClashAreKeptNotDropped) {
    createOldestSchema(*database);
    database->execute("ALTER TABLE session_attempts ADD COLUMN codex_session_id TEXT");
    database->execute("ALTER TABLE session_attempts RENAME TO session_attempts_legacy_notnull");
    // The first run brings the legacy rows back and drops the legacy table, as in the test above.
    migrations.run();
    // A new legacy table holds a copy of attempt 2 under a fresh id; its item and number 2 already
    // exist in session_attempts, so UNIQUE(queue_item_id, attempt_number) stops it being copied
    // back.
    database->execute("CREATE TABLE session_attempts_legacy_notnull AS SELECT * FROM "
                      "session_attempts WHERE attempt_number = 2");
    database->execute("UPDATE session_attempts_legacy_notnull SET id = "
                      "'C0000000-0000-4000-8000-0000000000FF'");
    // At version 8 the second run leaves the clashing row in the legacy table rather than deleting
    // it, and session_attempts keeps its two rows.
    migrations.run();
    EXPECT_EQ(dump(*database, "SELECT id FROM session_attempts_legacy_notnull"),
              "id=C0000000-0000-4000-8000-0000000000FF \n");
    EXPECT_EQ(database->query("SELECT id FROM session_attempts").size(), 2u);
}

TEST_F(MigrationsTest, FailedRebuildLosesNothingAndSwitchesForeignKeysBackOn) {
    // Both an old table and leftover rows that clash with it: the leftover row cannot be
    // brought back, so the rebuild stops, and the whole of it is rolled back.
    createOldestSchema(*database);
    // The copy of attempt 1 under id 'other' clashes on (queue_item_id, attempt_number) with
    // attempt 1 still in the old table.
    database->execute("CREATE TABLE session_attempts_legacy_notnull AS SELECT * FROM "
                      "session_attempts WHERE attempt_number = 1");
    database->execute("UPDATE session_attempts_legacy_notnull SET id = 'other'");
    // The run must throw rather than return, with the legacy table named in the error.
    try {
        migrations.run();
        FAIL() << "ran";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("session_attempts_legacy_notnull"),
                  std::string::npos);
    }
    // After the rollback both old attempts and the leftover row remain, foreign keys are on,
    // queue_item_id is still NOT NULL and the version is still 3.
    EXPECT_EQ(database->query("SELECT id FROM session_attempts").size(), 2u);
    EXPECT_EQ(database->query("SELECT id FROM session_attempts_legacy_notnull").size(), 1u);
    EXPECT_EQ(database->query("PRAGMA foreign_keys")[0].at("foreign_keys"), SQLValue::integer(1));
    EXPECT_EQ(dump(*database, "SELECT \"notnull\" FROM pragma_table_info('session_attempts') "
                              "WHERE name = 'queue_item_id'"),
              "notnull=1 \n");
    EXPECT_EQ(userVersion(*database), 3);
}

TEST_F(MigrationsTest, NewerSchemaIsRefusedUntouched) {
    // One table at version 9, above the 8 this code understands.
    database->execute("CREATE TABLE future (x)");
    database->execute("PRAGMA user_version = 9");
    try {
        migrations.run();
        FAIL() << "ran";
    } catch (const DatabaseError& error) {
        // The refusal is reported as openFailed and names the version it found.
        EXPECT_EQ(error.kind(), DatabaseError::Kind::openFailed);
        EXPECT_NE(std::string(error.what()).find("schema version 9"), std::string::npos);
    }
    // Neither the version nor sqlite_master changed: future is still the only schema object.
    EXPECT_EQ(userVersion(*database), 9);
    EXPECT_EQ(database->query("SELECT name FROM sqlite_master").size(), 1u);
}

// A store in SQLite's rollback journal, as another program may leave it. The switch to WAL
// rewrites the file's header, so a store of a newer version is refused before it; any other
// ends in WAL at the current version.
TEST(MigrationsOpenStore, ANewerStoreIsRefusedBeforeAnythingIsWritten) {
    using Fill = std::function<void(const std::shared_ptr<Database>&)>;
    // Each case names a starting store, how to fill it and whether openStore must refuse it;
    // refused defaults to false, so only the newer case sets it.
    const struct {
        const char* name;
        Fill fill; // none: no file yet
        bool refused = false;
    } cases[] = {
        {"new", nullptr},
        {"older",
         [](const auto& database) {
             createOldestSchema(*database);
         }},
        {"current",
         [](const auto& database) {
             Migrations(database).run();
         }},
        {"newer",
         [](const auto& database) {
             database->execute("CREATE TABLE future (x)");
             database->execute("PRAGMA user_version = 9");
         },
         true},
    };
    // The names of every file in the folder, so a refused open can be shown to have left no new
    // journal, WAL or shared-memory file.
    const auto listing = [](const std::filesystem::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        const auto path = folder / "queue.sqlite";
        // A filled store is put back in DELETE journal mode, so switching it to WAL is left to
        // openStore; the new case has no file at all.
        if (c.fill) {
            const auto database = std::make_shared<Database>(path.string());
            c.fill(database);
            ASSERT_EQ(
                describe(database->query("PRAGMA journal_mode = DELETE")[0].at("journal_mode")),
                "delete");
        }
        // Bytes and file names are taken before openStore, for the refused case to compare with
        // afterwards.
        const std::string bytes = readFile(path);
        const auto names = listing(folder.path());
        try {
            // An accepted store ends at version 8 in WAL mode: the new one built from nothing, the
            // older one migrated from 3, the current one already there.
            const auto store = Migrations::openStore(path.string());
            EXPECT_FALSE(c.refused) << c.name;
            EXPECT_EQ(userVersion(*store), 8) << c.name;
            EXPECT_EQ(describe(store->query("PRAGMA journal_mode")[0].at("journal_mode")), "wal")
                << c.name;
        } catch (const DatabaseError& error) {
            ASSERT_TRUE(c.refused) << c.name << ": " << error.what();
            EXPECT_EQ(error.kind(), DatabaseError::Kind::openFailed);
            EXPECT_STREQ(error.what(), "The database has schema version 9, which is newer than "
                                       "this version of BravikOstrel understands (8). It was left "
                                       "unchanged.");
            // Whole-file equality fails on any changed byte, and the listing check fails on any
            // file added beside it.
            EXPECT_TRUE(readFile(path) == bytes) << "the file was written to";
            EXPECT_EQ(listing(folder.path()), names);
        }
    }
}

TEST_F(MigrationsTest, ConstraintsOfTheSchema) {
    migrations.run();
    const auto insertItem = [&](const char* id, const char* bugID) {
        database->execute("INSERT INTO queue_items (id, bug_id, app_id, app_name, bundle_id, "
                          "title, bug_url, queue_position, status, created_at, added_at) VALUES "
                          "(?, ?, 'a', 'n', 'b', 't', 'u', 0, 'queued', 'c', 'd')",
                          {SQLValue::text(id), SQLValue::text(bugID)});
    };
    // The second item with bug1 is dropped silently by UNIQUE(bug_id) ON CONFLICT IGNORE, so no
    // error is thrown and one row remains.
    insertItem("I1", "bug1");
    insertItem("I2", "bug1");
    EXPECT_EQ(database->query("SELECT id FROM queue_items").size(), 1u);

    const auto insertAttempt = [&](const char* id, SQLValue item) {
        database->execute("INSERT INTO session_attempts (id, queue_item_id, attempt_number, "
                          "bug_id, repo_path, transcript_ansi_path, transcript_text_path, "
                          "goal_text, completion_marker, state, started_at) VALUES (?, ?, 1, "
                          "'bug1', 'r', 'a', 't', 'g', 'm', 'created', 's')",
                          {SQLValue::text(id), std::move(item)});
    };
    // Two attempts with no item and the same number 1 both succeed, since SQLite treats NULLs as
    // distinct in a UNIQUE constraint; a second attempt 1 of I1 fails.
    insertAttempt("S1", SQLValue::null());
    insertAttempt("S2", SQLValue::null());
    insertAttempt("S3", SQLValue::text("I1"));
    EXPECT_THROW(insertAttempt("S4", SQLValue::text("I1")), DatabaseError);
    database->execute("INSERT INTO queue_events (id, queue_item_id, kind, message, created_at) "
                      "VALUES ('E1', 'I1', 'k', 'm', 'c')");
    // Deleting I1 cascades to its event and to attempt S3, leaving S1 and S2.
    database->execute("DELETE FROM queue_items WHERE id = 'I1'");
    EXPECT_TRUE(database->query("SELECT id FROM queue_events").empty());
    EXPECT_EQ(database->query("SELECT id FROM session_attempts").size(), 2u);
}
