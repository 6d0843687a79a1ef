#pragma once

#include "Reporter/ReporterRecords.h"
#include "Upload/ReportEnvironment.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <vector>

// Sends one bug report to a backend: one multipart/form-data POST to the endpoint's "v1/bugs"
// with the title, the description, the facts of the application and the machine, the metadata,
// the log attachment and the files, through the core's transport.
namespace bravik::BugUploader {

// Blocking; run it off the GUI thread. The title and description go as given. The body is
// built in memory; each attachment's bytes are let go once copied into it, so attachments
// handed over by move are not held twice.
//
// Throws BravikError: missingEndpoint, unsafeEndpoint, missingIdentity or invalidHeaderValue
// before anything is sent; invalidResponse for an answer that is not HTTP; server for a status
// outside 200 to 299. Throws the transport's TransportError when no answer came, and the
// core's DecodingError for a 2xx answer without the texts "id" and "created_at".
SubmissionResult upload(const Configuration& configuration, const QString& title,
                        const QString& description, const QByteArray& logs,
                        std::vector<AttachmentData> attachments, const Metadata& metadata,
                        const ReportEnvironment& environment = {});

// The API key that reports under the configuration carry: nothing without one, or when the
// upload refuses the configuration before it sends anything (no endpoint, one that is not
// safe, a key that cannot stand in a header).
std::optional<std::string> sentAPIKey(const Configuration& configuration);

} // namespace bravik::BugUploader
