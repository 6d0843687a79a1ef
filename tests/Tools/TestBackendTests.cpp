#include "Backend/BravikClient.h"
#include "Backend/BugID.h"
#include "Tools/BackendFixture.h"
#include "test_backend/TestBackend.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class InProcessBackend : public ::testing::Test {
protected:
    // Seeding comes before start(), so the first request already finds the seeded bug, its comment
    // and the app that the tests rely on.
    void SetUp() override {
        backend.seed(backendSeed());
        backend.start();
    }

    // A new client on every call, aimed at the port this backend listens on.
    httplib::Client client() const { return httplib::Client("127.0.0.1", backend.port()); }
    // The comments route of the seeded bug, addressed by its short id.
    std::string commentsPath() const {
        return "/v1/bugs/" + std::string(seededShortID) + "/comments";
    }

    TestBackend backend;
};

} // namespace

TEST_F(InProcessBackend, BinaryAttachmentIsStoredServedLoggedAndDumped) {
    // Taken before the post, so the logged receivedAt can be checked against a lower bound.
    const auto before = std::chrono::system_clock::now();
    auto body = commentWithPNG("Screenshot attached.", R"({"source":"test"})");
    // Read before finish() consumes the body, since the type carries the boundary the body was
    // built with.
    const std::string contentType = body.contentType();
    const auto posted =
        client().Post(commentsPath(), bearer(), std::move(body).finish(), contentType);
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 201) << posted->body;
    const json comment = json::parse(posted->body).at("comment");
    EXPECT_EQ(comment.at("body"), "Screenshot attached.");
    EXPECT_EQ(comment.at("metadata"), (json{{"source", "test"}}));
    const json attachment = comment.at("attachments").at(0);
    EXPECT_EQ(attachment.at("filename"), "shot.png");
    EXPECT_EQ(attachment.at("content_type"), "image/png");
    // The size is that of the raw PNG bytes, not of any encoding of them.
    EXPECT_EQ(attachment.at("size_bytes"), pngBytes.size());

    // The download link serves the bytes, without a token, as a signed link would.
    const std::string link = attachment.at("download_url");
    ASSERT_TRUE(link.starts_with(backend.baseURL() + "/files/")) << link;
    // The link is absolute, so the base URL prefix is cut off to leave the path. No bearer header
    // is sent here.
    const auto downloaded = client().Get(link.substr(backend.baseURL().size()));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->status, 200);
    EXPECT_EQ(downloaded->body, pngBytes);
    EXPECT_EQ(downloaded->get_header_value("Content-Type"), "image/png");
    // A random file id that was never stored gets 404.
    EXPECT_EQ(client().Get("/files/" + Uuid::random().toString())->status, 404);

    // Logged with its time and status; the file as base64 with its size.
    const auto logged = backend.waitForRequests("POST /v1/bugs/{id}/comments");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].status, 201);
    EXPECT_GE(logged[0].receivedAt, before);
    // The raw logged body still holds the PNG bytes verbatim.
    EXPECT_NE(logged[0].body.find(pngBytes), std::string::npos); // every byte kept
    const json entry = logged[0].toJson();
    EXPECT_EQ(entry.at("status"), 201);
    EXPECT_EQ(entry.at("route"), "POST /v1/bugs/{id}/comments");
    const json parts = entry.at("body").at("parts");
    // Three parts are logged; the middle one is not checked here.
    ASSERT_EQ(parts.size(), 3u);
    // Size 20 is the byte length of "Screenshot attached." (10 + 1 + 9).
    EXPECT_EQ(parts[0], (json{{"name", "body"}, {"size", 20}, {"text", "Screenshot attached."}}));
    EXPECT_EQ(parts[2], (json{{"name", "attachments"},
                              {"filename", "shot.png"},
                              {"content_type", "image/png"},
                              {"size", pngBytes.size()},
                              {"base64", pngBase64}}));

    // The dump seeds another backend that serves the same file.
    TestBackend copy;
    // The dump of the first backend becomes the seed of the second, stored file bytes included.
    copy.seed(backend.state());
    copy.start();
    const auto again =
        httplib::Client("127.0.0.1", copy.port()).Get(link.substr(backend.baseURL().size()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, pngBytes);
    EXPECT_EQ(copy.storedComments(seededShortID), backend.storedComments(seededShortID));
}

// Input that a real backend refuses gets a 400, and nothing stored changes: every later
// answer is still valid JSON.
TEST_F(InProcessBackend, InputARealBackendRefusesGets400AndChangesNothing) {
    const std::string bugPath = "/v1/bugs/" + std::string(seededShortID);
    // Builds a multipart body with the fixed boundary that multipartType names.
    const auto multipart = [](const std::function<void(MultipartFormBody&)>& fill) {
        MultipartFormBody body("Boundary-TEST");
        fill(body);
        return std::move(body).finish();
    };
    const std::string multipartType = "multipart/form-data; boundary=Boundary-TEST";
    // Each case has a label for SCOPED_TRACE and the method, path, body, type and headers of one
    // bad request.
    const struct {
        const char* what;
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
        httplib::Headers headers;
    } cases[] = {
        {"metadata that is not JSON", "POST", commentsPath(),
         commentWithPNG("x", "{not json").finish(), multipartType, bearer()},
        {"metadata that is no object", "POST", commentsPath(), commentWithPNG("x", "[1]").finish(),
         multipartType, bearer()},
        {"a body part that is not UTF-8", "POST", commentsPath(),
         multipart([](auto& body) { body.addText("body", "\xff\xfe"); }), multipartType, bearer()},
        {"a file name that is not UTF-8", "POST", commentsPath(), multipart([](auto& body) {
             // A valid body part, so the file name is the only fault in this case.
             body.addText("body", "x");
             body.addFile("attachments", "\xff.png", "image/png", pngBytes);
         }),
         multipartType, bearer()},
        {"no body part", "POST", commentsPath(),
         multipart([](auto& body) { body.addText("author_type", "agent"); }), multipartType,
         bearer()},
        {"a cut multipart body", "POST", commentsPath(), "--Boundary-TEST\r\nContent-Dis",
         multipartType, bearer()},
        {"a JSON body that is not UTF-8", "POST", commentsPath(), "{\"body\": \"\xff\"}",
         "application/json", bearer()},
        {"bytes that are no JSON", "POST", commentsPath(), pngBytes, "application/json", bearer()},
        {"a pull request link that is no URL", "POST", commentsPath(),
         R"({"body": "x", "pr_url": "not a link"})", "application/json", bearer()},
        {"a status that is no text", "PATCH", bugPath, R"({"status": 5})", "application/json",
         bearer()},
        {"nothing to update", "PATCH", bugPath, "{}", "application/json", bearer()},
        {"no status for the status route", "POST", bugPath + "/status", R"({"pr_url": null})",
         "application/json", bearer()},
        {"a bug without a title",
         "POST",
         "/v1/bugs",
         R"({"description": "d"})",
         "application/json",
         {{"x-bundle-id", "com.example.notes"}, {"x-app-name", "Notes"}}},
        {"bug metadata that is no map of texts",
         "POST",
         "/v1/bugs",
         R"({"title": "t", "description": "d", "metadata": {"n": 1}})",
         "application/json",
         {{"x-bundle-id", "com.example.notes"}, {"x-app-name", "Notes"}}},
        {"an app name that is not UTF-8",
         "POST",
         "/v1/bugs",
         R"({"title": "t"})",
         "application/json",
         {{"x-bundle-id", "com.example.notes"}, {"x-app-name", "\xff"}}},
    };
    // One snapshot before all cases, compared once after the loop, so no rejected request may
    // change stored state.
    const json stateBefore = backend.state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only PATCH and POST appear in the table; anything that is not PATCH is posted.
        const auto answer = c.method == "PATCH"
                                ? client().Patch(c.path, c.headers, c.body, c.contentType)
                                : client().Post(c.path, c.headers, c.body, c.contentType);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << answer->body;
        // Even a refusal answers with JSON that has an "error" key.
        EXPECT_TRUE(json::parse(answer->body).contains("error"));
        // Refused requests are still logged, with their 400.
        EXPECT_EQ(backend.requests().back().status, 400);
        // nlohmann's dump() throws on invalid UTF-8 by default, so the log entry of a request with
        // such bytes must hold them in a form that dumps.
        EXPECT_NO_THROW((void)backend.requests().back().toJson().dump());
    }
    EXPECT_EQ(backend.state(), stateBefore);
    const auto comments = client().Get(commentsPath(), bearer());
    ASSERT_TRUE(comments);
    // One comment, the seed's own, so none of the refused posts added one.
    EXPECT_EQ(json::parse(comments->body).at("comments").size(), 1u);
}

TEST_F(InProcessBackend, ScriptedAnswersDelaysAndDroppedConnections) {
    // The next two answers on this route are replaced by 503; the third falls through to the
    // normal 200.
    backend.scriptNext("GET /v1/apps", 2, {503, "busy"});
    for (const int expected : {503, 503, 200}) {
        const auto answer = client().Get("/v1/apps", bearer());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, expected);
    }
    // A queue of two: the first answer comes normally after a 50 ms delay, and the second closes
    // the connection without a reply.
    backend.scriptResponses("GET /v1/apps",
                            {ScriptedResponse::delayed(50ms), ScriptedResponse::dropped()});
    const auto delayed = client().Get("/v1/apps", bearer());
    ASSERT_TRUE(delayed);
    EXPECT_EQ(delayed->status, 200);
    EXPECT_EQ(json::parse(delayed->body).at("apps").size(), 1u);
    const auto dropped = client().Get("/v1/apps", bearer());
    // httplib gives a false result when no response arrives.
    EXPECT_FALSE(dropped); // the connection ended with nothing received
    // With the script used up, the route answers normally again.
    EXPECT_EQ(client().Get("/v1/apps", bearer())->status, 200);

    // Waits until six requests on this route are logged: three, then delayed, dropped and normal.
    const auto logged = backend.waitForRequests("GET /v1/apps", 6);
    ASSERT_EQ(logged.size(), 6u);
    std::vector<int> statuses;
    for (const auto& request : logged) {
        statuses.push_back(request.status);
    }
    // The dropped request is logged with status 0 and its dropped flag set.
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 200, 0, 200}));
    EXPECT_TRUE(logged[4].dropped);
    EXPECT_EQ(logged[4].toJson().at("dropped"), true);
    // The dropped request was received no earlier than the delayed one before it.
    EXPECT_GE(logged[4].receivedAt, logged[3].receivedAt);
}

// What a test adds from outside reads as the client reads the backend's own records.
TEST_F(InProcessBackend, BugsAndCommentsAddedFromOutsideDecode) {
    const BravikClient client{backend.baseURL(), backendToken, {}};
    const json bug = backend.addBug({{"title", "Added from outside"}});
    // The outside bug's id is normalized to the short form that the comment routes take.
    const std::string shortID = BugID::normalized(bug.at("id").get<std::string>());
    const auto open = client.fetchBugs({"open"}, 10);
    // Two open bugs: the seeded one and the added one, which comes first. It carries the bundle id
    // com.example.notes although the added bug gave none.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].title, "Added from outside");
    EXPECT_EQ(open[0].bundleID, "com.example.notes");

    const json completion = backend.addComment(
        shortID, {{"body", "Done."},
                  {"author_type", "agent"},
                  {"metadata", {{"kind", "structured-agent-metadata"}}},
                  {"attachments", {{{"filename", "log.txt"}, {"content", "all good\n"}}}}});
    const auto comments = client.fetchComments(shortID);
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].id.toString(), completion.at("id"));
    EXPECT_EQ(comments[0].authorType, "agent");
    ASSERT_EQ(comments[0].attachments.size(), 1u);
    // 9 is the byte length of "all good\n", the attachment's text content.
    EXPECT_EQ(comments[0].attachments[0].sizeBytes, 9);
    ASSERT_TRUE(comments[0].attachments[0].downloadURL);
    // Adding a comment from outside also raises the bug's stored comment_count.
    EXPECT_EQ(backend.storedBug(shortID)->at("comment_count"), 1);

    // A duplicate bug id, an unknown short id and a non-text body each throw invalid_argument. The
    // fetch below shows none of them stored a comment.
    EXPECT_THROW(backend.addBug({{"id", bug.at("id")}}), std::invalid_argument);
    EXPECT_THROW(backend.addComment("ffffffff", {{"body", "x"}}), std::invalid_argument);
    EXPECT_THROW(backend.addComment(shortID, {{"body", 5}}), std::invalid_argument);
    EXPECT_EQ(client.fetchComments(shortID).size(), 1u);
}

TEST_F(InProcessBackend, ResetReturnsToTheSeedWithoutScriptsOrLog) {
    // The snapshot after setup is the state that reset() must return to.
    const json seeded = backend.state();
    backend.addBug({{"title", "Gone after the reset"}});
    backend.scriptNext("GET /v1/apps", 1, {500, "boom"});
    // Makes one logged request, so that the empty log after the reset shows the log was cleared.
    client().Get("/v1/bugs?status=open", bearer());
    backend.reset();
    EXPECT_EQ(backend.state(), seeded);
    EXPECT_TRUE(backend.requests().empty());
    // 200 rather than the scripted 500 shows that reset() dropped the script.
    EXPECT_EQ(client().Get("/v1/apps", bearer())->status, 200);
}
