#include "Support/RawReplyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::testing {

RawReplyServer::RawReplyServer(std::string reply) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
        if (::poll(&waiting, 1, 10000) != 1) {
            return;
        }
        const int connection = ::accept(socket_, nullptr, nullptr);
        std::string request(64 * 1024, '\0');
        const auto received = ::recv(connection, request.data(), request.size(), 0);
        request.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
        received_ = std::move(request);
        [[maybe_unused]] const auto sent = ::send(connection, reply.data(), reply.size(), 0);
        ::close(connection);
    });
}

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
