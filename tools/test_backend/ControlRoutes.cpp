// The control routes: the operations of TestBackend for tests in another process.
#include "test_backend/TestBackend.h"

#include <stdexcept>

namespace ostrel::testing {
namespace {

using json = nlohmann::json;

ScriptedResponse scriptedResponse(const json& input) {
    ScriptedResponse response;
    response.status =
        input.contains("status") ? std::optional<int>(input["status"].get<int>()) : std::nullopt;
    response.body = input.value("body", "");
    response.contentType = input.value("content_type", "text/plain");
    const json headers = input.value("headers", json::object());
    for (const auto& [name, value] : headers.items()) {
        response.headers.emplace_back(name, value.get<std::string>());
    }
    response.delay = std::chrono::milliseconds(input.value("delay_ms", 0));
    response.dropConnection = input.value("drop", false);
    response.streamChunk = input.value("stream_chunk", std::size_t{0});
    response.streamInterval = std::chrono::milliseconds(input.value("stream_interval_ms", 0));
    return response;
}

} // namespace

BackendAnswer TestBackend::control(const std::string& method, const std::string& path,
                                   const std::string& body) {
    try {
        const json input = body.empty() ? json() : json::parse(body);
        if (method == "GET" && path == "state") {
            return BackendAnswer::json(200, state());
        }
        if (method == "GET" && path == "requests") {
            json list = json::array();
            for (const auto& request : requests()) {
                list.push_back(request.toJson());
            }
            return BackendAnswer::json(200, {{"requests", list}});
        }
        if (method == "DELETE" && path == "requests") {
            clearRequests();
            return BackendAnswer::empty(204);
        }
        if (method == "POST" && path == "reset") {
            if (!input.is_null()) {
                seed(input);
            }
            reset();
            return BackendAnswer::empty(204);
        }
        if (method == "POST" && path == "script") {
            const auto count = input.value("count", 1);
            if (count < 1) {
                throw std::invalid_argument("\"count\" is at least 1.");
            }
            scriptNext(input.at("route").get<std::string>(), static_cast<std::size_t>(count),
                       scriptedResponse(input));
            return BackendAnswer::empty(204);
        }
        if (method == "POST" && path == "delay") {
            setDelay(input.at("route").get<std::string>(),
                     std::chrono::milliseconds(input.at("delay_ms").get<int>()));
            return BackendAnswer::empty(204);
        }
        if (method == "POST" && path == "bugs") {
            return BackendAnswer::json(201, {{"bug", addBug(input)}});
        }
        constexpr std::string_view bugs = "bugs/";
        constexpr std::string_view comments = "/comments";
        if (method == "POST" && path.starts_with(bugs) && path.ends_with(comments) &&
            path.size() > bugs.size() + comments.size()) {
            const std::string bugID =
                path.substr(bugs.size(), path.size() - bugs.size() - comments.size());
            return BackendAnswer::json(201, {{"comment", addComment(bugID, input)}});
        }
        return BackendAnswer::error(404, "no control route " + method + " /_control/" + path);
    } catch (const json::exception& error) {
        return BackendAnswer::error(400, error.what());
    } catch (const std::invalid_argument& error) {
        return BackendAnswer::error(400, error.what());
    }
}

} // namespace ostrel::testing
