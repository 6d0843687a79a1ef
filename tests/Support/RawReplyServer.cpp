/*
 * Serves one fixed reply on a loopback port. The constructor binds and listens, then a thread
 * accepts a single connection, reads the request with readRequest, sends the reply and closes.
 * received() and the destructor join that thread, which is what makes received_ readable
 * afterwards.
 */
#include "Support/RawReplyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::testing {
namespace {

// The request's head and as much of its body as its Content-Length announces, up to 64 KiB;
// less when the peer stops sending for a second.
std::string readRequest(int connection) {
    constexpr std::size_t limit = 64 * 1024;
    std::string request;
    char chunk[4096];
    while (request.size() < limit) {
        const auto headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // The header name is matched with this exact case and one space, 18 characters in all.
            // For "...\r\nContent-Length: 5\r\n\r\nhello", stoul reads 5, and reading ends once
            // the buffer holds headEnd + 4 + 5 bytes.
            const auto length = request.find("\r\nContent-Length: ");
            const std::size_t bodySize =
                length != std::string::npos && length < headEnd
                    ? std::stoul(request.substr(length + 18, headEnd - length - 18))
                    : 0;
            if (request.size() >= headEnd + 4 + bodySize) {
                break;
            }
        }
        pollfd readable{connection, POLLIN, 0};
        // Waits at most one second for more bytes, so a client that stops sending does not hold
        // the thread.
        if (::poll(&readable, 1, 1000) != 1) {
            break;
        }
        const auto received = ::recv(connection, chunk, sizeof chunk, 0);
        if (received <= 0) {
            break;
        }
        request.append(chunk, static_cast<std::size_t>(received));
    }
    return request;
}

} // namespace

RawReplyServer::RawReplyServer(std::string reply) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero, so bind takes a free one, which getsockname reads back.
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 1) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket_);
        throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, reply = std::move(reply)] {
        pollfd waiting{socket_, POLLIN, 0};
        // With no connection within ten seconds, the thread ends without a request and received()
        // returns empty.
        if (::poll(&waiting, 1, 10000) != 1) {
            return;
        }
        const int connection = ::accept(socket_, nullptr, nullptr);
        received_ = readRequest(connection);
        [[maybe_unused]] const auto sent = ::send(connection, reply.data(), reply.size(), 0);
        ::close(connection);
    });
}

// The thread is joined before socket_ is closed, since it still polls and accepts on it.
RawReplyServer::~RawReplyServer() {
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(socket_);
}

const std::string& RawReplyServer::received() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return received_;
}

} // namespace ostrel::testing
