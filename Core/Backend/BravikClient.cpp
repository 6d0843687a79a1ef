/*
 * Implements the REST client. Every operation describes its request as an Endpoint, and send turns
 * that into an HTTPRequest with the bearer header, the JSON or form body and its time limit. send
 * throws BackendError for any status outside 200 to 299, and sendDecoding then decodes the body
 * into the expected record. Bug paths go through bugPath, so an empty id fails before any request.
 * Two operations retry a refused request: createBug with placeholder logs and updateBugStatus on a
 * second route.
 */
#include "Backend/BravikClient.h"

#include "Backend/BackendError.h"
#include "Backend/BugID.h"
#include "Backend/CommentAttachment.h"
#include "Backend/HTTPTransport.h"
#include "Backend/MultipartFormBody.h"
#include "Backend/RequestURL.h"
#include "Backend/WireDecoding.h"
#include "Common/Unicode.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace ostrel {
namespace {

// Sent as the logs field only on createBug's second attempt, after the backend asked for logs.
constexpr const char* placeholderLogs =
    "No diagnostic logs were collected.\n\nThis manual bug was filed from Bravik Ostrel. The "
    "backend version that received it requires a non-empty logs field, so Ostrel sent this "
    "placeholder instead of collecting system logs.";

struct Endpoint {
    std::string method;
    std::string path; // already encoded
    std::string query;
    // False only for createBug, which identifies itself with app headers instead of the token.
    bool bearer = true;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // Used only when body is set.
    std::string contentType;
    std::chrono::milliseconds timeLimit = HTTPRequest::standardTimeLimit;
};

Endpoint bodyless(std::string method, std::string path) {
    Endpoint endpoint;
    endpoint.method = std::move(method);
    endpoint.path = std::move(path);
    return endpoint;
}

Endpoint withJSON(std::string method, std::string path, const nlohmann::json& body) {
    Endpoint endpoint = bodyless(std::move(method), std::move(path));
    endpoint.body = body.dump();
    endpoint.contentType = "application/json";
    return endpoint;
}

void requireHeaderSafe(std::string_view value, const char* valueName) {
    if (!isHeaderSafe(value)) {
        throw BackendError::invalidHeaderValue(valueName);
    }
}

std::string bugPath(std::string_view bugID) {
    const std::string shortID = BugID::normalized(bugID);
    // An empty short id would leave '/v1/bugs/', the collection itself; ' 3F2A9C1B-77D0 ' gives
    // '/v1/bugs/3f2a9c1b'.
    if (shortID.empty()) {
        throw BackendError::emptyBugID();
    }
    return "/v1/bugs/" + RequestURL::pathSegment(shortID);
}

// Sends the request and returns its answer when the status is 200 to 299.
std::string send(const BravikClient& client, const Endpoint& endpoint,
                 const std::atomic<bool>* cancelled = nullptr) {
    HTTPRequest request;
    request.method = endpoint.method;
    request.url = RequestURL::make(client.baseURL, endpoint.path, endpoint.query);
    if (endpoint.bearer) {
        // The token is checked before anything is sent, so a CR, LF or NUL in it fails without a
        // request; the endpoint's own headers follow Authorization.
        requireHeaderSafe(client.adminToken, "admin token");
        request.headers.emplace_back("Authorization", "Bearer " + client.adminToken);
    }
    request.headers.insert(request.headers.end(), endpoint.headers.begin(), endpoint.headers.end());
    if (endpoint.body) {
        request.headers.emplace_back("Content-Type", endpoint.contentType);
        request.body = endpoint.body;
    }
    request.timeLimit = endpoint.timeLimit;
    HTTPResponse response = sendHTTPRequest(request, client.session, cancelled);
    // A body that is not UTF-8, such as binary data, is dropped, and the error then carries an
    // empty body.
    if (response.status < 200 || response.status > 299) {
        throw BackendError::server(
            response.status, unicode::isValidUtf8(response.body) ? response.body : std::string());
    }
    return std::move(response.body);
}

template <typename T>
T sendDecoding(const BravikClient& client, const Endpoint& endpoint,
               const std::atomic<bool>* cancelled = nullptr) {
    return decodeBackendBody<T>(send(client, endpoint, cancelled));
}

std::vector<BKCommentDTO> fetchCommentList(const BravikClient& client, std::string_view bugID,
                                           const std::atomic<bool>* cancelled) {
    // The flag, when given, reaches the transport so that the request can be abandoned.
    return sendDecoding<BKCommentsResponse>(client, bodyless("GET", bugPath(bugID) + "/comments"),
                                            cancelled)
        .comments;
}

bool asksForLogs(const BackendError& error) {
    // The phrase is searched for case-insensitively anywhere in the body, and only a 400
    // qualifies.
    return error.kind() == BackendError::Kind::server && error.status() == 400 &&
           unicode::lowercased(error.body()).find("logs required") != std::string::npos;
}

} // namespace

std::vector<BKAppDTO> BravikClient::fetchApps() const {
    return sendDecoding<BKAppListResponse>(*this, bodyless("GET", "/v1/apps")).apps;
}

std::vector<BKBugSummaryDTO> BravikClient::fetchBugs(const std::vector<std::string>& statuses,
                                                     int limit) const {
    std::vector<BKBugSummaryDTO> merged;
    std::unordered_set<std::string> seenShortIDs;
    for (const auto& status : statuses) {
        Endpoint endpoint = bodyless("GET", "/v1/bugs");
        endpoint.query = RequestURL::query({{"status", status}, {"limit", std::to_string(limit)}});
        for (auto& bug : sendDecoding<BKBugListResponse>(*this, endpoint).bugs) {
            // Deduplication is by normalized short id, so a bug listed under both 'open' and
            // 'investigate' is kept from the earlier status's request.
            if (seenShortIDs.insert(BugID::normalized(bug.id)).second) {
                merged.push_back(std::move(bug));
            }
        }
    }
    // Stable, so bugs with equal creation times keep the order of the requests and their answers.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const BKBugSummaryDTO& a, const BKBugSummaryDTO& b) {
                         return a.createdAt > b.createdAt;
                     });
    return merged;
}

std::vector<BKBugSummaryDTO> BravikClient::fetchOpenBugs(int limit) const {
    return fetchBugs({"open"}, limit);
}

std::vector<BKBugSummaryDTO> BravikClient::fetchOstrelBugs(int limit) const {
    return fetchBugs({"open", "investigate", "in_review"}, limit);
}

BKBugDetailResponse BravikClient::fetchBugDetail(std::string_view id) const {
    return sendDecoding<BKBugDetailResponse>(*this, bodyless("GET", bugPath(id)));
}

std::vector<BKCommentDTO> BravikClient::fetchComments(std::string_view bugID) const {
    return fetchCommentList(*this, bugID, nullptr);
}

BKBugDetailResponse BravikClient::fetchBugDetailWithServerComments(std::string_view id) const {
    std::atomic<bool> cancelled{false};
    // The comment list runs on its own thread. The id is copied so the task owns its text, and the
    // flag is held by reference, which stays valid because this function always waits for the task
    // before returning.
    auto comments = std::async(std::launch::async, [this, bugID = std::string(id), &cancelled] {
        return fetchCommentList(*this, bugID, &cancelled);
    });
    auto detail = [&] {
        try {
            return fetchBugDetail(id);
        } catch (...) {
            // The detail's failure is the one reported; the comment request must not outlive
            // this call.
            cancelled = true;
            comments.wait();
            throw;
        }
    }();
    // get waits for the comment request and rethrows its failure, so a detail that did arrive is
    // lost when the comments fail.
    detail.comments = comments.get();
    return detail;
}

BKCreateBugResponse BravikClient::createBug(const BKAppDTO& app, const std::string& title,
                                            const std::string& description,
                                            const std::optional<std::string>& reporter,
                                            const std::optional<TextMap>& metadata) const {
    // Only these two travel in headers; title, description and the rest go in the JSON body.
    requireHeaderSafe(app.bundleID, "bundle id");
    requireHeaderSafe(app.name, "app name");
    nlohmann::json body = {{"title", title}, {"description", description}};
    if (reporter) {
        body["reporter"] = *reporter;
    }
    if (metadata) {
        body["metadata"] = *metadata;
    }
    // Rebuilds the endpoint from the current body on each call, so the second attempt carries the
    // logs field added below.
    const auto attempt = [&] {
        Endpoint endpoint = withJSON("POST", "/v1/bugs", body);
        endpoint.bearer = false;
        endpoint.headers = {{"x-bundle-id", app.bundleID}, {"x-app-name", app.name}};
        return sendDecoding<BKCreateBugResponse>(*this, endpoint);
    };
    try {
        return attempt();
    } catch (const BackendError& error) {
        // Any other failure, including other 400 answers, propagates without a retry; the second
        // attempt's failures propagate as well.
        if (!asksForLogs(error)) {
            throw;
        }
    }
    body["logs"] = placeholderLogs;
    return attempt();
}

BKCommentDTO BravikClient::createComment(
    std::string_view bugID, const std::string& body, const std::optional<std::string>& authorType,
    const std::optional<TextMap>& metadata, const std::optional<std::string>& prURL,
    const std::vector<std::filesystem::path>& attachments) const {
    const std::string path = bugPath(bugID) + "/comments";
    if (attachments.empty()) {
        nlohmann::json json = {{"body", body}};
        if (authorType) {
            json["author_type"] = *authorType;
        }
        if (metadata) {
            json["metadata"] = *metadata;
        }
        if (prURL) {
            json["pr_url"] = *prURL;
        }
        return sendDecoding<BKCreateCommentResponse>(*this, withJSON("POST", path, json)).comment;
    }

    // With files the request is multipart, using a boundary from the session; metadata becomes one
    // text field holding its JSON.
    MultipartFormBody form(session.newMultipartBoundary());
    form.addText("body", body);
    if (authorType) {
        form.addText("author_type", *authorType);
    }
    if (metadata) {
        form.addText("metadata", nlohmann::json(*metadata).dump());
    }
    if (prURL) {
        form.addText("pr_url", *prURL);
    }
    for (const auto& file : attachments) {
        // Every file is read in full before the request is sent, and one unreadable file fails the
        // whole call.
        const auto attachment = CommentAttachment::read(file);
        form.addFile("attachments", attachment.filename, attachment.mediaType, attachment.contents);
    }
    Endpoint endpoint = bodyless("POST", path);
    endpoint.contentType = form.contentType();
    endpoint.body = std::move(form).finish();
    endpoint.timeLimit = HTTPRequest::fileTransferTimeLimit;
    return sendDecoding<BKCreateCommentResponse>(*this, endpoint).comment;
}

void BravikClient::updateBugStatus(std::string_view bugID, const std::string& status) const {
    const nlohmann::json body = {{"status", status}};
    const std::string path = bugPath(bugID);
    try {
        send(*this, withJSON("PATCH", path, body));
    } catch (const BackendError& error) {
        // Only a refusal of the PATCH itself, 401 or 403, leads to the POST; other errors and the
        // POST's own failure propagate.
        const bool refused = error.kind() == BackendError::Kind::server &&
                             (error.status() == 401 || error.status() == 403);
        if (!refused) {
            throw;
        }
        send(*this, withJSON("POST", path + "/status", body));
    }
}

void BravikClient::updateBugPRURL(std::string_view bugID,
                                  const std::optional<std::string>& prURL) const {
    // The key is always present: the URL as a string, or null when absent.
    const nlohmann::json body = {{"pr_url", prURL ? nlohmann::json(*prURL) : nlohmann::json()}};
    send(*this, withJSON("PATCH", bugPath(bugID), body));
}

void BravikClient::deleteBug(std::string_view bugID) const {
    send(*this, bodyless("DELETE", bugPath(bugID)));
}

void BravikClient::deleteComment(std::string_view bugID, const Uuid& commentID) const {
    // The comment id goes into the path in its string form, without the pathSegment encoding that
    // the bug id gets.
    send(*this, bodyless("DELETE", bugPath(bugID) + "/comments/" + commentID.toString()));
}

} // namespace ostrel
