/*
 * Checks, for each response record, how fromJson treats a key that is absent, null or of the wrong
 * JSON type. records() lists every record with a complete fixture, a decoder and its fields'
 * presence rules. The test first confirms that the fixture has exactly the listed keys and
 * decodes. Then, for each field, it builds three altered copies and expects the failure kind and
 * key path that the field's rule dictates.
 */
#include "Backend/WireDecoding.h"
#include "Backend/WireRecords.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

using namespace ostrel;
using nlohmann::json;
using Kind = DecodingError::Kind;

namespace {

// required fails with keyNotFound when the key is missing and valueNotFound when it is null.
// optional accepts both. requiredNullAllowed fails only on a missing key.
enum class Presence {
    required,
    optional,
    requiredNullAllowed, // the key must be there; null is a value
};

struct Field {
    const char* key;
    Presence presence;
    bool anyJSON = false; // a free-form value: no type can be wrong
};

// record serves only as a label in failure traces. fields must list exactly the keys of complete,
// which the test asserts before checking any field.
struct RecordCase {
    const char* record;
    json complete; // every key present with a value of its type
    std::function<void(const json&)> decode;
    std::vector<Field> fields;
};

// An empty key path is passed, so each error's keyPath is just the field's own key, which
// failureOf compares against.
template <typename T> std::function<void(const json&)> decoder() {
    return [](const json& object) {
        T::fromJson(object, "");
    };
}

// These values have the formats the records expect, so the complete fixtures decode and any error
// comes from the change under test.
const char* const uuid = "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b";
const char* const date = "2026-03-01T10:20:30Z";

json attachment() {
    return {{"id", uuid},
            {"bug_id", "0123abcd"},
            {"comment_id", uuid},
            {"filename", "a.png"},
            {"content_type", "image/png"},
            {"size_bytes", 3},
            {"kind", "file"},
            {"created_at", date},
            {"download_url", "https://files.example.com/a.png"}};
}

json comment() {
    return {{"id", uuid},
            {"bug_id", "0123abcd"},
            {"body", "Fixed"},
            {"created_at", date},
            {"updated_at", date},
            {"attachments", {attachment()}},
            {"author_type", "agent"},
            {"metadata", {{"k", "v"}}}};
}

// Every optional key holds a non-null value, so removing it or nulling it is a real change to the
// fixture.
json bugDetail() {
    return {{"id", "0123abcd"},
            {"app_id", uuid},
            {"title", "Crash"},
            {"description", "It crashes"},
            {"reporter", "ann@example.com"},
            {"app_version", "1.2"},
            {"os_version", "17.4"},
            {"device_model", "iPhone15,2"},
            {"device_name", "Ann's phone"},
            {"metadata", {{"k", "v"}}},
            {"log_s3_key", "logs/0123.txt"},
            {"status", "open"},
            {"pr_url", "https://git.example.com/pull/7"},
            {"occurred_at", date},
            {"created_at", date},
            {"updated_at", date},
            {"duplicate_of", "feedbeef"},
            {"bundle_id", "com.acme.app"},
            {"app_name", "Acme"}};
}

// Built from the detail fixture so both share values. A summary has no log_s3_key but adds the two
// counts.
json bugSummary() {
    json bug = bugDetail();
    bug.erase("log_s3_key");
    bug["attachment_count"] = 1;
    bug["comment_count"] = 2;
    return bug;
}

// Every field of every record with its presence rule, in declaration order.
const std::vector<RecordCase>& records() {
    using P = Presence;
    // Built once on first call and then reused, so the nested json fixtures are not rebuilt on
    // each call.
    static const std::vector<RecordCase> all{
        {"BKAppDTO",
         {{"id", uuid}, {"bundle_id", "com.acme.app"}, {"name", "Acme"}, {"open_count", 3}},
         decoder<BKAppDTO>(),
         {{"id", P::required},
          {"bundle_id", P::required},
          {"name", P::required},
          {"open_count", P::optional}}},
        {"BKBugSummaryDTO",
         bugSummary(),
         decoder<BKBugSummaryDTO>(),
         {{"id", P::required},
          {"title", P::required},
          {"description", P::optional},
          {"reporter", P::optional},
          {"app_version", P::optional},
          {"os_version", P::optional},
          {"device_model", P::optional},
          {"device_name", P::optional},
          {"metadata", P::requiredNullAllowed, true},
          {"status", P::required},
          {"pr_url", P::optional},
          {"occurred_at", P::required},
          {"created_at", P::required},
          {"updated_at", P::required},
          {"duplicate_of", P::optional},
          {"attachment_count", P::required},
          {"comment_count", P::required},
          {"app_id", P::required},
          {"bundle_id", P::required},
          {"app_name", P::required}}},
        {"BKBugDetailDTO",
         bugDetail(),
         decoder<BKBugDetailDTO>(),
         {{"id", P::required},
          {"app_id", P::required},
          {"title", P::required},
          {"description", P::optional},
          {"reporter", P::optional},
          {"app_version", P::optional},
          {"os_version", P::optional},
          {"device_model", P::optional},
          {"device_name", P::optional},
          {"metadata", P::requiredNullAllowed, true},
          {"log_s3_key", P::optional},
          {"status", P::required},
          {"pr_url", P::optional},
          {"occurred_at", P::required},
          {"created_at", P::required},
          {"updated_at", P::required},
          {"duplicate_of", P::optional},
          {"bundle_id", P::required},
          {"app_name", P::required}}},
        {"BKAttachmentDTO",
         attachment(),
         decoder<BKAttachmentDTO>(),
         {{"id", P::required},
          {"bug_id", P::required},
          {"comment_id", P::optional},
          {"filename", P::required},
          {"content_type", P::required},
          {"size_bytes", P::required},
          {"kind", P::required},
          {"created_at", P::required},
          {"download_url", P::optional}}},
        {"BKCommentDTO",
         comment(),
         decoder<BKCommentDTO>(),
         {{"id", P::required},
          {"bug_id", P::required},
          {"body", P::required},
          {"created_at", P::required},
          {"updated_at", P::required},
          {"attachments", P::required},
          {"author_type", P::optional},
          {"metadata", P::optional, true}}},
        {"BKAppListResponse",
         {{"apps", json::array()}},
         decoder<BKAppListResponse>(),
         {{"apps", P::required}}},
        {"BKBugListResponse",
         {{"bugs", {bugSummary()}}},
         decoder<BKBugListResponse>(),
         {{"bugs", P::required}}},
        {"BKBugDetailResponse",
         {{"bug", bugDetail()},
          {"attachments", {attachment()}},
          {"comments", {comment()}},
          {"log_url", "https://files.example.com/log.txt"}},
         decoder<BKBugDetailResponse>(),
         {{"bug", P::required},
          {"attachments", P::required},
          {"comments", P::required},
          {"log_url", P::optional}}},
        {"BKCommentsResponse",
         {{"comments", {comment()}}},
         decoder<BKCommentsResponse>(),
         {{"comments", P::required}}},
        {"BKCreateCommentResponse",
         {{"comment", comment()}},
         decoder<BKCreateCommentResponse>(),
         {{"comment", P::required}}},
        {"BKCreateBugResponse",
         {{"id", "0123abcd"},
          {"created_at", date},
          {"app_id", uuid},
          {"bundle_id", "com.acme.app"},
          {"attachments_count", 1}},
         decoder<BKCreateBugResponse>(),
         {{"id", P::required},
          {"created_at", P::required},
          {"app_id", P::required},
          {"bundle_id", P::required},
          {"attachments_count", P::required}}},
    };
    return all;
}

// A value of another JSON type than the field's own.
json ofAnotherType(const json& value) {
    // Strings become the number 12, and everything else, including numbers, objects, arrays and
    // null, becomes the string "12". The replacement therefore always has a different JSON type
    // from the fixture value.
    return value.is_string() ? json(12) : json("12");
}

// The kind of DecodingError that decoding fails with, or nothing when it succeeds.
std::optional<Kind> failureOf(const RecordCase& record, const json& object,
                              const std::string& key) {
    // Only DecodingError is caught. When one is thrown, its key path must equal key, so a failure
    // blamed on another field fails the test even if the kind matches. For the complete fixture,
    // key is empty because no failure is expected.
    try {
        record.decode(object);
        return std::nullopt;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.keyPath(), key) << error.what();
        return error.kind();
    }
}

} // namespace

TEST(WirePresence, EveryFieldOfEveryRecordFollowsItsPresenceRule) {
    for (const auto& record : records()) {
        // The record and field names from these traces show up in any failure message, since the
        // expectations themselves print only kinds.
        SCOPED_TRACE(record.record);
        std::set<std::string> keys;
        for (const auto& field : record.fields) {
            keys.insert(field.key);
        }
        std::set<std::string> present;
        // items() walks only top-level keys, so nested records such as attachments are covered by
        // their own entries, not here.
        for (const auto& [key, value] : record.complete.items()) {
            present.insert(key);
        }
        ASSERT_EQ(keys, present) << "the fixture has every key of the record";
        // The untouched fixture must decode, or every per-field result below would mean nothing.
        EXPECT_EQ(failureOf(record, record.complete, ""), std::nullopt);

        for (const auto& field : record.fields) {
            SCOPED_TRACE(field.key);
            // Each field gets fresh copies of the fixture, so a change to one field never leaks
            // into the check of another.
            json absent = record.complete;
            absent.erase(field.key);
            json null = record.complete;
            null[field.key] = nullptr;
            json wrongType = record.complete;
            // The key is known to be present, since the assertion above made the listed keys and
            // the fixture's keys match.
            wrongType[field.key] = ofAnotherType(record.complete[field.key]);

            switch (field.presence) {
            case Presence::required:
                EXPECT_EQ(failureOf(record, absent, field.key), Kind::keyNotFound);
                EXPECT_EQ(failureOf(record, null, field.key), Kind::valueNotFound);
                break;
            case Presence::optional:
                EXPECT_EQ(failureOf(record, absent, field.key), std::nullopt);
                EXPECT_EQ(failureOf(record, null, field.key), std::nullopt);
                break;
            case Presence::requiredNullAllowed:
                EXPECT_EQ(failureOf(record, absent, field.key), Kind::keyNotFound);
                EXPECT_EQ(failureOf(record, null, field.key), std::nullopt);
                break;
            }
            // Free-form fields accept any JSON value, so a swap of type would still decode; they
            // skip this check.
            if (!field.anyJSON) {
                EXPECT_EQ(failureOf(record, wrongType, field.key), Kind::typeMismatch);
            }
        }
    }
}
