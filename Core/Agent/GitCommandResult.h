#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// What one run of git gave: its exit status and its combined, trimmed output.
struct GitCommandResult {
    // The exit status; 128 plus the signal number when git was ended by a signal; 1 when
    // git could not be started.
    std::int32_t status = 0;
    // Standard output and standard error together, trimmed; empty when not valid UTF-8.
    std::string output;

    bool operator==(const GitCommandResult&) const = default;
};

// Runs git once with the given arguments (without the executable) and waits for it.
// Never throws: every failure is a result with a non-zero status. Callable from any
// thread, also concurrently. An empty function stands for the default runner.
using GitRunner = std::function<GitCommandResult(const std::vector<std::string>& arguments)>;

} // namespace ostrel
