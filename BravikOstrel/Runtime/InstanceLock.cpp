/*
 * Opens or creates the lock file in the data folder, readable by the owner only and closed on
 * exec, then tries a non-blocking exclusive flock on it. Success means acquired and EWOULDBLOCK
 * means another process holds it, while any other failure is kept in error_.
 */
#include "Runtime/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace ostrel {

InstanceLock::InstanceLock(const std::filesystem::path& dataFolder) {
    const std::filesystem::path path = dataFolder / fileName;
    file_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file_.isOpen()) {
        error_ = "Cannot open " + path.string() + ": " + std::strerror(errno);
        return;
    }
    if (::flock(file_.get(), LOCK_EX | LOCK_NB) == 0) {
        outcome_ = Outcome::acquired;
    } else if (errno == EWOULDBLOCK) {
        outcome_ = Outcome::heldElsewhere;
    } else {
        error_ = "Cannot lock " + path.string() + ": " + std::strerror(errno);
    }
}

} // namespace ostrel
