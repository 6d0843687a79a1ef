#pragma once

#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

// How the main window keeps the in-app bug reporter pointed at the backend.
namespace ostrel::BugReporterSetup {

// The backend URL trimmed and without any trailing "/" (the uploader adds "v1/bugs" itself),
// parsed; none when it is no URL with a scheme and a host.
std::optional<QUrl> endpoint(std::string_view baseURLString);

// Configures the shared reporter for the backend ("Bravik Ostrel", an hour of log, at most
// 4 MiB of it, failures to `onError`) and logs one line; without an endpoint it does nothing,
// leaving the reporter as it was. Whether it configured.
bool configure(std::string_view baseURLString, std::function<void(const std::exception&)> onError);

} // namespace ostrel::BugReporterSetup
