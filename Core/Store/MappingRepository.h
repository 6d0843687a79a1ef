#pragma once

#include "Store/QueueRecords.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class Database;

// Keeps the app mappings in app_mappings, one row per bundle identifier. Every operation is
// one statement and fails with DatabaseError.
class MappingRepository {
public:
    explicit MappingRepository(std::shared_ptr<Database> database);

    // Stores a new row or replaces every column but bundle_id and created_at of the existing one.
    void upsert(const AppMapping& mapping);
    // Exact, case-sensitive bundle identifier.
    std::optional<AppMapping> mapping(const std::string& bundleID);
    // Ordered by app name, byte-wise.
    std::vector<AppMapping> allMappings();
    void remove(const std::string& bundleID);

private:
    std::shared_ptr<Database> database_;
};

} // namespace ostrel
