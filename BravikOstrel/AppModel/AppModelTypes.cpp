/*
 * Builds the messages of the model's error types and maps the settings sections and terminal apps
 * to and from their raw and display strings through constant tables. Each error keeps its bare
 * detail in a field beside the full what() text.
 */
#include "AppModel/AppModelTypes.h"

#include "Common/RawValueTable.h"
#include "Common/Unicode.h"

namespace ostrel {
namespace {

// missingCompletionInstructions breaks out to the final return, so that text also covers any value
// outside the enum and every path returns.
const char* describe(AppResourceError::Kind kind) {
    switch (kind) {
    case AppResourceError::Kind::missingInvestigationInstructions:
        return "INVESTIGATE.md is missing from the app bundle.";
    case AppResourceError::Kind::missingReproduceInstructions:
        return "REPRODUCE.md is missing from the app bundle.";
    case AppResourceError::Kind::missingCompletionInstructions:
        break;
    }
    return "COMPLETE.md is missing from the app bundle.";
}

constexpr RawValueTable<OstrelSettingsSection, 5> sectionNames{{{
    {OstrelSettingsSection::repositories, "repositories"},
    {OstrelSettingsSection::terminal, "terminal"},
    {OstrelSettingsSection::permissions, "permissions"},
    {OstrelSettingsSection::account, "account"},
    {OstrelSettingsSection::updates, "updates"},
}}};

constexpr RawValueTable<ExternalTerminalApp, 2> terminalAppNames{{{
    {ExternalTerminalApp::terminal, "terminal"},
    {ExternalTerminalApp::iTerm, "iterm"},
}}};

// Titles are display text, separate from the raw values above: iTerm parses and prints as "iterm"
// but is shown as "Alternate Terminal".
constexpr RawValueTable<ExternalTerminalApp, 2> terminalAppTitles{{{
    {ExternalTerminalApp::terminal, "Terminal"},
    {ExternalTerminalApp::iTerm, "Alternate Terminal"},
}}};

} // namespace

AppResourceError::AppResourceError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

// For example, action "refresh bugs" gives "Unable to refresh bugs because the backend client is
// unavailable." while action() keeps "refresh bugs".
AppStatusUpdateError::AppStatusUpdateError(std::string action)
    : std::runtime_error("Unable to " + action + " because the backend client is unavailable."),
      action_(std::move(action)) {}

ManualQueueWorktreeError::ManualQueueWorktreeError(Kind kind, std::string detail,
                                                   const std::string& description)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

// For appName "Tracker", detail() is "Tracker" and what() is "Map the repository for Tracker
// before creating a manual queue worktree."
ManualQueueWorktreeError ManualQueueWorktreeError::missingMapping(const std::string& appName) {
    return ManualQueueWorktreeError(Kind::missingMapping, appName,
                                    "Map the repository for " + appName +
                                        " before creating a manual queue worktree.");
}

ManualQueueWorktreeError ManualQueueWorktreeError::failed(const std::string& message) {
    return ManualQueueWorktreeError(Kind::failed, message,
                                    "Manual queue worktree setup failed: " + message);
}

std::string_view rawValue(OstrelSettingsSection section) {
    return sectionNames.name(section);
}

std::optional<OstrelSettingsSection> parseOstrelSettingsSection(std::string_view text) {
    return sectionNames.parse(text);
}

std::string_view rawValue(ExternalTerminalApp app) {
    return terminalAppNames.name(app);
}

std::optional<ExternalTerminalApp> parseExternalTerminalApp(std::string_view text) {
    return terminalAppNames.parse(text);
}

std::string_view title(ExternalTerminalApp app) {
    return terminalAppTitles.name(app);
}

// For app terminal and message "denied", what() is "Unable to open Terminal: denied" and message()
// keeps "denied".
ExternalTerminalLaunchError::ExternalTerminalLaunchError(ExternalTerminalApp app,
                                                         std::string message)
    : std::runtime_error("Unable to open " + std::string(title(app)) + ": " + message), app_(app),
      message_(std::move(message)) {}

ExternalTerminalLaunchError ExternalTerminalLaunchError::exited(ExternalTerminalApp app,
                                                                std::string_view program,
                                                                int status,
                                                                std::string_view errorOutput) {
    // Output that is not valid UTF-8 is dropped, not trimmed; output of only whitespace trims to
    // empty; both fall back to the status text.
    std::string message = unicode::isValidUtf8(errorOutput)
                              ? unicode::trimWhitespaceAndNewlines(errorOutput)
                              : std::string();
    if (message.empty()) {
        // For program "open", status 1 and no output, this is "open exited with status 1.", and
        // failed makes what() "Unable to open Terminal: open exited with status 1.".
        message = std::string(program) + " exited with status " + std::to_string(status) + ".";
    }
    return failed(app, std::move(message));
}

} // namespace ostrel
