#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

// One request as the backend received it, before any decoding.
struct RecordedRequest {
    std::string method;
    std::string path;  // percent-encoding kept, as sent
    std::string query; // without "?", percent-encoding kept
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    nlohmann::json toJson() const;
};

// An answer that replaces the normal handling of one request.
struct ScriptedResponse {
    int status = 500;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
};

// The backend's REST API on 127.0.0.1 over an in-memory store.
//
// Routes are named by method and pattern, for example "GET /v1/bugs/{id}" or
// "POST /v1/bugs/{id}/comments"; a bug id in a path is matched against the short id of
// the stored bugs. Every route but bug creation requires "Authorization: Bearer <token>"
// when the seed sets a token.
//
// Seed: {"token": "...", "apps": [app...], "bugs": [bug...]} in the backend's JSON keys;
// a bug may carry "attachments", "comments" and "log_url", which the detail and comment
// routes return.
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

    void seed(const nlohmann::json& seed);
    // The next requests of the route get these answers, in order; then normal handling resumes.
    void scriptResponses(const std::string& route, std::vector<ScriptedResponse> responses);
    // Every request of the route waits this long before it is answered (cut short by stop).
    void setDelay(const std::string& route, std::chrono::milliseconds delay);
    // Called for every request received, on the server's thread.
    void setRequestListener(std::function<void(const RecordedRequest&)> listener);

    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    std::size_t maxConcurrentRequests() const;

    std::optional<nlohmann::json> storedBug(std::string_view shortID) const;
    nlohmann::json storedComments(std::string_view shortID) const;

private:
    struct Route;
    struct Answer;

    // Routes by the path's raw segments, each decoded on its own.
    static Route routeOf(const std::string& method, const std::string& path);
    void handle(const httplib::Request& request, httplib::Response& response);
    Answer answer(const Route& route, const RecordedRequest& request);
    Answer createBug(const RecordedRequest& request);
    Answer createComment(nlohmann::json& bug, const RecordedRequest& request);
    Answer updateBug(nlohmann::json& bug, const RecordedRequest& request, bool statusOnly);
    nlohmann::json* findBug(std::string_view shortID);
    bool waitUnlessStopping(std::chrono::milliseconds delay);

    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopRequested_ = false;
    std::string token_;
    nlohmann::json apps_ = nlohmann::json::array();
    std::vector<nlohmann::json> bugs_;
    std::map<std::string, std::vector<ScriptedResponse>> scripts_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::vector<RecordedRequest> requests_;
    std::function<void(const RecordedRequest&)> requestListener_;
    std::size_t inFlight_ = 0;
    std::size_t maxInFlight_ = 0;
};

} // namespace ostrel::testing
