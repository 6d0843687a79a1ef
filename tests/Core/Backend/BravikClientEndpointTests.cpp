/*
 * Tests every BravikClient endpoint against the fixture's test backend, judging each one by the
 * request the backend logs: method, path, query, headers and body. A bug id is trimmed,
 * lower-cased, cut to its first eight characters and percent-encoded, so it stays within one path
 * segment. Bug lists are fetched one status at a time and merged newest first, and detail and
 * comments are fetched at the same time. createBug sends app headers and no token, and retries
 * once with placeholder logs when the backend asks for them. updateBugStatus falls back from PATCH
 * to POST after a 401 or 403, and header values holding CR, LF or NUL are refused before any
 * request.
 */
#include "Backend/BackendError.h"
#include "Backend/BugID.h"
#include "Core/Backend/ClientFixture.h"

#include <functional>
#include <gmock/gmock.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Runs the call and returns the BackendError it throws. If the call returns normally, the test is
// marked failed and a placeholder error is returned so the comparison can go on. Exceptions of
// other types are not caught.
template <typename Call> BackendError backendErrorOf(Call&& call) {
    try {
        call();
    } catch (const BackendError& error) {
        return error;
    }
    ADD_FAILURE() << "no BackendError";
    return BackendError::invalidResponse();
}

// Collects the ids in list order, so a test can check both which bugs came back and how they are
// ordered.
std::vector<std::string> ids(const std::vector<BKBugSummaryDTO>& bugs) {
    std::vector<std::string> result;
    for (const auto& bug : bugs) {
        result.push_back(bug.id);
    }
    return result;
}

} // namespace

using BravikClientEndpoints = ClientTest;

TEST_F(BravikClientEndpoints, FetchAppsSendsTheBearerTokenAndNothingElse) {
    const auto apps = client().fetchApps();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleID, "com.example.notes");
    EXPECT_EQ(apps[0].openCount, 2);

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/apps");
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(clientHeaders(request), bearerOnly);
    EXPECT_EQ(request.body, "");
}

class BravikClientBugList : public ClientTest {
protected:
    // Seeds seven bugs over four statuses. "aaaa0001-first" (open) and "AAAA0001-second-copy"
    // (investigate) share their first eight characters once lower-cased, which exercises
    // de-duplication. ffff0006 has a status that none of the list calls ask for.
    nlohmann::json seedBugs() const override {
        auto renamedCopy = bugJSON("AAAA0001-second-copy", "investigate", "2026-03-09T00:00:00Z");
        renamedCopy["title"] = "Second copy of the same short id";
        return {
            bugJSON("aaaa0001-first", "open", "2026-03-01T00:00:00Z"),
            bugJSON("bbbb0002", "open", "2026-03-05T00:00:00Z"),
            bugJSON("cccc0003", "open", "2026-03-03T00:00:00Z"),
            renamedCopy,
            bugJSON("dddd0004", "investigate", "2026-03-03T00:00:00Z"),
            bugJSON("eeee0005", "in_review", "2026-03-07T00:00:00Z"),
            bugJSON("ffff0006", "implemented", "2026-03-08T00:00:00Z"),
        };
    }
};

TEST_F(BravikClientBugList, OstrelBugsAreThreeRequestsMergedNewestFirst) {
    // Newest first by creation time: eeee0005 (03-07), bbbb0002 (03-05), cccc0003 and dddd0004
    // (both 03-03), then aaaa0001-first (03-01). The later copy of aaaa0001 (03-09) is dropped,
    // and ffff0006 is implemented, so it is never fetched.
    const auto bugs = client().fetchOstrelBugs(500);

    // The first copy of a short id wins; equal creation times keep the merged order.
    EXPECT_THAT(ids(bugs), ::testing::ElementsAre("eeee0005", "bbbb0002", "cccc0003", "dddd0004",
                                                  "aaaa0001-first"));
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The three statuses are requested in this order, one request each, all with the same limit
    // and the bearer token alone.
    const char* statuses[] = {"open", "investigate", "in_review"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, "/v1/bugs");
        EXPECT_EQ(requests[i].query, std::string("status=") + statuses[i] + "&limit=500");
        EXPECT_EQ(clientHeaders(requests[i]), bearerOnly);
        EXPECT_EQ(requests[i].body, "");
    }
}

TEST_F(BravikClientBugList, StatusListsAsGiven) {
    // An empty status list gives an empty result without contacting the backend.
    EXPECT_TRUE(client().fetchBugs({}, 500).empty());
    EXPECT_TRUE(backend.requests().empty());

    // A repeated status is requested twice, each time with the limit of 2. The bugs both requests
    // return appear only once, sorted newest first.
    EXPECT_THAT(ids(client().fetchBugs({"open", "open"}, 2)),
                ::testing::ElementsAre("bbbb0002", "aaaa0001-first"));
    EXPECT_EQ(backend.requests().size(), 2u);

    backend.clearRequests();
    EXPECT_THAT(ids(client().fetchOpenBugs(500)),
                ::testing::ElementsAre("bbbb0002", "cccc0003", "aaaa0001-first"));
    EXPECT_EQ(onlyRequest().query, "status=open&limit=500");

    backend.clearRequests();
    // The status is percent-encoded in the query (space to %20, & to %26, = to %3D), so it cannot
    // add query parameters of its own.
    EXPECT_TRUE(client().fetchBugs({"in review&x=1"}, 5).empty());
    EXPECT_EQ(onlyRequest().query, "status=in%20review%26x%3D1&limit=5");
}

TEST_F(BravikClientBugList, OneFailingStatusFailsTheWholeList) {
    // The first bugs request succeeds with an empty list, and the second one gets 503.
    backend.scriptResponses("GET /v1/bugs", {{200, "{\"bugs\": []}", "application/json", {}},
                                             {503, "maintenance", "text/plain", {}}});
    EXPECT_EQ(backendErrorOf([&] { client().fetchOstrelBugs(500); }),
              BackendError::server(503, "maintenance"));
    // Two requests: the in_review status is never asked for once investigate has failed.
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(BravikClientEndpoints, SingleBugRequestsUseTheShortId) {
    // The padding is trimmed and the id lower-cased and cut to eight characters for the path. The
    // returned bug keeps its full, lower-case id.
    const auto detail = client().fetchBugDetail(" 3F2A9C1E-77B0-4C4E-9D1A-0B6E2F4C8A11 ");
    EXPECT_EQ(detail.bug.id, "3f2a9c1e-77b0-4c4e-9d1a-0b6e2f4c8a11");
    ASSERT_EQ(detail.comments.size(), 1u);
    EXPECT_EQ(onlyRequest().path, "/v1/bugs/3f2a9c1e");
    EXPECT_EQ(clientHeaders(onlyRequest()), bearerOnly);

    backend.clearRequests();
    // A partial id with a suffix is cut to the same eight characters, so the comments route gets
    // the same segment.
    const auto comments = client().fetchComments("3F2A9C1E-77B0");
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].body, "Seen it.");
    EXPECT_EQ(onlyRequest().method, "GET");
    EXPECT_EQ(onlyRequest().path, "/v1/bugs/3f2a9c1e/comments");
    EXPECT_EQ(clientHeaders(onlyRequest()), bearerOnly);
}

TEST_F(BravikClientEndpoints, AnIdNeverLeavesItsPathSegment) {
    const struct {
        const char* id;
        const char* path;
    } cases[] = {
        {"..", "/v1/bugs/%2E%2E"},
        {"../apps", "/v1/bugs/%2E%2E%2Fapps"},
        {"x/comments", "/v1/bugs/x%2Fcommen"},
        {"?status=1", "/v1/bugs/%3Fstatus%3D"},
        {"#frag", "/v1/bugs/%23frag"},
    };
    // ".." and "../apps" have every dot and slash encoded, so nothing can resolve them as path
    // steps. "x/comments" and "?status=1" are cut to eight characters before encoding. '?' and '#'
    // are encoded, so nothing turns into a query or a fragment.
    for (const auto& c : cases) {
        backend.clearRequests();
        // The single-bug route answered: no such bug, rather than another route or none.
        EXPECT_EQ(backendErrorOf([&] { client().fetchBugDetail(c.id); }),
                  BackendError::server(404, "{\"error\":\"bug not found\"}"))
            << c.id;
        EXPECT_EQ(onlyRequest().path, c.path) << c.id;
        EXPECT_EQ(onlyRequest().query, "") << c.id;
    }
    // An empty or whitespace-only id fails with emptyBugID and sends nothing.
    for (const char* blank : {"", "  \n"}) {
        EXPECT_EQ(backendErrorOf([&] { client().deleteBug(blank); }), BackendError::emptyBugID());
    }
    // The one logged request is the last path case; the blank ids added none.
    EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(BravikClientEndpoints, DetailAndCommentsAreFetchedTogether) {
    // Each waits long enough for the other to arrive, if the client sends both at once.
    backend.setDelay("GET /v1/bugs/{id}", std::chrono::milliseconds(1000));
    backend.setDelay("GET /v1/bugs/{id}/comments", std::chrono::milliseconds(1000));
    backend.scriptResponses(
        "GET /v1/bugs/{id}/comments",
        {{200,
          nlohmann::json{
              {"comments",
               {commentJSON("AAAAAAAA-0000-4000-8000-000000000001", "3f2a9c1e", "new"),
                commentJSON("AAAAAAAA-0000-4000-8000-000000000002", "3f2a9c1e", "newer")}}}
              .dump(),
          "application/json",
          {}}});

    // Both routes are delayed by one second. A maximum of two concurrent requests shows that both
    // were in flight together, not one after the other.
    const auto detail = client().fetchBugDetailWithServerComments("3f2a9c1e");

    // The comments come from the comments route's scripted answer, in its order, not from the
    // comment that the detail carries.
    ASSERT_EQ(detail.comments.size(), 2u);
    EXPECT_EQ(detail.comments[0].body, "new");
    EXPECT_EQ(detail.comments[1].body, "newer");
    EXPECT_EQ(detail.bug.id, "3f2a9c1e-77b0-4c4e-9d1a-0b6e2f4c8a11");
    EXPECT_EQ(backend.maxConcurrentRequests(), 2u);
    std::vector<std::string> paths;
    for (const auto& request : backend.requests()) {
        paths.push_back(request.path);
    }
    EXPECT_THAT(paths,
                ::testing::UnorderedElementsAre("/v1/bugs/3f2a9c1e", "/v1/bugs/3f2a9c1e/comments"));
}

TEST_F(BravikClientEndpoints, DetailWithCommentsFailsWhenEitherFails) {
    // Only the comments route fails, and its error surfaces even though the detail succeeded.
    backend.scriptResponses("GET /v1/bugs/{id}/comments", {{500, "comments down", "", {}}});
    EXPECT_EQ(backendErrorOf([&] { client().fetchBugDetailWithServerComments("3f2a9c1e"); }),
              BackendError::server(500, "comments down"));

    backend.scriptResponses("GET /v1/bugs/{id}", {{502, "detail down", "", {}}});
    backend.scriptResponses("GET /v1/bugs/{id}/comments", {{500, "comments down", "", {}}});
    // When both fail, the detail's 502 is reported rather than the comments' 500.
    EXPECT_EQ(backendErrorOf([&] { client().fetchBugDetailWithServerComments("3f2a9c1e"); }),
              BackendError::server(502, "detail down"));
}

TEST_F(BravikClientEndpoints, CreateBugSendsTheAppHeadersAndNoToken) {
    const BKAppDTO app{*Uuid::parse(testAppID), "com.example.notes", "Notes", std::nullopt};

    // Reporter and metadata are absent, and the JSON body leaves both keys out instead of sending
    // null.
    const auto created =
        client().createBug(app, "Crash", "It crashed.", std::nullopt, std::nullopt);
    EXPECT_EQ(created.bundleID, "com.example.notes");
    EXPECT_EQ(created.appID, *Uuid::parse(testAppID));
    // The created bug is found under its normalized id.
    EXPECT_TRUE(backend.storedBug(BugID::normalized(created.id)));
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/bugs");
    // The app's name and bundle id go in X-App-Name and X-Bundle-ID, and no Authorization header
    // is sent.
    EXPECT_EQ(clientHeaders(request),
              (std::map<std::string, std::string>{{"content-type", "application/json"},
                                                  {"x-app-name", "Notes"},
                                                  {"x-bundle-id", "com.example.notes"}}));
    EXPECT_EQ(nlohmann::json::parse(request.body),
              (nlohmann::json{{"title", "Crash"}, {"description", "It crashed."}}));

    backend.clearRequests();
    // Given values add the reporter and metadata keys, and an empty description is still sent.
    client().createBug(app, "T", "", "ana@example.com",
                       BravikClient::TextMap{{"source", "ostrel"}, {"n", "1"}});
    EXPECT_EQ(nlohmann::json::parse(onlyRequest().body),
              (nlohmann::json{{"title", "T"},
                              {"description", ""},
                              {"reporter", "ana@example.com"},
                              {"metadata", {{"source", "ostrel"}, {"n", "1"}}}}));
}

TEST_F(BravikClientEndpoints, CreateBugRetriesOnceWithPlaceholderLogsWhenTheBackendAsks) {
    const BKAppDTO app{*Uuid::parse(testAppID), "com.example.notes", "Notes", std::nullopt};
    const std::string placeholder =
        "No diagnostic logs were collected.\n\nThis manual bug was filed from Bravik Ostrel. "
        "The backend version that received it requires a non-empty logs field, so Ostrel sent "
        "this placeholder instead of collecting system logs.";
    const struct {
        int status;
        const char* body;
        bool retried;
    } cases[] = {
        {400, "Logs required", true},
        {400, "{\"error\":\"field LOGS REQUIRED for manual bugs\"}", true},
        {400, "title required", false},
        {401, "logs required", false},
        {422, "logs required", false},
    };
    // A retry follows only a 400 whose body contains "logs required" in any letter case,
    // JSON-wrapped or not. The same words with 401 or 422, or a 400 about another field, come back
    // unchanged as the error.
    for (const auto& c : cases) {
        backend.clearRequests();
        backend.scriptResponses("POST /v1/bugs", {{c.status, c.body, "text/plain", {}}});
        if (c.retried) {
            EXPECT_NO_THROW(client().createBug(app, "T", "D", std::nullopt, std::nullopt));
        } else {
            EXPECT_EQ(backendErrorOf(
                          [&] { client().createBug(app, "T", "D", std::nullopt, std::nullopt); }),
                      BackendError::server(c.status, c.body));
        }
        const auto requests = backend.requests();
        ASSERT_EQ(requests.size(), c.retried ? 2u : 1u) << c.body;
        // The first attempt never carries a logs field.
        EXPECT_FALSE(nlohmann::json::parse(requests[0].body).contains("logs"));
        if (c.retried) {
            EXPECT_EQ(
                nlohmann::json::parse(requests[1].body),
                (nlohmann::json{{"title", "T"}, {"description", "D"}, {"logs", placeholder}}));
            // The retry repeats the first attempt's headers and still carries no token.
            EXPECT_EQ(clientHeaders(requests[1]), clientHeaders(requests[0]));
            EXPECT_FALSE(requests[1].header("Authorization"));
        }
    }

    backend.clearRequests();
    // A second "logs required" is not retried again. Two requests are made, and the second answer
    // becomes the error.
    backend.scriptResponses(
        "POST /v1/bugs", {{400, "logs required", "", {}}, {400, "logs required, really", "", {}}});
    EXPECT_EQ(
        backendErrorOf([&] { client().createBug(app, "T", "D", std::nullopt, std::nullopt); }),
        BackendError::server(400, "logs required, really"));
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(BravikClientEndpoints, HeaderValuesThatWouldSplitTheRequestAreRefused) {
    const BKAppDTO app{*Uuid::parse(testAppID), "com.example.notes", "Notes", std::nullopt};
    // The explicit length of 6 keeps the embedded NUL in the app name.
    const std::string withNul("No\0tes", 6);
    const struct {
        std::string bundleID;
        std::string appName;
        const char* valueName;
    } cases[] = {
        {"com.example.notes", "Notes\r\nX-Admin: 1", "app name"},
        {"com.example.notes\n", "Notes", "bundle id"},
        {"com.example.notes", withNul, "app name"},
    };
    // The error names the field that held the bad value, "app name" or "bundle id". The NUL case
    // shows that NUL is refused just like CR and LF.
    for (const auto& c : cases) {
        BKAppDTO bad = app;
        bad.bundleID = c.bundleID;
        bad.name = c.appName;
        EXPECT_EQ(
            backendErrorOf([&] { client().createBug(bad, "T", "D", std::nullopt, std::nullopt); }),
            BackendError::invalidHeaderValue(c.valueName));
    }
    // A CR LF pair, a bare LF and an embedded NUL in the admin token are each refused. The third
    // string is built with its length so the NUL stays in it.
    for (const std::string& token :
         {std::string("zq\r\nzq"), std::string("zq\nzq"), std::string("zq\0zq", 5)}) {
        BravikClient bad = client();
        bad.adminToken = token;
        const auto error = backendErrorOf([&] { bad.fetchApps(); });
        EXPECT_EQ(error, BackendError::invalidHeaderValue("admin token"));
        // The error names the token but never quotes its value.
        EXPECT_EQ(std::string(error.what()).find("zq"), std::string::npos);
    }
    // None of the refused values produced a request.
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(BravikClientEndpoints, StatusUpdateFallsBackOnlyAfterARefusal) {
    const struct {
        int patchStatus;
        bool fallback;
    } cases[] = {{401, true}, {403, true}, {404, false}, {500, false}};
    for (const auto& c : cases) {
        backend.clearRequests();
        backend.scriptResponses("PATCH /v1/bugs/{id}", {{c.patchStatus, "", "", {}}});
        if (c.fallback) {
            EXPECT_NO_THROW(client().updateBugStatus("3F2A9C1E", "investigate"));
            // After the fallback, the stored bug has the new status.
            EXPECT_EQ(backend.storedBug("3f2a9c1e")->value("status", ""), "investigate");
        } else {
            EXPECT_EQ(backendErrorOf([&] { client().updateBugStatus("3F2A9C1E", "x"); }),
                      BackendError::server(c.patchStatus, ""));
        }
        const auto requests = backend.requests();
        ASSERT_EQ(requests.size(), c.fallback ? 2u : 1u) << c.patchStatus;
        EXPECT_EQ(requests[0].method, "PATCH");
        EXPECT_EQ(requests[0].path, "/v1/bugs/3f2a9c1e");
        EXPECT_EQ(clientHeaders(requests[0]), bearerAndJSON);
        if (c.fallback) {
            EXPECT_EQ(requests[1].method, "POST");
            EXPECT_EQ(requests[1].path, "/v1/bugs/3f2a9c1e/status");
            EXPECT_EQ(clientHeaders(requests[1]), bearerAndJSON);
            EXPECT_EQ(requests[1].body, "{\"status\":\"investigate\"}");
            // The fallback sends the same JSON body to the /status route.
            EXPECT_EQ(requests[1].body, requests[0].body);
        }
    }

    backend.clearRequests();
    backend.scriptResponses("PATCH /v1/bugs/{id}", {{403, "", "", {}}});
    // When the fallback fails too, its error is reported instead of the PATCH's 403.
    backend.scriptResponses("POST /v1/bugs/{id}/status", {{404, "no such route", "", {}}});
    EXPECT_EQ(backendErrorOf([&] { client().updateBugStatus("3f2a9c1e", "open"); }),
              BackendError::server(404, "no such route"));
}

TEST_F(BravikClientEndpoints, PullRequestURLIsSentOrExplicitlyNull) {
    // A missing URL is sent as an explicit "pr_url": null rather than as an empty object.
    client().updateBugPRURL("3f2a9c1e", std::nullopt);
    EXPECT_EQ(onlyRequest().method, "PATCH");
    EXPECT_EQ(onlyRequest().path, "/v1/bugs/3f2a9c1e");
    EXPECT_EQ(onlyRequest().body, "{\"pr_url\":null}");
    EXPECT_EQ(clientHeaders(onlyRequest()), bearerAndJSON);

    backend.clearRequests();
    client().updateBugPRURL("3f2a9c1e", "https://git.example.com/notes/pull/7");
    EXPECT_EQ(onlyRequest().body, "{\"pr_url\":\"https://git.example.com/notes/pull/7\"}");
    EXPECT_EQ(backend.storedBug("3f2a9c1e")->value("pr_url", ""),
              "https://git.example.com/notes/pull/7");
}

TEST_F(BravikClientEndpoints, Deletes) {
    const auto commentID = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    // The comment id goes into the path after the normalized bug id.
    client().deleteComment("3f2a9c1e", commentID);
    EXPECT_EQ(onlyRequest().method, "DELETE");
    EXPECT_EQ(onlyRequest().path,
              "/v1/bugs/3f2a9c1e/comments/11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(clientHeaders(onlyRequest()), bearerOnly);
    EXPECT_EQ(onlyRequest().body, "");
    EXPECT_TRUE(backend.storedComments("3f2a9c1e").empty());

    backend.clearRequests();
    client().deleteBug("3F2A9C1E-77B0-4C4E-9D1A-0B6E2F4C8A11");
    EXPECT_EQ(onlyRequest().method, "DELETE");
    EXPECT_EQ(onlyRequest().path, "/v1/bugs/3f2a9c1e");
    EXPECT_EQ(clientHeaders(onlyRequest()), bearerOnly);
    EXPECT_FALSE(backend.storedBug("3f2a9c1e"));

    // Deleting the same bug again gives 404, and status() exposes the backend's code.
    EXPECT_EQ(backendErrorOf([&] { client().deleteBug("3f2a9c1e"); }).status(), 404);

    // A bug without comments: the missing comment is not found, and the bug's comment list
    // still reads as an empty list.
    EXPECT_EQ(backendErrorOf([&] { client().deleteComment("7c1d0e2f", commentID); }).status(), 404);
    EXPECT_TRUE(client().fetchComments("7c1d0e2f").empty());
}

class BravikClientRequests : public ClientTest {
protected:
    // Adds a comment with a lower-case id to the first seeded bug, so the deleteComment case below
    // names an existing comment.
    nlohmann::json seedBugs() const override {
        auto bugs = ClientTest::seedBugs();
        // Stored in lower case; the client must name it in upper case all the same.
        bugs[0]["comments"].push_back(commentJSON("abcdef01-2345-4678-9abc-def012345678",
                                                  "3f2a9c1e-77b0-4c4e-9d1a-0b6e2f4c8a11", "Old."));
        return bugs;
    }
};

// What the backend's log shows for each operation: method, path, query, headers and body.
TEST_F(BravikClientRequests, EachOperationSendsExactlyItsRequest) {
    using Headers = std::map<std::string, std::string>;
    const BKAppDTO app{*Uuid::parse(testAppID), "com.example.notes", "Notes", std::nullopt};
    // Each row pairs one client operation with the exact request it must produce. The
    // updateBugStatus row shows that the status text is passed through as given, with its case and
    // trailing space kept, while the id is normalized.
    const struct {
        const char* operation;
        std::function<void(const BravikClient&)> call;
        const char* method;
        const char* path;
        const char* query;
        Headers headers;
        nlohmann::json body; // null: no body at all
    } cases[] = {
        {"fetchApps", [](const BravikClient& c) { c.fetchApps(); }, "GET", "/v1/apps", "",
         bearerOnly, nullptr},
        {"fetchOpenBugs", [](const BravikClient& c) { c.fetchOpenBugs(500); }, "GET", "/v1/bugs",
         "status=open&limit=500", bearerOnly, nullptr},
        {"fetchBugDetail", [](const BravikClient& c) { c.fetchBugDetail(" 3F2A9C1E-77B0 "); },
         "GET", "/v1/bugs/3f2a9c1e", "", bearerOnly, nullptr},
        {"fetchComments", [](const BravikClient& c) { c.fetchComments("3F2A9C1E-77B0"); }, "GET",
         "/v1/bugs/3f2a9c1e/comments", "", bearerOnly, nullptr},
        {"createBug",
         [&](const BravikClient& c) { c.createBug(app, "T", "D", std::nullopt, std::nullopt); },
         "POST",
         "/v1/bugs",
         "",
         Headers{{"content-type", "application/json"},
                 {"x-app-name", "Notes"},
                 {"x-bundle-id", "com.example.notes"}},
         {{"title", "T"}, {"description", "D"}}},
        {"createComment",
         [](const BravikClient& c) {
             c.createComment("3F2A9C1E", "Hi", std::nullopt, std::nullopt, std::nullopt, {});
         },
         "POST",
         "/v1/bugs/3f2a9c1e/comments",
         "",
         bearerAndJSON,
         {{"body", "Hi"}}},
        {"updateBugStatus",
         [](const BravikClient& c) { c.updateBugStatus("3F2A9C1E", "In Review "); },
         "PATCH",
         "/v1/bugs/3f2a9c1e",
         "",
         bearerAndJSON,
         {{"status", "In Review "}}},
        {"updateBugPRURL",
         [](const BravikClient& c) { c.updateBugPRURL("3F2A9C1E", "https://example.com/p/1"); },
         "PATCH",
         "/v1/bugs/3f2a9c1e",
         "",
         bearerAndJSON,
         {{"pr_url", "https://example.com/p/1"}}},
        {"deleteComment",
         [](const BravikClient& c) {
             // The Uuid is parsed from lower case, yet the path carries it in upper case, next to
             // the lower-cased bug id.
             c.deleteComment("3F2A9C1E", *Uuid::parse("abcdef01-2345-4678-9abc-def012345678"));
         },
         "DELETE", "/v1/bugs/3f2a9c1e/comments/ABCDEF01-2345-4678-9ABC-DEF012345678", "",
         bearerOnly, nullptr},
        {"deleteBug", [](const BravikClient& c) { c.deleteBug("3F2A9C1E"); }, "DELETE",
         "/v1/bugs/3f2a9c1e", "", bearerOnly, nullptr},
    };
    // Each case starts from an empty log, so onlyRequest sees only this operation's request.
    // Bodies are compared as parsed JSON. Parsing with exceptions off turns invalid JSON into a
    // discarded value, which then fails the comparison instead of throwing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        backend.clearRequests();
        EXPECT_NO_THROW(c.call(client()));
        const auto request = onlyRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(clientHeaders(request), c.headers);
        if (c.body.is_null()) {
            EXPECT_EQ(request.body, "");
        } else {
            EXPECT_EQ(nlohmann::json::parse(request.body, nullptr, false), c.body);
        }
    }
}
