#include "Store/Database.h"

#include "Store/CreationFailure.h"
#include "Store/DatabaseError.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <system_error>
#include <unistd.h>

namespace ostrel {

struct Database::Statement {
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> handle;
};

namespace {

struct ErrorMessageFree {
    void operator()(char* message) const { sqlite3_free(message); }
};

bool namesAFile(const std::string& path) {
    return !path.empty() && path != ":memory:" && !path.starts_with("file:");
}

std::string systemMessage(int error) {
    return std::generic_category().message(error);
}

// SQLite makes new files readable by everyone and gives its -wal and -shm companions the
// mode of the database file; the store is the user's alone, so a new file starts as 0600.
// SQLite's own message for a file it cannot create ("unable to open database file") names
// neither the file nor what stands in the way, so that failure is told here.
void createPrivateFileIfMissing(const std::string& path) {
    if (!namesAFile(path)) {
        return;
    }
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
        return;
    }
    const int error = errno;
    if (error == EEXIST) {
        return;
    }
    throw DatabaseError::openFailed(creationFailure("the database", path, path, error));
}

// SQLite's message, after what the system said when there is such a cause.
std::string openFailure(const std::string& path, sqlite3* connection) {
    const int error = sqlite3_system_errno(connection);
    const std::string detail = error != 0
                                   ? systemMessage(error) + " (" + sqlite3_errmsg(connection) + ")"
                                   : std::string(sqlite3_errmsg(connection));
    return "Unable to open the database " + path + ": " + detail + ".";
}

} // namespace

Database::Database(const std::string& path, const Admission& admit,
                   std::chrono::milliseconds busyTimeout) {
    createPrivateFileIfMissing(path);
    sqlite3* connection = nullptr;
    const int result = sqlite3_open(path.c_str(), &connection);
    if (result != SQLITE_OK || !connection) {
        std::string message = "Unable to open the database " + path + ": out of memory.";
        if (connection) {
            message = openFailure(path, connection);
            sqlite3_close(connection);
        }
        throw DatabaseError::openFailed(message);
    }
    handle_ = connection;
    sqlite3_busy_timeout(handle_, static_cast<int>(busyTimeout.count()));
    const auto apply = [this, &path](const char* statement) {
        char* raw = nullptr;
        const int applied = sqlite3_exec(handle_, statement, nullptr, nullptr, &raw);
        const std::unique_ptr<char, ErrorMessageFree> owned(raw);
        if (applied != SQLITE_OK) {
            throw DatabaseError::stepFailed("Unable to open the database " + path + ": " +
                                            (owned ? owned.get() : lastMessage()) + ".");
        }
    };
    try {
        // Reading the schema's version fails on a file that is no database, and `admit` sees
        // the file before the switch to WAL rewrites its header.
        apply("PRAGMA schema_version");
        if (admit) {
            admit(*this);
        }
        // The page cache is bounded at 512 KiB rather than SQLite's 2 MB: it would otherwise
        // grow with the queue's history, while the reads that matter go through whole tables
        // that the operating system's cache of the file serves as well.
        for (const char* setting : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                                    "PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -512"}) {
            apply(setting);
        }
    } catch (...) {
        sqlite3_close(handle_);
        handle_ = nullptr;
        throw;
    }
}

Database::~Database() {
    sqlite3_close(handle_);
}

std::string Database::lastMessage() const {
    return sqlite3_errmsg(handle_);
}

Database::Statement Database::prepare(const std::string& sql, const SQLBindings& bindings) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK || !raw) {
        sqlite3_finalize(raw);
        throw DatabaseError::prepareFailed(lastMessage());
    }
    Statement statement{decltype(Statement::handle)(raw)};
    int position = 1;
    for (const auto& binding : bindings) {
        int result = SQLITE_OK;
        switch (binding.kind()) {
        case SQLValue::Kind::text:
            result = sqlite3_bind_text(raw, position, binding.textValue()->c_str(), -1,
                                       SQLITE_TRANSIENT);
            break;
        case SQLValue::Kind::integer:
            result = sqlite3_bind_int64(raw, position, *binding.integerValue());
            break;
        case SQLValue::Kind::real:
            result = sqlite3_bind_double(raw, position, *binding.realValue());
            break;
        case SQLValue::Kind::null:
            result = sqlite3_bind_null(raw, position);
            break;
        }
        if (result != SQLITE_OK) {
            throw DatabaseError::bindFailed(lastMessage());
        }
        ++position;
    }
    return statement;
}

void Database::execute(const std::string& sql, const SQLBindings& bindings) {
    std::lock_guard lock(mutex_);
    const auto statement = prepare(sql, bindings);
    if (sqlite3_step(statement.handle.get()) != SQLITE_DONE) {
        throw DatabaseError::stepFailed(lastMessage());
    }
}

std::vector<SQLRow> Database::query(const std::string& sql, const SQLBindings& bindings) {
    std::vector<SQLRow> rows;
    query(sql, bindings, [&rows](const SQLRowReader& row) { rows.push_back(row.values()); });
    return rows;
}

void Database::query(const std::string& sql, const SQLBindings& bindings,
                     const std::function<void(const SQLRowReader&)>& read) {
    std::lock_guard lock(mutex_);
    const auto statement = prepare(sql, bindings);
    std::optional<SQLRowReader> row;
    while (true) {
        const int result = sqlite3_step(statement.handle.get());
        if (result == SQLITE_ROW) {
            if (!row) {
                row.emplace(statement.handle.get());
            }
            read(*row);
        } else if (result == SQLITE_DONE) {
            return;
        } else {
            throw DatabaseError::stepFailed(lastMessage());
        }
    }
}

void Database::transaction(const std::function<void()>& body) {
    std::lock_guard lock(mutex_);
    execute("BEGIN IMMEDIATE");
    try {
        body();
        execute("COMMIT");
    } catch (...) {
        try {
            execute("ROLLBACK");
        } catch (const DatabaseError&) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
}

} // namespace ostrel
