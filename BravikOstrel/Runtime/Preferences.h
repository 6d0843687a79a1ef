#pragma once

#include <QSettings>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The keys of the user's preferences, exactly as stored.
namespace PreferenceKey {
inline constexpr std::string_view backendBaseURL = "backendBaseURL";
inline constexpr std::string_view ostrelWorktreeRootPath = "ostrelWorktreeRootPath";
inline constexpr std::string_view externalTerminalApp = "externalTerminalApp";
inline constexpr std::string_view codexPath = "codexPath";
inline constexpr std::string_view codexArguments = "codexArguments";
inline constexpr std::string_view commentPollIntervalSeconds = "commentPollIntervalSeconds";
inline constexpr std::string_view idleTimeoutMinutes = "idleTimeoutMinutes";
inline constexpr std::string_view postExitCommentGraceSeconds = "postExitCommentGraceSeconds";
inline constexpr std::string_view timeoutWatchdogIntervalSeconds = "timeoutWatchdogIntervalSeconds";
inline constexpr std::string_view updateChannel = "UpdateChannel";
inline constexpr std::string_view terminalProgram = "terminalProgram";
inline constexpr std::string_view itermProgram = "itermProgram";
inline constexpr std::string_view updateFeedURL = "updateFeedURL";
} // namespace PreferenceKey

// The user's preferences: one INI file, every key at the top level. The one way the
// application reads and writes them. A key that is absent differs from one that holds an empty
// text; a value of the wrong kind (a list where a text belongs, a word where a number belongs)
// reads as absent. Writes reach the file at once. GUI thread only.
class Preferences {
public:
    // The file at that path (tests use a temporary one).
    explicit Preferences(const QString& iniPath);
    // The user's file, "~/.config/BravikOstrel/BravikOstrel.ini" ($XDG_CONFIG_HOME when set).
    static std::shared_ptr<Preferences> standard();

    QString filePath() const { return settings_.fileName(); }

    bool contains(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    // A whole number written in decimal.
    std::optional<std::int64_t> integer(std::string_view key) const;
    // A finite decimal number.
    std::optional<double> number(std::string_view key) const;

    void setText(std::string_view key, std::string_view value);
    void remove(std::string_view key);

private:
    std::optional<QString> storedText(std::string_view key) const;
    void write(std::string_view key, const QVariant& value);

    mutable QSettings settings_;
};

} // namespace ostrel
