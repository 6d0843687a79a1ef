#include "QtSupport/Screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace ostrel::testing {

bool saveScreen(QWidget& widget, const QString& name) {
    // Pending layout requests and deferred shows first, so that the picture is what the
    // user would see.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const QDir folder(QStringLiteral(OSTREL_SCREENS_DIR));
    return folder.mkpath(QStringLiteral(".")) &&
           widget.grab().save(folder.filePath(name + QStringLiteral(".png")));
}

} // namespace ostrel::testing
