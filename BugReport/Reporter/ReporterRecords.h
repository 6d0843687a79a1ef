#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>

namespace bravik {

// The entries of a report's metadata object.
using Metadata = std::map<QString, QString>;

// How the library reports: where to, as which app, and how much log goes along. A value made
// with no arguments is the default configuration. It has no endpoint: nothing is sent until
// the host names its backend.
struct Configuration {
    // The backend's base URL; the upload appends "v1/bugs". https, or http to this computer.
    QUrl endpoint = {};
    // The reporting app's id; absent: the application's desktop file name.
    std::optional<QString> bundleId = {};
    // The reporting app's name; absent: the application's display name.
    std::optional<QString> appName = {};
    // Present and not empty: sent as "x-api-key" instead of the app's id and name.
    std::optional<QString> apiKey = {};
    // Present: sent with every report.
    std::optional<QString> reporter = {};
    // Seconds of log that a report carries, and the cap of the whole log attachment.
    double logLookback = 3600;
    qint64 maxLogBytes = 4 * 1024 * 1024;
    // Gets the failures of background submissions, on the GUI thread; `what()` is the text.
    std::function<void(const std::exception& error)> onError = {};
};

// A file that goes with a report.
struct AttachmentData {
    QString filename;
    QString contentType; // a MIME type
    QByteArray bytes;
};

// The backend's record of a stored report.
struct SubmissionResult {
    QString id;
    std::chrono::system_clock::time_point createdAt;
};

} // namespace bravik
