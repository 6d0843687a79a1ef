/*
 * Turns a path into a FIFO and drains it on a thread, pausing after each block read, to act as a
 * slow file for a writer. finish() asks the thread to stop at the next empty read and returns the
 * bytes it collected, and whether the write end had been closed. The destructor stops the thread
 * without waiting for the end.
 */
#include "Support/SlowFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ostrel::testing {

SlowFile::SlowFile(std::filesystem::path path, std::chrono::milliseconds pausePerBlock) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    // Opened at once, so that the writer's opening does not wait for the reader.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    reader_ = std::thread([this, pausePerBlock] { read(pausePerBlock); });
}

SlowFile::~SlowFile() {
    abandoned_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    ::close(fd_);
}

SlowFile::Contents SlowFile::finish() {
    finishing_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    std::lock_guard lock(mutex_);
    return contents_;
}

void SlowFile::read(std::chrono::milliseconds pausePerBlock) {
    std::vector<char> block(64 * 1024);
    while (!abandoned_) {
        // finishing_ is read before the read, so the loop stops only on an empty read that began
        // after finish() was called.
        const bool finishing = finishing_;
        const ssize_t count = ::read(fd_, block.data(), block.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count > 0) {
            std::lock_guard lock(mutex_);
            contents_.bytes.append(block.data(), static_cast<std::size_t>(count));
        } else if (finishing) {
            // The end of the file (no writer, or none yet), or a writer that writes nothing.
            std::lock_guard lock(mutex_);
            // Zero means no write end is open. -1 (EAGAIN) means a writer still holds it but has
            // written nothing.
            contents_.closed = count == 0;
            break;
        }
        if (!finishing) {
            // While not finishing, each block, at most 64 KiB, costs pausePerBlock. An empty read
            // waits 2 ms before the next try.
            std::this_thread::sleep_for(count > 0 ? pausePerBlock : std::chrono::milliseconds(2));
        }
    }
}

} // namespace ostrel::testing
