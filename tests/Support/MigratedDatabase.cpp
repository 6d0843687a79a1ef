#include "Support/MigratedDatabase.h"

#include "Store/Migrations.h"

namespace ostrel::testing {

MigratedDatabase::MigratedDatabase()
    : database(std::make_shared<Database>((folder_ / "queue.sqlite").string())) {
    Migrations(database).run();
}

std::string MigratedDatabase::scalar(const std::string& sql) {
    const auto rows = database->query(sql);
    if (rows.empty() || rows.front().empty()) {
        return "no row";
    }
    const auto& value = rows.front().begin()->second;
    if (const auto* text = value.textValue()) {
        return *text;
    }
    if (const auto* number = value.integerValue()) {
        return std::to_string(*number);
    }
    return "NULL";
}

} // namespace ostrel::testing
