#pragma once

#include "Backend/JSONValue.h"
#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// The records of the backend's JSON answers, decoded strictly from their snake_case keys
// (see WireObjectReader). Each `fromJson` takes the key path of the object it reads, which
// every DecodingError it throws extends; `read` lists the record's fields once for every
// kind of reader (see decodeBackendBody). URL fields hold absolute URLs as text.
namespace ostrel {

struct BKAppDTO {
    Uuid id;
    std::string bundleID;
    std::string name;
    std::optional<std::int64_t> openCount;

    static BKAppDTO fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKAppDTO read(const Reader& reader);
    bool operator==(const BKAppDTO&) const = default;
};

struct BKBugSummaryDTO {
    std::string id; // as the backend gives it; BugID::normalized gives the short id
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> reporter;
    std::optional<std::string> appVersion;
    std::optional<std::string> osVersion;
    std::optional<std::string> deviceModel; // hardware identifier of the reporting device
    std::optional<std::string> deviceName;
    JSONValue metadata; // the key is required; JSON null gives the null value
    std::string status;
    std::optional<std::string> prURL;
    TimePoint occurredAt;
    TimePoint createdAt;
    TimePoint updatedAt;
    std::optional<std::string> duplicateOf;
    std::int64_t attachmentCount = 0;
    std::int64_t commentCount = 0;
    Uuid appID;
    std::string bundleID;
    std::string appName;

    // The device label: the reported device name, else the table's name for `deviceModel`,
    // with the identifier in parentheses.
    std::optional<std::string> displayDeviceModel() const;

    static BKBugSummaryDTO fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKBugSummaryDTO read(const Reader& reader);
    bool operator==(const BKBugSummaryDTO&) const = default;
};

struct BKBugDetailDTO {
    std::string id;
    Uuid appID;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> reporter;
    std::optional<std::string> appVersion;
    std::optional<std::string> osVersion;
    std::optional<std::string> deviceModel;
    std::optional<std::string> deviceName;
    JSONValue metadata; // the key is required; JSON null gives the null value
    std::optional<std::string> logS3Key;
    std::string status;
    std::optional<std::string> prURL;
    TimePoint occurredAt;
    TimePoint createdAt;
    TimePoint updatedAt;
    std::optional<std::string> duplicateOf;
    std::string bundleID;
    std::string appName;

    // The device label: the reported device name, else the table's name for `deviceModel`,
    // with the identifier in parentheses.
    std::optional<std::string> displayDeviceModel() const;

    static BKBugDetailDTO fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKBugDetailDTO read(const Reader& reader);
    bool operator==(const BKBugDetailDTO&) const = default;
};

struct BKAttachmentDTO {
    Uuid id;
    std::string bugID;
    std::optional<Uuid> commentID;
    std::string filename;
    std::string contentType;
    std::int64_t sizeBytes = 0;
    std::string kind;
    TimePoint createdAt;
    std::optional<std::string> downloadURL;

    static BKAttachmentDTO fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKAttachmentDTO read(const Reader& reader);
    bool operator==(const BKAttachmentDTO&) const = default;
};

struct BKCommentDTO {
    Uuid id;
    std::string bugID;
    std::string body;
    TimePoint createdAt;
    TimePoint updatedAt;
    std::vector<BKAttachmentDTO> attachments;
    std::optional<std::string> authorType;
    std::optional<JSONValue> metadata; // absent and JSON null both give nothing

    static BKCommentDTO fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKCommentDTO read(const Reader& reader);
    bool operator==(const BKCommentDTO&) const = default;
};

struct BKAppListResponse {
    std::vector<BKAppDTO> apps;

    static BKAppListResponse fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKAppListResponse read(const Reader& reader);
    bool operator==(const BKAppListResponse&) const = default;
};

struct BKBugListResponse {
    std::vector<BKBugSummaryDTO> bugs;

    static BKBugListResponse fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKBugListResponse read(const Reader& reader);
    bool operator==(const BKBugListResponse&) const = default;
};

struct BKBugDetailResponse {
    BKBugDetailDTO bug;
    std::vector<BKAttachmentDTO> attachments;
    std::vector<BKCommentDTO> comments;
    std::optional<std::string> logURL;

    static BKBugDetailResponse fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKBugDetailResponse read(const Reader& reader);
    bool operator==(const BKBugDetailResponse&) const = default;
};

struct BKCommentsResponse {
    std::vector<BKCommentDTO> comments;

    static BKCommentsResponse fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKCommentsResponse read(const Reader& reader);
    bool operator==(const BKCommentsResponse&) const = default;
};

struct BKCreateCommentResponse {
    BKCommentDTO comment;

    static BKCreateCommentResponse fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKCreateCommentResponse read(const Reader& reader);
    bool operator==(const BKCreateCommentResponse&) const = default;
};

struct BKCreateBugResponse {
    std::string id;
    TimePoint createdAt;
    Uuid appID;
    std::string bundleID;
    std::int64_t attachmentsCount = 0;

    static BKCreateBugResponse fromJson(const nlohmann::json& json, const std::string& keyPath);
    template <typename Reader> static BKCreateBugResponse read(const Reader& reader);
    bool operator==(const BKCreateBugResponse&) const = default;
};

} // namespace ostrel
