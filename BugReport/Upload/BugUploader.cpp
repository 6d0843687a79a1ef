/*
 * Builds and sends one report request. upload first resolves the URL through reportURL and the
 * identity headers, both of which throw before anything is sent. It then assembles the text parts,
 * the metadata JSON, the log and the attachments into a multipart body sized in advance, sends it
 * through the core transport, and maps the answer to a SubmissionResult or a BravikError.
 * safeReportURL is shared by reportURL and sentAPIKey, so the key masked in the log passes the
 * same URL check as the key that is sent.
 */
#include "Upload/BugUploader.h"

#include "Backend/BackendError.h"
#include "Backend/HTTPTransport.h"
#include "Backend/MultipartFormBody.h"
#include "Backend/RequestURL.h"
#include "Backend/WireObjectReader.h"
#include "Common/DateTime.h"
#include "Common/URLText.h"
#include "Common/Unicode.h"
#include "Reporter/BravikError.h"

#include <nlohmann/json.hpp>

namespace bravik::BugUploader {
namespace {

using Clock = std::chrono::system_clock;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Nothing for an endpoint that is missing or that the transport refuses: it takes TLS, unless
// the report stays on this computer.
std::optional<std::string> safeReportURL(const Configuration& configuration) {
    if (configuration.endpoint.isEmpty()) {
        return std::nullopt;
    }
    const auto url = ostrel::URLText::appendingPathComponents(
        configuration.endpoint.toString(QUrl::FullyEncoded).toStdString(), {"v1", "bugs"});
    if (!url || !ostrel::RequestURL::isSecureTarget(*url)) {
        return std::nullopt;
    }
    return url;
}

std::string reportURL(const Configuration& configuration) {
    // Tested here as well as in safeReportURL, so a missing endpoint raises missingEndpoint while
    // every other rejection raises unsafeEndpoint.
    if (configuration.endpoint.isEmpty()) {
        throw BravikError::missingEndpoint();
    }
    auto url = safeReportURL(configuration);
    if (!url) {
        throw BravikError::unsafeEndpoint();
    }
    return std::move(*url);
}

void requireHeaderSafe(const std::string& value, const char* valueName) {
    if (!ostrel::isHeaderSafe(value)) {
        throw BravikError::invalidHeaderValue(valueName);
    }
}

// The identity headers: the API key when there is one, else the app's id and name.
std::vector<std::pair<std::string, std::string>>
identityHeaders(const Configuration& configuration, const std::optional<std::string>& bundleId,
                const ReportFacts& facts) {
    // An empty key counts as no key and falls back to the bundle id. This is the same test
    // sentAPIKey makes, so the masked key is the one sent.
    if (configuration.apiKey && !configuration.apiKey->isEmpty()) {
        const std::string key = utf8(*configuration.apiKey);
        requireHeaderSafe(key, "API key");
        return {{"x-api-key", key}};
    }
    if (!bundleId || bundleId->empty()) {
        throw BravikError::missingIdentity();
    }
    // With no configured app name and no display name the bundle id stands in, so "org.ex.Notes"
    // is also sent as x-app-name.
    const std::string appName = configuration.appName ? utf8(*configuration.appName)
                                                      : facts.displayName.value_or(*bundleId);
    // On the key path neither value is checked, because neither is sent.
    requireHeaderSafe(*bundleId, "bundle id");
    requireHeaderSafe(appName, "app name");
    return {{"x-bundle-id", *bundleId}, {"x-app-name", appName}};
}

// A compact JSON object, "/" escaped as "\/" as the reporter has always sent it. Every value
// is a text, so a "/" can only stand inside a text.
std::string metadataJSON(const Metadata& metadata) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : metadata) {
        object[utf8(key)] = utf8(value);
    }
    std::string escaped;
    // Escaping is done on the dumped text, so {"path":"a/b"} becomes {"path":"a\/b"}, which is
    // still valid JSON.
    for (const char c : object.dump()) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The file name as it may stand between the quotes of its part header.
std::string cleanedFilename(const QString& filename) {
    std::string cleaned;
    for (const char c : utf8(filename)) {
        // Quotes are dropped, backslashes become "_" and line breaks become spaces, so
        // re"port\1.txt goes out as report_1.txt.
        if (c == '"') {
            continue;
        }
        cleaned += c == '\\' ? '_' : (c == '\r' || c == '\n') ? ' ' : c;
    }
    return cleaned;
}

std::string_view bytesOf(const QByteArray& bytes) {
    // A view into the array's own bytes, with no copy; it is valid only while that array lives and
    // is unchanged.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Room for the parts: their contents and about this much each for delimiters and headers.
constexpr std::size_t partOverhead = 256;

std::string body(const std::string& boundary,
                 std::vector<std::pair<std::string, std::string>> texts, const QByteArray& logs,
                 std::vector<AttachmentData> attachments) {
    // A logs part of 1000 bytes, two 10-byte texts and a 5000-byte attachment named "a.png"
    // reserve 1256 + 532 + 5271 = 7059 bytes. Each UTF-16 unit of the name is counted as three
    // bytes, the most that one unit takes in UTF-8.
    std::size_t size = logs.size() + partOverhead;
    for (const auto& [name, value] : texts) {
        size += value.size() + partOverhead;
    }
    for (const auto& attachment : attachments) {
        size += static_cast<std::size_t>(attachment.bytes.size()) + partOverhead +
                static_cast<std::size_t>(attachment.filename.size()) * 3;
    }
    ostrel::MultipartFormBody form(boundary);
    form.reserve(size);
    for (const auto& [name, value] : texts) {
        form.addText(name, value);
    }
    // An empty log adds no logs part at all.
    if (!logs.isEmpty()) {
        form.addFile("logs", "logs.txt", "text/plain", bytesOf(logs));
    }
    for (auto& attachment : attachments) {
        // Let go of the bytes once they are in the body. The name is cleaned of what the
        // core would escape, so it goes as cleaned.
        const QByteArray bytes = std::move(attachment.bytes);
        form.addFile("attachments", cleanedFilename(attachment.filename),
                     utf8(attachment.contentType), bytesOf(bytes));
    }
    // finish is called on an rvalue, so the form cannot be used after this.
    return std::move(form).finish();
}

SubmissionResult result(const std::string& answer, Clock::time_point handledAt) {
    const nlohmann::json record = ostrel::parseBackendBody(answer);
    const ostrel::WireObjectReader reader(record, ""); // reads `record` in place
    const std::string createdAt = reader.text("created_at");
    // The time must carry its fraction of a second, as the backend writes it.
    const bool hasFraction = createdAt.size() > 20 && createdAt[19] == '.';
    const auto time = hasFraction ? ostrel::iso8601::parse(createdAt) : std::nullopt;
    return {QString::fromStdString(reader.text("id")), time.value_or(handledAt)};
}

} // namespace

std::optional<std::string> sentAPIKey(const Configuration& configuration) {
    // Makes the same checks upload makes before sending a key: non-empty, a safe report URL, and
    // header-safe text. Any configuration that upload would refuse therefore gives nothing to
    // mask.
    if (!configuration.apiKey || configuration.apiKey->isEmpty() || !safeReportURL(configuration)) {
        return std::nullopt;
    }
    std::string key = utf8(*configuration.apiKey);
    if (!ostrel::isHeaderSafe(key)) {
        return std::nullopt;
    }
    return key;
}

SubmissionResult upload(const Configuration& configuration, const QString& title,
                        const QString& description, const QByteArray& logs,
                        std::vector<AttachmentData> attachments, const Metadata& metadata,
                        const ReportEnvironment& environment) {
    const std::string url = reportURL(configuration);
    const ReportFacts facts = environment.facts();
    // A configured bundle id overrides the one read from the application.
    const auto bundleId =
        configuration.bundleId ? std::optional(utf8(*configuration.bundleId)) : facts.bundleId;
    ostrel::HTTPRequest request{"POST", url, {}, std::nullopt};
    // A report may carry large files.
    request.timeLimit = ostrel::HTTPRequest::fileTransferTimeLimit;
    // Each body gets a fresh boundary from the session.
    const std::string boundary = environment.session.newMultipartBoundary();
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    for (auto& header : identityHeaders(configuration, bundleId, facts)) {
        request.headers.push_back(std::move(header));
    }

    // The caller's map is left untouched; a caller entry named "bundle_id" is overwritten by the
    // bundle id in use.
    Metadata sentMetadata = metadata;
    if (bundleId) {
        sentMetadata[QStringLiteral("bundle_id")] = QString::fromStdString(*bundleId);
    }
    std::vector<std::pair<std::string, std::string>> texts = {{"title", utf8(title)},
                                                              {"description", utf8(description)}};
    if (configuration.reporter) {
        texts.emplace_back("reporter", utf8(*configuration.reporter));
    }
    if (facts.appVersion) {
        texts.emplace_back("app_version", *facts.appVersion);
    }
    texts.emplace_back("os_version", facts.osVersion);
    texts.emplace_back("device_model", facts.deviceModel);
    // The moment the body is built, with milliseconds.
    texts.emplace_back("occurred_at", ostrel::iso8601::formatMilliseconds(environment.now()));
    texts.emplace_back("metadata", metadataJSON(sentMetadata));
    request.body = body(boundary, std::move(texts), logs, std::move(attachments));

    ostrel::HTTPResponse response;
    try {
        response = ostrel::sendHTTPRequest(request, environment.session);
    } catch (const ostrel::BackendError& error) {
        // Only invalidResponse is remapped; every other BackendError is rethrown unchanged.
        if (error.kind() == ostrel::BackendError::Kind::invalidResponse) {
            throw BravikError::invalidResponse();
        }
        throw;
    }
    if (response.status < 200 || response.status > 299) {
        // A body that is not UTF-8 becomes empty, so the server error's text stays valid UTF-8.
        throw BravikError::server(response.status, ostrel::unicode::isValidUtf8(response.body)
                                                       ? std::move(response.body)
                                                       : std::string());
    }
    // The clock is read a second time, as the fallback creation time when the answer's time is
    // unusable.
    return result(response.body, environment.now());
}

} // namespace bravik::BugUploader
