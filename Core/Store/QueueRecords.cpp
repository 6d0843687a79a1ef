/*
 * Converts the queue record types to and from text and JSON. Three RawValueTable constants pair
 * each enumeration case with its stored text. rawValue, the parse functions and the enum
 * to_json/from_json overloads all go through those tables, so each table is the single list of
 * accepted names. BugQueueItem's JSON form is built from the small read and write helpers below.
 * Those helpers turn a missing, wrong-typed or malformed value into a json exception. AppMapping's
 * worktree root is also resolved here.
 */
#include "Store/QueueRecords.h"

#include "Agent/WorktreeNaming.h"
#include "Common/RawValueTable.h"
#include "Common/URLText.h"
#include "Common/Unicode.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

// One entry per status, with the case name as its raw text; the repository's SQL compares against
// these exact texts, such as 'completed' and 'waitingForMapping'.
constexpr RawValueTable<QueueItemStatus, 10> statusNames{{{
    {QueueItemStatus::queued, "queued"},
    {QueueItemStatus::waitingForMapping, "waitingForMapping"},
    {QueueItemStatus::waitingForCapacity, "waitingForCapacity"},
    {QueueItemStatus::startingCodex, "startingCodex"},
    {QueueItemStatus::running, "running"},
    {QueueItemStatus::awaitingUserInput, "awaitingUserInput"},
    {QueueItemStatus::codexCompleted, "codexCompleted"},
    {QueueItemStatus::completed, "completed"},
    {QueueItemStatus::failed, "failed"},
    {QueueItemStatus::cancelled, "cancelled"},
}}};

// Here the raw text differs from the case name: automatic is stored as "auto", which sorts before
// "manual" in the repository's queue order.
constexpr RawValueTable<QueueMode, 2> modeNames{{{
    {QueueMode::automatic, "auto"},
    {QueueMode::manual, "manual"},
}}};

// Snake-case texts, unlike the status names; the repository compares goal_flow against
// "address_review" directly.
constexpr RawValueTable<QueueItemGoalFlow, 2> flowNames{{{
    {QueueItemGoalFlow::fixBug, "fix_bug"},
    {QueueItemGoalFlow::addressReview, "address_review"},
}}};

// json::at throws out_of_range for a missing key and get throws type_error for a non-string; a
// string that does not parse as a UUID gets a type_error 302 naming the key.
Uuid readUuid(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    const auto uuid = Uuid::parse(value.get<std::string>());
    if (!uuid) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a UUID", &value);
    }
    return *uuid;
}

// Same pattern as readUuid, with the text parsed by iso8601::parse.
TimePoint readTime(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    const auto time = iso8601::parse(value.get<std::string>());
    if (!time) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a date", &value);
    }
    return *time;
}

// A whole number; a fraction or a value of another type is refused rather than truncated.
std::int64_t readInteger(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63, the bounds of int64: 4.0 reads as 4, while 2.5, 1e19, NaN and infinity all fall
        // through to the throw; the upper bound is exclusive because 2^63 itself does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (std::trunc(number) == number && number >= -limit && number < limit) {
            return static_cast<std::int64_t>(number);
        }
    }
    throw nlohmann::json::type_error::create(302, std::string(key) + " is not a whole number",
                                             &value);
}

std::string readURL(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    auto text = value.get<std::string>();
    // Only absolute URLs pass, the same rule decodeItem applies to the bug_url column.
    if (!URLText::isAbsoluteURL(text)) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a URL", &value);
    }
    return text;
}

// A missing key and JSON null both read as absent.
template <typename T, typename Read>
std::optional<T> readOptional(const nlohmann::json& json, const char* key, Read read) {
    if (!json.contains(key) || json.at(key).is_null()) {
        return std::nullopt;
    }
    // A present value of the wrong type still throws from read.
    return read(json, key);
}

// Writes nothing for an absent id, so the key is left out rather than set to null; readOptional
// accepts either form back.
void writeOptionalUuid(nlohmann::json& json, const char* key, const std::optional<Uuid>& uuid) {
    if (uuid) {
        json[key] = uuid->toString();
    }
}

void writeOptionalTime(nlohmann::json& json, const char* key,
                       const std::optional<TimePoint>& time) {
    if (time) {
        json[key] = iso8601::formatMilliseconds(*time);
    }
}

} // namespace

std::string rawValue(QueueItemStatus status) {
    return std::string(statusNames.name(status));
}

std::optional<QueueItemStatus> parseQueueItemStatus(std::string_view text) {
    return statusNames.parse(text);
}

// The same four statuses appear as literals in activeCondition in QueueRepository; a status added
// to one list must be added to the other.
bool isTerminal(QueueItemStatus status) {
    switch (status) {
    case QueueItemStatus::awaitingUserInput:
    case QueueItemStatus::completed:
    case QueueItemStatus::failed:
    case QueueItemStatus::cancelled:
        return true;
    default:
        return false;
    }
}

// Linear search over the three statuses in reorderLockedStatuses.
bool isReorderLocked(QueueItemStatus status) {
    return std::find(reorderLockedStatuses.begin(), reorderLockedStatuses.end(), status) !=
           reorderLockedStatuses.end();
}

std::string rawValue(QueueMode mode) {
    return std::string(modeNames.name(mode));
}

std::optional<QueueMode> parseQueueMode(std::string_view text) {
    return modeNames.parse(text);
}

std::string title(QueueMode mode) {
    // Any mode other than manual gives "Auto".
    return mode == QueueMode::manual ? "Manual" : "Auto";
}

std::string rawValue(QueueItemGoalFlow flow) {
    return std::string(flowNames.name(flow));
}

std::optional<QueueItemGoalFlow> parseQueueItemGoalFlow(std::string_view text) {
    return flowNames.parse(text);
}

void to_json(nlohmann::json& json, QueueItemStatus status) {
    json = rawValue(status);
}
void from_json(const nlohmann::json& json, QueueItemStatus& status) {
    status = statusNames.fromJson(json);
}
void to_json(nlohmann::json& json, QueueMode mode) {
    json = rawValue(mode);
}
void from_json(const nlohmann::json& json, QueueMode& mode) {
    mode = modeNames.fromJson(json);
}
void to_json(nlohmann::json& json, QueueItemGoalFlow flow) {
    json = rawValue(flow);
}
void from_json(const nlohmann::json& json, QueueItemGoalFlow& flow) {
    flow = flowNames.fromJson(json);
}

// Replaces whatever json held with a fresh object; required fields are always written, optional
// ones only when present, and the enums go through the to_json overloads above as their raw texts.
void to_json(nlohmann::json& json, const BugQueueItem& item) {
    json = nlohmann::json::object();
    json["id"] = item.id.toString();
    json["bugID"] = item.bugID;
    json["appID"] = item.appID.toString();
    json["appName"] = item.appName;
    json["bundleID"] = item.bundleID;
    json["title"] = item.title;
    json["bugURL"] = item.bugURL;
    json["queuePosition"] = item.queuePosition;
    json["queueMode"] = item.queueMode;
    json["status"] = item.status;
    json["goalFlow"] = item.goalFlow;
    json["priority"] = item.priority;
    writeOptionalUuid(json, "activeSessionID", item.activeSessionID);
    writeOptionalUuid(json, "codexSessionID", item.codexSessionID);
    if (item.errorMessage) {
        json["errorMessage"] = *item.errorMessage;
    }
    json["createdAt"] = iso8601::formatMilliseconds(item.createdAt);
    json["addedAt"] = iso8601::formatMilliseconds(item.addedAt);
    writeOptionalTime(json, "startedAt", item.startedAt);
    writeOptionalTime(json, "completedAt", item.completedAt);
    writeOptionalTime(json, "cancelledAt", item.cancelledAt);
}

// Reads into a local and moves it in only at the end, so an exception from any key leaves the
// caller's item unchanged; keys are read in field order, so the first bad key is the one reported.
void from_json(const nlohmann::json& json, BugQueueItem& item) {
    BugQueueItem read;
    read.id = readUuid(json, "id");
    read.bugID = json.at("bugID").get<std::string>();
    read.appID = readUuid(json, "appID");
    read.appName = json.at("appName").get<std::string>();
    read.bundleID = json.at("bundleID").get<std::string>();
    read.title = json.at("title").get<std::string>();
    read.bugURL = readURL(json, "bugURL");
    // queuePosition and priority both go through readInteger, so 3.0 reads as 3 but 3.5 is
    // refused.
    read.queuePosition = readInteger(json, "queuePosition");
    read.queueMode = json.at("queueMode").get<QueueMode>();
    read.status = json.at("status").get<QueueItemStatus>();
    read.goalFlow = json.at("goalFlow").get<QueueItemGoalFlow>();
    read.priority = readInteger(json, "priority");
    read.activeSessionID = readOptional<Uuid>(json, "activeSessionID", readUuid);
    read.codexSessionID = readOptional<Uuid>(json, "codexSessionID", readUuid);
    // errorMessage has no validating reader, so a lambda does the plain string read for
    // readOptional.
    read.errorMessage = readOptional<std::string>(
        json, "errorMessage",
        [](const nlohmann::json& j, const char* key) { return j.at(key).get<std::string>(); });
    read.createdAt = readTime(json, "createdAt");
    read.addedAt = readTime(json, "addedAt");
    read.startedAt = readOptional<TimePoint>(json, "startedAt", readTime);
    read.completedAt = readOptional<TimePoint>(json, "completedAt", readTime);
    read.cancelledAt = readOptional<TimePoint>(json, "cancelledAt", readTime);
    item = std::move(read);
}

std::string AppMapping::resolvedWorktreeRootPath() const {
    // A root of only spaces or newlines counts as unset; otherwise the stored text, untrimmed, is
    // what gets standardized.
    if (worktreeRootPath && !unicode::trimWhitespaceAndNewlines(*worktreeRootPath).empty()) {
        return WorktreeNaming::standardizedPath(*worktreeRootPath);
    }
    return WorktreeNaming::defaultRootPath(repoPath);
}

} // namespace ostrel
