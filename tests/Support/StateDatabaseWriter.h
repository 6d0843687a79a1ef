#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <sys/types.h>

namespace ostrel::testing {

// Another process of the agent writing its state database while the agents under test come
// and go: the test agent with "--keep-writing-state", which opens the database in `codexHome`
// every `least` to `most` ms, writes, holding it locked for `hold`, and closes it; its log at
// `log`. Ended and reaped when destroyed.
class StateDatabaseWriter {
public:
    StateDatabaseWriter(const std::filesystem::path& codexHome, std::filesystem::path log,
                        std::chrono::milliseconds least, std::chrono::milliseconds most,
                        std::chrono::milliseconds hold);
    ~StateDatabaseWriter();
    StateDatabaseWriter(const StateDatabaseWriter&) = delete;
    StateDatabaseWriter& operator=(const StateDatabaseWriter&) = delete;

    // The writes it has done so far.
    std::size_t writes() const;

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

} // namespace ostrel::testing
