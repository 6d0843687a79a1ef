#pragma once

#include "test_backend/RecordedRequest.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel::testing {

// A request's place in the API: the route's name and the ids its path carries.
struct APIRoute {
    std::string name; // e.g. "GET /v1/bugs/{id}"; empty when the API has no such route
    std::string bugID;
    std::string commentID;
    std::string fileID;
};

// Routes by the path's raw segments, each decoded on its own, so that an encoded "/" stays
// inside its segment. Routes: "/v1/apps", "/v1/bugs", "/v1/bugs/{id}", "/v1/bugs/{id}/comments",
// "/v1/bugs/{id}/status", "/v1/bugs/{id}/comments/{commentID}" and "/files/{fileID}".
APIRoute apiRoute(const std::string& method, const std::string& path);

// One answer of the backend.
struct BackendAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static BackendAnswer json(int status, const nlohmann::json& value);
    // {"error": message}
    static BackendAnswer error(int status, const std::string& message);
    static BackendAnswer empty(int status);
};

// The backend's data and its REST API over it: the token, the apps, and the bugs with their
// comments and attachments in the backend's JSON keys, plus the bytes of the files it holds.
// Input that a real backend would refuse gets a 400 and changes nothing, and every text it
// stores is UTF-8, so every answer and every dump is valid JSON. Not thread-safe.
//
// Seed and dump form: {"token": "...", "apps": [app...], "bugs": [bug...], "api_keys": {key:
// app id...}} ("api_keys" may be left out: no app has a key). A bug may carry
// "comments", "attachments" and "log_url"; a comment may carry "attachments". An attachment
// may carry its file's bytes as "content" (text) or "content_base64"; such a file is served
// at "/files/{attachment id}", which is its "download_url" unless it has one of its own. A bug
// may carry its log file's bytes as "log_content" or "log_content_base64", served at
// "/files/{log_s3_key}", which is the detail's "log_url" unless the bug has one of its own.
class BackendStore {
public:
    // Replaces everything. Bugs are stored as given (also malformed ones, for tests of
    // decoding). Throws std::invalid_argument for a seed not of the form above.
    void load(const nlohmann::json& seed);
    // The seed form of the current state: files as "content_base64", links not added.
    nlohmann::json dump() const;

    // Adds a bug made of the given keys over defaults for the missing ones (a new id, "open",
    // the current time, the first app or the one of its "bundle_id", counts from its lists).
    // Returns it as stored. Throws std::invalid_argument when its short id is taken or a key
    // has the wrong type.
    nlohmann::json addBug(const nlohmann::json& fields);
    // Adds a comment made of the given keys over defaults (a new id, the current time, an empty
    // body). Returns it as the API would, links included. Throws std::invalid_argument for an
    // unknown bug or a key of the wrong type.
    nlohmann::json addComment(std::string_view bugID, const nlohmann::json& fields,
                              const std::string& baseURL);

    // The stored bug, comments and attachments inside, or nothing.
    std::optional<nlohmann::json> bug(std::string_view shortID) const;

    // The answer to a request of an API route; `baseURL` begins the download links.
    BackendAnswer answer(const APIRoute& route, const RecordedRequest& request,
                         const std::string& baseURL);

private:
    struct HeldFile {
        std::string contentType;
        std::string bytes;
    };

    using TakenFiles = std::vector<std::pair<std::string, HeldFile>>;

    // The app that files a new bug.
    struct Reporter {
        std::string appID;
        std::string bundleID;
        std::string appName;
        bool isNew = false; // no app has its bundle id yet
    };

    nlohmann::json* findBug(std::string_view shortID);
    const nlohmann::json* findBug(std::string_view shortID) const;
    // Takes the file bytes out of the attachments of the list, which get an id when they have
    // none. Throws std::invalid_argument for bytes that cannot be read; changes no state.
    static TakenFiles takeFiles(nlohmann::json& attachments);
    // Takes the bytes of the bug's log file out of it; the bug gets a "log_s3_key" when it has
    // none. Throws std::invalid_argument for bytes that cannot be read; changes no state.
    static std::optional<std::pair<std::string, HeldFile>> takeLogFile(nlohmann::json& bug);
    // The log file held under the bug's "log_s3_key", or nothing.
    const HeldFile* logFile(const nlohmann::json& bug) const;
    void hold(TakenFiles files);
    void releaseFiles(const nlohmann::json& attachments);
    nlohmann::json withLinks(nlohmann::json attachments, const std::string& baseURL) const;
    nlohmann::json commentWithLinks(nlohmann::json comment, const std::string& baseURL) const;
    nlohmann::json storeComment(nlohmann::json& bug, nlohmann::json comment);

    BackendAnswer listBugs(const RecordedRequest& request) const;
    BackendAnswer detail(const nlohmann::json& bug, const std::string& baseURL) const;
    // The app named by the request's "x-api-key", or by "x-bundle-id" and "x-app-name"; the
    // refusal when neither does.
    std::variant<Reporter, BackendAnswer> reporter(const RecordedRequest& request) const;
    BackendAnswer createBug(const RecordedRequest& request);
    BackendAnswer createComment(nlohmann::json& bug, const RecordedRequest& request,
                                const std::string& baseURL);
    BackendAnswer updateBug(nlohmann::json& bug, const RecordedRequest& request, bool statusOnly);
    BackendAnswer deleteBug(const nlohmann::json& bug);
    BackendAnswer deleteComment(nlohmann::json& bug, const std::string& commentID);
    BackendAnswer file(const std::string& fileID) const;

    std::string token_;
    std::map<std::string, std::string> apiKeys_; // app id by key
    nlohmann::json apps_ = nlohmann::json::array();
    std::vector<nlohmann::json> bugs_;
    std::map<std::string, HeldFile> files_; // by lower-cased attachment id
};

} // namespace ostrel::testing
