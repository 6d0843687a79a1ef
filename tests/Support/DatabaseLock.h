#pragma once

#include "Store/Database.h"

#include <string>

namespace ostrel::testing {

// Holds an SQLite database locked against readers too, as another process's write does in a
// database with a rollback journal, until released or destroyed.
class DatabaseLock {
public:
    explicit DatabaseLock(const std::string& path) : holder_(path) {
        holder_.query("PRAGMA journal_mode = DELETE");
        holder_.execute("BEGIN EXCLUSIVE");
    }

    // From any thread, once.
    void release() { holder_.execute("COMMIT"); }

private:
    Database holder_;
};

} // namespace ostrel::testing
