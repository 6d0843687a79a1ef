/*
 * Sets up the allocator before starting the application, and returns the application's exit code.
 */
#include "AppShell/Application.h"
#include "Common/Allocator.h"

int main(int argc, char** argv) {
    ostrel::setUpAllocator();
    return ostrel::runApplication(argc, argv);
}
