// The tests of the task runtime's end: a QApplication and no runtime, for each test makes and
// ends its own, as the program does once.

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
