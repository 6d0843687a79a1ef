#include "MainWindow/BugReporterSetup.h"

#include "AppModel/BackendURL.h"
#include "Reporter/Bravik.h"
#include "Runtime/Logging.h"

namespace ostrel::BugReporterSetup {

std::optional<QUrl> endpoint(std::string_view baseURLString) {
    const auto base = BackendURL::normalized(baseURLString);
    if (!base) {
        return std::nullopt;
    }
    return QUrl(QString::fromStdString(*base), QUrl::StrictMode);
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
