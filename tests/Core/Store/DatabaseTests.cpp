/*
 * Exercises Database, a wrapper over a SQLite connection: readable open failures, waiting on
 * another connection's lock, connection settings, binding and reading values, reading rows in
 * place, statement errors and transactions. The DatabaseTest fixture opens a fresh test.sqlite in
 * a temporary folder for each test; members are built in declaration order, so the folder exists
 * before the database opens inside it. The open-failure tests make their own folders so they can
 * plant obstacles first.
 */
#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Support/TemporaryDirectory.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace ostrel;
using ostrel::testing::TemporaryDirectory;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    Database database{(folder / "test.sqlite").string()};
};

} // namespace

// SQLite's own "unable to open database file" names neither the file nor what stood in the way.
TEST(DatabaseOpen, AFailureNamesTheFileAndWhatStoodInTheWay) {
    TemporaryDirectory folder;
    // Each obstacle matches one case below: a folder where the database file should be, 4096 bytes
    // that are not SQLite data, and a folder its owner can list but not write.
    std::filesystem::create_directories(folder / "a-folder.sqlite");
    std::ofstream(folder / "junk.sqlite") << std::string(4096, 'x');
    std::filesystem::create_directories(folder / "locked");
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
    const std::string root = folder.path().string();
    const struct {
        std::string path;
        DatabaseError::Kind kind;
        std::string message;
        bool passesForRoot = false; // root writes into any folder
    } cases[] = {
        {root + "/missing/x.sqlite", DatabaseError::Kind::openFailed,
         "Unable to create the database " + root + "/missing/x.sqlite: the folder " + root +
             "/missing does not exist."},
        {root + "/a-folder.sqlite", DatabaseError::Kind::openFailed,
         "Unable to open the database " + root +
             "/a-folder.sqlite: Is a directory (unable to open database file)."},
        {root + "/junk.sqlite", DatabaseError::Kind::stepFailed,
         "Unable to open the database " + root + "/junk.sqlite: file is not a database."},
        {root + "/locked/x.sqlite", DatabaseError::Kind::openFailed,
         "Unable to create the database " + root + "/locked/x.sqlite in " + root +
             "/locked: Permission denied.",
         true},
    };
    for (const auto& c : cases) {
        // The permission case is skipped when the effective user ID is 0, since the creation would
        // then succeed.
        if (c.passesForRoot && ::geteuid() == 0) {
            continue;
        }
        // Opening must throw; the kind separates open failures from the step failure a
        // non-database file gives, and the message must match exactly.
        try {
            Database database(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.path;
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(DatabaseOpen, NotADatabaseFailsWithoutTouchingTheFile) {
    TemporaryDirectory folder;
    const auto path = folder / "junk.sqlite";
    const std::string junk(4096, 'x');
    FILE* file = std::fopen(path.c_str(), "w");
    std::fwrite(junk.data(), 1, junk.size(), file);
    std::fclose(file);
    EXPECT_THROW(Database database(path.string()), DatabaseError);
    // The failed open must leave the junk file at its full size, so it neither truncated the file
    // nor wrote a header into it.
    EXPECT_EQ(std::filesystem::file_size(path), junk.size());

    // An admission reads the file too, yet only after the opening found it to be a database,
    // so the failure still names the file.
    try {
        // The admission callback runs only after the file is known to be a database, so here it
        // must never be called.
        Database database(path.string(), [](Database&) { ADD_FAILURE() << "admitted"; });
        ADD_FAILURE() << "opened";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.what(),
                  "Unable to open the database " + path.string() + ": file is not a database.");
    }
}

// Another connection's lock (the rebuild of the WAL index after a crash, another program's
// write) is waited for, from the opening's first read on, rather than failing at once.
TEST(DatabaseOpen, WaitsForALockThatAnotherConnectionHoldsBriefly) {
    TemporaryDirectory folder;
    const std::string path = (folder / "held.sqlite").string();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // In the rollback journal's mode, an exclusive transaction keeps every other connection
    // from reading.
    ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE t (a); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // From another thread the holder commits after about 100 ms, releasing its lock while the
    // constructor below is still waiting.
    std::thread commit([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    // The bound only keeps a broken wait from hanging: the lock goes long before.
    std::optional<Database> waiting;
    // The database is built in place inside the optional, so a throw leaves it empty and the later
    // ASSERT_TRUE stops the test before it is used.
    EXPECT_NO_THROW(waiting.emplace(path, Database::Admission{}, std::chrono::minutes(1)));
    commit.join();
    sqlite3_close(holder);
    ASSERT_TRUE(waiting);
    // The row the holder committed must be visible through the connection that waited.
    EXPECT_EQ(waiting->query("SELECT a FROM t").at(0).at("a"), SQLValue::integer(1));
}

TEST_F(DatabaseTest, AppliesConnectionSettings) {
    EXPECT_EQ(database.query("PRAGMA journal_mode")[0].at("journal_mode"), SQLValue::text("wal"));
    EXPECT_EQ(database.query("PRAGMA foreign_keys")[0].at("foreign_keys"), SQLValue::integer(1));
}

TEST_F(DatabaseTest, PageCacheStaysBoundedAsTheStoreGrows) {
    // The queue's history only grows: its pages must not all stay in memory once read.
    const auto before = sqlite3_memory_used();
    database.execute("CREATE TABLE t (a, b)");
    database.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 4000) INSERT INTO t SELECT i, randomblob(1000) FROM n");
    database.query("SELECT sum(length(b)) AS total FROM t");
    // About 4 MB of blobs (4000 rows of 1000 bytes) are written and read in full, yet SQLite's
    // reported memory may grow by under 1 MiB, so most pages cannot stay cached.
    EXPECT_LT(sqlite3_memory_used() - before, 1024 * 1024);
}

TEST_F(DatabaseTest, BindsAndReadsEveryKind) {
    database.execute("CREATE TABLE t (a, b, c, d, e)");
    // Four values are bound for four placeholders and the fifth column is a literal blob.
    database.execute(
        "INSERT INTO t VALUES (?, ?, ?, ?, x'00ff')",
        {SQLValue::text("hi"), SQLValue::integer(-5), SQLValue::real(2.5), SQLValue::null()});
    // Computed columns come back under their alias with SQLite's arithmetic: b + 1 on -5 reads as
    // integer -4.
    const auto rows = database.query("SELECT a, b, c, d, e, b + 1 AS next_position FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("a"), SQLValue::text("hi"));
    EXPECT_EQ(rows[0].at("b"), SQLValue::integer(-5));
    EXPECT_EQ(rows[0].at("c"), SQLValue::real(2.5));
    EXPECT_TRUE(rows[0].at("d").isNull());
    EXPECT_TRUE(rows[0].at("e").isNull()) << "a BLOB reads as null";
    EXPECT_EQ(rows[0].at("next_position"), SQLValue::integer(-4));
}

TEST_F(DatabaseTest, TextWithNulIsStoredUpToTheNul) {
    database.execute("CREATE TABLE t (a)");
    // Text is stored only up to its first NUL: the five-byte input reads back as ab.
    database.execute("INSERT INTO t VALUES (?)", {SQLValue::text(std::string("ab\0cd", 5))});
    EXPECT_EQ(database.query("SELECT a FROM t")[0].at("a"), SQLValue::text("ab"));
}

// Rows read in place give what the map of the row holds: the later of two columns of one
// name, null for a missing column, and the stored bytes that the map repairs.
TEST_F(DatabaseTest, RowsReadInPlaceAgreeWithTheRowMap) {
    database.execute("CREATE TABLE t (a, b)");
    // The CAST stores text holding a byte that is not valid UTF-8, so the reader and the row map
    // can be compared on ill-formed text.
    database.execute("INSERT INTO t VALUES (1, CAST(x'61ff62' AS TEXT))");
    database.execute("INSERT INTO t VALUES (2, 'plain')");
    // Column a appears twice, so lookup by that name must give the second one, which holds b's
    // value.
    const std::string sql = "SELECT a, b, b AS a, 7 AS c FROM t ORDER BY rowid";
    const auto maps = database.query(sql);
    std::vector<std::string> seen;
    // The callback form hands each row to an SQLRowReader instead of building maps; after the
    // push, seen.size() - 1 is the index of the same row in maps.
    database.query(sql, {}, [&](const SQLRowReader& row) {
        EXPECT_EQ(row.integer("c"), 7);
        EXPECT_EQ(row.kind("missing"), SQLValue::Kind::null);
        EXPECT_EQ(row.text("missing"), std::nullopt);
        EXPECT_EQ(row.integer("b"), std::nullopt) << "text is no integer";
        EXPECT_EQ(row.text("a"), row.text("b")) << "the later column named a";
        seen.emplace_back(*row.text("b"));
        EXPECT_EQ(row.values(), maps[seen.size() - 1]);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a\xFF"
                                              "b",
                                              "plain"}));
    EXPECT_EQ(maps[0].at("b"), SQLValue::text("a\uFFFDb"));

    // An exception from the callback leaves query unchanged, and the count afterwards shows the
    // connection still runs statements.
    EXPECT_THROW(
        database.query(sql, {}, [](const SQLRowReader&) { throw std::runtime_error("stop"); }),
        std::runtime_error);
    EXPECT_EQ(database.query("SELECT count(*) AS n FROM t")[0].at("n"), SQLValue::integer(2));
}

TEST_F(DatabaseTest, StatementFailuresCarrySQLiteMessagesAndLeaveTheConnectionUsable) {
    // Each case raises one kind: a syntax error fails at prepare, SELECT 1 through execute fails
    // at step, two values for one placeholder fail at bind, and a repeated value in the UNIQUE
    // column fails at step.
    database.execute("CREATE TABLE t (a UNIQUE)");
    const struct {
        std::function<void()> run;
        DatabaseError::Kind kind;
    } cases[] = {
        {[&] { database.execute("SELEC 1"); }, DatabaseError::Kind::prepareFailed},
        {[&] { database.execute("SELECT 1"); }, DatabaseError::Kind::stepFailed},
        {[&] {
             database.execute("INSERT INTO t VALUES (?)",
                              {SQLValue::integer(1), SQLValue::integer(2)});
         },
         DatabaseError::Kind::bindFailed},
        {[&] {
             database.execute("INSERT INTO t VALUES (1)");
             database.execute("INSERT INTO t VALUES (1)");
         },
         DatabaseError::Kind::stepFailed},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << "no failure";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            // The message is SQLite's own text, and what() returns exactly that text.
            EXPECT_FALSE(error.text().empty());
            EXPECT_EQ(error.what(), error.text());
        }
    }
    // After every failure the connection still answers: only the first insert of the duplicate
    // case stored a row, and the bind failure stored nothing.
    EXPECT_TRUE(database.query("SELECT * FROM t WHERE a = 2").empty());
    EXPECT_EQ(database.query("SELECT count(*) AS n FROM t")[0].at("n"), SQLValue::integer(1));
}

TEST_F(DatabaseTest, MissingBindingsAreNull) {
    const auto rows = database.query("SELECT ? AS a, ? AS b", {SQLValue::integer(1)});
    EXPECT_TRUE(rows[0].at("b").isNull());
}

TEST_F(DatabaseTest, TransactionRollsBackOnFailure) {
    database.execute("CREATE TABLE t (a)");
    // The throw inside the body undoes the insert of 1 and propagates; a second transaction must
    // then still begin and commit.
    EXPECT_THROW(database.transaction([&] {
        database.execute("INSERT INTO t VALUES (1)");
        throw DatabaseError::stepFailed("boom");
    }),
                 DatabaseError);
    database.transaction([&] { database.execute("INSERT INTO t VALUES (2)"); });
    const auto rows = database.query("SELECT a FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("a"), SQLValue::integer(2));
}

TEST(DatabaseErrorText, DescribesEachCase) {
    EXPECT_STREQ(DatabaseError::missingColumn("app_name").what(),
                 "Missing SQLite column app_name.");
    EXPECT_STREQ(DatabaseError::stepFailed("disk I/O error").what(), "disk I/O error");
    // Two errors of the same kind and text compare equal; the same text under a different kind
    // does not.
    EXPECT_EQ(DatabaseError::stepFailed("x"), DatabaseError::stepFailed("x"));
    EXPECT_FALSE(DatabaseError::stepFailed("x") == DatabaseError::bindFailed("x"));
}
