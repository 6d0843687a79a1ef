#pragma once

#include "Store/Database.h"

#include <chrono>
#include <memory>
#include <string>

namespace ostrel {

// Brings any database this system ever wrote to schema version 8. Every step can be
// repeated, so the whole sequence runs at every launch.
class Migrations {
public:
    static constexpr int schemaVersion = 8;

    explicit Migrations(std::shared_ptr<Database> database);

    // Opens the store's file and runs the migrations on it; the connection waits up to
    // `busyTimeout` for a lock. A store of a newer schema version is refused before the opening
    // writes anything to it.
    static std::shared_ptr<Database>
    openStore(const std::string& path,
              std::chrono::milliseconds busyTimeout = Database::standardBusyTimeout);

    // Fails with the DatabaseError of the first step that fails; the steps before it stay
    // done and user_version keeps its old value. A database of a newer schema version is
    // refused (openFailed), since this version cannot know what it would undo.
    void run();

private:
    static void refuseNewerSchema(Database& database);
    void addColumnIfMissing(const char* table, const char* column, const char* definition);
    bool tableExists(const char* table);
    bool sessionAttemptsNeedRebuild();
    void rebuildSessionAttemptsIfNeeded();
    void restoreLeftoverAttempts();
    void rebuildSessionAttempts();

    std::shared_ptr<Database> database_;
};

} // namespace ostrel
