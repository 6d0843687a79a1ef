/*
 * Checks JSON round trips of the runner's records: the start request, events, termination modes,
 * snapshots and responses. It also checks the text of two errors. Each event encodes as an object
 * under one case key such as "started". Malformed events and unknown modes raise
 * RunnerRecordDecodingError, while a missing required member raises nlohmann's own exception.
 */
#include "Agent/RunnerRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ostrel;

namespace {

// The ID is written here in lower case, but the request encodes it in upper case.
const Uuid sessionID = *Uuid::parse("6f1c2a3b-0d4e-4f50-8a6b-7c8d9e0f1a2b");
const TimePoint date = *iso8601::parse("2026-03-01T14:05:09.123Z");

// Builds a fresh request with no queue item on each call, so every part of a test can change its
// own copy and still compare against an untouched one.
StartSessionRequest request() {
    return {sessionID,
            std::nullopt,
            "/repo",
            {"codex", "--yolo"},
            {{"PATH", "/usr/bin"}},
            "Fix it\n",
            "/t/a.ansi",
            "/t/a.txt",
            120,
            40};
}

} // namespace

// An empty queue item is left out of the JSON rather than written as null, and a null value reads
// back as empty. Removing the required "rows" member makes decoding throw.
TEST(RunnerRecords, RequestWithoutQueueItemLeavesTheMemberOut) {
    const nlohmann::json json = request();
    EXPECT_FALSE(json.contains("queueItemID"));
    EXPECT_EQ(json.at("sessionID"), "6F1C2A3B-0D4E-4F50-8A6B-7C8D9E0F1A2B");
    EXPECT_EQ(json.get<StartSessionRequest>(), request());

    auto withItem = request();
    withItem.queueItemID = Uuid::random();
    EXPECT_EQ(nlohmann::json(withItem).get<StartSessionRequest>(), withItem);

    auto withNull = nlohmann::json(request());
    withNull["queueItemID"] = nullptr;
    EXPECT_FALSE(withNull.get<StartSessionRequest>().queueItemID);

    auto missingRows = nlohmann::json(request());
    missingRows.erase("rows");
    EXPECT_THROW(missingRows.get<StartSessionRequest>(), nlohmann::json::exception);
}

TEST(RunnerRecords, EventsReadBackAsTheyWereWritten) {
    // The output holds an escape sequence, a 0xff byte and a NUL. The explicit length of 8 keeps
    // the NUL and the "b" after it, which a plain C-string constructor would cut off.
    const std::vector<RunnerEvent> events = {
        {RunnerEvent::Started{sessionID, 42, date}},
        {RunnerEvent::Output{sessionID, std::string("a\x1b[0m\xff\0b", 8), date}},
        {RunnerEvent::Exited{sessionID, 143, date}},
        {RunnerEvent::Failed{sessionID, "disk full", date}},
    };
    for (const auto& event : events) {
        const nlohmann::json json = event;
        // A size of one shows that each event is a single-key object, with the payload under its
        // case name.
        EXPECT_EQ(json.size(), 1u);
        EXPECT_EQ(json.get<RunnerEvent>(), event) << json.dump();
    }
    EXPECT_EQ(nlohmann::json(events[0]).begin().key(), "started");
}

// An empty object, an unknown key alone, or two known case keys all fail with the same message. An
// unknown key beside exactly one known case is ignored, so only known case names are counted.
TEST(RunnerRecords, EventNeedsExactlyOneCaseMember) {
    const auto exited = nlohmann::json(RunnerEvent{RunnerEvent::Exited{sessionID, 3, date}});
    const auto payload = exited.at("exited");
    for (const auto& json : {nlohmann::json::object(), nlohmann::json{{"unknown", payload}},
                             nlohmann::json{{"output", payload}, {"exited", payload}}}) {
        try {
            json.get<RunnerEvent>();
            ADD_FAILURE() << json.dump();
        } catch (const RunnerRecordDecodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    const nlohmann::json extra = {{"exited", payload}, {"unknown", 1}};
    EXPECT_EQ(extra.get<RunnerEvent>(), (RunnerEvent{RunnerEvent::Exited{sessionID, 3, date}}));
}

// Raw values are the exact, case-sensitive case names. A mismatch gives an empty optional from
// terminationModeFromRawValue but a thrown error from JSON decoding.
TEST(RunnerRecords, TerminationModesByExactRawValue) {
    for (const auto mode : {TerminationMode::requestExitCommand, TerminationMode::interrupt,
                            TerminationMode::terminate, TerminationMode::kill}) {
        EXPECT_EQ(terminationModeFromRawValue(rawValue(mode)), mode);
        EXPECT_EQ(nlohmann::json(mode).get<TerminationMode>(), mode);
    }
    EXPECT_EQ(rawValue(TerminationMode::requestExitCommand), "requestExitCommand");
    EXPECT_FALSE(terminationModeFromRawValue("Terminate"));
    EXPECT_FALSE(terminationModeFromRawValue("KILL"));
    EXPECT_THROW(nlohmann::json("Kill").get<TerminationMode>(), RunnerRecordDecodingError);
}

TEST(RunnerRecords, MissingSessionNamesTheIdInUpperCase) {
    const auto id = *Uuid::parse("abcdef01-2345-6789-abcd-ef0123456789");
    EXPECT_STREQ(RunnerError::missingSession(id).what(),
                 "No active runner session for ABCDEF01-2345-6789-ABCD-EF0123456789.");
}

// Equality compares the ID, the number and the date. A change to any one of them, even one second
// on the date, makes two snapshots differ.
TEST(RunnerRecords, SnapshotsAreEqualOnlyInEveryField) {
    const RunnerSessionSnapshot snapshot{sessionID, 7, date};
    EXPECT_EQ(snapshot, (RunnerSessionSnapshot{sessionID, 7, date}));
    EXPECT_NE(snapshot, (RunnerSessionSnapshot{Uuid::random(), 7, date}));
    EXPECT_NE(snapshot, (RunnerSessionSnapshot{sessionID, 8, date}));
    EXPECT_NE(snapshot, (RunnerSessionSnapshot{sessionID, 7, date + std::chrono::seconds(1)}));
    EXPECT_EQ(nlohmann::json(snapshot).get<RunnerSessionSnapshot>(), snapshot);
    const StartSessionResponse response{sessionID, 7, date};
    EXPECT_EQ(nlohmann::json(response).get<StartSessionResponse>(), response);
}
