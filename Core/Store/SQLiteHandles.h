#pragma once

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel {

// Owners of SQLite's C handles for code that talks to a database file of its own, read-only
// and for one call (the agent's session database, the privacy database).
struct SQLiteConnectionCloser {
    void operator()(sqlite3* connection) const;
};
struct SQLiteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using SQLiteConnection = std::unique_ptr<sqlite3, SQLiteConnectionCloser>;
using SQLiteStatement = std::unique_ptr<sqlite3_stmt, SQLiteStatementFinalizer>;

} // namespace ostrel
