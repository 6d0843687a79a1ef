#pragma once

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Owners and small helpers for starting programs with posix_spawn.
namespace ostrel {

// `status` is what the init returned: anything but 0 leaves the value unusable.
struct SpawnFileActions {
    posix_spawn_file_actions_t value;
    int status = posix_spawn_file_actions_init(&value);
    SpawnFileActions() = default;
    ~SpawnFileActions() {
        if (status == 0) {
            posix_spawn_file_actions_destroy(&value);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    int status = posix_spawnattr_init(&value);
    SpawnAttributes() = default;
    ~SpawnAttributes() {
        if (status == 0) {
            posix_spawnattr_destroy(&value);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The texts as the null-terminated array that argv and envp want; valid while they live.
inline std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// A wait status as one number: the exit code, or 128 plus the signal that ended the child.
inline int exitStatus(int waitStatus) {
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

} // namespace ostrel
