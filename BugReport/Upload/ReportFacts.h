#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bravik {

// The property of the application object that names its build (such as a commit); Qt has no
// field for it beside the version.
inline constexpr char applicationBuildProperty[] = "applicationBuild";

// What a report says about the running application and the machine, all UTF-8.
struct ReportFacts {
    std::optional<std::string> bundleId;    // the desktop file name, when set
    std::optional<std::string> displayName; // the application's display name
    std::optional<std::string> appVersion;  // the application's version, when set
    // The application object's property `applicationBuildProperty`, when set.
    std::optional<std::string> build;
    std::string osVersion;   // "Linux 6.1.0"
    std::string deviceModel; // the machine's product name, or empty
    std::optional<std::string> hostName;
    std::string locale; // "en_US"

    // Read afresh from the application and the system.
    static ReportFacts current();
};

// "Linux " and the first three numbers of a kernel release ("6.1.0-18-amd64" gives
// "Linux 6.1.0"), missing ones as 0.
std::string linuxVersionText(std::string_view kernelRelease);

} // namespace bravik
