// The main of the application's tests: a QApplication (offscreen unless the test's
// environment says otherwise), the task runtime and the icon theme, as the program has them.

#include "Runtime/Icons.h"
#include "Runtime/TaskRuntime.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const ostrel::TaskRuntime runtime;
    ostrel::Icons::setUpTheme();
    return RUN_ALL_TESTS();
}
