#pragma once

#include <string>
#include <thread>

namespace ostrel::testing {

// Listens on 127.0.0.1 at a free port and answers one connection with fixed bytes, whatever it
// asked: for answers a real HTTP server would not give. Keeps the request it received.
class RawReplyServer {
public:
    explicit RawReplyServer(std::string reply);
    ~RawReplyServer();
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request (its head and body, at most 64 KiB); waits until it has been answered.
    const std::string& received();

private:
    int socket_ = -1;
    int port_ = 0;
    std::string received_;
    std::thread thread_;
};

} // namespace ostrel::testing
