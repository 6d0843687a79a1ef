/*
 * Tests the queue record types on their own: the text form of each enumeration and its exact
 * parsing, which statuses count as terminal or reorder-locked, the JSON form of the enumerations
 * and of BugQueueItem, field-by-field equality, and how an app mapping works out its worktree
 * root. The JSON tests start from one sample item and break one key at a time to show which values
 * are refused and which read as absent.
 */
#include "Common/HomeFolder.h"
#include "Store/QueueRecords.h"
#include "Store/SessionAttempt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ostrel;

TEST(QueueRecords, RawValuesRoundTripAndLookUpExactly) {
    // For every status, mode, goal flow and attempt state, rawValue and its parser round-trip.
    for (const auto status : allQueueItemStatuses) {
        EXPECT_EQ(parseQueueItemStatus(rawValue(status)), status);
    }
    for (const auto mode : allQueueModes) {
        EXPECT_EQ(parseQueueMode(rawValue(mode)), mode);
    }
    for (const auto flow : allQueueItemGoalFlows) {
        EXPECT_EQ(parseQueueItemGoalFlow(rawValue(flow)), flow);
    }
    for (const auto state : allSessionAttemptStates) {
        EXPECT_EQ(parseSessionAttemptState(rawValue(state)), state);
    }
    EXPECT_EQ(parseQueueItemStatus("awaitingUserInput"), QueueItemStatus::awaitingUserInput);
    // Parsing is exact: a change of case or an empty string gives nullopt rather than a match.
    EXPECT_EQ(parseQueueItemStatus("Queued"), std::nullopt);
    EXPECT_EQ(parseQueueMode("AUTO"), std::nullopt);
    EXPECT_EQ(rawValue(QueueMode::automatic), "auto");
    // The title is for display and differs from the stored raw value "auto".
    EXPECT_EQ(title(QueueMode::automatic), "Auto");
    EXPECT_EQ(title(QueueMode::manual), "Manual");
    EXPECT_EQ(rawValue(QueueItemGoalFlow::addressReview), "address_review");
    EXPECT_EQ(parseSessionAttemptState("Running"), std::nullopt);
    EXPECT_EQ(parseSessionAttemptState(""), std::nullopt);
}

TEST(QueueRecords, TerminalAndReorderLockedStatuses) {
    std::string terminal;
    std::string locked;
    for (const auto status : allQueueItemStatuses) {
        if (isTerminal(status)) {
            // Statuses are visited in allQueueItemStatuses order, so the expected strings also fix
            // that order.
            terminal += rawValue(status) + " ";
        }
        if (isReorderLocked(status)) {
            locked += rawValue(status) + " ";
        }
    }
    EXPECT_EQ(terminal, "awaitingUserInput completed failed cancelled ");
    EXPECT_EQ(locked, "startingCodex running codexCompleted ");
}

TEST(QueueRecords, EnumerationsCodeAsJsonStrings) {
    EXPECT_EQ(nlohmann::json(SessionAttemptState::completed).dump(), "\"completed\"");
    // Enumerations are JSON strings of their raw values; an unknown string or a number throws a
    // json exception.
    EXPECT_THROW(nlohmann::json("done").get<SessionAttemptState>(), nlohmann::json::exception);
    EXPECT_EQ(nlohmann::json("manual").get<QueueMode>(), QueueMode::manual);
    EXPECT_THROW(nlohmann::json(1).get<QueueItemGoalFlow>(), nlohmann::json::exception);
}

namespace {

// A running item with a start time but no completion or error, so present and absent optionals can
// both be checked.
BugQueueItem sampleItem() {
    BugQueueItem item;
    item.id = *Uuid::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    item.bugID = "abcdef12";
    item.appID = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    item.appName = "Shop";
    item.bundleID = "com.example.shop";
    item.title = "Crash";
    item.bugURL = "https://bugs.example.com/v1/bugs/view/abcdef12";
    item.queuePosition = 3;
    item.status = QueueItemStatus::running;
    item.createdAt = *iso8601::parse("2026-03-01T14:05:09.123Z");
    item.addedAt = *iso8601::parse("2026-03-02T10:00:00.000Z");
    item.startedAt = *iso8601::parse("2026-03-02T11:00:00.500Z");
    return item;
}

} // namespace

TEST(QueueRecords, QueueItemJsonFormRoundTripsAndLeavesOutAbsentOptionals) {
    const auto item = sampleItem();
    const nlohmann::json json = item;
    // Absent optionals are left out of the JSON instead of being written as null.
    EXPECT_FALSE(json.contains("completedAt"));
    EXPECT_FALSE(json.contains("errorMessage"));
    EXPECT_EQ(json.at("queueMode"), "auto");
    EXPECT_EQ(json.at("id"), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(json.get<BugQueueItem>(), item);

    auto withoutStart = json;
    withoutStart.erase("startedAt");
    EXPECT_EQ(withoutStart.get<BugQueueItem>().startedAt, std::nullopt);
    auto withoutPriority = json;
    withoutPriority.erase("priority");
    // priority must be present while startedAt may be missing.
    EXPECT_THROW(withoutPriority.get<BugQueueItem>(), nlohmann::json::exception);
}

TEST(QueueRecords, QueueItemJsonReadsNullOptionalsAsAbsentAndRefusesUnfitValues) {
    const nlohmann::json json = sampleItem();
    auto nullStart = json;
    nullStart["startedAt"] = nullptr;
    EXPECT_EQ(nullStart.get<BugQueueItem>().startedAt, std::nullopt);
    auto wholeFloat = json;
    // A float with no fraction reads as an integer, but 1.5, a boolean, or 1e300 out of integer
    // range throw below.
    wholeFloat["priority"] = 2.0;
    EXPECT_EQ(wholeFloat.get<BugQueueItem>().priority, 2);

    const struct {
        const char* key;
        nlohmann::json value;
    } unfit[] = {
        {"queuePosition", 1.5},  {"priority", true},        {"priority", 1e300},
        {"bugURL", "not a url"}, {"createdAt", "tomorrow"}, {"queueMode", "Auto"},
        {"priority", nullptr},
    };
    for (const auto& c : unfit) {
        auto broken = json;
        broken[c.key] = c.value;
        EXPECT_THROW(broken.get<BugQueueItem>(), nlohmann::json::exception)
            << c.key << " = " << c.value.dump();
    }
}

TEST(QueueRecords, EqualityComparesEveryField) {
    auto other = sampleItem();
    other.errorMessage = "boom";
    EXPECT_NE(sampleItem(), other);

    SessionAttemptRecord a;
    a.id = *Uuid::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    auto b = a;
    EXPECT_EQ(a, b);
    // Setting lastOutputAt to the zero time point makes the records differ, so the default value
    // is not that time point.
    b.lastOutputAt = TimePoint{};
    EXPECT_NE(a, b);
}

TEST(QueueRecords, MappingResolvesItsWorktreeRoot) {
    AppMapping mapping{"com.example.shop", std::nullopt, "Shop",   "/src/shop",
                       std::nullopt,       "main",       "default"};
    // With no worktree root, or only whitespace, the root is the repository path with "-worktrees"
    // added.
    EXPECT_EQ(mapping.resolvedWorktreeRootPath(), "/src/shop-worktrees");
    mapping.worktreeRootPath = " \t\n";
    EXPECT_EQ(mapping.resolvedWorktreeRootPath(), "/src/shop-worktrees");
    mapping.worktreeRootPath = "~/wt/../trees";
    // A leading "~" becomes the home folder and "wt/.." is removed, leaving home + "/trees".
    EXPECT_EQ(mapping.resolvedWorktreeRootPath(), homeFolder() + "/trees");
    mapping.worktreeRootPath = "/tmp/roots/";
    EXPECT_EQ(mapping.resolvedWorktreeRootPath(), "/tmp/roots");
}
