#include "test_backend/TestBackend.h"

#include "Backend/BugID.h"
#include "test_backend/ConnectionDrop.h"

#include <algorithm>
#include <httplib.h>
#include <stdexcept>
#include <strings.h>

namespace ostrel::testing {
namespace {

// httplib parses a multipart body into parts and drops the bytes; the raw body is what
// the log must show, so such a request's content type is parked under this name until
// the body has been read.
constexpr const char* parkedContentType = "X-Test-Backend-Content-Type";

// Compared against the path with the query cut off and percent-encoding kept.
constexpr std::string_view controlPrefix = "/_control/";

// Headers that httplib adds to a request itself.
bool isSyntheticHeader(const std::string& name) {
    // Matched without regard to case, so these are left out of the recorded headers.
    static const char* const names[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* synthetic) {
        return strcasecmp(synthetic, name.c_str()) == 0;
    });
}

// The body, with its content type, is set only when non-empty, so an answer such as an empty 204
// carries no content.
void send(const BackendAnswer& answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
        response.set_header(name, value);
    }
    if (!answer.body.empty()) {
        response.set_content(answer.body, answer.contentType);
    }
}

} // namespace

ScriptedResponse ScriptedResponse::delayed(std::chrono::milliseconds delay) {
    ScriptedResponse response;
    // An empty status makes handleAPI fall through to the store's normal answer once the delay has
    // passed.
    response.status = std::nullopt;
    response.delay = delay;
    return response;
}

ScriptedResponse ScriptedResponse::dropped() {
    ScriptedResponse response;
    response.dropConnection = true;
    return response;
}

ScriptedResponse ScriptedResponse::endless(std::size_t chunkBytes,
                                           std::chrono::milliseconds interval) {
    ScriptedResponse response;
    response.status = 200;
    response.streamChunk = chunkBytes;
    response.streamInterval = interval;
    return response;
}

TestBackend::TestBackend() : server_(std::make_unique<httplib::Server>()) {
    // Runs before the route handlers; returning Unhandled lets the ".*" routes below still handle
    // the request. The rfind test at position 0 is a case-sensitive prefix check.
    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        const auto contentType = request.get_header_value("Content-Type");
        if (contentType.rfind("multipart/form-data", 0) == 0) {
            // The request object is httplib's own mutable one, handed over as const.
            auto& headers = const_cast<httplib::Request&>(request).headers;
            headers.erase("Content-Type");
            headers.emplace(parkedContentType, contentType);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // The ".*" patterns send every path of these five methods to handle.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Patch(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
}

TestBackend::~TestBackend() {
    stop();
}

void TestBackend::start(int port) {
    // A joinable listener thread means the server is already running, so a second start throws.
    if (listener_.joinable()) {
        throw std::logic_error("The test backend is already running.");
    }
    {
        std::lock_guard lock(mutex_);
        // Clears the flag a previous stop left set; otherwise every delay after a restart would
        // end at once with 503.
        stopRequested_ = false;
    }
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        // A failed bind gives -1, which the check below turns into an exception.
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) {
        throw std::runtime_error("The test backend could not listen on 127.0.0.1.");
    }
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it here.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TestBackend::stop() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock before notifying, so a waiter checking its predicate
        // cannot miss it. A second stop finds the listener no longer joinable and only sets the
        // flag again.
        stopRequested_ = true;
    }
    stopping_.notify_all();
    if (listener_.joinable()) {
        server_->stop();
        listener_.join();
    }
}

std::string TestBackend::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void TestBackend::seed(const nlohmann::json& seed) {
    std::lock_guard lock(mutex_);
    // If load throws std::invalid_argument, seed_ is left unchanged and keeps the last seed that
    // loaded.
    store_.load(seed);
    seed_ = seed;
}

void TestBackend::reset() {
    std::lock_guard lock(mutex_);
    // seed_ is the last seed given, or an empty object if none was given.
    store_.load(seed_);
    scripts_.clear();
    delays_.clear();
    log_.clear();
}

nlohmann::json TestBackend::state() const {
    std::lock_guard lock(mutex_);
    return store_.dump();
}

nlohmann::json TestBackend::addBug(const nlohmann::json& bug) {
    std::lock_guard lock(mutex_);
    return store_.addBug(bug);
}

nlohmann::json TestBackend::addComment(std::string_view bugID, const nlohmann::json& comment) {
    std::lock_guard lock(mutex_);
    // The base URL lets the store build links that point back at this backend.
    return store_.addComment(bugID, comment, baseURL());
}

std::optional<nlohmann::json> TestBackend::storedBug(std::string_view shortID) const {
    std::lock_guard lock(mutex_);
    return store_.bug(shortID);
}

// storedBug takes the lock itself. An unknown bug or one with no "comments" gives an empty array.
nlohmann::json TestBackend::storedComments(std::string_view shortID) const {
    const auto bug = storedBug(shortID);
    return bug ? bug->value("comments", nlohmann::json::array()) : nlohmann::json::array();
}

void TestBackend::scriptResponses(const std::string& route,
                                  std::vector<ScriptedResponse> responses) {
    std::lock_guard lock(mutex_);
    // operator[] creates an empty queue for a new route; new responses go after any still queued.
    auto& queue = scripts_[route];
    queue.insert(queue.end(), responses.begin(), responses.end());
}

void TestBackend::scriptNext(const std::string& route, std::size_t count,
                             const ScriptedResponse& response) {
    scriptResponses(route, std::vector<ScriptedResponse>(count, response));
}

void TestBackend::setDelay(const std::string& route, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delays_[route] = delay;
}

void TestBackend::setRequestListener(std::function<void(const RecordedRequest&)> listener) {
    std::lock_guard lock(mutex_);
    requestListener_ = std::move(listener);
}

std::vector<RecordedRequest> TestBackend::requests() const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> requests;
    for (const auto& entry : log_) {
        // Copies, so the caller can read the log without holding the lock.
        requests.push_back(entry.request);
    }
    return requests;
}

void TestBackend::clearRequests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::vector<RecordedRequest> TestBackend::waitForRequests(const std::string& route,
                                                          std::size_t count,
                                                          std::chrono::milliseconds limit) const {
    const auto isAnswered = [&](const LogEntry& entry) {
        // A request counts only once finish has set its status or marked it dropped; until then
        // its status is 0.
        return entry.request.route == route && (entry.request.status != 0 || entry.request.dropped);
    };
    std::unique_lock lock(mutex_);
    // The timeout result is ignored: on timeout the route's logged requests are still returned,
    // including any still in flight with status 0. With count 2, one answered and one pending,
    // both come back.
    answered_.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), isAnswered)) >=
               count;
    });
    std::vector<RecordedRequest> found;
    for (const auto& entry : log_) {
        if (entry.request.route == route) {
            found.push_back(entry.request);
        }
    }
    return found;
}

std::size_t TestBackend::maxConcurrentRequests() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

bool TestBackend::waitUnlessStopping(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // True when the whole delay passed; false as soon as stop is requested, at once if it already
    // was.
    return !stopping_.wait_for(lock, delay, [this] { return stopRequested_; });
}

void TestBackend::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.receivedAt = std::chrono::system_clock::now();
    recorded.method = request.method;
    // The target holds the path and the query; both are kept as sent, percent-encoding included.
    const auto queryStart = request.target.find('?');
    recorded.path = request.target.substr(0, queryStart);
    recorded.query = queryStart == std::string::npos ? "" : request.target.substr(queryStart + 1);
    for (const auto& [name, value] : request.headers) {
        // Gives a multipart request its Content-Type back under its real name, as parked by the
        // pre-routing handler.
        if (name == parkedContentType) {
            recorded.headers.emplace_back("Content-Type", value);
        } else if (!isSyntheticHeader(name)) {
            recorded.headers.emplace_back(name, value);
        }
    }
    recorded.body = request.body;
    // Control requests are neither logged nor scripted and are answered straight away.
    if (recorded.path.starts_with(controlPrefix)) {
        send(control(recorded.method, recorded.path.substr(controlPrefix.size()), recorded.body),
             response);
        return;
    }
    handleAPI(std::move(recorded), request, response);
}

void TestBackend::handleAPI(RecordedRequest recorded, const httplib::Request& request,
                            httplib::Response& response) {
    const APIRoute route = apiRoute(recorded.method, recorded.path);
    recorded.route = route.name;

    std::optional<ScriptedResponse> scripted;
    std::chrono::milliseconds delay{0};
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(mutex_);
        // finish finds the entry by this number, since the log may grow or be cleared in between.
        // If clearRequests runs meanwhile, only the listener sees the answer.
        sequence = nextSequence_++;
        log_.push_back({sequence, recorded});
        // inFlight_ is decremented in finish, and maxInFlight_ keeps the highest count seen.
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        // Each request takes one scripted response, first in, first out; an empty or missing queue
        // means normal handling.
        if (auto found = scripts_.find(route.name);
            found != scripts_.end() && !found->second.empty()) {
            scripted = found->second.front();
            found->second.erase(found->second.begin());
        }
        if (auto found = delays_.find(route.name); found != delays_.end()) {
            delay = found->second;
        }
    }
    // The route's delay and the scripted delay add up: a 100 ms route delay and a 50 ms scripted
    // delay give 150 ms.
    if (scripted) {
        delay += scripted->delay;
    }

    BackendAnswer answer;
    // A delay cut short by stop gives 503, even when a drop or stream was scripted.
    if (delay.count() > 0 && !waitUnlessStopping(delay)) {
        answer = BackendAnswer::error(503, "stopping");
    } else if (scripted && scripted->dropConnection) {
        // The connection is found by the request's local and remote ports; a negative result means
        // none was found, which gives 500.
        if (const int connection = findLoopbackConnection(request.local_port, request.remote_port);
            connection >= 0) {
            // Logged before the client can see the drop, so that a request it sends next is
            // never logged ahead of this one.
            recorded.dropped = true;
            finish(sequence, recorded);
            dropConnection(connection);
            // The answer is still the default BackendAnswer here.
            send(answer, response);
            return;
        }
        answer = BackendAnswer::error(500, "the connection could not be dropped");
    } else if (scripted && scripted->streamChunk > 0) {
        // The body is left empty, so send sets only the status and headers, and the chunked
        // provider supplies the content. The request is logged as 200 and finished once the
        // provider is set.
        answer = {200, {}, scripted->contentType, scripted->headers};
        response.set_chunked_content_provider(
            scripted->contentType,
            [this, chunk = std::string(scripted->streamChunk, ' '),
             interval = scripted->streamInterval](std::size_t, httplib::DataSink& sink) {
                // Returning false ends the stream: that happens when stop is requested or a write
                // to the client fails.
                return waitUnlessStopping(interval) && sink.write(chunk.data(), chunk.size());
            });
    } else if (scripted && scripted->status) {
        answer = {*scripted->status, scripted->body, scripted->contentType, scripted->headers};
    } else {
        std::lock_guard lock(mutex_);
        // The store is called under mutex_, like every other store access.
        answer = store_.answer(route, recorded, baseURL());
    }
    recorded.status = answer.status;
    send(answer, response);
    finish(sequence, recorded);
}

void TestBackend::finish(std::uint64_t sequence, const RecordedRequest& request) {
    // The listener is copied under the lock and called after it is released, so it may call
    // TestBackend methods that lock mutex_ without deadlocking.
    std::function<void(const RecordedRequest&)> listener;
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
        const auto entry = std::find_if(log_.begin(), log_.end(),
                                        [&](const LogEntry& e) { return e.sequence == sequence; });
        if (entry != log_.end()) {
            entry->request = request;
        }
        listener = requestListener_;
        answered_.notify_all();
    }
    if (listener) {
        listener(request);
    }
}

} // namespace ostrel::testing
