#pragma once

#include "Store/Database.h"
#include "Support/TemporaryDirectory.h"

#include <memory>
#include <string>

namespace ostrel::testing {

// A fresh store at the current schema in a temporary folder.
class MigratedDatabase {
    TemporaryDirectory folder_; // first, so that it outlives the database

public:
    MigratedDatabase();

    std::shared_ptr<Database> database;

    // The value of one column of the first row of the statement, as text ("NULL" for null).
    std::string scalar(const std::string& sql);
};

} // namespace ostrel::testing
