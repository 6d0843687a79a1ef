/*
 * Tests decoding of backend response bodies into the BK record types through decodeBackendBody,
 * which either returns a record or throws DecodingError carrying a kind, a key path and a message.
 * Each test starts from a valid JSON fixture, sometimes damages one value through an nlohmann JSON
 * pointer, and then checks either the decoded fields or the error. The fixtures map pairs a name
 * with the fixture text and a comparer bound to its record type, so table-driven tests can damage
 * any fixture without knowing its type. Extra keys such as unlisted and next_cursor appear in the
 * fixtures and do not stop decoding.
 */
#include "Backend/WireDecoding.h"
#include "Backend/WireRecords.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace ostrel;
using nlohmann::json;
using Kind = DecodingError::Kind;

namespace {

// The first bug fills every field, with an upper-case id and app id, a fractional creation time
// and an update time written with an offset. The second bug leaves the optional fields out and
// sets metadata to null, so one list covers both the present and the absent forms.
const char* const bugListFixture = R"({
  "bugs": [
    {"id": "0123ABCD-0000-4000-8000-00000000CAFE", "title": "Crash on launch",
     "description": "It crashes", "reporter": "ann@example.com", "app_version": "1.2",
     "os_version": "17.4", "device_model": "iPhone15,2", "device_name": "Ann's phone",
     "metadata": {"build": 42, "tags": ["a", null]}, "status": "open",
     "pr_url": "https://git.example.com/acme/app/pull/7",
     "occurred_at": "2026-03-01T10:20:30Z", "created_at": "2026-03-01T10:20:30.250Z",
     "updated_at": "2026-03-01T12:20:30+02:00", "duplicate_of": "feedbeef",
     "attachment_count": 2, "comment_count": 1,
     "app_id": "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b", "bundle_id": "com.acme.app",
     "app_name": "Acme", "unlisted": {"ignored": true}},
    {"id": "b2", "title": "Second", "metadata": null, "status": "new",
     "occurred_at": "2026-03-02T00:00:00Z", "created_at": "2026-03-02T00:00:00Z",
     "updated_at": "2026-03-02T00:00:00Z", "attachment_count": 0, "comment_count": 0,
     "app_id": "6F1C2B9E-3A4D-4E5F-8A9B-0C1D2E3F4A5B", "bundle_id": "com.acme.app",
     "app_name": "Acme"}
  ],
  "next_cursor": "ignored"
})";

// The bug sends description and pr_url as null, while the comment's attachment has no download_url
// key at all, so one decode exercises null and absence side by side.
const char* const bugDetailFixture = R"({
  "bug": {"id": "0123abcd-0000-4000-8000-00000000cafe",
          "app_id": "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b", "title": "Crash on launch",
          "description": null, "device_model": "Mac14,2", "metadata": {"k": "v"},
          "log_s3_key": "logs/0123.txt", "status": "open", "pr_url": null,
          "occurred_at": "2026-03-01T10:20:30Z", "created_at": "2026-03-01T10:20:30Z",
          "updated_at": "2026-03-01T10:20:30Z", "bundle_id": "com.acme.app",
          "app_name": "Acme"},
  "attachments": [
    {"id": "11111111-2222-4333-8444-555555555555", "bug_id": "0123abcd",
     "comment_id": null, "filename": "screen.png", "content_type": "image/png",
     "size_bytes": 2048, "kind": "screenshot", "created_at": "2026-03-01T10:20:31Z",
     "download_url": "https://files.example.com/screen.png?sig=abc"}
  ],
  "comments": [
    {"id": "22222222-3333-4444-8555-666666666666", "bug_id": "0123abcd", "body": "Fixed",
     "created_at": "2026-03-01T11:00:00Z", "updated_at": "2026-03-01T11:00:00Z",
     "attachments": [
       {"id": "33333333-4444-4555-8666-777777777777", "bug_id": "0123abcd",
        "comment_id": "22222222-3333-4444-8555-666666666666", "filename": "fix.diff",
        "content_type": "text/x-diff", "size_bytes": 10, "kind": "file",
        "created_at": "2026-03-01T11:00:00Z"}
     ],
     "author_type": "agent", "metadata": {"session": "S1"}}
  ],
  "log_url": "https://files.example.com/log.txt"
})";

// The second app has no open_count key, so its openCount decodes to nothing.
const char* const appListFixture = R"({"apps": [
  {"id": "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b", "bundle_id": "com.acme.app", "name": "Acme",
   "open_count": 3},
  {"id": "7f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b", "bundle_id": "com.acme.other",
   "name": "Other"}
]})";

const char* const commentsFixture = R"({"comments": [
  {"id": "22222222-3333-4444-8555-666666666666", "bug_id": "0123abcd", "body": "Done",
   "created_at": "2026-03-01T11:00:00Z", "updated_at": "2026-03-01T11:00:00Z",
   "attachments": [], "metadata": null}
]})";

// Unlike the comments fixture, this comment has no metadata key at all, which also decodes to no
// metadata.
const char* const createCommentFixture = R"({"comment":
  {"id": "22222222-3333-4444-8555-666666666666", "bug_id": "0123abcd", "body": "Done",
   "created_at": "2026-03-01T11:00:00Z", "updated_at": "2026-03-01T11:00:00Z",
   "attachments": [], "author_type": "agent"}})";

// Both attachments_count and attachment_count are present with different values, so the decoded
// count shows which key the record reads.
const char* const createBugFixture = R"({"id": "0123abcd-0000-4000-8000-00000000cafe",
  "created_at": "2026-03-01T10:20:30Z", "app_id": "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b",
  "bundle_id": "com.acme.app", "attachments_count": 1, "attachment_count": 9})";

// Lets fixtures of different record types sit in one map.
struct Fixture {
    const char* text;
    // Decodes a body as the fixture's record and tells whether it equals the untouched decode.
    std::function<bool(const std::string&)> decodesToOriginal;
};

// The lambda captures only the pointer, which stays valid because every fixture text is a string
// literal. A damaged body makes its decode throw DecodingError, which propagates out of the
// comparer; a body that decodes gives true only when every field matches the untouched decode.
template <typename T> Fixture fixture(const char* text) {
    return {text, [text](const std::string& body) {
                return decodeBackendBody<T>(body) == decodeBackendBody<T>(text);
            }};
}

// Built once on first use as a function-local static and shared by all tests. The keys are the
// names the case tables use, and at() throws for a name that is not in the map.
const std::map<std::string, Fixture>& fixtures() {
    static const std::map<std::string, Fixture> all{
        {"bugs", fixture<BKBugListResponse>(bugListFixture)},
        {"detail", fixture<BKBugDetailResponse>(bugDetailFixture)},
        {"apps", fixture<BKAppListResponse>(appListFixture)},
        {"comments", fixture<BKCommentsResponse>(commentsFixture)},
        {"createComment", fixture<BKCreateCommentResponse>(createCommentFixture)},
        {"createBug", fixture<BKCreateBugResponse>(createBugFixture)},
    };
    return all;
}

// remove deletes the member, setNull keeps the key with a JSON null, and replace puts any other
// JSON value there.
enum class Mutation { remove, setNull, replace };

// Returns the fixture re-serialized with one change at the JSON pointer. The pointer must name an
// existing value, since at() throws otherwise.
std::string mutated(const char* text, const std::string& pointer, Mutation mutation,
                    const json& replacement = nullptr) {
    json document = json::parse(text);
    const json::json_pointer where(pointer);
    switch (mutation) {
    case Mutation::remove:
        // back() is the last pointer token as text, so removal is used here only for object
        // members, erased by key from their parent.
        document.at(where.parent_pointer()).erase(where.back());
        break;
    case Mutation::setNull:
        document.at(where) = nullptr;
        break;
    case Mutation::replace:
        document.at(where) = replacement;
        break;
    }
    // The re-serialized body differs from the fixture text in spacing, so the tests compare only
    // decoded values, never texts.
    return document.dump();
}

// Dereferences without a check, so it is only used with texts known to parse.
TimePoint utc(const char* text) {
    return *iso8601::parse(text);
}

} // namespace

TEST(WireRecords, UntouchedFixturesDecode) {
    const auto bugs = decodeBackendBody<BKBugListResponse>(bugListFixture).bugs;
    ASSERT_EQ(bugs.size(), 2u);
    const auto& first = bugs[0];
    // The bug id is kept exactly as sent, upper case included, whereas appID is parsed into a
    // UUID.
    EXPECT_EQ(first.id, "0123ABCD-0000-4000-8000-00000000CAFE");
    EXPECT_EQ(first.deviceName, "Ann's phone");
    EXPECT_EQ(first.prURL, "https://git.example.com/acme/app/pull/7");
    EXPECT_EQ(first.occurredAt, utc("2026-03-01T10:20:30Z"));
    // The .250 fraction in created_at puts it 250 ms after occurred_at.
    EXPECT_EQ(first.createdAt - first.occurredAt, std::chrono::milliseconds(250));
    // 12:20:30+02:00 is 10:20:30 UTC, so the offset is applied to the time, not dropped.
    EXPECT_EQ(first.updatedAt, first.occurredAt);
    EXPECT_EQ(first.attachmentCount, 2);
    // The UUID formats in upper case whatever case was sent. The next check shows that the upper-
    // and lower-case spellings of the same app id decode to equal values.
    EXPECT_EQ(first.appID.toString(), "6F1C2B9E-3A4D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(first.appID, bugs[1].appID);
    EXPECT_EQ(first.metadata.objectValue()->at("build").intValue(), 42);
    // A null metadata on a bug is kept as a JSON null value, not treated as absent.
    EXPECT_EQ(bugs[1].metadata.kind(), JSONValue::Kind::null);
    EXPECT_EQ(bugs[1].description, std::nullopt);
    EXPECT_EQ(bugs[1].prURL, std::nullopt);

    const auto detail = decodeBackendBody<BKBugDetailResponse>(bugDetailFixture);
    EXPECT_EQ(detail.bug.logS3Key, "logs/0123.txt");
    EXPECT_EQ(detail.bug.description, std::nullopt);
    // A JSON null comment_id and a missing download_url (checked below) both give nullopt.
    EXPECT_EQ(detail.attachments.at(0).commentID, std::nullopt);
    EXPECT_EQ(detail.attachments.at(0).sizeBytes, 2048);
    EXPECT_EQ(detail.comments.at(0).attachments.at(0).commentID, detail.comments.at(0).id);
    EXPECT_EQ(detail.comments.at(0).attachments.at(0).downloadURL, std::nullopt);
    EXPECT_EQ(detail.comments.at(0).metadata,
              JSONValue::object({{"session", JSONValue::string("S1")}}));
    EXPECT_EQ(detail.logURL, "https://files.example.com/log.txt");

    const auto apps = decodeBackendBody<BKAppListResponse>(appListFixture).apps;
    EXPECT_EQ(apps.at(0).openCount, 3);
    EXPECT_EQ(apps.at(1).openCount, std::nullopt);

    const auto comment = decodeBackendBody<BKCommentsResponse>(commentsFixture).comments.at(0);
    EXPECT_TRUE(comment.attachments.empty());
    EXPECT_EQ(comment.metadata, std::nullopt) << "null metadata of a comment is no metadata";
    EXPECT_EQ(decodeBackendBody<BKCreateCommentResponse>(createCommentFixture).comment.metadata,
              std::nullopt);

    const auto created = decodeBackendBody<BKCreateBugResponse>(createBugFixture);
    EXPECT_EQ(created.attachmentsCount, 1) << "the plural key counts, not the singular one";
}

// Each mutation of a valid fixture must fail with the kind and key path of the damaged value.
TEST(WireRecords, MutationsFailNamingTheKeyPath) {
    // An empty detail always matches, since find of an empty string returns 0, so those rows check
    // only the kind and the key path. Key paths join object keys with dots and array indexes with
    // brackets: the pointer /comments/0/attachments/0/created_at becomes
    // comments[0].attachments[0].created_at.
    const struct {
        const char* fixture;
        const char* pointer;
        Mutation mutation;
        json replacement;
        Kind kind;
        const char* keyPath;
        const char* detail; // a part of the message
    } cases[] = {
        {"bugs", "/bugs", Mutation::remove, nullptr, Kind::keyNotFound, "bugs", "Missing key"},
        {"bugs", "/bugs", Mutation::setNull, nullptr, Kind::valueNotFound, "bugs", "null"},
        {"bugs", "/bugs", Mutation::replace, json::object(), Kind::typeMismatch, "bugs",
         "expected array, found object"},
        {"bugs", "/bugs/1", Mutation::setNull, nullptr, Kind::valueNotFound, "bugs[1]", "null"},
        {"bugs", "/bugs/1", Mutation::replace, "bug", Kind::typeMismatch, "bugs[1]",
         "expected object, found string"},
        {"bugs", "/bugs/1/app_name", Mutation::remove, nullptr, Kind::keyNotFound,
         "bugs[1].app_name", "Missing key \"bugs[1].app_name\""},
        {"bugs", "/bugs/0/id", Mutation::remove, nullptr, Kind::keyNotFound, "bugs[0].id", ""},
        {"bugs", "/bugs/0/title", Mutation::setNull, nullptr, Kind::valueNotFound, "bugs[0].title",
         "expected string, found null"},
        {"bugs", "/bugs/0/title", Mutation::replace, 5, Kind::typeMismatch, "bugs[0].title",
         "expected string, found number"},
        {"bugs", "/bugs/0/description", Mutation::replace, 5, Kind::typeMismatch,
         "bugs[0].description", "expected string, found number"},
        {"bugs", "/bugs/0/metadata", Mutation::remove, nullptr, Kind::keyNotFound,
         "bugs[0].metadata", ""},
        {"bugs", "/bugs/0/status", Mutation::replace, true, Kind::typeMismatch, "bugs[0].status",
         "found boolean"},
        {"bugs", "/bugs/0/pr_url", Mutation::replace, "not a url", Kind::dataCorrupted,
         "bugs[0].pr_url", "Invalid URL"},
        {"bugs", "/bugs/0/pr_url", Mutation::replace, "/relative/path", Kind::dataCorrupted,
         "bugs[0].pr_url", "Invalid URL"},
        {"bugs", "/bugs/0/pr_url", Mutation::replace, 7, Kind::typeMismatch, "bugs[0].pr_url",
         "found number"},
        {"bugs", "/bugs/0/occurred_at", Mutation::replace, "2026-03-01", Kind::dataCorrupted,
         "bugs[0].occurred_at", "Invalid ISO-8601 date: 2026-03-01"},
        {"bugs", "/bugs/0/created_at", Mutation::replace, 1772360430, Kind::typeMismatch,
         "bugs[0].created_at", "expected string, found number"},
        {"bugs", "/bugs/1/updated_at", Mutation::setNull, nullptr, Kind::valueNotFound,
         "bugs[1].updated_at", ""},
        {"bugs", "/bugs/0/attachment_count", Mutation::replace, "2", Kind::typeMismatch,
         "bugs[0].attachment_count", "found string"},
        {"bugs", "/bugs/0/attachment_count", Mutation::replace, 2.5, Kind::dataCorrupted,
         "bugs[0].attachment_count", "not a 64-bit whole number"},
        {"bugs", "/bugs/0/comment_count", Mutation::replace, 9223372036854775808u,
         Kind::dataCorrupted, "bugs[0].comment_count", ""},
        {"bugs", "/bugs/0/app_id", Mutation::replace, "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5",
         Kind::dataCorrupted, "bugs[0].app_id", "Invalid UUID: 6f1c2b9e"},
        {"bugs", "/bugs/0/app_id", Mutation::replace, "6f1c2b9e3a4d4e5f8a9b0c1d2e3f4a5b",
         Kind::dataCorrupted, "bugs[0].app_id", "Invalid UUID"},
        {"detail", "/bug", Mutation::remove, nullptr, Kind::keyNotFound, "bug", ""},
        {"detail", "/bug/app_id", Mutation::setNull, nullptr, Kind::valueNotFound, "bug.app_id",
         ""},
        {"detail", "/bug/metadata", Mutation::remove, nullptr, Kind::keyNotFound, "bug.metadata",
         ""},
        {"detail", "/bug/log_s3_key", Mutation::replace, json::array(), Kind::typeMismatch,
         "bug.log_s3_key", "found array"},
        {"detail", "/attachments/0/comment_id", Mutation::replace, "nope", Kind::dataCorrupted,
         "attachments[0].comment_id", "Invalid UUID: nope"},
        {"detail", "/attachments/0/download_url", Mutation::replace, "https://exa mple.com/x",
         Kind::dataCorrupted, "attachments[0].download_url", "Invalid URL"},
        {"detail", "/attachments/0/size_bytes", Mutation::remove, nullptr, Kind::keyNotFound,
         "attachments[0].size_bytes", ""},
        {"detail", "/comments/0/attachments", Mutation::remove, nullptr, Kind::keyNotFound,
         "comments[0].attachments", ""},
        {"detail", "/comments/0/attachments/0/created_at", Mutation::replace,
         "2026-03-01 11:00:00Z", Kind::dataCorrupted, "comments[0].attachments[0].created_at",
         "Invalid ISO-8601 date: 2026-03-01 11:00:00Z"},
        {"detail", "/log_url", Mutation::replace, "::", Kind::dataCorrupted, "log_url",
         "Invalid URL"},
        {"apps", "/apps/0/id", Mutation::replace, "", Kind::dataCorrupted, "apps[0].id",
         "Invalid UUID: "},
        {"apps", "/apps/0/open_count", Mutation::replace, "3", Kind::typeMismatch,
         "apps[0].open_count", ""},
        {"comments", "/comments/0/body", Mutation::remove, nullptr, Kind::keyNotFound,
         "comments[0].body", ""},
        {"comments", "/comments/0/created_at", Mutation::replace, "2300-01-01T00:00:00Z",
         Kind::dataCorrupted, "comments[0].created_at",
         "Invalid ISO-8601 date: 2300-01-01T00:00:00Z"},
        {"createComment", "/comment/bug_id", Mutation::replace, 1, Kind::typeMismatch,
         "comment.bug_id", ""},
        {"createComment", "/comment/attachments", Mutation::setNull, nullptr, Kind::valueNotFound,
         "comment.attachments", ""},
        {"createBug", "/attachments_count", Mutation::remove, nullptr, Kind::keyNotFound,
         "attachments_count", ""},
        {"createBug", "/created_at", Mutation::replace, "2026-03-01T10:20:30", Kind::dataCorrupted,
         "created_at", "Invalid ISO-8601 date: 2026-03-01T10:20:30"},
    };
    // A missing key is keyNotFound, a null where a value is required is valueNotFound, and a wrong
    // JSON type is typeMismatch. The right JSON type with bad content is dataCorrupted: 2.5 or a
    // value above the 64-bit limit for a count, a relative or unparsable URL, a date without a
    // zone or out of range, and a UUID that is short by one digit, has no hyphens or is empty.
    for (const auto& c : cases) {
        const auto& fixture = fixtures().at(c.fixture);
        const std::string body = mutated(fixture.text, c.pointer, c.mutation, c.replacement);
        // The trace is set after the mutation, so it labels only the decode failures reported
        // below.
        SCOPED_TRACE(std::string(c.fixture) + " " + c.pointer);
        try {
            // Reaching the next line means the damaged body decoded without error.
            fixture.decodesToOriginal(body);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.keyPath(), c.keyPath);
            const std::string message = error.what();
            // The full message must contain the key path as well as the detail, e.g. Missing key
            // "bugs[1].app_name".
            EXPECT_NE(message.find(c.keyPath), std::string::npos) << message;
            EXPECT_NE(message.find(c.detail), std::string::npos) << message;
        }
    }
}

// Absent and null both give nothing for an optional field; the record then differs from the
// untouched one, which shows that the field was read at all.
TEST(WireRecords, OptionalFieldsMayBeAbsentOrNull) {
    const struct {
        const char* fixture;
        const char* pointer;
    } cases[] = {
        {"bugs", "/bugs/0/description"},
        {"bugs", "/bugs/0/reporter"},
        {"bugs", "/bugs/0/app_version"},
        {"bugs", "/bugs/0/os_version"},
        {"bugs", "/bugs/0/device_model"},
        {"bugs", "/bugs/0/device_name"},
        {"bugs", "/bugs/0/pr_url"},
        {"bugs", "/bugs/0/duplicate_of"},
        {"detail", "/bug/log_s3_key"},
        {"detail", "/bug/device_model"},
        {"detail", "/log_url"},
        {"detail", "/attachments/0/download_url"},
        {"detail", "/comments/0/author_type"},
        {"detail", "/comments/0/metadata"},
        {"detail", "/comments/0/attachments/0/comment_id"},
        {"apps", "/apps/0/open_count"},
    };
    for (const auto& c : cases) {
        const auto& fixture = fixtures().at(c.fixture);
        // A DecodingError here is not caught and fails the whole test, so every listed field must
        // accept both a missing key and a null.
        for (const auto mutation : {Mutation::remove, Mutation::setNull}) {
            SCOPED_TRACE(std::string(c.fixture) + " " + c.pointer);
            EXPECT_FALSE(fixture.decodesToOriginal(mutated(fixture.text, c.pointer, mutation)));
        }
    }
}

TEST(WireRecords, MetadataPresenceDiffersBetweenBugsAndComments) {
    // Bug metadata is a required key (removing it is keyNotFound in the mutation table) whose
    // value may be any JSON. A null therefore stays JSONValue::null, and a string stays a string.
    const auto bug = [](const json& metadata) {
        json document = json::parse(bugListFixture);
        document["bugs"][0]["metadata"] = metadata;
        return decodeBackendBody<BKBugListResponse>(document.dump()).bugs[0].metadata;
    };
    EXPECT_EQ(bug(nullptr), JSONValue::null());
    EXPECT_EQ(bug(json::object()), JSONValue::object({}));
    EXPECT_EQ(bug("text"), JSONValue::string("text"));

    const auto comment = [](const json& metadata) {
        json document = json::parse(createCommentFixture);
        document["comment"]["metadata"] = metadata;
        return decodeBackendBody<BKCreateCommentResponse>(document.dump()).comment.metadata;
    };
    // For a comment, null metadata collapses to nullopt, while an empty object stays an empty
    // object.
    EXPECT_EQ(comment(nullptr), std::nullopt);
    EXPECT_EQ(comment(json::object()), JSONValue::object({}));
}

TEST(WireRecords, OneBadBugFailsTheWholeList) {
    json document = json::parse(bugListFixture);
    // Appends a copy of the first bug, making three, and then damages the middle one, so the
    // failing element has a valid bug on each side.
    document["bugs"].push_back(document["bugs"][0]);
    document["bugs"][1].erase("app_name");
    try {
        decodeBackendBody<BKBugListResponse>(document.dump());
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        // The whole decode throws; no partial list of the good bugs comes back.
        EXPECT_EQ(error.keyPath(), "bugs[1].app_name");
    }
}

TEST(WireRecords, DatesFollowTheBackendRule) {
    // Goes through the create-bug record, so the date rule is checked as the decoder applies it,
    // not only as iso8601::parse does.
    const auto decodeDate = [](const std::string& text) {
        json document = json::parse(createBugFixture);
        document["created_at"] = text;
        return decodeBackendBody<BKCreateBugResponse>(document.dump()).createdAt;
    };
    const TimePoint base = decodeDate("2026-03-01T10:20:30Z");
    EXPECT_EQ(decodeDate("2026-03-01T10:20:30.250Z") - base, std::chrono::milliseconds(250));
    EXPECT_EQ(decodeDate("2026-03-01T12:20:30+02:00"), base);
    // Offsets are subtracted: 12:20:30+02:00 and 08:20:30.000-02:00 both land on base.
    EXPECT_EQ(decodeDate("2026-03-01T08:20:30.000-02:00"), base);
    for (const char* rejected :
         {"2026-03-01 10:20:30Z", "2026-03-01 10:20:30", "2026-03-01", "2026-03-01T10:20:30",
          "2026-03-01T10:20:30.Z", "2026-02-30T10:20:30Z", "2026-03-01T24:00:00Z", "",
          "2026-03-01T10:20:30Z trailing"}) {
        try {
            decodeDate(rejected);
            ADD_FAILURE() << "accepted " << rejected;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted);
            // description() holds exactly the prefix and the raw text, without the key path that
            // what() also carries.
            EXPECT_EQ(error.description(), std::string("Invalid ISO-8601 date: ") + rejected);
        }
    }
}

TEST(WireRecords, WholeNumbersInAnyJSONFormAreIntegers) {
    // The count is read as a whole number however JSON spells it.
    const auto count = [](const json& value) {
        json document = json::parse(createBugFixture);
        document["attachments_count"] = value;
        return decodeBackendBody<BKCreateBugResponse>(document.dump()).attachmentsCount;
    };
    EXPECT_EQ(count(3.0), 3);
    EXPECT_EQ(count(-2), -2);
    // nlohmann parses 1e3 as a floating-point number, which still decodes because it is whole.
    EXPECT_EQ(count(json::parse("1e3")), 1000);
    EXPECT_EQ(count(9223372036854775807LL), 9223372036854775807LL);
    // 9.3e18 is whole but above the largest 64-bit value accepted on the line before, so it
    // throws.
    EXPECT_THROW(count(9.3e18), DecodingError);
}

TEST(WireRecords, BodiesThatAreNotTheRecord) {
    const struct {
        std::string body;
        Kind kind;
    } cases[] = {
        {"", Kind::dataCorrupted},
        {"<html><body>Bad Gateway</body></html>", Kind::dataCorrupted},
        {"{\"apps\": [", Kind::dataCorrupted},
        {"{\"apps\": \"\xff\"}", Kind::dataCorrupted},
        {"[]", Kind::typeMismatch},
        {"null", Kind::valueNotFound},
        {std::string(100000, '[') + std::string(100000, ']'), Kind::dataCorrupted},
        {"{\"apps\": [], \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         Kind::dataCorrupted},
    };
    // Every failure here is at the root, so the key path stays empty. Text that is not JSON,
    // invalid UTF-8 such as the lone 0xff byte, and nesting 100000 levels deep all give
    // dataCorrupted, even when the deep value sits under an extra key. Valid JSON of the wrong
    // shape gives typeMismatch for an array and valueNotFound for null.
    for (const auto& c : cases) {
        try {
            decodeBackendBody<BKAppListResponse>(c.body);
            ADD_FAILURE() << "decoded " << c.body.substr(0, 40);
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.body.substr(0, 40);
            EXPECT_EQ(error.keyPath(), "");
        }
    }
    // Whitespace around the object is accepted.
    EXPECT_TRUE(decodeBackendBody<BKAppListResponse>(" {\"apps\": []}\n").apps.empty());
}

TEST(WireRecords, EqualityComparesEveryField) {
    const auto bugs = decodeBackendBody<BKBugListResponse>(bugListFixture).bugs;
    auto changed = bugs[0];
    // A copy is equal, while a one-second shift in one time field breaks equality.
    EXPECT_EQ(changed, bugs[0]);
    changed.updatedAt += std::chrono::seconds(1);
    EXPECT_NE(changed, bugs[0]);

    const auto comment = decodeBackendBody<BKBugDetailResponse>(bugDetailFixture).comments[0];
    auto twoFiles = comment;
    twoFiles.attachments.push_back(
        decodeBackendBody<BKBugDetailResponse>(bugDetailFixture).attachments[0]);
    auto reversed = twoFiles;
    // Swapping the two attachments makes the comments unequal, so attachment lists compare in
    // order.
    std::swap(reversed.attachments[0], reversed.attachments[1]);
    EXPECT_NE(twoFiles, reversed);
}
