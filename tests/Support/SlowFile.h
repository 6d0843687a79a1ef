#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel::testing {

// A file on a slow disk: a named pipe made at the path, whose reader takes what is written a
// block at a time, pausing after each, and keeps it. A writer of the file waits on it as on a
// slow disk, with no seam in the code under test.
class SlowFile {
public:
    SlowFile(std::filesystem::path path, std::chrono::milliseconds pausePerBlock);
    ~SlowFile();
    SlowFile(const SlowFile&) = delete;
    SlowFile& operator=(const SlowFile&) = delete;

    struct Contents {
        std::string bytes;
        bool closed = false; // every writer had closed the file
    };
    // Reads the rest at once, up to the file's end or, while a writer still has it open, until
    // nothing more is there; gives all that was read, and ends the reading (a writer still at
    // it then waits for good).
    Contents finish();

private:
    void read(std::chrono::milliseconds pausePerBlock);

    std::atomic<bool> finishing_{false}; // read the rest without pausing, then end
    std::atomic<bool> abandoned_{false}; // end now
    std::mutex mutex_;
    Contents contents_;
    int fd_ = -1; // open until the end, so that a writer still at it waits rather than fails
    std::thread reader_;
};

} // namespace ostrel::testing
