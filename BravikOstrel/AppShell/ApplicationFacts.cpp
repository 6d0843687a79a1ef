#include "AppShell/ApplicationFacts.h"

#include "AppShell/UpdateChannel.h"
#include "BuildCommit.h"
#include "Upload/ReportFacts.h"

#include <QGuiApplication>

namespace ostrel {

void setApplicationFacts() {
    // The desktop entry and the icon installed with the program carry this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.bravik.BravikOstrel"));
    const std::string_view version = UpdateChannels::runningVersion();
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())));
    const QString commit = QStringLiteral(OSTREL_BUILD_COMMIT);
    if (!commit.isEmpty()) {
        QCoreApplication::instance()->setProperty(bravik::applicationBuildProperty, commit);
    }
}

} // namespace ostrel
