#pragma once

#include "Reporter/ReporterRecords.h"

#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bravik {

// The reporter with which an application reports its own bugs: one shared object that keeps
// the configuration under a lock and sends reports (the log snapshot, then the upload) to the
// configured backend.
//
//     Bravik::shared().configure({.endpoint = QUrl("https://bugs.example.com"),
//                                 .appName = "Notes",
//                                 .onError = [](const std::exception& e) { ... }});
//     Bravik::shared().submitInBackground(title, description, true, {}, {});
class Bravik {
public:
    using Configuration = bravik::Configuration;
    using AttachmentData = bravik::AttachmentData;

    static Bravik& shared();

    // Replaces the configuration; any thread, any time. The API key that its reports carry
    // (BugUploader::sentAPIKey) is masked in the process's log from then on, and the earlier
    // configuration's key no longer is.
    void configure(Configuration configuration);
    bool isConfigured() const;
    // A copy of the configuration, or the default one while none is stored.
    Configuration currentConfiguration() const;

    // Sends a report and returns the backend's record of it; blocking, so run it off the GUI
    // thread. The title and description go as given. Throws what BugUploader::upload throws.
    SubmissionResult submit(const QString& title, const QString& description, bool includeLogs,
                            std::vector<AttachmentData> attachments, const Metadata& metadata);

    // Sends a report on a pool thread and returns at once. A title that is blank once trimmed
    // of white space and line breaks sends nothing. The upload uses the configuration current
    // when it runs; a failure goes to the `onError` of the configuration current now, on the
    // GUI thread, or without one to the log as one line "[Bravik] background submit failed: "
    // and the error.
    void submitInBackground(const QString& title, const QString& description, bool includeLogs,
                            std::vector<AttachmentData> attachments, Metadata metadata);

    // The MIME type of a file extension, compared without regard to case;
    // "application/octet-stream" for one the table lacks.
    static QString mimeType(const QString& extension);

    // The log attachment of a report from this process's log ring (see LogSnapshot::make).
    static QByteArray logSnapshot(double lookback, qint64 maxBytes, bool includeLogs);

private:
    Bravik() = default;

    mutable std::mutex mutex_;
    std::optional<Configuration> configuration_;
    std::optional<std::string> maskedKey_; // the key registered with LogMasking
};

} // namespace bravik
