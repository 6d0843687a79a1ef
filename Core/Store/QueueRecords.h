#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Where a queue item stands. Stored by its raw value, which is the case name.
enum class QueueItemStatus {
    queued,
    waitingForMapping,
    waitingForCapacity,
    startingCodex,
    running,
    awaitingUserInput,
    codexCompleted,
    completed,
    failed,
    cancelled,
};

inline constexpr std::array allQueueItemStatuses = {
    QueueItemStatus::queued,
    QueueItemStatus::waitingForMapping,
    QueueItemStatus::waitingForCapacity,
    QueueItemStatus::startingCodex,
    QueueItemStatus::running,
    QueueItemStatus::awaitingUserInput,
    QueueItemStatus::codexCompleted,
    QueueItemStatus::completed,
    QueueItemStatus::failed,
    QueueItemStatus::cancelled,
};

std::string rawValue(QueueItemStatus status);
// Exact, case-sensitive; any other text gives nothing.
std::optional<QueueItemStatus> parseQueueItemStatus(std::string_view text);
// The item has left the active queue (awaitingUserInput, completed, failed, cancelled).
bool isTerminal(QueueItemStatus status);
// A session is starting, running or finishing, so the item may not be moved in its queue.
inline constexpr std::array reorderLockedStatuses = {
    QueueItemStatus::startingCodex, QueueItemStatus::running, QueueItemStatus::codexCompleted};
bool isReorderLocked(QueueItemStatus status);

// Which of the two queues an item sits in. `automatic` is stored as "auto".
enum class QueueMode { automatic, manual };

inline constexpr std::array allQueueModes = {QueueMode::automatic, QueueMode::manual};

std::string rawValue(QueueMode mode);
std::optional<QueueMode> parseQueueMode(std::string_view text);
// "Auto" or "Manual".
std::string title(QueueMode mode);

// Which goal text the agent gets.
enum class QueueItemGoalFlow { fixBug, addressReview };

inline constexpr std::array allQueueItemGoalFlows = {QueueItemGoalFlow::fixBug,
                                                     QueueItemGoalFlow::addressReview};

// "fix_bug" or "address_review".
std::string rawValue(QueueItemGoalFlow flow);
std::optional<QueueItemGoalFlow> parseQueueItemGoalFlow(std::string_view text);

// The three enumerations as JSON strings of their raw values; an unknown text fails.
void to_json(nlohmann::json& json, QueueItemStatus status);
void from_json(const nlohmann::json& json, QueueItemStatus& status);
void to_json(nlohmann::json& json, QueueMode mode);
void from_json(const nlohmann::json& json, QueueMode& mode);
void to_json(nlohmann::json& json, QueueItemGoalFlow flow);
void from_json(const nlohmann::json& json, QueueItemGoalFlow& flow);

// One bug in a work queue. The field order is shared with the application.
struct BugQueueItem {
    Uuid id;
    std::string bugID; // the short bug id
    Uuid appID;
    std::string appName;
    std::string bundleID;
    std::string title;
    std::string bugURL; // absolute link to the bug on the backend
    std::int64_t queuePosition = 0;
    QueueMode queueMode = QueueMode::automatic;
    QueueItemStatus status = QueueItemStatus::queued;
    QueueItemGoalFlow goalFlow = QueueItemGoalFlow::fixBug;
    std::int64_t priority = 0;
    std::optional<Uuid> activeSessionID;
    std::optional<Uuid> codexSessionID;
    std::optional<std::string> errorMessage;
    TimePoint createdAt;
    TimePoint addedAt;
    std::optional<TimePoint> startedAt;
    std::optional<TimePoint> completedAt;
    std::optional<TimePoint> cancelledAt;

    friend bool operator==(const BugQueueItem&, const BugQueueItem&) = default;
};

// JSON form keyed by the field names; absent optionals are left out and may be missing when
// read, every other key is required.
void to_json(nlohmann::json& json, const BugQueueItem& item);
void from_json(const nlohmann::json& json, BugQueueItem& item);

// A reporting app mapped to a local repository, keyed by its bundle identifier.
struct AppMapping {
    std::string bundleID;
    std::optional<Uuid> appID;
    std::string appName;
    std::string repoPath;
    std::optional<std::string> worktreeRootPath; // absent means the default
    std::string baseBranch;
    std::string codexProfile;

    // The stored root when it holds more than blanks ("~" expanded, standardized), else the
    // folder beside the repository.
    std::string resolvedWorktreeRootPath() const;

    friend bool operator==(const AppMapping&, const AppMapping&) = default;
};

// One entry of a queue item's audit trail.
struct QueueEvent {
    Uuid id;
    Uuid queueItemID;
    std::optional<Uuid> sessionID;
    std::string kind;
    std::string message;
    std::optional<std::string> metadataJSON;
    TimePoint createdAt;

    friend bool operator==(const QueueEvent&, const QueueEvent&) = default;
};

} // namespace ostrel
