/*
 * Tests how BravikClient handles what comes back over the wire. Non-2xx answers become
 * BackendError, quoting the body when it is non-empty UTF-8. Undecodable 2xx bodies throw
 * DecodingError. Non-HTTP replies, unreachable backends, insecure base URLs, bad redirects and
 * stalls each produce a specific error. A redirect to another origin drops the token, while
 * redirects to plain http on another computer or to non-HTTP schemes are not followed. The idle
 * limit measures silence between pieces, not the length of the whole transfer.
 */
#include "Backend/BackendError.h"
#include "Backend/TransportError.h"
#include "Backend/WireDecoding.h"
#include "Core/Backend/ClientFixture.h"
#include "Support/RawReplyServer.h"

#include <httplib.h>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Returns what() of the expected error type, a marked text for any other std::exception, or "no
// error". One string comparison then shows which case happened.
template <typename Error, typename Call> std::string errorText(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& other) {
        return std::string("unexpected error: ") + other.what();
    }
    return "no error";
}

} // namespace

using BravikClientTransport = ClientTest;

TEST_F(BravikClientTransport, AnswersThatAreNotTheRecord) {
    const struct {
        int status;
        std::string body;
        std::string text; // the error's description
    } cases[] = {
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
         "The backend returned HTTP 502: <html><body><h1>502 Bad Gateway</h1></body></html>"},
        {500, "\xff\xfe not UTF-8", "The backend returned HTTP 500."},
        {404, "", "The backend returned HTTP 404."},
        {300, "choose", "The backend returned HTTP 300: choose"},
        {304, "", "The backend returned HTTP 304."},
    };
    // An HTML body is quoted verbatim, and a body that is not valid UTF-8 is left out, leaving the
    // bare status sentence. 300 and 304 without a Location count as errors here.
    for (const auto& c : cases) {
        backend.scriptResponses("GET /v1/apps", {{c.status, c.body, "text/html", {}}});
        EXPECT_EQ(errorText<BackendError>([&] { client().fetchApps(); }), c.text);
    }

    // For 200, each of these bodies fails to decode: empty, not JSON, HTML, a wrongly typed or
    // incomplete apps field, or a bare array. 204 is tried only with the empty body.
    for (const std::string body : {"", "not JSON", "<html></html>", "{\"apps\": 3}",
                                   "{\"apps\": [{\"id\": \"x\"}]}", "[]"}) {
        for (const int status : {200, 204}) {
            if (status == 204 && !body.empty()) {
                continue;
            }
            backend.scriptResponses("GET /v1/apps", {{status, body, "application/json", {}}});
            EXPECT_THROW(client().fetchApps(), DecodingError) << body;
        }
    }

    // 299 still counts as success, so its valid JSON is decoded.
    backend.scriptResponses("GET /v1/apps", {{299, "{\"apps\": []}", "application/json", {}}});
    EXPECT_TRUE(client().fetchApps().empty());
    backend.scriptResponses("DELETE /v1/bugs/{id}", {{204, "", "", {}}});
    // An empty 204 answer to a delete is accepted.
    EXPECT_NO_THROW(client().deleteBug("3f2a9c1e"));
}

TEST_F(BravikClientTransport, AnAnswerThatIsNotHTTP) {
    // A reply with no HTTP status line and one with a non-numeric status code both become
    // invalidResponse.
    for (const char* reply : {"garbage\r\n\r\n", "HTTP/1.1 abc\r\n\r\n"}) {
        RawReplyServer server(reply);
        BravikClient raw{server.baseURL(), testToken, {}};
        EXPECT_EQ(errorText<BackendError>([&] { raw.fetchApps(); }),
                  "The backend returned an invalid response.")
            << reply;
    }
}

TEST_F(BravikClientTransport, NoBackendListening) {
    TestBackend gone;
    gone.start();
    // The client takes the URL while the backend is running; stopping it leaves nothing listening
    // on that port.
    BravikClient refused{gone.baseURL(), testToken, {}};
    gone.stop();
    const auto text = errorText<TransportError>([&] { refused.fetchApps(); });
    EXPECT_EQ(text.rfind("The backend could not be reached: ", 0), 0u) << text;
}

TEST_F(BravikClientTransport, TheTokenGoesInClearOnlyToThisComputer) {
    BravikClient remote{"http://bugs.example.com", testToken, {}};
    // Plain http to a host other than this computer is refused with insecureURL, and so is an ftp
    // URL even to 127.0.0.1.
    EXPECT_EQ(errorText<BackendError>([&] { remote.fetchApps(); }),
              BackendError::insecureURL().what());
    remote.baseURL = "ftp://127.0.0.1";
    EXPECT_EQ(errorText<BackendError>([&] { remote.fetchApps(); }),
              BackendError::insecureURL().what());

    // Plain http to localhost is allowed, and the token is sent there.
    BravikClient local{"http://localhost:" + std::to_string(backend.port()), testToken, {}};
    EXPECT_EQ(local.fetchApps().size(), 1u);
}

TEST_F(BravikClientTransport, ARedirectToAnotherOriginDropsTheToken) {
    TestBackend other;
    other.seed({{"apps", nlohmann::json::array()}});
    other.start();
    // Another port and another host name: another origin.
    backend.scriptResponses(
        "GET /v1/apps",
        {{307,
          "",
          "text/plain",
          {{"Location", "http://localhost:" + std::to_string(other.port()) + "/v1/apps"}}}});

    // The 307 is followed to the other backend, which answers with an empty app list.
    EXPECT_TRUE(client().fetchApps().empty());

    EXPECT_EQ(onlyRequest().header("Authorization"), std::string("Bearer ") + testToken);
    const auto redirected = other.requests();
    ASSERT_EQ(redirected.size(), 1u);
    EXPECT_EQ(redirected[0].path, "/v1/apps");
    // The first hop carried the token, but the other origin got no Authorization header.
    EXPECT_FALSE(redirected[0].header("Authorization"));
}

// Every hop meets the base URL's rule: a redirect to plain http on another computer is not
// followed, so neither the body nor anything else travels there in clear. (On Linux 0.0.0.0
// reaches this computer, though it is no loopback name: the other backend would see it.)
TEST_F(BravikClientTransport, ARedirectToPlainHTTPElsewhereIsNotFollowed) {
    TestBackend other;
    other.start();
    const std::string path = "/v1/bugs/abcdef12/status";
    backend.scriptResponses(
        "PATCH /v1/bugs/{id}",
        {{307,
          "",
          "text/plain",
          {{"Location", "http://0.0.0.0:" + std::to_string(other.port()) + path}}}});
    EXPECT_EQ(errorText<TransportError>([&] { client().updateBugStatus("abcdef12", "open"); }),
              "The backend redirected the request to plain http on another computer; it was not "
              "followed.");
    // The other backend received nothing at all.
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(BravikClientTransport, OnlyHTTPAndHTTPSRedirectsAreFollowed) {
    // A file or ftp Location raises TransportError instead of being followed.
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/v1/apps"}) {
        backend.scriptResponses("GET /v1/apps", {{302, "", "text/plain", {{"Location", target}}}});
        EXPECT_THROW(client().fetchApps(), TransportError) << target;
    }
}

TEST_F(BravikClientTransport, AStalledBackendIsCutOffAfterTheIdleLimit) {
    // The route holds its answer for 60 s, and the client gives up after 300 ms of silence; the
    // message states the limit in milliseconds.
    backend.setDelay("GET /v1/apps", 60s);
    BravikClient impatient = client();
    impatient.session.idleLimit = 300ms;
    EXPECT_EQ(errorText<TransportError>([&] { impatient.fetchApps(); }),
              "The backend request was given up: nothing was sent or received for 300 "
              "milliseconds.");
}

TEST_F(BravikClientTransport, ATransferThatKeepsMovingOutlastsTheIdleLimit) {
    // Thirty pieces, 50 ms apart: longer in total than the idle limit of 1 s, which a loaded
    // machine still keeps between two pieces.
    httplib::Server slow;
    // Thirty chunks, one every 50 ms: the opening "{\"apps\": [", 28 single spaces, then "]}",
    // which is 1.5 s in all. After the thirtieth write, done() ends the response.
    slow.Get("/v1/apps", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/json", [piece = 0](std::size_t, httplib::DataSink& sink) mutable {
                std::this_thread::sleep_for(50ms);
                const std::string text = piece == 0 ? "{\"apps\": [" : piece < 29 ? " " : "]}";
                sink.write(text.data(), text.size());
                if (++piece == 30) {
                    sink.done();
                }
                return true;
            });
    });
    // Binds to a free loopback port and serves on a separate thread. The loop waits until the
    // server is running, so the client does not connect too early.
    const int port = slow.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { slow.listen_after_bind(); });
    while (!slow.is_running()) {
        std::this_thread::sleep_for(1ms);
    }
    BravikClient client{"http://127.0.0.1:" + std::to_string(port), testToken, {}};
    client.session.idleLimit = 1s;

    EXPECT_NO_THROW(client.fetchApps());

    // stop() makes listen_after_bind return, so join can finish.
    slow.stop();
    serving.join();
}
