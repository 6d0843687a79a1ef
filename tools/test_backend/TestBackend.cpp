#include "test_backend/TestBackend.h"

#include "Backend/BugID.h"
#include "Common/DateTime.h"
#include "Common/Uuid.h"
#include "test_backend/MultipartParts.h"

#include <algorithm>
#include <charconv>
#include <httplib.h>
#include <stdexcept>
#include <strings.h>

namespace ostrel::testing {
namespace {

// httplib parses a multipart body into parts and drops the bytes; the raw body is what
// the log must show, so such a request's content type is parked under this name until
// the body has been read.
constexpr const char* parkedContentType = "X-Test-Backend-Content-Type";

// Headers that httplib adds to a request itself.
bool isSyntheticHeader(const std::string& name) {
    static const char* const names[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* synthetic) {
        return strcasecmp(synthetic, name.c_str()) == 0;
    });
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return decoded;
}

// The path's segments, each decoded on its own, so an encoded "/" stays inside its segment.
std::optional<std::vector<std::string>> pathSegments(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (true) {
        const auto end = path.find('/', start);
        auto segment = percentDecoded(path.substr(start, end - start));
        if (!segment) {
            return std::nullopt;
        }
        segments.push_back(std::move(*segment));
        if (end == std::string_view::npos) {
            return segments;
        }
        start = end + 1;
    }
}

std::string now() {
    return iso8601::formatMilliseconds(std::chrono::system_clock::now());
}

std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

} // namespace

struct TestBackend::Route {
    std::string name; // e.g. "GET /v1/bugs/{id}"
    std::string bugID;
    std::string commentID;
};

struct TestBackend::Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static Answer json(int status, const nlohmann::json& value) {
        return {status, value.dump(), "application/json", {}};
    }
    static Answer text(int status, std::string body) {
        return {status, std::move(body), "text/plain", {}};
    }
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

nlohmann::json RecordedRequest::toJson() const {
    nlohmann::json headerList = nlohmann::json::array();
    for (const auto& [key, value] : headers) {
        headerList.push_back({key, value});
    }
    return {{"method", method},
            {"path", path},
            {"query", query},
            {"headers", headerList},
            {"body", body}};
}

TestBackend::TestBackend() : server_(std::make_unique<httplib::Server>()) {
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
    if (listener_.joinable()) {
        throw std::logic_error("The test backend is already running.");
    }
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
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
    token_ = seed.value("token", "");
    apps_ = seed.value("apps", nlohmann::json::array());
    bugs_.clear();
    for (const auto& bug : seed.value("bugs", nlohmann::json::array())) {
        bugs_.push_back(bug);
    }
}

void TestBackend::scriptResponses(const std::string& route,
                                  std::vector<ScriptedResponse> responses) {
    std::lock_guard lock(mutex_);
    auto& queue = scripts_[route];
    queue.insert(queue.end(), responses.begin(), responses.end());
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
    return requests_;
}

void TestBackend::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::size_t TestBackend::maxConcurrentRequests() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

std::optional<nlohmann::json> TestBackend::storedBug(std::string_view shortID) const {
    std::lock_guard lock(mutex_);
    for (const auto& bug : bugs_) {
        if (BugID::normalized(bug.value("id", "")) == shortID) {
            return bug;
        }
    }
    return std::nullopt;
}

nlohmann::json TestBackend::storedComments(std::string_view shortID) const {
    const auto bug = storedBug(shortID);
    return bug ? bug->value("comments", nlohmann::json::array()) : nlohmann::json::array();
}

nlohmann::json* TestBackend::findBug(std::string_view shortID) {
    for (auto& bug : bugs_) {
        if (BugID::normalized(bug.value("id", "")) == shortID) {
            return &bug;
        }
    }
    return nullptr;
}

bool TestBackend::waitUnlessStopping(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !stopping_.wait_for(lock, delay, [this] { return stopRequested_; });
}

TestBackend::Route TestBackend::routeOf(const std::string& method, const std::string& path) {
    Route route;
    const auto segments = pathSegments(path);
    if (!segments || segments->size() < 2 || (*segments)[0] != "v1") {
        return route;
    }
    const auto& s = *segments;
    if (s.size() == 2 && s[1] == "apps") {
        route.name = method + " /v1/apps";
    } else if (s[1] == "bugs" && s.size() == 2) {
        route.name = method + " /v1/bugs";
    } else if (s[1] == "bugs" && s.size() >= 3) {
        route.bugID = s[2];
        if (s.size() == 3) {
            route.name = method + " /v1/bugs/{id}";
        } else if (s.size() == 4 && (s[3] == "comments" || s[3] == "status")) {
            route.name = method + " /v1/bugs/{id}/" + s[3];
        } else if (s.size() == 5 && s[3] == "comments") {
            route.commentID = s[4];
            route.name = method + " /v1/bugs/{id}/comments/{commentID}";
        }
    }
    return route;
}

void TestBackend::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    const auto queryStart = request.target.find('?');
    recorded.path = request.target.substr(0, queryStart);
    recorded.query = queryStart == std::string::npos ? "" : request.target.substr(queryStart + 1);
    for (const auto& [name, value] : request.headers) {
        if (name == parkedContentType) {
            recorded.headers.emplace_back("Content-Type", value);
        } else if (!isSyntheticHeader(name)) {
            recorded.headers.emplace_back(name, value);
        }
    }
    recorded.body = request.body;

    const Route route = routeOf(request.method, recorded.path);

    std::function<void(const RecordedRequest&)> listener;
    std::optional<ScriptedResponse> scripted;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(recorded);
        listener = requestListener_;
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        if (auto found = scripts_.find(route.name);
            found != scripts_.end() && !found->second.empty()) {
            scripted = found->second.front();
            found->second.erase(found->second.begin());
        }
        if (auto found = delays_.find(route.name); found != delays_.end()) {
            delay = found->second;
        }
    }
    if (listener) {
        listener(recorded);
    }

    Answer result;
    if (delay.count() > 0 && !waitUnlessStopping(delay)) {
        result = Answer::text(503, "stopping");
    } else if (scripted) {
        result = {scripted->status, scripted->body, scripted->contentType, scripted->headers};
    } else {
        result = answer(route, recorded);
    }
    response.status = result.status;
    for (const auto& [name, value] : result.headers) {
        response.set_header(name, value);
    }
    if (!result.body.empty()) {
        response.set_content(result.body, result.contentType);
    }
    std::lock_guard lock(mutex_);
    --inFlight_;
}

TestBackend::Answer TestBackend::answer(const Route& route, const RecordedRequest& request) {
    if (route.name.empty()) {
        return Answer::text(404, "not found");
    }
    std::lock_guard lock(mutex_);
    if (route.name == "POST /v1/bugs") {
        return createBug(request);
    }
    if (!token_.empty() && request.header("Authorization") != "Bearer " + token_) {
        return Answer::json(401, {{"error", "unauthorized"}});
    }
    if (route.name == "GET /v1/apps") {
        return Answer::json(200, {{"apps", apps_}});
    }
    if (route.name == "GET /v1/bugs") {
        std::string status;
        std::size_t limit = bugs_.size();
        std::string_view rest = request.query;
        while (!rest.empty()) {
            const auto end = rest.find('&');
            const auto item = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const auto equals = item.find('=');
            const auto value = percentDecoded(item.substr(equals + 1)).value_or("");
            if (item.substr(0, equals) == "status") {
                status = value;
            } else if (item.substr(0, equals) == "limit") {
                const auto parsed =
                    std::from_chars(value.data(), value.data() + value.size(), limit);
                if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size()) {
                    return Answer::json(400, {{"error", "limit must be a whole number"}});
                }
            }
        }
        nlohmann::json bugs = nlohmann::json::array();
        for (const auto& bug : bugs_) {
            if (bugs.size() < limit && bug.value("status", "") == status) {
                auto summary = bug;
                summary.erase("comments");
                summary.erase("attachments");
                summary.erase("log_url");
                bugs.push_back(std::move(summary));
            }
        }
        return Answer::json(200, {{"bugs", bugs}});
    }
    auto* bug = findBug(route.bugID);
    if (!bug) {
        return Answer::json(404, {{"error", "bug not found"}});
    }
    if (route.name == "GET /v1/bugs/{id}") {
        auto detail = *bug;
        detail.erase("comments");
        detail.erase("attachments");
        detail.erase("log_url");
        nlohmann::json body = {{"bug", detail},
                               {"attachments", bug->value("attachments", nlohmann::json::array())},
                               {"comments", bug->value("comments", nlohmann::json::array())}};
        if (bug->contains("log_url")) {
            body["log_url"] = (*bug)["log_url"];
        }
        return Answer::json(200, body);
    }
    if (route.name == "GET /v1/bugs/{id}/comments") {
        return Answer::json(200, {{"comments", bug->value("comments", nlohmann::json::array())}});
    }
    if (route.name == "POST /v1/bugs/{id}/comments") {
        return createComment(*bug, request);
    }
    if (route.name == "PATCH /v1/bugs/{id}") {
        return updateBug(*bug, request, false);
    }
    if (route.name == "POST /v1/bugs/{id}/status") {
        return updateBug(*bug, request, true);
    }
    if (route.name == "DELETE /v1/bugs/{id}") {
        const auto id = (*bug)["id"];
        std::erase_if(bugs_, [&](const nlohmann::json& stored) { return stored["id"] == id; });
        return {204, "", "", {}};
    }
    if (route.name == "DELETE /v1/bugs/{id}/comments/{commentID}") {
        // Looked up without operator[], which would store a null list in a bug without
        // comments and break its comment route.
        const auto comments = bug->find("comments");
        if (comments != bug->end() && comments->is_array()) {
            for (auto it = comments->begin(); it != comments->end(); ++it) {
                if (lowercasedASCII(it->value("id", "")) == lowercasedASCII(route.commentID)) {
                    comments->erase(it);
                    (*bug)["comment_count"] = comments->size();
                    return {204, "", "", {}};
                }
            }
        }
        return Answer::json(404, {{"error", "comment not found"}});
    }
    return Answer::text(404, "not found");
}

TestBackend::Answer TestBackend::createBug(const RecordedRequest& request) {
    const auto bundleID = request.header("x-bundle-id");
    const auto appName = request.header("x-app-name");
    if (!bundleID || !appName) {
        return Answer::json(400, {{"error", "x-bundle-id and x-app-name required"}});
    }
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("title") || !body["title"].is_string()) {
        return Answer::json(400, {{"error", "title required"}});
    }
    std::string appID = Uuid::random().toString();
    for (const auto& app : apps_) {
        if (app.value("bundle_id", "") == *bundleID) {
            appID = app.value("id", appID);
        }
    }
    const std::string id = lowercasedASCII(Uuid::random().toString());
    const std::string createdAt = now();
    nlohmann::json bug = {{"id", id},
                          {"title", body["title"]},
                          {"description", body.value("description", "")},
                          {"metadata", body.value("metadata", nlohmann::json())},
                          {"status", "open"},
                          {"occurred_at", createdAt},
                          {"created_at", createdAt},
                          {"updated_at", createdAt},
                          {"attachment_count", 0},
                          {"comment_count", 0},
                          {"app_id", appID},
                          {"bundle_id", *bundleID},
                          {"app_name", *appName}};
    if (body.contains("reporter")) {
        bug["reporter"] = body["reporter"];
    }
    if (body.contains("logs")) {
        bug["logs"] = body["logs"];
    }
    bugs_.push_back(bug);
    return Answer::json(201, {{"id", id},
                              {"created_at", createdAt},
                              {"app_id", appID},
                              {"bundle_id", *bundleID},
                              {"attachments_count", 0}});
}

TestBackend::Answer TestBackend::createComment(nlohmann::json& bug,
                                               const RecordedRequest& request) {
    const std::string commentID = Uuid::random().toString();
    const std::string createdAt = now();
    nlohmann::json comment = {{"id", commentID},
                              {"bug_id", bug["id"]},
                              {"created_at", createdAt},
                              {"updated_at", createdAt},
                              {"attachments", nlohmann::json::array()}};
    std::optional<std::string> prURL;
    const auto boundary = multipartBoundary(request.header("Content-Type").value_or(""));
    if (boundary) {
        const auto parts = parseMultipart(request.body, *boundary);
        if (!parts) {
            return Answer::json(400, {{"error", "malformed multipart body"}});
        }
        for (const auto& part : *parts) {
            if (part.name == "attachments" && part.filename) {
                comment["attachments"].push_back(
                    {{"id", Uuid::random().toString()},
                     {"bug_id", bug["id"]},
                     {"comment_id", commentID},
                     {"filename", *part.filename},
                     {"content_type", part.contentType.value_or("application/octet-stream")},
                     {"size_bytes", part.content.size()},
                     {"kind", "attachment"},
                     {"created_at", createdAt}});
            } else if (part.name == "body" || part.name == "author_type") {
                comment[part.name] = part.content;
            } else if (part.name == "metadata") {
                comment["metadata"] = nlohmann::json::parse(part.content, nullptr, false);
            } else if (part.name == "pr_url") {
                prURL = part.content;
            }
        }
    } else {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object()) {
            return Answer::json(400, {{"error", "invalid JSON"}});
        }
        for (const char* key : {"body", "author_type", "metadata"}) {
            if (body.contains(key)) {
                comment[key] = body[key];
            }
        }
        if (body.contains("pr_url") && body["pr_url"].is_string()) {
            prURL = body["pr_url"].get<std::string>();
        }
    }
    if (!comment.contains("body") || !comment["body"].is_string()) {
        return Answer::json(400, {{"error", "body required"}});
    }
    if (prURL) {
        bug["pr_url"] = *prURL;
    }
    if (!bug.contains("comments")) {
        bug["comments"] = nlohmann::json::array();
    }
    bug["comments"].push_back(comment);
    bug["comment_count"] = bug["comments"].size();
    return Answer::json(201, {{"comment", comment}});
}

TestBackend::Answer TestBackend::updateBug(nlohmann::json& bug, const RecordedRequest& request,
                                           bool statusOnly) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        return Answer::json(400, {{"error", "invalid JSON"}});
    }
    if (body.contains("status") && body["status"].is_string()) {
        bug["status"] = body["status"];
    } else if (!statusOnly && body.contains("pr_url")) {
        bug["pr_url"] = body["pr_url"];
    } else {
        return Answer::json(400, {{"error", statusOnly ? "status required" : "nothing to update"}});
    }
    bug["updated_at"] = now();
    return {204, "", "", {}};
}

} // namespace ostrel::testing
