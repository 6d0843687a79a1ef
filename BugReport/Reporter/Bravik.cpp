/*
 * Keeps one process-wide reporter whose configuration sits behind a mutex, and turns each
 * submission into a log snapshot followed by one upload through BugUploader. configure replaces
 * the configuration and keeps the secret registered with LogMasking in step with the key that
 * uploads would send. submit and submitInBackground each take a copy of the configuration and hand
 * it to send. Failures in the background go to the configured onError through the Qt event loop,
 * or are logged as one line when there is no callback or no application object.
 */
#include "Reporter/Bravik.h"

#include "Common/Unicode.h"
#include "Log/LogMasking.h"
#include "Log/LogSnapshot.h"
#include "Reporter/BravikError.h"
#include "Upload/BugUploader.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <spdlog/spdlog.h>
#include <stdexcept>

namespace bravik {
namespace {

struct MimeEntry {
    const char* extension;
    const char* type;
};

// Searched in order by mimeType after it lowers the extension, so every key here must be lower
// case; "JPG" becomes "jpg" and gives "image/jpeg".
constexpr MimeEntry mimeTypes[] = {
    {"png", "image/png"},         {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"heic", "image/heic"}, {"webp", "image/webp"},
    {"mov", "video/quicktime"},   {"mp4", "video/mp4"},   {"m4v", "video/mp4"},
    {"pdf", "application/pdf"},   {"txt", "text/plain"},  {"log", "text/plain"},
    {"json", "application/json"}, {"csv", "text/csv"},
};

// The log and the upload of one report, with a snapshot of the configuration.
SubmissionResult send(const Configuration& configuration, const QString& title,
                      const QString& description, bool includeLogs,
                      std::vector<AttachmentData> attachments, const Metadata& metadata) {
    // The snapshot is taken before the upload begins, so its lookback window ends when this call
    // runs.
    const QByteArray logs =
        Bravik::logSnapshot(configuration.logLookback, configuration.maxLogBytes, includeLogs);
    return BugUploader::upload(configuration, title, description, logs, std::move(attachments),
                               metadata);
}

// What a failure that is no standard exception says; such a failure must not end the process.
constexpr const char* unknownFailure = "unknown error";

// Written as one line, the error's text taken as it is, never as a format.
void logFailure(const std::exception_ptr& failure) {
    std::string description;
    try {
        // Rethrowing lets the catch clauses choose by type; BravikError comes first because it
        // derives from std::exception, which would otherwise catch it and log what() instead of
        // caseDescription().
        std::rethrow_exception(failure);
    } catch (const BravikError& error) {
        description = error.caseDescription();
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
        description = unknownFailure;
    }
    // The text goes in as the argument of "{}", so braces inside an error body are printed and
    // never read as format fields.
    spdlog::default_logger_raw()->error("{}", "[Bravik] background submit failed: " + description);
}

void reportFailure(const std::function<void(const std::exception&)>& onError,
                   const std::exception_ptr& failure) {
    QCoreApplication* application = QCoreApplication::instance();
    // With no callback, or with no application object to post to, the failure can only be logged.
    if (!onError || !application) {
        logFailure(failure);
        return;
    }
    // The queued call runs on the application object's thread; the captured exception_ptr keeps
    // the exception alive until then.
    QMetaObject::invokeMethod(
        application,
        [onError, failure] {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                onError(error);
            } catch (...) {
                // A failure that is no standard exception is wrapped, so onError always receives a
                // std::exception.
                onError(std::runtime_error(unknownFailure));
            }
        },
        Qt::QueuedConnection);
}

} // namespace

Bravik& Bravik::shared() {
    // A function-local static is built once, on the first call, even when several threads call at
    // the same time.
    static Bravik reporter;
    return reporter;
}

void Bravik::configure(Configuration configuration) {
    // Computed before the lock is taken, because it reads only the argument.
    std::optional<std::string> key = BugUploader::sentAPIKey(configuration);
    // Under the lock, so that the key masked is always the stored configuration's. The new
    // key is registered before the old one goes: a key kept across the change stays masked.
    const std::lock_guard lock(mutex_);
    if (key) {
        LogMasking::registerSecret(*key);
    }
    if (maskedKey_) {
        LogMasking::unregisterSecret(*maskedKey_);
    }
    maskedKey_ = std::move(key);
    configuration_ = std::move(configuration);
}

bool Bravik::isConfigured() const {
    const std::lock_guard lock(mutex_);
    return configuration_.has_value();
}

Bravik::Configuration Bravik::currentConfiguration() const {
    const std::lock_guard lock(mutex_);
    // The copy lets callers upload without holding the lock while another thread calls configure.
    return configuration_.value_or(Configuration{});
}

SubmissionResult Bravik::submit(const QString& title, const QString& description, bool includeLogs,
                                std::vector<AttachmentData> attachments, const Metadata& metadata) {
    return send(currentConfiguration(), title, description, includeLogs, std::move(attachments),
                metadata);
}

void Bravik::submitInBackground(const QString& title, const QString& description, bool includeLogs,
                                std::vector<AttachmentData> attachments, Metadata metadata) {
    // Only this path trims the title; submit sends it as given. A title of "  \n" trims to empty
    // and returns with nothing sent and no error reported.
    const QString trimmed =
        QString::fromStdString(ostrel::unicode::trimWhitespaceAndNewlines(title.toStdString()));
    if (trimmed.isEmpty()) {
        return;
    }
    // Captured by value now, so a later configure cannot change which callback receives this
    // submission's failure.
    auto onError = currentConfiguration().onError;
    // Capturing this is possible because the only instance is the static one from shared(). The
    // lambda is mutable so the attachments can be moved into send.
    QThreadPool::globalInstance()->start(
        [this, trimmed, description, includeLogs, attachments = std::move(attachments),
         metadata = std::move(metadata), onError = std::move(onError)]() mutable {
            try {
                send(currentConfiguration(), trimmed, description, includeLogs,
                     std::move(attachments), metadata);
            } catch (...) {
                // Catching everything keeps any exception from leaving the pool task.
                reportFailure(onError, std::current_exception());
            }
        });
}

QString Bravik::mimeType(const QString& extension) {
    const QString lowered = extension.toLower();
    for (const MimeEntry& entry : mimeTypes) {
        if (lowered == QLatin1String(entry.extension)) {
            return QString::fromLatin1(entry.type);
        }
    }
    // Any extension missing from the table, including an empty one, ends here.
    return QStringLiteral("application/octet-stream");
}

QByteArray Bravik::logSnapshot(double lookback, qint64 maxBytes, bool includeLogs) {
    // The lookback in seconds becomes a duration, so the default 3600 means one hour.
    const std::string snapshot = LogSnapshot::make(
        ReportFacts::current(), std::chrono::system_clock::now(), LogRing::shared().get(),
        std::chrono::duration<double>(lookback), maxBytes, includeLogs);
    return QByteArray::fromStdString(snapshot);
}

} // namespace bravik
