#pragma once

#include "Store/Database.h"
#include "Support/TemporaryDirectory.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::testing {

// A fresh store at the current schema in a temporary folder.
class MigratedDatabase {
    TemporaryDirectory folder_; // first, so that it outlives the database

public:
    MigratedDatabase();

    std::shared_ptr<Database> database;

    // The value of one column of the first row of the statement, as text ("NULL" for null).
    std::string scalar(const std::string& sql);

    // One column of a table and an assignment that makes it unreadable for its decoder.
    struct BrokenColumn {
        std::string column;
        std::string assignment;
    };
    // Breaks the columns of every row of `table` one more at a time, from the last to the
    // first, and after each checks that `read` fails with missingColumn naming the column
    // just broken: so the decoder checks them in the given order and reports the first.
    // Foreign keys are off meanwhile, as for any hand edit.
    void expectColumnsCheckedInOrder(const std::string& table,
                                     const std::vector<BrokenColumn>& columns,
                                     const std::function<void()>& read);
};

} // namespace ostrel::testing
