/*
 * Finds and cuts an open loopback TCP connection of this process, so a test can end a request
 * without an answer. findLoopbackConnection scans the process's descriptors for the socket whose
 * local and peer ports both match, and dropConnection shuts that socket down in both directions.
 */
#include "test_backend/ConnectionDrop.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ostrel::testing {
namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

int portOf(const sockaddr_storage& address) {
    // Only IPv4 addresses yield a port; any other family gives -1.
    return address.ss_family == AF_INET
               ? ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port)
               : -1;
}

} // namespace

int findLoopbackConnection(int localPort, int remotePort) {
    // The server hands its handlers no socket; the connection is found by its two ports
    // among this process's descriptors.
    const std::unique_ptr<DIR, FolderCloser> folder(opendir("/proc/self/fd"));
    if (!folder) {
        return -1;
    }
    while (const dirent* entry = readdir(folder.get())) {
        // "." and ".." parse as 0 and are skipped by fd > 2, along with the standard streams.
        // Descriptors that are not sockets, such as the scanned folder itself, fail getsockname.
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (fd > 2 && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            portOf(local) == localPort && portOf(peer) == remotePort) {
            return fd;
        }
    }
    return -1;
}

bool dropConnection(int descriptor) {
    // shutdown ends both directions but leaves the descriptor open for the server to close.
    return shutdown(descriptor, SHUT_RDWR) == 0;
}

} // namespace ostrel::testing
