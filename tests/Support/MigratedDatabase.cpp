/*
 * Opens a store through Migrations::openStore in its own temporary folder, plus two helpers: one
 * reads a single value as text, and one breaks columns in place to check the order in which a
 * decoder reads them.
 */
#include "Support/MigratedDatabase.h"

#include "Store/DatabaseError.h"
#include "Store/Migrations.h"

#include <gtest/gtest.h>

namespace ostrel::testing {

MigratedDatabase::MigratedDatabase()
    : database(Migrations::openStore((folder_ / "queue.sqlite").string())) {}

std::string MigratedDatabase::scalar(const std::string& sql) {
    const auto rows = database->query(sql);
    if (rows.empty() || rows.front().empty()) {
        return "no row";
    }
    // Takes the first entry the row yields. Text is returned as it is and an integer in decimal;
    // any other value reads as "NULL".
    const auto& value = rows.front().begin()->second;
    if (const auto* text = value.textValue()) {
        return *text;
    }
    if (const auto* number = value.integerValue()) {
        return std::to_string(*number);
    }
    return "NULL";
}

void MigratedDatabase::expectColumnsCheckedInOrder(const std::string& table,
                                                   const std::vector<BrokenColumn>& columns,
                                                   const std::function<void()>& read) {
    database->execute("PRAGMA foreign_keys = OFF");
    // Earlier breaks stay in place. With columns a, b and c, c is broken first and must be
    // reported. Then b is broken with c still broken, and b must be reported, which proves b is
    // checked before c.
    for (auto broken = columns.rbegin(); broken != columns.rend(); ++broken) {
        database->execute("UPDATE " + table + " SET " + broken->assignment);
        try {
            read();
            ADD_FAILURE() << "decoded with " << broken->assignment;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error, DatabaseError::missingColumn(broken->column))
                << broken->assignment << " reported: " << error.what();
        }
    }
    database->execute("PRAGMA foreign_keys = ON");
}

} // namespace ostrel::testing
