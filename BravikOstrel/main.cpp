#include "AppShell/Application.h"

int main(int argc, char** argv) {
    return ostrel::runApplication(argc, argv);
}
