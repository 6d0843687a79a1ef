// The test backend as a program: listens on 127.0.0.1 (at a free port with "--port 0" or
// without "--port"), prints "port N" once it accepts requests, then one JSON line per API
// request once it has been answered (RecordedRequest::toJson), until SIGINT or SIGTERM.
// "--seed FILE" loads a seed (BackendStore); "--quiet" prints no request lines, for requests
// too large to print. See README.md for the control routes.
#include "test_backend/TestBackend.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    int port = 0;
    bool printRequests = true;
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
        } else if (argument == "--quiet") {
            printRequests = false;
        } else {
            std::cerr << "usage: test_backend [--port N] [--seed FILE] [--quiet]\n";
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a reader of the log that goes away stops nothing

    ostrel::testing::TestBackend backend;
    try {
        backend.seed(seed);
    } catch (const std::invalid_argument& error) {
        std::cerr << "test_backend: the seed is not usable: " << error.what() << "\n";
        return 2;
    }
    std::mutex outputMutex;
    if (printRequests) {
        backend.setRequestListener([&](const ostrel::testing::RecordedRequest& request) {
            std::lock_guard lock(outputMutex);
            std::cout << request.toJson().dump() << std::endl;
        });
    }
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
