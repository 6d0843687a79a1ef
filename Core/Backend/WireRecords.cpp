/*
 * Lists each backend record's fields once, in a read template that works with any reader offering
 * the same accessors: WireObjectReader here, and the fast reader used through decodeFast. The
 * macro at the end defines each record's fromJson by wrapping the JSON in a WireObjectReader, and
 * instantiates decodeBackendBody for that record. decodeBackendBody tries the fast decoding first
 * and, when it gives nothing, parses the body again and decodes it strictly with nlohmann, so the
 * error that gets thrown comes from WireObjectReader. Nested records and lists go through
 * reader.record and reader.list, which extend the key path.
 */
#include "Backend/WireRecords.h"

#include "Backend/DeviceModelNames.h"
#include "Backend/WireFastReader.h"
#include "Backend/WireObjectReader.h"

namespace ostrel {

// Fields are read in declaration order, so the first bad field is the one reported.

template <typename Reader> BKAppDTO BKAppDTO::read(const Reader& reader) {
    BKAppDTO app;
    // The id must be a UUID string, and open_count may be absent or null, which gives nullopt.
    app.id = reader.uuid("id");
    app.bundleID = reader.text("bundle_id");
    app.name = reader.text("name");
    app.openCount = reader.optionalInteger("open_count");
    return app;
}

template <typename Reader> BKBugSummaryDTO BKBugSummaryDTO::read(const Reader& reader) {
    BKBugSummaryDTO bug;
    bug.id = reader.text("id");
    bug.title = reader.text("title");
    bug.description = reader.optionalText("description");
    bug.reporter = reader.optionalText("reporter");
    bug.appVersion = reader.optionalText("app_version");
    bug.osVersion = reader.optionalText("os_version");
    bug.deviceModel = reader.optionalText("device_model");
    bug.deviceName = reader.optionalText("device_name");
    // Unlike description, a missing metadata key fails with keyNotFound, while a JSON null in it
    // is accepted.
    bug.metadata = reader.jsonValueAllowingNull("metadata");
    bug.status = reader.text("status");
    // When present, pr_url must be an absolute URL without NULs; otherwise it fails with "Invalid
    // URL." and the text itself is left out of the message.
    bug.prURL = reader.optionalURL("pr_url");
    bug.occurredAt = reader.date("occurred_at");
    bug.createdAt = reader.date("created_at");
    bug.updatedAt = reader.date("updated_at");
    bug.duplicateOf = reader.optionalText("duplicate_of");
    // Counts are required whole numbers; 3.0 is read as 3 and 2.5 fails as dataCorrupted.
    bug.attachmentCount = reader.integer("attachment_count");
    bug.commentCount = reader.integer("comment_count");
    bug.appID = reader.uuid("app_id");
    bug.bundleID = reader.text("bundle_id");
    bug.appName = reader.text("app_name");
    return bug;
}

std::optional<std::string> BKBugSummaryDTO::displayDeviceModel() const {
    // Both optional fields are passed on as they are, so a missing model or name reaches
    // DeviceModelNames as nullopt.
    return DeviceModelNames::displayName(deviceModel, deviceName);
}

// This has the summary's fields plus log_s3_key but no counts, and app_id is read second, so here
// a bad app_id is reported before a bad title.
template <typename Reader> BKBugDetailDTO BKBugDetailDTO::read(const Reader& reader) {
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

template <typename Reader> BKAttachmentDTO BKAttachmentDTO::read(const Reader& reader) {
    BKAttachmentDTO attachment;
    attachment.id = reader.uuid("id");
    // bug_id is read as text, unlike the attachment's own id and comment_id, which must parse as
    // UUIDs.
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

template <typename Reader> BKCommentDTO BKCommentDTO::read(const Reader& reader) {
    BKCommentDTO comment;
    comment.id = reader.uuid("id");
    comment.bugID = reader.text("bug_id");
    comment.body = reader.text("body");
    comment.createdAt = reader.date("created_at");
    comment.updatedAt = reader.date("updated_at");
    // The template keyword is needed because Reader is a dependent type; the attachments array is
    // required, so an absent or null array fails instead of giving an empty list.
    comment.attachments = reader.template list<BKAttachmentDTO>("attachments");
    comment.authorType = reader.optionalText("author_type");
    // Unlike a bug's metadata, here absence and null both give nothing.
    comment.metadata = reader.optionalJSONValue("metadata");
    return comment;
}

template <typename Reader> BKAppListResponse BKAppListResponse::read(const Reader& reader) {
    // The list must be present and an array, and each element is read with the path "apps[i]".
    return {reader.template list<BKAppDTO>("apps")};
}

template <typename Reader> BKBugListResponse BKBugListResponse::read(const Reader& reader) {
    return {reader.template list<BKBugSummaryDTO>("bugs")};
}

template <typename Reader> BKBugDetailResponse BKBugDetailResponse::read(const Reader& reader) {
    BKBugDetailResponse response;
    // Errors inside the nested bug carry paths such as "bug.title", and those in the comments
    // carry paths such as "comments[1].attachments[0].id".
    response.bug = reader.template record<BKBugDetailDTO>("bug");
    response.attachments = reader.template list<BKAttachmentDTO>("attachments");
    response.comments = reader.template list<BKCommentDTO>("comments");
    response.logURL = reader.optionalURL("log_url");
    return response;
}

template <typename Reader> BKCommentsResponse BKCommentsResponse::read(const Reader& reader) {
    return {reader.template list<BKCommentDTO>("comments")};
}

template <typename Reader>
BKCreateCommentResponse BKCreateCommentResponse::read(const Reader& reader) {
    return {reader.template record<BKCommentDTO>("comment")};
}

template <typename Reader> BKCreateBugResponse BKCreateBugResponse::read(const Reader& reader) {
    BKCreateBugResponse response;
    response.id = reader.text("id");
    response.createdAt = reader.date("created_at");
    response.appID = reader.uuid("app_id");
    response.bundleID = reader.text("bundle_id");
    // The key here is attachments_count, not the summary's attachment_count.
    response.attachmentsCount = reader.integer("attachments_count");
    return response;
}

// simdjson reads well-formed answers; whatever it or its reader refuses is read again by
// nlohmann, whose error names the fault exactly as it always has.
template <typename T> T decodeBackendBody(std::string_view body) {
    // When the fast decoding succeeds, its value is moved out and no nlohmann parse happens.
    if (auto decoded = decodeFast<T>(body)) {
        return std::move(*decoded);
    }
    // The empty root path makes error paths start at the top-level key, as in "bugs[0].id".
    return T::fromJson(parseBackendBody(body), std::string());
}

// Every record is read from nlohmann's values field by field, and the answers of the backend
// the fast way.
#define OSTREL_WIRE_RECORD(Record)                                                                 \
    Record Record::fromJson(const nlohmann::json& json, const std::string& keyPath) {              \
        return read(WireObjectReader(json, keyPath));                                              \
    }                                                                                              \
    template Record decodeBackendBody<Record>(std::string_view body);
// A record that is not listed here gets neither a fromJson definition nor an instantiation of
// decodeBackendBody.
OSTREL_WIRE_RECORD(BKAppDTO)
OSTREL_WIRE_RECORD(BKBugSummaryDTO)
OSTREL_WIRE_RECORD(BKBugDetailDTO)
OSTREL_WIRE_RECORD(BKAttachmentDTO)
OSTREL_WIRE_RECORD(BKCommentDTO)
OSTREL_WIRE_RECORD(BKAppListResponse)
OSTREL_WIRE_RECORD(BKBugListResponse)
OSTREL_WIRE_RECORD(BKBugDetailResponse)
OSTREL_WIRE_RECORD(BKCommentsResponse)
OSTREL_WIRE_RECORD(BKCreateCommentResponse)
OSTREL_WIRE_RECORD(BKCreateBugResponse)
#undef OSTREL_WIRE_RECORD

} // namespace ostrel
