// The test backend as a program: listens on 127.0.0.1, prints "port N" once it accepts
// requests, then one JSON line per request received, until SIGINT or SIGTERM.
#include "test_backend/TestBackend.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    int port = 0;
    nlohmann::json seed = nlohmann::json::object();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--seed" && i + 1 < argc) {
            std::ifstream file(argv[++i]);
            seed = nlohmann::json::parse(file, nullptr, false);
            if (!file || seed.is_discarded()) {
                std::cerr << "test_backend: cannot read the seed file " << argv[i] << "\n";
                return 2;
            }
        } else {
            std::cerr << "usage: test_backend [--port N] [--seed FILE]\n";
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ostrel::testing::TestBackend backend;
    backend.seed(seed);
    std::mutex outputMutex;
    backend.setRequestListener([&](const ostrel::testing::RecordedRequest& request) {
        std::lock_guard lock(outputMutex);
        std::cout << request.toJson().dump() << std::endl;
    });
    try {
        backend.start(port);
    } catch (const std::exception& error) {
        std::cerr << "test_backend: " << error.what() << "\n";
        return 1;
    }
    {
        std::lock_guard lock(outputMutex);
        std::cout << "port " << backend.port() << std::endl;
    }
    int received = 0;
    sigwait(&signals, &received);
    backend.stop();
    return 0;
}
