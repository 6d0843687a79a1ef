/*
 * Sets up the client tests: SetUp seeds a TestBackend with one token, one app and the bugs from
 * the virtual seedBugs, then starts it. client() builds a BravikClient aimed at that backend with
 * the same token, and tests read back what the backend recorded through onlyRequest and
 * clientHeaders. bugJSON and commentJSON build wire records whose app fields match the seeded app.
 */
#pragma once

#include "Backend/BravikClient.h"
#include "test_backend/TestBackend.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace ostrel::testing {

inline constexpr const char* testToken = "test-token-1";
inline constexpr const char* testAppID = "9B2D7F10-3C4E-4A5B-8C6D-7E8F9A0B1C2D";

inline nlohmann::json bugJSON(const std::string& id, const std::string& status,
                              const std::string& createdAt) {
    return {{"id", id},
            {"title", "Bug " + id},
            {"metadata", nullptr},
            {"status", status},
            {"occurred_at", createdAt},
            {"created_at", createdAt},
            {"updated_at", createdAt},
            {"attachment_count", 0},
            {"comment_count", 0},
            {"app_id", testAppID},
            {"bundle_id", "com.example.notes"},
            {"app_name", "Notes"}};
}

inline nlohmann::json commentJSON(const std::string& id, const std::string& bugID,
                                  const std::string& body) {
    return {{"id", id},
            {"bug_id", bugID},
            {"body", body},
            {"created_at", "2026-03-01T10:00:00Z"},
            {"updated_at", "2026-03-01T10:00:00Z"},
            {"attachments", nlohmann::json::array()}};
}

// The headers a request carried, names lower-cased, without the transport's own "host" and
// "content-length".
inline std::map<std::string, std::string> clientHeaders(const RecordedRequest& request) {
    std::map<std::string, std::string> headers;
    // The pair is copied, so the name can be lower-cased in place without touching the recorded
    // request. Filtering after lower-casing drops "Host" in any letter case, and emplace keeps the
    // first value when two names lower-case alike.
    for (auto [name, value] : request.headers) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(tolower(c)); });
        if (name != "host" && name != "content-length") {
            headers.emplace(name, value);
        }
    }
    return headers;
}

// Expected results of clientHeaders, for comparing a request's headers as a whole.
inline const std::map<std::string, std::string> bearerOnly = {
    {"authorization", std::string("Bearer ") + testToken}};
inline const std::map<std::string, std::string> bearerAndJSON = {
    {"authorization", std::string("Bearer ") + testToken}, {"content-type", "application/json"}};

// A test backend seeded with one app and a few bugs, and a client pointed at it.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // seedBugs is a virtual call made from SetUp, after construction, so a derived fixture's
        // override is the one used.
        backend.seed(
            {{"token", testToken},
             {"apps", nlohmann::json::array({nlohmann::json{{"id", testAppID},
                                                            {"bundle_id", "com.example.notes"},
                                                            {"name", "Notes"},
                                                            {"open_count", 2}}})},
             {"bugs", seedBugs()}});
        backend.start();
    }

    virtual nlohmann::json seedBugs() const {
        // The first bug carries one comment whose bug_id matches its own id; the second bug has no
        // comments key.
        auto first =
            bugJSON("3f2a9c1e-77b0-4c4e-9d1a-0b6e2f4c8a11", "open", "2026-03-01T10:00:00Z");
        // A braced list of one json value is that value for clang, and an array for gcc.
        first["comments"] = nlohmann::json::array(
            {commentJSON("11111111-2222-4333-8444-555555555555",
                         "3f2a9c1e-77b0-4c4e-9d1a-0b6e2f4c8a11", "Seen it.")});
        // Two json objects in braces make an array of two bugs, not an object.
        return {first, bugJSON("7c1d0e2f-0000-4000-8000-000000000002", "investigate",
                               "2026-03-02T10:00:00Z")};
    }

    BravikClient client() const { return {backend.baseURL(), testToken, {}}; }

    // Uses EXPECT rather than ASSERT so the test goes on. With no request a default
    // RecordedRequest is returned instead of reading an empty vector, and with several requests
    // the first one is returned.
    RecordedRequest onlyRequest() const {
        const auto requests = backend.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }

    TestBackend backend;
};

} // namespace ostrel::testing
