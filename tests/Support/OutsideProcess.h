#pragma once

#include <filesystem>
#include <sys/types.h>

namespace ostrel::testing {

// A process of the user's own that no agent started: `sleep` in a session of its own, working
// in the folder (a worktree, as a shell or an editor would). Killed and reaped when released.
class OutsideProcess {
public:
    explicit OutsideProcess(const std::filesystem::path& folder);
    ~OutsideProcess();
    OutsideProcess(const OutsideProcess&) = delete;
    OutsideProcess& operator=(const OutsideProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning() const;

private:
    pid_t pid_ = -1;
};

} // namespace ostrel::testing
