#pragma once

#include "Common/Uuid.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The small types declared beside the model.
namespace ostrel {

// Bytes to deliver to a session's terminal. A new id for every request, so that equal bytes
// sent twice are two requests; the terminal host writes each request once.
struct TerminalInputRequest {
    enum class Delivery {
        raw,   // written as they are
        paste, // written as a bracketed paste
    };

    Uuid id;
    std::string data;
    Delivery delivery = Delivery::raw;

    bool operator==(const TerminalInputRequest&) const = default;
};

// An instruction file missing among the application's resources.
class AppResourceError : public std::runtime_error {
public:
    enum class Kind {
        missingInvestigationInstructions,
        missingReproduceInstructions,
        missingCompletionInstructions,
    };

    explicit AppResourceError(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const AppResourceError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// A flow that needs the backend found no client (no valid URL or no token).
class AppStatusUpdateError : public std::runtime_error {
public:
    enum class Kind { missingBackendClient };

    static AppStatusUpdateError missingBackendClient(std::string action) {
        return AppStatusUpdateError(std::move(action));
    }
    Kind kind() const { return Kind::missingBackendClient; }
    const std::string& action() const { return action_; }

private:
    explicit AppStatusUpdateError(std::string action);

    std::string action_;
};

class ManualQueueWorktreeError : public std::runtime_error {
public:
    enum class Kind { missingMapping, failed };

    static ManualQueueWorktreeError missingMapping(const std::string& appName);
    static ManualQueueWorktreeError failed(const std::string& message);
    Kind kind() const { return kind_; }
    // The app name of `missingMapping`, the failure text of `failed`.
    const std::string& detail() const { return detail_; }

private:
    ManualQueueWorktreeError(Kind kind, std::string detail, const std::string& description);

    Kind kind_;
    std::string detail_;
};

// The tabs of the settings window, in order. Raw values are the case names.
enum class OstrelSettingsSection { repositories, terminal, permissions, account, updates };

inline constexpr std::array allOstrelSettingsSections = {
    OstrelSettingsSection::repositories, OstrelSettingsSection::terminal,
    OstrelSettingsSection::permissions, OstrelSettingsSection::account,
    OstrelSettingsSection::updates};

std::string_view rawValue(OstrelSettingsSection section);
std::optional<OstrelSettingsSection> parseOstrelSettingsSection(std::string_view text);

// The terminal application of sessions in an external terminal, in order.
enum class ExternalTerminalApp { terminal, iTerm };

inline constexpr std::array allExternalTerminalApps = {ExternalTerminalApp::terminal,
                                                       ExternalTerminalApp::iTerm};

// "terminal" or "iterm".
std::string_view rawValue(ExternalTerminalApp app);
// Exact and case-sensitive.
std::optional<ExternalTerminalApp> parseExternalTerminalApp(std::string_view text);
// "Terminal" or "Alternate Terminal", as pickers, help texts and messages show it: the second
// choice runs a program of its own ("itermProgram").
std::string_view title(ExternalTerminalApp app);

class ExternalTerminalLaunchError : public std::runtime_error {
public:
    enum class Kind { failed };

    static ExternalTerminalLaunchError failed(ExternalTerminalApp app, std::string message) {
        return ExternalTerminalLaunchError(app, std::move(message));
    }
    // A launcher that exited with a failure status: its error output trimmed, or, when that is
    // empty or not UTF-8, "<program> exited with status <status>.".
    static ExternalTerminalLaunchError exited(ExternalTerminalApp app, std::string_view program,
                                              int status, std::string_view errorOutput);
    Kind kind() const { return Kind::failed; }
    ExternalTerminalApp app() const { return app_; }
    const std::string& message() const { return message_; }

private:
    ExternalTerminalLaunchError(ExternalTerminalApp app, std::string message);

    ExternalTerminalApp app_;
    std::string message_;
};

} // namespace ostrel
