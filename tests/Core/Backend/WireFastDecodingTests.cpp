/*
 * Checks that decodeBackendBody, the fast path, ends with the same outcome as parseBackendBody
 * followed by T::fromJson. The bodies probe numbers, strings, nesting, framing and every answer
 * record. It also checks that concurrent workers end up with one shared parser. outcomeOf reduces
 * each path to a record or a Failure, and expectSameAsReference demands the same side and equal
 * contents.
 */
#include "Backend/WireDecoding.h"
#include "Backend/WireFastReader.h"
#include "Backend/WireRecords.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <variant>

// Answers are read by simdjson first and by nlohmann's reader when simdjson refuses them.
// Whatever the body, the outcome must be the one nlohmann's reader alone gives: the same
// record, or the same error. These bodies are the ones where the two parsers could part.
using namespace ostrel;

namespace {

// Holds the parts of a DecodingError that both paths must agree on. The defaulted equality
// compares all three.
struct Failure {
    DecodingError::Kind kind;
    std::string keyPath;
    std::string description;
    bool operator==(const Failure&) const = default;
};

template <typename T> using Outcome = std::variant<T, Failure>;

// Only DecodingError becomes a Failure. Any other exception escapes to gtest and fails the test,
// instead of counting as agreement.
template <typename T, typename Decode> Outcome<T> outcomeOf(Decode decode) {
    try {
        return decode();
    } catch (const DecodingError& error) {
        return Failure{error.kind(), error.keyPath(), error.description()};
    }
}

template <typename T> void expectSameAsReference(const std::string& body) {
    const auto reference =
        outcomeOf<T>([&] { return T::fromJson(parseBackendBody(body), std::string()); });
    const auto actual = outcomeOf<T>([&] { return decodeBackendBody<T>(body); });
    // Index 0 is the record and 1 the Failure, so unequal indexes mean one path succeeded where
    // the other failed. Contents are compared only when both land on the same side.
    EXPECT_EQ(actual.index(), reference.index()) << body;
    if (actual.index() == 1 && reference.index() == 1) {
        const auto& a = std::get<Failure>(actual);
        const auto& r = std::get<Failure>(reference);
        EXPECT_TRUE(a == r) << body << "\n"
                            << a.keyPath << ": " << a.description << "\n"
                            << r.keyPath << ": " << r.description;
    } else if (actual.index() == 0 && reference.index() == 0) {
        EXPECT_TRUE(std::get<T>(actual) == std::get<T>(reference)) << body;
    }
}

// One bug whose fields come from the arguments as raw JSON text.
std::string bugList(const std::string& metadata, const std::string& count = "2",
                    const std::string& extra = "", const std::string& url = "null",
                    const std::string& title = "\"Crash\"",
                    const std::string& date = "\"2026-03-01T10:20:30Z\"") {
    // extra is spliced after app_name inside the same object and must start with a comma. A
    // repeated key such as title there checks which occurrence wins.
    return R"({"bugs": [{"id": "0123abcd", "title": )" + title + R"(, "metadata": )" + metadata +
           R"(, "status": "open", "pr_url": )" + url + R"(, "occurred_at": )" + date +
           R"(, "created_at": "2026-03-01T10:20:30.250Z",
         "updated_at": "2026-03-01T12:20:30+02:00", "attachment_count": )" +
           count + R"(, "comment_count": 1,
         "app_id": "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b", "bundle_id": "com.acme.app",
         "app_name": "Acme")" +
           extra + "}]}";
}

// A list of `count` copies of one bug.
std::string bugListOf(int count) {
    const std::string one = bugList("null");
    // The bug object lies between the first '[' and the last ']' of a one-bug list. Copies are
    // joined with commas and put back in that wrapper.
    const std::size_t open = one.find('[');
    const std::string bug = one.substr(open + 1, one.rfind(']') - open - 1);
    std::string bugs;
    for (int index = 0; index < count; ++index) {
        bugs += (index == 0 ? "" : ",") + bug;
    }
    return one.substr(0, open + 1) + bugs + "]}";
}

// nested(3) is "[[[1]]]". Depths 511 to 513 below probe the edge of how deep arrays may nest.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + "1" +
           std::string(static_cast<std::size_t>(depth), ']');
}

} // namespace

TEST(WireFastDecoding, NumbersReadAsTheReferenceReadsThem) {
    // Counts include integral floats, negative zero, exponents, values one past the signed and
    // unsigned 64-bit limits, a value beyond double range, a leading zero, a bare trailing dot and
    // a quoted number. Each must be accepted or refused as the reference does.
    for (const char* count :
         {"3", "-0", "0.0", "3.0", "-0.0", "1e3", "1E+2", "2.5", "9223372036854775807",
          "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
          "18446744073709551615", "18446744073709551616", "1e400", "01", "1.", "\"3\""}) {
        expectSameAsReference<BKBugListResponse>(bugList("null", count));
    }
    // Metadata takes any JSON, so these probe how numbers are kept: a subnormal, a 30-digit
    // integer, 2^53+1 (which a double cannot hold exactly) and the unsigned 64-bit maximum.
    for (const char* value : {"-0", "-0.0", "0.1", "1e-320", "123456789012345678901234567890",
                              "9007199254740993", "18446744073709551615", "-1.5e300"}) {
        expectSameAsReference<BKBugListResponse>(bugList(std::string("{\"n\": ") + value + "}"));
    }
}

TEST(WireFastDecoding, TextsAndStructureReadAsTheReferenceReadsThem) {
    const std::string cases[] = {
        bugList("null", "2", R"(, "title": "Later title wins")"),
        bugList(R"({"k": 1, "k": 2, "j": [true, false, null]})"),
        bugList("null", "2", "", R"("https://a.example/x")"),
        bugList("null", "2", "", R"("https://a.example/\u0000x")"),
        bugList("null", "2", "", R"("not a link")"),
        bugList("null", "2", "", "null", R"("tab\tnew\nline \u00e9 \ud83d\ude00 \u0000")"),
        bugList("null", "2", "", "null", "\"raw\ttab\""),
        bugList("null", "2", "", "null", "\"raw\x01control\""),
        bugList("null", "2", "", "null", R"("\ud800 lone surrogate")"),
        bugList("null", "2", "", "null", "\"bad \xFF byte\""),
        bugList("null", "2", "", "null",
                "\"Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x80\xBA\""),
        bugList("null", "2", "", "null", "\"Crash\"", R"("2300-01-01T00:00:00Z")"),
        bugList("null", "2", "", "null", "\"Crash\"", R"("2026-03-01 10:20:30Z")"),
        bugList(nested(511)),
        bugList(nested(512)),
        bugList(nested(513)),
        "\xEF\xBB\xBF" + bugList("null"),
        bugList("null") + " trailing",
        bugList("null") + "\n",
        R"({"bugs": [{"id": "x"}]})",
        R"({"bugs": {}})",
        R"([])",
        "",
    };
    for (const auto& body : cases) {
        expectSameAsReference<BKBugListResponse>(body);
    }
}

TEST(WireFastDecoding, EveryRecordOfAnAnswerReadsAsTheReferenceReadsIt) {
    // An uppercase UUID and a count of 4.0 come first, then a UUID without dashes. Both paths must
    // agree on accepting each.
    expectSameAsReference<BKAppListResponse>(
        R"({"apps": [{"id": "6F1C2B9E-3A4D-4E5F-8A9B-0C1D2E3F4A5B", "bundle_id": "b",
            "name": "n", "open_count": null}, {"id": "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b",
            "bundle_id": "b", "name": "n", "open_count": 4.0}]})");
    expectSameAsReference<BKAppListResponse>(
        R"({"apps": [{"id": "6f1c2b9e3a4d4e5f8a9b0c1d2e3f4a5b", "bundle_id": "b", "name": "n"}]})");
    expectSameAsReference<BKCreateBugResponse>(
        R"({"id": "x", "created_at": "2026-03-01T10:20:30Z",
            "app_id": "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b", "bundle_id": "b",
            "attachments_count": 1})");
    expectSameAsReference<BKCommentsResponse>(
        R"({"comments": [{"id": "22222222-3333-4444-8555-666666666666", "bug_id": "b",
            "body": "Fixed", "created_at": "2026-03-01T11:00:00Z",
            "updated_at": "2026-03-01T11:00:00Z", "attachments": [
              {"id": "33333333-4444-4555-8666-777777777777", "bug_id": "b",
               "comment_id": null, "filename": "f", "content_type": "text/plain",
               "size_bytes": 10, "kind": "file", "created_at": "2026-03-01T11:00:00Z",
               "download_url": "https://files.example.com/f?sig=1"}],
            "author_type": null, "metadata": {"a": [1, "x", null]}}]})");
}

// The workers that read answers come and go; the memory a parser keeps of the largest answer
// (many times its size) must be held once, not once per worker that has read a page of bugs.
TEST(WireFastDecoding, WorkersThatReadPagesOfBugsShareOneParser) {
    // Four threads decode a 500-bug page at once. Afterwards every pointer they saw must be the
    // one parser that sharedParser returns, with capacity for the whole page.
    const std::string page = bugListOf(500);
    std::vector<simdjson::dom::parser*> used(4);
    std::vector<std::thread> workers;
    for (auto& parser : used) {
        workers.emplace_back([&page, &parser] {
            EXPECT_EQ(decodeBackendBody<BKBugListResponse>(page).bugs.size(), 500U);
            // Each thread writes only its own element of used, and the joins below make those
            // writes visible to the checks.
            parser = sharedParser().parser;
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }

    const SharedParser shared = sharedParser();
    ASSERT_NE(shared.parser, nullptr);
    EXPECT_EQ(std::set(used.begin(), used.end()), std::set{shared.parser});
    EXPECT_GE(shared.parser->capacity(), page.size());
}
