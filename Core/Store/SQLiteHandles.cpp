/*
 * Deleters that close a SQLite connection or finalize a statement when its unique_ptr lets go.
 */
#include "Store/SQLiteHandles.h"

#include <sqlite3.h>

namespace ostrel {

void SQLiteConnectionCloser::operator()(sqlite3* connection) const {
    sqlite3_close_v2(connection);
}

void SQLiteStatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

} // namespace ostrel
