#include "MainWindow/BugReporterSetup.h"

#include "AppModel/BackendURL.h"
#include "Common/Unicode.h"
#include "Reporter/Bravik.h"
#include "Runtime/Logging.h"

namespace ostrel::BugReporterSetup {

std::optional<QUrl> endpoint(std::string_view baseURLString) {
    // Every trailing slash goes, not just the one that the backend's requests drop.
    std::string trimmed = unicode::trimWhitespaceAndNewlines(baseURLString);
    while (trimmed.ends_with('/')) {
        trimmed.pop_back();
    }
    const auto base = BackendURL::normalized(trimmed);
    if (!base) {
        return std::nullopt;
    }
    return QUrl(QString::fromStdString(*base), QUrl::StrictMode);
}

bool configure(std::string_view baseURLString, std::function<void(const std::exception&)> onError) {
    const auto url = endpoint(baseURLString);
    if (!url) {
        return false;
    }
    bravik::Bravik::shared().configure({
        .endpoint = *url,
        .bundleId = std::nullopt,
        .appName = QStringLiteral("Bravik Ostrel"),
        .apiKey = std::nullopt,
        .reporter = std::nullopt,
        .logLookback = 3600,
        .maxLogBytes = 4194304,
        .onError = std::move(onError),
    });
    // Without user info: its password would otherwise land in the log that reports upload.
    Log::app().info("Configured classic Bravik bug reporter endpoint: {}",
                    BackendURL::withoutUserInfo(url->toString(QUrl::FullyEncoded).toStdString()));
    return true;
}

} // namespace ostrel::BugReporterSetup
