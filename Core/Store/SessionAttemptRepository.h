#pragma once

#include "Store/SQLValue.h"
#include "Store/SessionAttempt.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel {

class Database;

// The one place that reads and writes session_attempts. Bug ids are always taken by their
// short form, so a full bug UUID and its short id find the same rows. Every operation is one
// statement and fails with DatabaseError; a write to an unknown id changes nothing.
class SessionAttemptRepository {
public:
    explicit SessionAttemptRepository(std::shared_ptr<Database> database);

    void insert(const SessionAttemptRecord& record);
    // 1 for an item without attempts, else one more than its highest number.
    std::int64_t nextAttemptNumber(const Uuid& queueItemID);
    std::optional<SessionAttemptRecord> latestAttempt(const Uuid& queueItemID);
    // Counts only the bug's attempts that belong to no queue item.
    std::int64_t nextResumeAttemptNumber(std::string_view bugID);
    // The latest-started attempt of the bug that has an agent session id.
    std::optional<SessionAttemptRecord> latestAttempt(std::string_view bugID);
    // The agent session id of the bug's earliest-started attempt that has one.
    std::optional<Uuid> canonicalCodexSessionID(std::string_view bugID);
    // The agent session ids that attempts of other bugs than this one hold.
    std::vector<Uuid> codexSessionIDsOfOtherBugs(std::string_view bugID);
    // Whether the agent's conversation still waits for its goal: attempts hold it, and none of
    // them sent its goal into it or ran it without one to send (see goalSent).
    bool conversationAwaitsGoal(const Uuid& codexSessionID);
    void markRunning(const Uuid& id, std::int32_t pid);
    void setCodexSession(const Uuid& id, const Uuid& codexSessionID);
    void markGoalSent(const Uuid& id);
    void markLastOutput(const Uuid& id, TimePoint at);
    void markExited(const Uuid& id, std::int32_t exitCode, TimePoint endedAt);
    void markCompleted(const Uuid& id, const Uuid& commentID, TimePoint commentCreatedAt,
                       TimePoint endedAt);
    void markFailed(const Uuid& id, const std::string& reason, TimePoint endedAt);

private:
    std::int64_t nextNumber(const std::string& sql, const SQLValue& binding);

    std::shared_ptr<Database> database_;
};

} // namespace ostrel
