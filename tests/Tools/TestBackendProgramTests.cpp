/*
 * Runs the test backend as a separate program through TestBackendProcess and checks it over HTTP.
 * Each BackendProgram test gets a fresh process seeded with backendSeed(), and talks to it through
 * a client on its port and through the control calls (scripting, delays, requests, state, reset,
 * adding bugs and comments). The tests check that every request is printed as a log line, even
 * with non-UTF-8 bodies, that refused input stores nothing, that the control routes behave like
 * the in-process operations, and that stop() ends the program while an unusable seed keeps it from
 * starting.
 */
#include "Support/TestBackendProgram.h"
#include "Tools/BackendFixture.h"
#include "test_backend/TestBackendProcess.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The requests use the short id, while the printed log names the route by its template.
const std::string commentsPath = "/v1/bugs/" + std::string(seededShortID) + "/comments";
const std::string commentsRoute = "POST /v1/bugs/{id}/comments";

class BackendProgram : public ::testing::Test {
protected:
    // A new client per call, bound to the port the program reported.
    httplib::Client client() const { return httplib::Client("127.0.0.1", backend.port()); }

    // Constructed per test, so one test's scripts, delays and state never reach the next.
    TestBackendProcess backend{testBackendPath(), backendSeed()};
};

} // namespace

// Started with "--port 0" and a seed, the program prints its port and then one log line per
// request: a file as base64 with its size, and input that is not UTF-8 too.
TEST_F(BackendProgram, LogsEveryRequestWhateverItsBytes) {
    EXPECT_GT(backend.port(), 0);
    auto body = commentWithPNG("With a screenshot.", R"({"source":"test"})");
    const std::string contentType = body.contentType();
    // The content type is read before finish() consumes the body.
    const auto posted =
        client().Post(commentsPath, bearer(), std::move(body).finish(), contentType);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 201) << posted->body;
    const auto printed = backend.waitForPrintedRequests(commentsRoute);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].at("status"), 201);
    EXPECT_EQ(printed[0].at("method"), "POST");
    // Part 2 is the PNG file, whose raw bytes are logged as base64 together with their size.
    EXPECT_EQ(printed[0].at("body").at("parts").at(2).at("base64"), pngBase64);
    EXPECT_EQ(printed[0].at("body").at("parts").at(2).at("size"), pngBytes.size());

    // Not UTF-8 where JSON is expected: a 400, logged as base64 (it was a 500 and no line).
    const auto refused =
        client().Post(commentsPath, bearer(), "{\"body\": \"\xff\"}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    const auto lines = backend.waitForPrintedRequests(commentsRoute, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].at("status"), 400);
    // 13 is the byte length of the posted body, counting the single 0xff byte.
    EXPECT_EQ(lines[1].at("body"), (json{{"size", 13}, {"base64", "eyJib2R5IjogIv8ifQ=="}}));
    EXPECT_FALSE(lines[1].at("time").get<std::string>().empty());
}

TEST_F(BackendProgram, RefusesBadMetadataAndStoresNothing) {
    // This call passes the content type by hand, so it has to repeat the builder's boundary.
    const auto refused =
        client().Post(commentsPath, bearer(), commentWithPNG("x", "{not json").finish(),
                      "multipart/form-data; boundary=Boundary-TEST");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(json::parse(refused->body).at("error"), "metadata must be a JSON object");
    EXPECT_EQ(backend.waitForPrintedRequests(commentsRoute).at(0).at("status"), 400);
    // Comparing the whole state with the seed shows the refused comment left no trace.
    EXPECT_EQ(backend.state(), backendSeed());
    const auto comments = client().Get(commentsPath, bearer());
    ASSERT_TRUE(comments);
    EXPECT_EQ(json::parse(comments->body).at("comments").size(), 1u);
}

// The control routes drive the program from another process as TestBackend's own operations
// drive it in process.
TEST_F(BackendProgram, ControlRoutes) {
    // The script covers the next two "GET /v1/apps" requests with 503 "busy", and makes the next
    // bug fetch drop its connection.
    backend.scriptNext("GET /v1/apps", 2, {503, "busy"});
    backend.scriptNext("GET /v1/bugs/{id}", 1, ScriptedResponse::dropped());
    EXPECT_EQ(client().Get("/v1/apps", bearer())->status, 503);
    EXPECT_EQ(client().Get("/v1/apps", bearer())->status, 503);
    // The third request is past the scripted count and is served normally.
    EXPECT_EQ(client().Get("/v1/apps", bearer())->status, 200);
    // A dropped connection gives an httplib result that converts to false.
    EXPECT_FALSE(client().Get("/v1/bugs/" + std::string(seededShortID), bearer()));
    EXPECT_EQ(client().Get("/v1/bugs/" + std::string(seededShortID), bearer())->status, 200);

    const auto requests = backend.requests();
    // Five requests in order: three app lists, then the dropped and the normal bug fetch. Index 3
    // is the dropped one.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].at("status"), 503);
    EXPECT_EQ(requests[3].at("dropped"), true);
    EXPECT_EQ(requests[4].at("route"), "GET /v1/bugs/{id}");
    backend.clearRequests();
    EXPECT_TRUE(backend.requests().empty());

    backend.setDelay("GET /v1/apps", 20ms);
    // The 20 ms delay still ends in a normal 200.
    EXPECT_EQ(client().Get("/v1/apps", bearer())->status, 200);

    const json bug = backend.addBug({{"title", "From the test"}, {"status", "investigate"}});
    // The short id is the first 8 characters of the full id, as with seededShortID.
    const std::string shortID = bug.at("id").get<std::string>().substr(0, 8);
    const json comment = backend.addComment(
        shortID, {{"body", "Fixed."}, {"author_type", "agent"}, {"metadata", {{"pr", "1"}}}});
    const auto listed = client().Get("/v1/bugs?status=investigate&limit=5", bearer());
    // The status filter leaves only the added bug, whose status is "investigate".
    EXPECT_EQ(json::parse(listed->body).at("bugs").at(0).at("title"), "From the test");
    const auto fetched = client().Get("/v1/bugs/" + shortID + "/comments", bearer());
    EXPECT_EQ(json::parse(fetched->body).at("comments").at(0), comment);
    // Two bugs: the seeded one and the one added through control.
    EXPECT_EQ(backend.state().at("bugs").size(), 2u);

    // A new seed through the reset, and back.
    json other = backendSeed();
    other["bugs"] = json::array();
    backend.reset(other);
    EXPECT_EQ(backend.state().at("bugs"), json::array());
    backend.reset(backendSeed());
    EXPECT_EQ(backend.state(), backendSeed());

    // Control input that cannot be used.
    EXPECT_THROW(backend.control("POST", "script", {{"count", 1}}), std::runtime_error);
    EXPECT_THROW(backend.control("POST", "bugs/ffffffff/comments", {{"body", "x"}}),
                 std::runtime_error);
    EXPECT_THROW(backend.control("GET", "nothing"), std::runtime_error);
    // Control input that is not JSON is answered with a 400.
    const auto notJSON = client().Post("/_control/bugs", "{", "application/json");
    EXPECT_EQ(notJSON->status, 400);
}

// The backend lives on across the programs that use it, and a program of its own is ended
// by its stop.
TEST(BackendProgramLife, StopsOnRequestAndRefusesAnUnusableSeed) {
    TestBackendProcess backend(testBackendPath(), backendSeed());
    const int port = backend.port();
    backend.stop();
    // After stop() nothing answers on the old port, so the request yields no result.
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/v1/apps"));
    // A seed whose "bugs" is a number makes the constructor throw instead of leaving a program
    // running.
    EXPECT_THROW(TestBackendProcess(testBackendPath(), {{"bugs", 5}}), std::runtime_error);
}
