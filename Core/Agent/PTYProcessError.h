#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// The failures of starting and driving an agent's child process. `text()` is the
// platform's message for the error number where there is one.
class PTYProcessError : public std::runtime_error {
public:
    enum class Kind { openPTYFailed, processLaunchFailed, emptyLaunchCommand, sessionNotRunning };

    static PTYProcessError openPTYFailed(const std::string& message) {
        return {Kind::openPTYFailed, "Unable to allocate PTY: " + message, message};
    }
    static PTYProcessError processLaunchFailed(const std::string& message) {
        return {Kind::processLaunchFailed, "Unable to launch Codex: " + message, message};
    }
    static PTYProcessError emptyLaunchCommand() {
        return {Kind::emptyLaunchCommand, "Codex launch command is empty.", {}};
    }
    static PTYProcessError sessionNotRunning() {
        return {Kind::sessionNotRunning, "Session is not running.", {}};
    }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

private:
    PTYProcessError(Kind kind, const std::string& description, std::string text)
        : std::runtime_error(description), kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace ostrel
