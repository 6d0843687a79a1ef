#pragma once

#include "Store/SQLRowReader.h"
#include "Store/SQLValue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace ostrel {

// The one connection to the local SQLite database. Every operation holds the
// connection's lock for its whole run, so statements never interleave; a transaction
// holds it from BEGIN to COMMIT. Failures throw DatabaseError with SQLite's message; those of
// the opening name the file and, when the system gave one, the cause.
class Database {
public:
    // Looks at a file through the opened connection before anything is written to it, and
    // throws to refuse it; the file is then left as it was.
    using Admission = std::function<void(Database&)>;

    // How long a statement waits for another connection's lock before it fails with "database
    // is locked". Other connections hold it for moments (the WAL index rebuilt after a crash, a
    // checkpoint, another program's write), which 2 s outlasts many times over; a lock held for
    // good (a transaction left open in a sqlite3 shell) is still reported while the user waits
    // on the operation. In the application it holds only the store's worker, never the GUI
    // thread; the store's other jobs, and the program's end, wait behind it.
    static constexpr std::chrono::milliseconds standardBusyTimeout = std::chrono::seconds(2);

    // Opens or creates the file, lets `admit` look at it, and switches on foreign keys, WAL
    // and synchronous=NORMAL. Every statement, the opening's own first, waits up to
    // `busyTimeout` for a lock. A file that is no database fails before `admit` sees it.
    explicit Database(const std::string& path, const Admission& admit = {},
                      std::chrono::milliseconds busyTimeout = standardBusyTimeout);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one statement that yields no row; a row is a failure.
    void execute(const std::string& sql, const SQLBindings& bindings = {});
    // Runs one statement and returns all its rows.
    std::vector<SQLRow> query(const std::string& sql, const SQLBindings& bindings = {});
    // Runs one statement and hands each row to `read` in place, under the connection's lock;
    // a failure of `read` ends the statement and is passed on.
    void query(const std::string& sql, const SQLBindings& bindings,
               const std::function<void(const SQLRowReader&)>& read);
    // Runs the body between BEGIN IMMEDIATE and COMMIT; rolls back when anything fails.
    void transaction(const std::function<void()>& body);

private:
    struct Statement;
    Statement prepare(const std::string& sql, const SQLBindings& bindings);
    std::string lastMessage() const;

    std::recursive_mutex mutex_;
    sqlite3* handle_ = nullptr;
};

} // namespace ostrel
