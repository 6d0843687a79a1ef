#include "MainWindow/BugReporterSetup.h"

#include "Common/Unicode.h"
#include "Reporter/Bravik.h"
#include "Runtime/Logging.h"

namespace ostrel::BugReporterSetup {

std::optional<QUrl> endpoint(std::string_view baseURLString) {
    std::string text = unicode::trimWhitespaceAndNewlines(baseURLString);
    while (text.ends_with('/')) {
        text.pop_back();
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QString loggedEndpoint(const QUrl& endpoint) {
    return endpoint.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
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
    Log::app().info("Configured classic Bravik bug reporter endpoint: {}",
                    loggedEndpoint(*url).toStdString());
    return true;
}

} // namespace ostrel::BugReporterSetup
