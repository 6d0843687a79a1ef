// The facts of a report as Linux and Qt give them.
#include "Upload/ReportFacts.h"

#include <QGuiApplication>
#include <QLocale>
#include <QSysInfo>
#include <fstream>
#include <sys/utsname.h>

namespace bravik {
namespace {

std::optional<std::string> unlessEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
}

// The firmware's name of the machine, such as "ThinkPad X1 Carbon Gen 9"; empty when the
// machine has none (a container, some virtual machines).
std::string productName() {
    std::ifstream file("/sys/class/dmi/id/product_name");
    std::string name;
    std::getline(file, name);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) {
        name.pop_back();
    }
    return QString::fromUtf8(name).toStdString(); // invalid bytes replaced
}

} // namespace

std::string linuxVersionText(std::string_view kernelRelease) {
    std::string text = "Linux ";
    std::size_t at = 0;
    for (int number = 0; number < 3; ++number) {
        std::string digits;
        while (at < kernelRelease.size() && kernelRelease[at] >= '0' && kernelRelease[at] <= '9') {
            digits += kernelRelease[at++];
        }
        if (number > 0) {
            text += '.';
        }
        text += digits.empty() ? std::string("0") : digits;
        // Only a dot followed by more numbers continues the version.
        if (digits.empty() || at >= kernelRelease.size() || kernelRelease[at] != '.') {
            at = kernelRelease.size();
        } else {
            ++at;
        }
    }
    return text;
}

ReportFacts ReportFacts::current() {
    ReportFacts facts;
    facts.bundleId = unlessEmpty(QGuiApplication::desktopFileName());
    facts.displayName = unlessEmpty(QGuiApplication::applicationDisplayName());
    facts.appVersion = unlessEmpty(QCoreApplication::applicationVersion());
    if (const QCoreApplication* application = QCoreApplication::instance()) {
        facts.build = unlessEmpty(application->property(applicationBuildProperty).toString());
    }
    utsname system{};
    facts.osVersion = linuxVersionText(uname(&system) == 0 ? system.release : "");
    facts.deviceModel = productName();
    facts.hostName = unlessEmpty(QSysInfo::machineHostName());
    facts.locale = QLocale::system().name().toStdString();
    return facts;
}

} // namespace bravik
