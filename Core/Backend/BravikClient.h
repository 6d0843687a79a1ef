#pragma once

#include "Backend/HTTPSession.h"
#include "Backend/WireRecords.h"
#include "Common/Uuid.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The client of the backend's REST API. A plain value: it holds no connection or cache, and
// any copy works as well as the original.
//
// Every operation is a blocking, thread-safe call. Failures are thrown: BackendError (a
// request refused before sending, an answer that is not HTTP, or an HTTP status outside
// 200-299), DecodingError (a success whose body is not the expected record) and
// TransportError (no answer: connection refused, TLS failure, nothing moving for
// `session.idleLimit`, a request that outlasts its time limit, an answer larger than
// HTTPRequest::standardMaxAnswerBytes, all requests cancelled). A body that cannot be encoded
// as JSON (text that is not UTF-8) fails with nlohmann::json's error and a file that cannot be
// read with std::filesystem::filesystem_error, both before anything is sent. A comment with
// files has HTTPRequest::fileTransferTimeLimit, every other request the standard one.
//
// Bug ids in paths are reduced to their short id and encoded as one path segment. The
// admin token goes over https only, or plain http to this computer.
struct BravikClient {
    using TextMap = std::map<std::string, std::string>;

    std::string baseURL;
    std::string adminToken; // sent verbatim as the bearer credential
    HTTPSession session;

    std::vector<BKAppDTO> fetchApps() const;
    // One request per status, in order; each bug once (the first copy of a short id wins),
    // newest first by creation time (stable).
    std::vector<BKBugSummaryDTO> fetchBugs(const std::vector<std::string>& statuses,
                                           int limit) const;
    std::vector<BKBugSummaryDTO> fetchOpenBugs(int limit) const;
    // "open", "investigate" and "in_review".
    std::vector<BKBugSummaryDTO> fetchOstrelBugs(int limit) const;
    BKBugDetailResponse fetchBugDetail(std::string_view id) const;
    std::vector<BKCommentDTO> fetchComments(std::string_view bugID) const;
    // The detail and the comment list, requested at the same time; the detail's comments are
    // replaced by the fetched list.
    BKBugDetailResponse fetchBugDetailWithServerComments(std::string_view id) const;
    // Sent without the token, as the app; repeated once with placeholder logs when the backend
    // answers 400 "logs required".
    BKCreateBugResponse createBug(const BKAppDTO& app, const std::string& title,
                                  const std::string& description,
                                  const std::optional<std::string>& reporter,
                                  const std::optional<TextMap>& metadata) const;
    // JSON without attachments, one multipart/form-data request with them. The files are read
    // before anything is sent.
    BKCommentDTO createComment(std::string_view bugID, const std::string& body,
                               const std::optional<std::string>& authorType,
                               const std::optional<TextMap>& metadata,
                               const std::optional<std::string>& prURL,
                               const std::vector<std::filesystem::path>& attachments) const;
    // PATCH, falling back to POST on the bug's "/status" route after a 401 or 403.
    void updateBugStatus(std::string_view bugID, const std::string& status) const;
    // An absent URL is sent as JSON null.
    void updateBugPRURL(std::string_view bugID, const std::optional<std::string>& prURL) const;
    void deleteBug(std::string_view bugID) const;
    void deleteComment(std::string_view bugID, const Uuid& commentID) const;
};

} // namespace ostrel
