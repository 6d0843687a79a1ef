#include "Backend/WireRecords.h"

#include "Backend/DeviceModelNames.h"
#include "Backend/WireObjectReader.h"

namespace ostrel {

// Fields are read in declaration order, so the first bad field is the one reported.

BKAppDTO BKAppDTO::fromJson(const nlohmann::json& json, const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    BKAppDTO app;
    app.id = reader.uuid("id");
    app.bundleID = reader.text("bundle_id");
    app.name = reader.text("name");
    app.openCount = reader.optionalInteger("open_count");
    return app;
}

BKBugSummaryDTO BKBugSummaryDTO::fromJson(const nlohmann::json& json, const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    BKBugSummaryDTO bug;
    bug.id = reader.text("id");
    bug.title = reader.text("title");
    bug.description = reader.optionalText("description");
    bug.reporter = reader.optionalText("reporter");
    bug.appVersion = reader.optionalText("app_version");
    bug.osVersion = reader.optionalText("os_version");
    bug.deviceModel = reader.optionalText("device_model");
    bug.deviceName = reader.optionalText("device_name");
    bug.metadata = reader.jsonValueAllowingNull("metadata");
    bug.status = reader.text("status");
    bug.prURL = reader.optionalURL("pr_url");
    bug.occurredAt = reader.date("occurred_at");
    bug.createdAt = reader.date("created_at");
    bug.updatedAt = reader.date("updated_at");
    bug.duplicateOf = reader.optionalText("duplicate_of");
    bug.attachmentCount = reader.integer("attachment_count");
    bug.commentCount = reader.integer("comment_count");
    bug.appID = reader.uuid("app_id");
    bug.bundleID = reader.text("bundle_id");
    bug.appName = reader.text("app_name");
    return bug;
}

std::optional<std::string> BKBugSummaryDTO::displayDeviceModel() const {
    return DeviceModelNames::displayName(deviceModel, deviceName);
}

BKBugDetailDTO BKBugDetailDTO::fromJson(const nlohmann::json& json, const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    BKBugDetailDTO bug;
    bug.id = reader.text("id");
    bug.appID = reader.uuid("app_id");
    bug.title = reader.text("title");
    bug.description = reader.optionalText("description");
    bug.reporter = reader.optionalText("reporter");
    bug.appVersion = reader.optionalText("app_version");
    bug.osVersion = reader.optionalText("os_version");
    bug.deviceModel = reader.optionalText("device_model");
    bug.deviceName = reader.optionalText("device_name");
    bug.metadata = reader.jsonValueAllowingNull("metadata");
    bug.logS3Key = reader.optionalText("log_s3_key");
    bug.status = reader.text("status");
    bug.prURL = reader.optionalURL("pr_url");
    bug.occurredAt = reader.date("occurred_at");
    bug.createdAt = reader.date("created_at");
    bug.updatedAt = reader.date("updated_at");
    bug.duplicateOf = reader.optionalText("duplicate_of");
    bug.bundleID = reader.text("bundle_id");
    bug.appName = reader.text("app_name");
    return bug;
}

std::optional<std::string> BKBugDetailDTO::displayDeviceModel() const {
    return DeviceModelNames::displayName(deviceModel, deviceName);
}

BKAttachmentDTO BKAttachmentDTO::fromJson(const nlohmann::json& json, const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    BKAttachmentDTO attachment;
    attachment.id = reader.uuid("id");
    attachment.bugID = reader.text("bug_id");
    attachment.commentID = reader.optionalUuid("comment_id");
    attachment.filename = reader.text("filename");
    attachment.contentType = reader.text("content_type");
    attachment.sizeBytes = reader.integer("size_bytes");
    attachment.kind = reader.text("kind");
    attachment.createdAt = reader.date("created_at");
    attachment.downloadURL = reader.optionalURL("download_url");
    return attachment;
}

BKCommentDTO BKCommentDTO::fromJson(const nlohmann::json& json, const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    BKCommentDTO comment;
    comment.id = reader.uuid("id");
    comment.bugID = reader.text("bug_id");
    comment.body = reader.text("body");
    comment.createdAt = reader.date("created_at");
    comment.updatedAt = reader.date("updated_at");
    comment.attachments = reader.list<BKAttachmentDTO>("attachments");
    comment.authorType = reader.optionalText("author_type");
    comment.metadata = reader.optionalJSONValue("metadata");
    return comment;
}

BKAppListResponse BKAppListResponse::fromJson(const nlohmann::json& json,
                                              const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    return {reader.list<BKAppDTO>("apps")};
}

BKBugListResponse BKBugListResponse::fromJson(const nlohmann::json& json,
                                              const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    return {reader.list<BKBugSummaryDTO>("bugs")};
}

BKBugDetailResponse BKBugDetailResponse::fromJson(const nlohmann::json& json,
                                                  const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    BKBugDetailResponse response;
    response.bug = reader.record<BKBugDetailDTO>("bug");
    response.attachments = reader.list<BKAttachmentDTO>("attachments");
    response.comments = reader.list<BKCommentDTO>("comments");
    response.logURL = reader.optionalURL("log_url");
    return response;
}

BKCommentsResponse BKCommentsResponse::fromJson(const nlohmann::json& json,
                                                const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    return {reader.list<BKCommentDTO>("comments")};
}

BKCreateCommentResponse BKCreateCommentResponse::fromJson(const nlohmann::json& json,
                                                          const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    return {reader.record<BKCommentDTO>("comment")};
}

BKCreateBugResponse BKCreateBugResponse::fromJson(const nlohmann::json& json,
                                                  const std::string& keyPath) {
    const WireObjectReader reader(json, keyPath);
    BKCreateBugResponse response;
    response.id = reader.text("id");
    response.createdAt = reader.date("created_at");
    response.appID = reader.uuid("app_id");
    response.bundleID = reader.text("bundle_id");
    response.attachmentsCount = reader.integer("attachments_count");
    return response;
}

} // namespace ostrel
