#pragma once

#include "test_backend/TestBackend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace ostrel::testing {

// The test_backend program run as a separate process, for tests in which the backend lives
// on while the program under test is killed and started again. Its operations mirror those
// of TestBackend through the control routes. Stopped and reaped when destroyed.
class TestBackendProcess {
public:
    enum class RequestLines { printed, quiet };

    // Starts the program at `programPath` with the seed, at the port (a free one for 0), and
    // waits until it accepts requests. Throws std::runtime_error when it does not start. A
    // quiet program prints no request lines (for requests too large to print and read).
    explicit TestBackendProcess(const std::string& programPath,
                                const nlohmann::json& seed = nlohmann::json::object(), int port = 0,
                                RequestLines lines = RequestLines::printed);
    ~TestBackendProcess();
    TestBackendProcess(const TestBackendProcess&) = delete;
    TestBackendProcess& operator=(const TestBackendProcess&) = delete;

    int port() const { return port_; }
    std::string baseURL() const;
    pid_t pid() const { return pid_; }

    // The request log lines that the program has printed so far, in order.
    std::vector<nlohmann::json> printedRequests() const;
    // Waits until the program has printed `count` log lines of the route (the limit only
    // keeps a broken test from hanging); returns the lines of that route.
    std::vector<nlohmann::json>
    waitForPrintedRequests(const std::string& route, std::size_t count = 1,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // One control request: the method, the path under "/_control/" and a JSON body (none for
    // null). Returns the answer's JSON (null for none); throws std::runtime_error with the
    // answer's text when it is not 2xx.
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nullptr) const;

    // The control routes by name, as TestBackend has them.
    nlohmann::json state() const;
    std::vector<nlohmann::json> requests() const;
    void clearRequests() const;
    void reset(const std::optional<nlohmann::json>& seed = std::nullopt) const;
    void scriptNext(const std::string& route, std::size_t count,
                    const ScriptedResponse& response) const;
    void setDelay(const std::string& route, std::chrono::milliseconds delay) const;
    nlohmann::json addBug(const nlohmann::json& bug) const;
    nlohmann::json addComment(std::string_view bugID, const nlohmann::json& comment) const;

    // Ends the program (SIGTERM) and waits for it; done at destruction too.
    void stop();

private:
    void readOutput(int fd);

    pid_t pid_ = -1;
    int port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool outputEnded_ = false;
    std::vector<nlohmann::json> printed_;
};

} // namespace ostrel::testing
