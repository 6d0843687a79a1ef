#pragma once

#include "test_backend/BackendStore.h"
#include "test_backend/RecordedRequest.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace ostrel::testing {

// How one request of a scripted route is answered instead of normally.
struct ScriptedResponse {
    std::optional<int> status = 500; // nothing: the normal answer, after the delay
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::chrono::milliseconds delay{0}; // waited before answering (or dropping)
    bool dropConnection = false;        // the connection is closed with no answer at all
    // When not 0: a 200 answer whose body never ends, this many blanks every `streamInterval`
    // until the client hangs up or the backend stops.
    std::size_t streamChunk = 0;
    std::chrono::milliseconds streamInterval{0};

    // The normal answer, after a delay.
    static ScriptedResponse delayed(std::chrono::milliseconds delay);
    // No answer: the connection is closed.
    static ScriptedResponse dropped();
    // An answer that never ends.
    static ScriptedResponse endless(std::size_t chunkBytes, std::chrono::milliseconds interval);
};

// The backend's REST API on 127.0.0.1 over an in-memory store (see BackendStore for the
// API's behaviour, the seed form and the download links), scriptable from tests in process
// through this class and from other processes through its control routes (README.md), which
// mirror the operations below.
//
// Routes are named by method and pattern, for example "GET /v1/bugs/{id}",
// "POST /v1/bugs/{id}/comments" or "GET /files/{fileID}"; a bug id in a path is matched
// against the short id of the stored bugs. Every API route but bug creation and the file
// downloads requires "Authorization: Bearer <token>" when the seed sets a token.
//
// Every API request is logged with the time it came and the status it got; control requests
// are neither logged nor scripted.
class TestBackend {
public:
    TestBackend();
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    // Listens on 127.0.0.1 at the given port, or at a free one for 0.
    void start(int port = 0);
    void stop();
    int port() const { return port_; }
    std::string baseURL() const;

    // The store. Throws std::invalid_argument for input of the wrong form.
    // Replaces the state and remembers the seed for reset().
    void seed(const nlohmann::json& seed);
    // Back to the remembered seed, with no scripts, delays or logged requests.
    void reset();
    // The whole state in the seed form, files as "content_base64".
    nlohmann::json state() const;
    // Adds a bug (missing keys get defaults: a new id, "open", now, the first app); returns
    // it as stored.
    nlohmann::json addBug(const nlohmann::json& bug);
    // Adds a comment, for example the agent's completion comment, as if posted; missing
    // keys get defaults (a new id, now). Returns it as the API gives it.
    nlohmann::json addComment(std::string_view bugID, const nlohmann::json& comment);
    std::optional<nlohmann::json> storedBug(std::string_view shortID) const;
    nlohmann::json storedComments(std::string_view shortID) const;

    // Scripts. The next requests of the route get these answers, in order; then normal
    // handling resumes.
    void scriptResponses(const std::string& route, std::vector<ScriptedResponse> responses);
    // The next `count` requests of the route get this answer.
    void scriptNext(const std::string& route, std::size_t count, const ScriptedResponse& response);
    // Every request of the route waits this long before it is answered (cut short by stop).
    void setDelay(const std::string& route, std::chrono::milliseconds delay);

    // The log. The listener is called, on a server thread, for every request once it has
    // been answered or dropped.
    void setRequestListener(std::function<void(const RecordedRequest&)> listener);
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // Waits until `count` requests of the route have been answered (or dropped); returns
    // those of the route logged so far. The limit only keeps a broken test from hanging.
    std::vector<RecordedRequest>
    waitForRequests(const std::string& route, std::size_t count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::size_t maxConcurrentRequests() const;

private:
    struct LogEntry {
        std::uint64_t sequence = 0;
        RecordedRequest request;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    void handleAPI(RecordedRequest recorded, const httplib::Request& request,
                   httplib::Response& response);
    BackendAnswer control(const std::string& method, const std::string& path,
                          const std::string& body);
    bool waitUnlessStopping(std::chrono::milliseconds delay);
    void finish(std::uint64_t sequence, const RecordedRequest& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    mutable std::condition_variable answered_;
    bool stopRequested_ = false;
    BackendStore store_;
    nlohmann::json seed_ = nlohmann::json::object();
    std::map<std::string, std::vector<ScriptedResponse>> scripts_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::vector<LogEntry> log_;
    std::uint64_t nextSequence_ = 1;
    std::function<void(const RecordedRequest&)> requestListener_;
    std::size_t inFlight_ = 0;
    std::size_t maxInFlight_ = 0;
};

} // namespace ostrel::testing
