/*
 * Runs an in-memory test backend for bug reports: apiRoute turns a method and path into a route
 * name plus ids, and BackendStore::answer sends each route to a handler that reads or changes the
 * stored JSON bugs, the app list and the held file bytes. File bytes are kept apart from the
 * records, in files_, keyed by the lowercased attachment id or log key, while the records keep
 * only metadata. load and dump convert between that split and seeds that carry content inline as
 * text or base64, so a dumped store loads back with the same bytes. Detail and comment answers add
 * download links under /files/{id}, which answer serves without the bearer token.
 */
#include "test_backend/BackendStore.h"

#include "Backend/BugID.h"
#include "Common/DateTime.h"
#include "Common/URLText.h"
#include "Common/Unicode.h"
#include "Common/Uuid.h"
#include "test_backend/Base64.h"
#include "test_backend/BodyChecks.h"
#include "test_backend/BugReportBody.h"
#include "test_backend/MultipartParts.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>

namespace ostrel::testing {
namespace {

using json = nlohmann::json;

// Decodes each "%XY" escape into one byte and copies every other character unchanged, so "a%20b"
// gives "a b" and "+" stays "+". A "%" without two hex digits after it, as in "%4" at the end or
// "%G1", makes the whole text unreadable.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // i + 2 must still be inside the text for both hex digits to exist: for "%41" (size 3) at
        // i = 0, 2 < 3 passes.
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        // Skips the two hex digits just consumed; the loop's own increment then moves past the "%"
        // escape.
        i += 2;
    }
    return decoded;
}

// Splits an absolute path on "/" and then percent-decodes each piece, so an encoded "%2F" stays
// inside its segment. "/v1/bugs" gives ["v1", "bugs"]; a trailing slash yields a final empty
// segment, and a path without a leading "/" gives nothing.
std::optional<std::vector<std::string>> pathSegments(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (true) {
        const auto end = path.find('/', start);
        // When end is npos, end - start is huge and substr takes the rest of the path, which is
        // the last segment.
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

// Timestamps are ISO 8601 text with milliseconds from the system clock, so every record created in
// one call can share the same value.
std::string now() {
    return iso8601::formatMilliseconds(std::chrono::system_clock::now());
}

// Each char is passed to tolower as unsigned char, since a negative char value is outside what
// tolower accepts. Only ASCII letters change for the default locale.
std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

// The text under the key, or "" when the value is no object or the key holds no text.
std::string textAt(const json& object, const char* key) {
    if (!object.is_object()) {
        return "";
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The keys that every attachment the backend makes carries.
void completeAttachment(json& attachment, const json& bugID, const json& commentID,
                        const std::string& time) {
    // emplace never overwrites, so any of these keys the caller already gave keeps its value; only
    // the missing ones get defaults.
    attachment.emplace("id", Uuid::random().toString());
    attachment.emplace("bug_id", bugID);
    if (!commentID.is_null()) {
        attachment.emplace("comment_id", commentID);
    }
    attachment.emplace("filename", "attachment");
    attachment.emplace("content_type", "application/octet-stream");
    attachment.emplace("size_bytes", 0);
    attachment.emplace("kind", "attachment");
    attachment.emplace("created_at", time);
}

// Bugs are matched by the normalized form of their "id" text; a bug without a textual id has the
// empty short id and matches no real lookup.
std::string shortIDOf(const json& bug) {
    const auto id = bug.find("id");
    return id != bug.end() && id->is_string() ? BugID::normalized(id->get<std::string>()) : "";
}

// Throws std::invalid_argument unless the JSON can be written out: texts that are not UTF-8
// (possible only in values built in C++) would break every later answer.
void requireWritable(const json& value, const std::string& what) {
    // dump throws a json exception on invalid UTF-8 under the library's default strict handling;
    // the result itself is discarded.
    try {
        (void)value.dump();
    } catch (const json::exception&) {
        throw std::invalid_argument(what + " holds text that is not UTF-8.");
    }
}

// Accepts a missing key, null, or a text that URLText counts as an absolute URL; a number or a
// relative path fails.
bool absentNullOrURL(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ||
           (found->is_string() && URLText::isAbsoluteURL(found->get<std::string>()));
}

// A list under the key, made when missing; std::invalid_argument when it is something else.
json& listAt(json& object, const char* key, const std::string& what) {
    // operator[] inserts null for a missing key, which is then replaced by an empty array, so the
    // object gains the list as a side effect.
    json& list = object[key];
    if (list.is_null()) {
        list = json::array();
    }
    if (!list.is_array()) {
        throw std::invalid_argument(what + " \"" + key + "\" is not a list.");
    }
    return list;
}

// Takes a file's bytes out of the object: the text under the key, or the base64 under the key
// and "_base64"; nothing when it has neither. std::invalid_argument for a value that cannot be
// read.
std::optional<std::string> takeBytes(json& object, const std::string& key,
                                     const std::string& owner) {
    // A key such as "content" has the encoded twin "content_base64"; when both are present the
    // plain text wins and the base64 is not decoded.
    const std::string encodedKey = key + "_base64";
    std::optional<std::string> bytes;
    if (const auto text = object.find(key); text != object.end()) {
        if (!text->is_string()) {
            throw std::invalid_argument(owner + " \"" + key + "\" is not a text.");
        }
        bytes = text->get<std::string>();
    } else if (const auto encoded = object.find(encodedKey); encoded != object.end()) {
        bytes = encoded->is_string() ? base64Decoded(encoded->get<std::string>()) : std::nullopt;
        if (!bytes) {
            throw std::invalid_argument(owner + " \"" + encodedKey + "\" is not base64.");
        }
    }
    // Both keys are erased whichever one was read, so stored records never keep inline content,
    // only the bytes returned here.
    object.erase(key);
    object.erase(encodedKey);
    return bytes;
}

// Where the detail sends the client for a file the backend holds.
std::string fileLink(const std::string& baseURL, const std::string& fileID) {
    // An empty link is used when the base URL cannot take the extra path components.
    return URLText::appendingPathComponents(baseURL, {"files", fileID}).value_or("");
}

// Takes the bug by value and drops the lists and log link, which list answers leave out and the
// detail answer supplies separately.
json summaryOf(json bug) {
    bug.erase("comments");
    bug.erase("attachments");
    bug.erase("log_url");
    return bug;
}

} // namespace

// The route name is the method plus a pattern, so "GET /v1/bugs/AB12/comments" gives name "GET
// /v1/bugs/{id}/comments" with bugID "AB12". Unknown shapes keep an empty name, which answer turns
// into 404. Ids are passed on as decoded, without normalizing.
APIRoute apiRoute(const std::string& method, const std::string& path) {
    APIRoute route;
    const auto segments = pathSegments(path);
    if (!segments || segments->size() < 2) {
        return route;
    }
    const auto& s = *segments;
    // The files route is checked before the "v1" prefix, and only with exactly two segments.
    if (s.size() == 2 && s[0] == "files") {
        route.fileID = s[1];
        route.name = method + " /files/{fileID}";
        return route;
    }
    if (s[0] != "v1") {
        return route;
    }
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

BackendAnswer BackendAnswer::json(int status, const nlohmann::json& value) {
    // The value is serialized here, so it must hold valid UTF-8 or dump throws.
    return {status, value.dump(), "application/json", {}};
}

BackendAnswer BackendAnswer::error(int status, const std::string& message) {
    // The message can carry request text such as a multipart part name, so invalid UTF-8 is
    // replaced first; otherwise serializing the error answer would throw.
    return json(status, {{"error", unicode::replacingInvalidUtf8(message)}});
}

// Used for 204 answers: no body and no content type.
BackendAnswer BackendAnswer::empty(int status) {
    return {status, "", "", {}};
}

// Builds a complete new store in a local and assigns it only at the end, so any exception from a
// malformed seed leaves the current token, apps, bugs and files untouched.
void BackendStore::load(const json& seed) {
    if (!seed.is_object()) {
        throw std::invalid_argument("A seed is a JSON object.");
    }
    requireWritable(seed, "The seed");
    BackendStore loaded;
    const auto token = seed.find("token");
    if (token != seed.end() && !token->is_string()) {
        throw std::invalid_argument("The seed's \"token\" is not a text.");
    }
    // A seed without a token leaves token_ empty, which answer treats as no bearer check at all.
    loaded.token_ = token != seed.end() ? token->get<std::string>() : "";
    if (const auto keys = seed.find("api_keys"); keys != seed.end()) {
        if (!isStringMap(*keys)) {
            throw std::invalid_argument("The seed's \"api_keys\" is not an object of texts.");
        }
        loaded.apiKeys_ = keys->get<std::map<std::string, std::string>>();
    }
    // A copy is taken because takeLogFile and takeFiles strip inline content from the records they
    // read.
    json copy = seed;
    // apps is required to be a list if present; a missing key yields an empty list.
    loaded.apps_ = listAt(copy, "apps", "The seed's");
    for (auto& bug : listAt(copy, "bugs", "The seed's")) {
        if (!bug.is_object()) {
            throw std::invalid_argument("A bug of the seed is not a JSON object.");
        }
        // Inline log content becomes a held file keyed by log_s3_key, which defaults from the
        // bug's short id when the seed gives none.
        if (auto log = takeLogFile(bug)) {
            loaded.hold({std::move(*log)});
        }
        // Lists of another kind stay as they are: a test may seed a malformed record.
        if (bug.contains("attachments") && bug["attachments"].is_array()) {
            loaded.hold(takeFiles(bug["attachments"]));
        }
        if (bug.contains("comments") && bug["comments"].is_array()) {
            for (auto& comment : bug["comments"]) {
                if (comment.is_object() && comment.contains("attachments") &&
                    comment["attachments"].is_array()) {
                    loaded.hold(takeFiles(comment["attachments"]));
                }
            }
        }
        // The bug is stored after its content keys have been removed, so only metadata remains in
        // bugs_.
        loaded.bugs_.push_back(std::move(bug));
    }
    *this = std::move(loaded);
}

// Produces a seed that load can read back: held bytes are written as the base64 twins
// ("log_content_base64", "content_base64") that takeBytes reads.
json BackendStore::dump() const {
    const auto withContent = [this](json attachments) {
        for (auto& attachment : attachments) {
            // Attachment ids are lowercased to match how files_ is keyed; attachments without held
            // bytes are left as they are.
            const auto held = files_.find(lowercasedASCII(textAt(attachment, "id")));
            if (held != files_.end()) {
                attachment["content_base64"] = base64Encoded(held->second.bytes);
            }
        }
        return attachments;
    };
    json bugs = json::array();
    // Each bug is copied, so adding base64 here never changes the stored record.
    for (auto bug : bugs_) {
        if (const HeldFile* log = logFile(bug)) {
            bug["log_content_base64"] = base64Encoded(log->bytes);
        }
        if (bug.contains("attachments") && bug["attachments"].is_array()) {
            bug["attachments"] = withContent(bug["attachments"]);
        }
        if (bug.contains("comments") && bug["comments"].is_array()) {
            for (auto& comment : bug["comments"]) {
                if (comment.is_object() && comment.contains("attachments")) {
                    comment["attachments"] = withContent(comment["attachments"]);
                }
            }
        }
        bugs.push_back(std::move(bug));
    }
    json dumped = {{"token", token_}, {"apps", apps_}, {"bugs", bugs}};
    // api_keys is written only when some exist, so a store loaded without them dumps the same
    // shape.
    if (!apiKeys_.empty()) {
        dumped["api_keys"] = apiKeys_;
    }
    return dumped;
}

// Returns the log's files_ key and bytes, or nothing when the bug carries no log content. The key
// is the bug's log_s3_key, lowercased; when missing it defaults to "logs-" plus the short id plus
// ".txt".
std::optional<std::pair<std::string, BackendStore::HeldFile>> BackendStore::takeLogFile(json& bug) {
    std::optional<std::string> bytes = takeBytes(bug, "log_content", "A bug's");
    if (!bytes) {
        return std::nullopt;
    }
    // emplace keeps a log_s3_key the bug already has, which may not be text; that case is rejected
    // just below.
    bug.emplace("log_s3_key", "logs-" + shortIDOf(bug) + ".txt");
    if (!bug["log_s3_key"].is_string()) {
        throw std::invalid_argument("A bug's \"log_s3_key\" is not a text.");
    }
    return std::pair{lowercasedASCII(bug["log_s3_key"]),
                     HeldFile{"text/plain; charset=utf-8", std::move(*bytes)}};
}

// Finds the held log by the bug's log_s3_key; a bug with no textual key gets null even if files_
// holds an entry under the empty key.
const BackendStore::HeldFile* BackendStore::logFile(const json& bug) const {
    const std::string key = textAt(bug, "log_s3_key");
    const auto held = files_.find(lowercasedASCII(key));
    return key.empty() || held == files_.end() ? nullptr : &held->second;
}

// Takes inline content out of each attachment object and returns it keyed by lowercased id;
// attachments without content, and non-objects, are skipped and keep no held file.
BackendStore::TakenFiles BackendStore::takeFiles(json& attachments) {
    TakenFiles taken;
    for (auto& attachment : attachments) {
        if (!attachment.is_object()) {
            continue;
        }
        std::optional<std::string> bytes = takeBytes(attachment, "content", "An attachment's");
        if (!bytes) {
            continue;
        }
        // An attachment without an id gets a fresh UUID here so its bytes have a key; size_bytes
        // is measured from the decoded bytes unless given.
        attachment.emplace("id", Uuid::random().toString());
        attachment.emplace("size_bytes", bytes->size());
        if (!attachment["id"].is_string()) {
            throw std::invalid_argument("An attachment's \"id\" is not a text.");
        }
        // An empty or missing content type falls back to application/octet-stream for the held
        // file, though the record itself is left without one.
        const std::string contentType = textAt(attachment, "content_type");
        taken.push_back(
            {lowercasedASCII(attachment["id"]),
             {contentType.empty() ? "application/octet-stream" : contentType, std::move(*bytes)}});
    }
    return taken;
}

// A later file with the same id replaces an earlier one.
void BackendStore::hold(TakenFiles files) {
    for (auto& [id, file] : files) {
        files_[id] = std::move(file);
    }
}

// Drops the held bytes of each attachment in the list by lowercased id; a non-list or an
// attachment without an id removes nothing that a real file is held under.
void BackendStore::releaseFiles(const json& attachments) {
    if (!attachments.is_array()) {
        return;
    }
    for (const auto& attachment : attachments) {
        files_.erase(lowercasedASCII(textAt(attachment, "id")));
    }
}

// Adds a download_url to each attachment whose bytes are held, leaving one the record already
// carries. The link uses the id as stored, while the lookup uses its lowercased form.
json BackendStore::withLinks(json attachments, const std::string& baseURL) const {
    for (auto& attachment : attachments) {
        if (attachment.is_object() && !attachment.contains("download_url")) {
            const std::string id = textAt(attachment, "id");
            if (files_.contains(lowercasedASCII(id))) {
                attachment["download_url"] = fileLink(baseURL, id);
            }
        }
    }
    return attachments;
}

// Only the comment's attachment list is linked; the rest of the comment passes through unchanged.
json BackendStore::commentWithLinks(json comment, const std::string& baseURL) const {
    if (comment.is_object() && comment.contains("attachments")) {
        comment["attachments"] = withLinks(comment["attachments"], baseURL);
    }
    return comment;
}

// Linear search comparing each stored bug's normalized id with shortID; the first match wins. The
// pointer stays valid only until bugs_ is next changed.
nlohmann::json* BackendStore::findBug(std::string_view shortID) {
    const auto found = std::find_if(bugs_.begin(), bugs_.end(),
                                    [&](const json& bug) { return shortIDOf(bug) == shortID; });
    return found == bugs_.end() ? nullptr : &*found;
}

const nlohmann::json* BackendStore::findBug(std::string_view shortID) const {
    // Shares the mutable lookup; the result is handed back only as a const pointer.
    return const_cast<BackendStore*>(this)->findBug(shortID);
}

// Returns a copy, so callers cannot change the stored record through it.
std::optional<json> BackendStore::bug(std::string_view shortID) const {
    const json* found = findBug(shortID);
    return found ? std::optional<json>(*found) : std::nullopt;
}

// Builds a bug from defaults overlaid with fields, takes inline file content from its attachments,
// its comments' attachments and its log, and stores it. Files are held and the bug appended only
// after every check has passed, so a throw stores nothing.
json BackendStore::addBug(const json& fields) {
    if (!fields.is_object()) {
        throw std::invalid_argument("A bug is a JSON object.");
    }
    requireWritable(fields, "The bug");
    const std::string time = now();
    // With no known apps a fresh app with a random id is used for the defaults; it is not added to
    // apps_.
    json app = apps_.empty() ? json{{"id", Uuid::random().toString()},
                                    {"bundle_id", "com.example.app"},
                                    {"name", "App"}}
                             : apps_.front();
    // An app whose bundle_id equals the fields' non-empty bundle_id replaces the default; when
    // several match, the last one in apps_ wins.
    for (const auto& known : apps_) {
        if (!textAt(fields, "bundle_id").empty() &&
            textAt(known, "bundle_id") == textAt(fields, "bundle_id")) {
            app = known;
        }
    }
    json bug = {{"id", lowercasedASCII(Uuid::random().toString())},
                {"title", "A bug"},
                {"metadata", nullptr},
                {"status", "open"},
                {"occurred_at", time},
                {"created_at", time},
                {"updated_at", time},
                {"app_id", textAt(app, "id")},
                {"bundle_id", textAt(app, "bundle_id")},
                {"app_name", textAt(app, "name")},
                {"attachments", json::array()},
                {"comments", json::array()}};
    // Fields replace defaults key by key, so a caller can set id, status, timestamps or any app
    // key directly.
    bug.update(fields);
    if (shortIDOf(bug).empty()) {
        throw std::invalid_argument("A bug's \"id\" is a text that is not blank.");
    }
    if (findBug(shortIDOf(bug))) {
        throw std::invalid_argument("A bug with the short id " + shortIDOf(bug) +
                                    " is stored already.");
    }
    // takeFiles runs before completeAttachment: completeAttachment would set an id and size_bytes
    // 0, and takeFiles' emplace would then keep 0 instead of the real byte count.
    auto& attachments = listAt(bug, "attachments", "A bug's");
    TakenFiles taken = takeFiles(attachments);
    if (auto log = takeLogFile(bug)) {
        taken.push_back(std::move(*log));
    }
    for (auto& attachment : attachments) {
        if (attachment.is_object()) {
            completeAttachment(attachment, bug["id"], nullptr, time);
        }
    }
    for (auto& comment : listAt(bug, "comments", "A bug's")) {
        if (!comment.is_object()) {
            throw std::invalid_argument("A comment is not a JSON object.");
        }
        // Each comment gets the same defaults as addComment, again without overwriting given keys.
        comment.emplace("id", Uuid::random().toString());
        comment.emplace("bug_id", bug["id"]);
        comment.emplace("body", "");
        comment.emplace("created_at", time);
        comment.emplace("updated_at", time);
        auto& commentAttachments = listAt(comment, "attachments", "A comment's");
        TakenFiles commentFiles = takeFiles(commentAttachments);
        std::move(commentFiles.begin(), commentFiles.end(), std::back_inserter(taken));
        for (auto& attachment : commentAttachments) {
            if (attachment.is_object()) {
                completeAttachment(attachment, bug["id"], comment["id"], time);
            }
        }
    }
    // Counts are emplaced, so a seeded count that differs from the lists is kept.
    bug.emplace("attachment_count", attachments.size());
    bug.emplace("comment_count", bug["comments"].size());
    hold(std::move(taken));
    bugs_.push_back(bug);
    return bug;
}

// Appends the comment, keeps comment_count equal to the list's size, and returns a copy of the
// stored comment.
json BackendStore::storeComment(json& bug, json comment) {
    auto& comments = listAt(bug, "comments", "The bug's");
    comments.push_back(std::move(comment));
    bug["comment_count"] = comments.size();
    return comments.back();
}

// Looks the bug up by the normalized id and throws when none matches; the comment's id and body
// must stay text after fields are applied, since the delete and JSON answers read them as text.
json BackendStore::addComment(std::string_view bugID, const json& fields,
                              const std::string& baseURL) {
    if (!fields.is_object()) {
        throw std::invalid_argument("A comment is a JSON object.");
    }
    requireWritable(fields, "The comment");
    json* bug = findBug(BugID::normalized(bugID));
    if (!bug) {
        throw std::invalid_argument("No bug has the short id " + BugID::normalized(bugID) + ".");
    }
    const std::string time = now();
    json comment = {{"id", Uuid::random().toString()},
                    {"bug_id", (*bug)["id"]},
                    {"body", ""},
                    {"created_at", time},
                    {"updated_at", time},
                    {"attachments", json::array()}};
    comment.update(fields);
    if (!comment["id"].is_string() || !comment["body"].is_string()) {
        throw std::invalid_argument("A comment's \"id\" and \"body\" are texts.");
    }
    auto& attachments = listAt(comment, "attachments", "A comment's");
    // As in addBug, content is taken before the defaults so size_bytes reflects the real bytes.
    TakenFiles taken = takeFiles(attachments);
    for (auto& attachment : attachments) {
        if (attachment.is_object()) {
            completeAttachment(attachment, (*bug)["id"], comment["id"], time);
        }
    }
    hold(std::move(taken));
    // The stored comment has no links; links are added only to the copy returned to the caller.
    return commentWithLinks(storeComment(*bug, std::move(comment)), baseURL);
}

// Checks run in a fixed order: file downloads first, then the unauthenticated bug upload, then the
// bearer token for everything else, then the bug lookup shared by all per-bug routes.
BackendAnswer BackendStore::answer(const APIRoute& route, const RecordedRequest& request,
                                   const std::string& baseURL) {
    if (route.name.empty()) {
        return BackendAnswer::error(404, "not found");
    }
    if (route.name == "GET /files/{fileID}") {
        return file(route.fileID); // download links need no token, as signed links do
    }
    // Any other method on a files path, such as "POST /files/{fileID}", is answered 404.
    if (!route.fileID.empty()) {
        return BackendAnswer::error(404, "not found");
    }
    // Report upload is checked before the token: it is authorized by reporter through API keys or
    // app headers instead.
    if (route.name == "POST /v1/bugs") {
        return createBug(request);
    }
    // With token "abc" only the exact header "Bearer abc" passes; an empty token_ skips the check.
    if (!token_.empty() && request.header("Authorization") != "Bearer " + token_) {
        return BackendAnswer::error(401, "unauthorized");
    }
    if (route.name == "GET /v1/apps") {
        return BackendAnswer::json(200, {{"apps", apps_}});
    }
    if (route.name == "GET /v1/bugs") {
        return listBugs(request);
    }
    // Paths such as "/v1/bugs/{id}/other" reach here with a bug id but no name match below, so
    // they end in 404 after the lookup.
    json* bug = findBug(route.bugID);
    if (!bug) {
        return BackendAnswer::error(404, "bug not found");
    }
    if (route.name == "GET /v1/bugs/{id}") {
        return detail(*bug, baseURL);
    }
    if (route.name == "GET /v1/bugs/{id}/comments") {
        json comments = json::array();
        // value() gives an empty list when the bug has no comments key, so such a bug still
        // answers 200.
        for (const auto& comment : bug->value("comments", json::array())) {
            comments.push_back(commentWithLinks(comment, baseURL));
        }
        return BackendAnswer::json(200, {{"comments", comments}});
    }
    if (route.name == "POST /v1/bugs/{id}/comments") {
        return createComment(*bug, request, baseURL);
    }
    if (route.name == "PATCH /v1/bugs/{id}") {
        return updateBug(*bug, request, false);
    }
    if (route.name == "POST /v1/bugs/{id}/status") {
        return updateBug(*bug, request, true);
    }
    if (route.name == "DELETE /v1/bugs/{id}") {
        return deleteBug(*bug);
    }
    if (route.name == "DELETE /v1/bugs/{id}/comments/{commentID}") {
        return deleteComment(*bug, route.commentID);
    }
    return BackendAnswer::error(404, "not found");
}

// Reads "status" and "limit" from the query: "status=open&limit=2" keeps at most two bugs whose
// status equals "open". An item without "=" uses the whole item as both key and value, so a bare
// "limit" fails to parse and answers 400.
BackendAnswer BackendStore::listBugs(const RecordedRequest& request) const {
    std::string status;
    std::size_t limit = bugs_.size();
    std::string_view rest = request.query;
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const auto item = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto equals = item.find('=');
        // equals + 1 overflows to 0 when there is no "=", which is why the whole item becomes the
        // value.
        const auto value = percentDecoded(item.substr(equals + 1)).value_or("");
        if (item.substr(0, equals) == "status") {
            status = value;
        } else if (item.substr(0, equals) == "limit") {
            // from_chars must consume the whole value; "10x", "-1" or an empty value all give 400.
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), limit);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size()) {
                return BackendAnswer::error(400, "limit must be a whole number");
            }
        }
    }
    json bugs = json::array();
    for (const auto& bug : bugs_) {
        // Bugs are taken in stored order until limit is reached; later matches are skipped.
        if (bugs.size() < limit && bug.value("status", json()) == status) {
            bugs.push_back(summaryOf(bug));
        }
    }
    return BackendAnswer::json(200, {{"bugs", bugs}});
}

// The summary leaves out the lists and log link, which come back as separate top-level keys with
// download links added.
BackendAnswer BackendStore::detail(const json& bug, const std::string& baseURL) const {
    json comments = json::array();
    for (const auto& comment : bug.value("comments", json::array())) {
        comments.push_back(commentWithLinks(comment, baseURL));
    }
    json body = {{"bug", summaryOf(bug)},
                 {"attachments", withLinks(bug.value("attachments", json::array()), baseURL)},
                 {"comments", comments}};
    // A stored log_url is passed through unchanged; otherwise a held log gets a link built from
    // its log_s3_key.
    if (bug.contains("log_url")) {
        body["log_url"] = bug["log_url"];
    } else if (logFile(bug)) {
        body["log_url"] = fileLink(baseURL, textAt(bug, "log_s3_key"));
    }
    return BackendAnswer::json(200, body);
}

// An x-api-key header must map to a known app id, otherwise 401. Without it, both app headers are
// required as UTF-8 and matched by bundle id to a stored app with a non-empty id; an unmatched
// bundle id yields a new reporter with a random id and isNew set. A matched app keeps the
// request's app name, not the stored one.
std::variant<BackendStore::Reporter, BackendAnswer>
BackendStore::reporter(const RecordedRequest& request) const {
    if (const auto key = request.header("x-api-key")) {
        const auto appID = apiKeys_.find(*key);
        if (appID == apiKeys_.end()) {
            return BackendAnswer::error(401, "unknown api key");
        }
        for (const auto& app : apps_) {
            if (textAt(app, "id") == appID->second) {
                return Reporter{appID->second, textAt(app, "bundle_id"), textAt(app, "name")};
            }
        }
        return BackendAnswer::error(401, "the api key's app is gone");
    }
    const auto bundleID = request.header("x-bundle-id");
    const auto appName = request.header("x-app-name");
    if (!bundleID || !appName) {
        return BackendAnswer::error(400, "x-bundle-id and x-app-name required");
    }
    if (!unicode::isValidUtf8(*bundleID) || !unicode::isValidUtf8(*appName)) {
        return BackendAnswer::error(400, "x-bundle-id and x-app-name must be UTF-8");
    }
    for (const auto& app : apps_) {
        if (textAt(app, "bundle_id") == *bundleID && !textAt(app, "id").empty()) {
            return Reporter{textAt(app, "id"), *bundleID, *appName};
        }
    }
    return Reporter{Uuid::random().toString(), *bundleID, *appName, true};
}

BackendAnswer BackendStore::createBug(const RecordedRequest& request) {
    auto identified = reporter(request);
    if (const auto* refused = std::get_if<BackendAnswer>(&identified)) {
        return *refused;
    }
    const Reporter& app = std::get<Reporter>(identified);
    auto read = readBugReportBody(request);
    if (const auto* message = std::get_if<std::string>(&read)) {
        return BackendAnswer::error(400, *message);
    }
    BugReportBody& report = std::get<BugReportBody>(read);
    // The new app is stored only after the body has been read, so a rejected upload adds no app.
    if (app.isNew) {
        apps_.push_back({{"id", app.appID}, {"bundle_id", app.bundleID}, {"name", app.appName}});
    }

    const std::string id = lowercasedASCII(Uuid::random().toString());
    const std::string createdAt = now();
    json bug = {{"id", id},
                {"title", ""},
                {"description", ""},
                {"metadata", nullptr},
                {"status", "open"},
                {"occurred_at", createdAt},
                {"created_at", createdAt},
                {"updated_at", createdAt},
                {"attachment_count", report.files.size()},
                {"comment_count", 0},
                {"app_id", app.appID},
                {"bundle_id", app.bundleID},
                {"app_name", app.appName},
                {"attachments", json::array()}};
    // Body fields replace the defaults; they can also replace id, while the answer below still
    // reports the generated id.
    bug.update(report.fields);
    if (bug.contains("logs")) {
        // Renames "logs" to the "log_content" key takeLogFile reads, so the log becomes a held
        // file and the record keeps only log_s3_key.
        bug["log_content"] = std::move(bug["logs"]);
        bug.erase("logs");
        hold({*takeLogFile(bug)});
    }
    for (auto& file : report.files) {
        // Each uploaded file gets a random id that is both the attachment id and, lowercased, its
        // files_ key.
        const std::string fileID = Uuid::random().toString();
        bug["attachments"].push_back({{"id", fileID},
                                      {"bug_id", id},
                                      {"filename", file.filename},
                                      {"content_type", file.contentType},
                                      {"size_bytes", file.bytes.size()},
                                      {"kind", "attachment"},
                                      {"created_at", createdAt}});
        files_[lowercasedASCII(fileID)] = {file.contentType, std::move(file.bytes)};
    }
    bugs_.push_back(std::move(bug));
    return BackendAnswer::json(201, {{"id", id},
                                     {"created_at", createdAt},
                                     {"app_id", app.appID},
                                     {"bundle_id", app.bundleID},
                                     {"attachments_count", report.files.size()}});
}

// Reads a comment from either multipart parts or a JSON object, checks its fields, and stores it
// through addComment. Multipart attachment bytes are re-encoded as content_base64 so addComment's
// takeFiles decodes them into held files; unknown part names are ignored.
BackendAnswer BackendStore::createComment(json& bug, const RecordedRequest& request,
                                          const std::string& baseURL) {
    json fields = json::object();
    json attachments = json::array();
    const auto boundary = multipartBoundary(request.header("Content-Type").value_or(""));
    if (boundary) {
        const auto parts = parseMultipart(request.body, *boundary);
        if (!parts) {
            return BackendAnswer::error(400, "malformed multipart body");
        }
        for (const auto& part : *parts) {
            if (part.name == "attachments") {
                if (!isValidAttachmentPart(part)) {
                    return BackendAnswer::error(400, attachmentPartError);
                }
                attachments.push_back(
                    {{"filename", *part.filename},
                     {"content_type", part.contentType.value_or("application/octet-stream")},
                     {"kind", "attachment"},
                     {"content_base64", base64Encoded(part.content)}});
            } else if (part.name == "metadata") {
                // parse is called without exceptions; invalid JSON yields a discarded value, which
                // is not an object and answers 400.
                const json metadata = json::parse(part.content, nullptr, false);
                if (!metadata.is_object()) {
                    return BackendAnswer::error(400, "metadata must be a JSON object");
                }
                fields["metadata"] = metadata;
            } else if (part.name == "body" || part.name == "author_type" || part.name == "pr_url") {
                if (!unicode::isValidUtf8(part.content)) {
                    return BackendAnswer::error(400, part.name + " must be UTF-8 text");
                }
                fields[part.name] = part.content;
            }
        }
    } else {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object()) {
            return BackendAnswer::error(400, "the body must be a JSON object");
        }
        // In a JSON body only these four keys are kept, and a null value counts as absent.
        for (const char* key : {"body", "author_type", "metadata", "pr_url"}) {
            if (body.contains(key) && !body[key].is_null()) {
                fields[key] = body[key];
            }
        }
    }
    if (!fields.contains("body") || !fields["body"].is_string()) {
        return BackendAnswer::error(400, "body required");
    }
    if (!absentOr(fields, "author_type", &json::is_string) ||
        !absentOr(fields, "metadata", &json::is_object) || !absentNullOrURL(fields, "pr_url")) {
        return BackendAnswer::error(
            400, "author_type must be a text, metadata an object and pr_url a URL");
    }
    const std::optional<json> prURL =
        fields.contains("pr_url") ? std::optional<json>(fields["pr_url"]) : std::nullopt;
    // pr_url belongs to the bug, not the comment, so it is removed before the comment is stored
    // and set on the bug only after addComment has succeeded.
    fields.erase("pr_url");
    fields["attachments"] = std::move(attachments);
    // addComment looks the bug up again by its short id; bug stays the same stored record because
    // adding a comment does not change bugs_.
    const json comment = addComment(shortIDOf(bug), fields, baseURL);
    if (prURL) {
        bug["pr_url"] = *prURL;
    }
    return BackendAnswer::json(201, {{"comment", comment}});
}

// PATCH may set status and pr_url; the status route sets status only and ignores any pr_url in the
// body. A body that sets neither answers 400, and any accepted change bumps updated_at.
BackendAnswer BackendStore::updateBug(json& bug, const RecordedRequest& request, bool statusOnly) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        return BackendAnswer::error(400, "the body must be a JSON object");
    }
    const bool setsStatus = body.contains("status");
    const bool setsPRURL = !statusOnly && body.contains("pr_url");
    if (!setsStatus && !setsPRURL) {
        return BackendAnswer::error(400, statusOnly ? "status required" : "nothing to update");
    }
    if (!absentOr(body, "status", &json::is_string) ||
        (setsPRURL && !absentNullOrURL(body, "pr_url"))) {
        return BackendAnswer::error(400, "status must be a text and pr_url a URL or null");
    }
    if (setsStatus) {
        bug["status"] = body["status"];
    }
    if (setsPRURL) {
        bug["pr_url"] = body["pr_url"];
    }
    bug["updated_at"] = now();
    return BackendAnswer::empty(204);
}

// The short id is copied first because bug refers into bugs_, which erase_if changes. Every stored
// bug with that short id is removed, after the log and all attachment bytes of this one are
// released.
BackendAnswer BackendStore::deleteBug(const json& bug) {
    const std::string shortID = shortIDOf(bug);
    files_.erase(lowercasedASCII(textAt(bug, "log_s3_key")));
    releaseFiles(bug.value("attachments", json::array()));
    for (const auto& comment : bug.value("comments", json::array())) {
        if (comment.is_object()) {
            releaseFiles(comment.value("attachments", json::array()));
        }
    }
    std::erase_if(bugs_, [&](const json& stored) { return shortIDOf(stored) == shortID; });
    return BackendAnswer::empty(204);
}

BackendAnswer BackendStore::deleteComment(json& bug, const std::string& commentID) {
    // Looked up without operator[], which would store a null list in a bug without comments
    // and break its comment route.
    const auto comments = bug.find("comments");
    if (comments != bug.end() && comments->is_array()) {
        // Comment ids are compared lowercased, so "ABC" deletes the comment stored as "abc".
        for (auto it = comments->begin(); it != comments->end(); ++it) {
            if (it->is_object() &&
                lowercasedASCII(textAt(*it, "id")) == lowercasedASCII(commentID)) {
                releaseFiles(it->value("attachments", json::array()));
                // Returns right after erasing, since the loop iterator is invalid once its element
                // is removed.
                comments->erase(it);
                bug["comment_count"] = comments->size();
                return BackendAnswer::empty(204);
            }
        }
    }
    return BackendAnswer::error(404, "comment not found");
}

// Looks up by the lowercased id, so links built from mixed-case ids still resolve; the bytes go
// back with the content type they were held with.
BackendAnswer BackendStore::file(const std::string& fileID) const {
    const auto held = files_.find(lowercasedASCII(fileID));
    if (held == files_.end()) {
        return BackendAnswer::error(404, "file not found");
    }
    return {200, held->second.bytes, held->second.contentType, {}};
}

} // namespace ostrel::testing
