#include "Backend/BackendError.h"
#include "Backend/HTTPTransport.h"
#include "Backend/TransportError.h"
#include "Support/RawReplyServer.h"
#include "test_backend/TestBackend.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A backend that sends every request of one route on to `target` with the status.
void redirectOnce(TestBackend& from, const std::string& route, int status,
                  const std::string& target) {
    from.scriptResponses(route, {{status, "", "text/plain", {{"Location", target}}}});
}

HTTPRequest postWithCredentials(const std::string& url) {
    return {"POST",
            url,
            {{"Content-Type", "text/plain"},
             {"Authorization", "Bearer admin-secret"},
             {"x-api-key", "report-key"}},
            std::string("payload")};
}

} // namespace

// Credentials go only to the origin they were meant for: a redirect to another one (here
// another port) carries neither the bearer token nor the API key, one to the same origin both.
TEST(HTTPTransport, CredentialsStayWithTheirOrigin) {
    TestBackend first;
    TestBackend other;
    first.start();
    other.start();
    redirectOnce(first, "POST /v1/bugs", 307, other.baseURL() + "/v1/bugs");
    redirectOnce(first, "POST /v1/bugs/{id}/comments", 308, "/v1/bugs/abc/status");

    const auto elsewhere = sendHTTPRequest(postWithCredentials(first.baseURL() + "/v1/bugs"), {});
    EXPECT_EQ(elsewhere.status, 400); // the other backend's answer to a bug without identity
    const auto moved = other.requests();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FALSE(moved[0].header("Authorization"));
    EXPECT_FALSE(moved[0].header("x-api-key"));
    EXPECT_EQ(moved[0].method, "POST"); // 307 keeps method and body
    EXPECT_EQ(moved[0].body, "payload");

    sendHTTPRequest(postWithCredentials(first.baseURL() + "/v1/bugs/abc/comments"), {});
    const auto same = first.waitForRequests("POST /v1/bugs/{id}/status");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].header("Authorization"), "Bearer admin-secret");
    EXPECT_EQ(same[0].header("x-api-key"), "report-key");
    EXPECT_EQ(same[0].body, "payload");
}

// 303, and 301 or 302 after a POST, go on with GET and without the body.
TEST(HTTPTransport, RedirectsThatAskForGET) {
    for (const int status : {301, 302, 303}) {
        SCOPED_TRACE(status);
        TestBackend backend;
        backend.start();
        redirectOnce(backend, "POST /v1/bugs", status, "/v1/apps");
        EXPECT_EQ(sendHTTPRequest(postWithCredentials(backend.baseURL() + "/v1/bugs"), {}).status,
                  200);
        const auto followed = backend.waitForRequests("GET /v1/apps");
        ASSERT_EQ(followed.size(), 1u);
        EXPECT_TRUE(followed[0].body.empty());
        EXPECT_FALSE(followed[0].header("Content-Type"));
    }
}

TEST(HTTPTransport, RefusesWhatItWouldNotFollow) {
    TestBackend backend;
    backend.start();
    backend.scriptNext("GET /v1/apps", 11,
                       {302, "", "text/plain", {{"Location", backend.baseURL() + "/v1/apps"}}});
    try {
        sendHTTPRequest({"GET", backend.baseURL() + "/v1/apps", {}, std::nullopt}, {});
        ADD_FAILURE() << "an endless redirect was followed";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
                     "The backend could not be reached: it redirected the request 10 times.");
    }
    EXPECT_EQ(backend.requests().size(), 11u);

    EXPECT_THROW(sendHTTPRequest({"GET", "http://example.com/v1/apps", {}, std::nullopt}, {}),
                 BackendError);
}

TEST(HTTPTransport, AnEmptyHeaderValueIsSentEmpty) {
    RawReplyServer server("HTTP/1.1 204 No Content\r\n\r\n");
    sendHTTPRequest({"GET", server.baseURL() + "/v1/apps", {{"x-app-name", ""}}, std::nullopt}, {});
    EXPECT_NE(server.received().find("\r\nx-app-name:\r\n"), std::string::npos)
        << server.received();
}

// A download: the body of a 2xx answer goes to the sink as it arrives and not into the
// response; an error answer's body stays in the response and the sink hears nothing; what the
// sink throws ends the request and reaches the caller.
TEST(HTTPTransport, ASuccessBodyGoesToItsSink) {
    TestBackend backend;
    backend.start();
    const std::string large(3 * 1024 * 1024, 'x');
    backend.scriptNext("GET /v1/apps", 1, {200, large, "application/octet-stream"});
    backend.scriptNext("GET /v1/apps", 1, {404, "missing"});
    backend.scriptNext("GET /v1/apps", 1, {200, large, "application/octet-stream"});
    const HTTPRequest get{"GET", backend.baseURL() + "/v1/apps", {}, std::nullopt};

    std::string received;
    int pieces = 0;
    const HTTPBodySink sink = [&](std::string_view piece) {
        received.append(piece);
        ++pieces;
    };
    const auto success = sendHTTPRequest(get, {}, nullptr, sink);
    EXPECT_EQ(success.status, 200);
    EXPECT_TRUE(success.body.empty());
    EXPECT_EQ(received, large);
    EXPECT_GT(pieces, 1);

    received.clear();
    const auto failure = sendHTTPRequest(get, {}, nullptr, sink);
    EXPECT_EQ(failure.status, 404);
    EXPECT_EQ(failure.body, "missing");
    EXPECT_TRUE(received.empty());

    const HTTPBodySink full = [](std::string_view) {
        throw std::runtime_error("disk full");
    };
    try {
        sendHTTPRequest(get, {}, nullptr, full);
        ADD_FAILURE() << "the sink's failure was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
}

// What is kept in memory is bounded: an answer that announces or sends more is refused as soon
// as it does, even one that never ends. A 2xx body given to a sink is not kept, so not bounded.
TEST(HTTPTransport, AnAnswerPastItsBoundIsRefusedAsItArrives) {
    constexpr std::size_t bound = 256 * 1024;
    const std::string refusal = "The backend's answer is larger than 256 KiB; it was not read.";
    const struct {
        const char* name;
        ScriptedResponse answer;
        bool toSink;
        bool refused;
    } cases[] = {
        {"at the bound", {200, std::string(bound, 'x')}, false, false},
        {"one byte past it", {200, std::string(bound + 1, 'x')}, false, true},
        {"never ending", ScriptedResponse::endless(16 * 1024, std::chrono::milliseconds(0)), false,
         true},
        {"an error's body past it, beside a sink", {404, std::string(bound + 1, 'x')}, true, true},
        {"a success past it, into a sink", {200, std::string(4 * bound, 'x')}, true, false},
    };
    TestBackend backend;
    backend.start();
    for (const auto& c : cases) {
        backend.scriptNext("GET /v1/apps", 1, c.answer);
        HTTPRequest get{"GET", backend.baseURL() + "/v1/apps", {}, std::nullopt};
        get.maxAnswerBytes = bound;
        std::size_t sunk = 0;
        const HTTPBodySink sink = [&](std::string_view piece) {
            sunk += piece.size();
        };
        try {
            const auto response = sendHTTPRequest(get, {}, nullptr, c.toSink ? sink : nullptr);
            EXPECT_FALSE(c.refused) << c.name;
            EXPECT_EQ(response.body.size() + sunk, c.answer.body.size()) << c.name;
        } catch (const TransportError& error) {
            EXPECT_TRUE(c.refused) << c.name << ": " << error.what();
            EXPECT_EQ(error.what(), refusal) << c.name;
        }
    }
}

// However steadily the bytes come, a request ends at its time limit.
TEST(HTTPTransport, ARequestThatOutlastsItsTimeLimitIsGivenUp) {
    TestBackend backend;
    backend.start();
    backend.scriptNext("GET /v1/apps", 1,
                       ScriptedResponse::endless(1, std::chrono::milliseconds(20)));
    HTTPRequest get{"GET", backend.baseURL() + "/v1/apps", {}, std::nullopt};
    get.timeLimit = std::chrono::milliseconds(300);
    try {
        sendHTTPRequest(get, {});
        ADD_FAILURE() << "a trickling answer was waited on to its end";
    } catch (const TransportError& error) {
        EXPECT_STREQ(error.what(),
                     "The backend request was given up: it did not end within 300 milliseconds.");
    }
}

// When the application ends: the requests in flight end as cancelled, without waiting for
// their answers, and later ones are not sent, until requests are resumed.
TEST(HTTPTransport, CancellingAllRequestsEndsThoseInFlightAndRefusesLaterOnes) {
    TestBackend backend;
    backend.start();
    backend.setDelay("GET /v1/apps", std::chrono::seconds(30));
    const HTTPRequest get{"GET", backend.baseURL() + "/v1/apps", {}, std::nullopt};
    struct ResumeAtTheEnd {
        ~ResumeAtTheEnd() { resumeAllRequests(); }
    } resume;
    std::string inFlight;
    std::thread sending([&] {
        try {
            sendHTTPRequest(get, {});
            inFlight = "answered";
        } catch (const TransportError& error) {
            inFlight = error.what();
        }
    });
    while (backend.requests().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cancelAllRequests();
    sending.join();
    EXPECT_EQ(inFlight, "The backend request was cancelled.");
    EXPECT_THROW(sendHTTPRequest(get, {}), TransportError);
    EXPECT_EQ(backend.requests().size(), 1u) << "a request was sent while all were cancelled";

    resumeAllRequests();
    backend.setDelay("GET /v1/apps", std::chrono::milliseconds(0));
    EXPECT_EQ(sendHTTPRequest(get, {}).status, 200);
}
