#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The contract between the application and the runner of agent sessions. Byte strings
// (terminal output and input) are held in std::string.
namespace ostrel {

// What to launch for one agent session, and where its transcripts go.
struct StartSessionRequest {
    Uuid sessionID;
    std::optional<Uuid> queueItemID; // carried for the application; the runner never reads it
    std::string repoPath;            // the child's working folder
    std::vector<std::string> launchCommand;
    std::map<std::string, std::string> environment; // the child's complete environment
    std::string initialInput;                       // typed once the prompt is ready; "" = none
    std::string transcriptANSIPath;
    std::string transcriptTextPath;
    std::int64_t columns = 0;
    std::int64_t rows = 0;

    bool operator==(const StartSessionRequest&) const = default;
};

struct StartSessionResponse {
    Uuid sessionID;
    std::int32_t pid = 0;
    TimePoint startedAt;

    bool operator==(const StartSessionResponse&) const = default;
};

struct RunnerSessionSnapshot {
    Uuid sessionID;
    std::int32_t pid = 0;
    TimePoint startedAt;

    bool operator==(const RunnerSessionSnapshot&) const = default;
};

struct RunnerEventStarted {
    Uuid sessionID;
    std::int32_t pid = 0;
    TimePoint date;
    bool operator==(const RunnerEventStarted&) const = default;
};

struct RunnerEventOutput {
    Uuid sessionID;
    std::string bytes;
    TimePoint date;
    bool operator==(const RunnerEventOutput&) const = default;
};

struct RunnerEventExited {
    Uuid sessionID;
    std::int32_t exitCode = 0; // status, 128 + signal number, or 0 when none was collected
    TimePoint date;
    bool operator==(const RunnerEventExited&) const = default;
};

struct RunnerEventFailed {
    Uuid sessionID;
    std::string message;
    TimePoint date;
    bool operator==(const RunnerEventFailed&) const = default;
};

// One thing that happened to a session. Every session sends `Started` first and `Exited`
// last; `Failed` stands for a chunk of output that could not be written to the transcripts.
struct RunnerEvent {
    using Started = RunnerEventStarted;
    using Output = RunnerEventOutput;
    using Exited = RunnerEventExited;
    using Failed = RunnerEventFailed;

    std::variant<Started, Output, Exited, Failed> value;

    const Uuid& sessionID() const;
    TimePoint date() const;
    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }

    bool operator==(const RunnerEvent&) const = default;
};

enum class TerminationMode { requestExitCommand, interrupt, terminate, kill };

std::string_view rawValue(TerminationMode mode);
// Exact, case-sensitive match of a case name.
std::optional<TerminationMode> terminationModeFromRawValue(std::string_view raw);

class RunnerError : public std::runtime_error {
public:
    enum class Kind { missingSession };

    static RunnerError missingSession(const Uuid& sessionID) { return RunnerError(sessionID); }

    Kind kind() const { return Kind::missingSession; }
    const Uuid& sessionID() const { return sessionID_; }

private:
    explicit RunnerError(const Uuid& sessionID)
        : std::runtime_error("No active runner session for " + sessionID.toString() + "."),
          sessionID_(sessionID) {}

    Uuid sessionID_;
};

// A JSON form of a runner record that cannot be read.
class RunnerRecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JSON forms. Times are ISO-8601 text with milliseconds, byte strings arrays of numbers
// 0-255. Reading fails with RunnerRecordDecodingError or nlohmann's exceptions.
void to_json(nlohmann::json& json, const StartSessionRequest& request);
void from_json(const nlohmann::json& json, StartSessionRequest& request);
void to_json(nlohmann::json& json, const StartSessionResponse& response);
void from_json(const nlohmann::json& json, StartSessionResponse& response);
void to_json(nlohmann::json& json, const RunnerSessionSnapshot& snapshot);
void from_json(const nlohmann::json& json, RunnerSessionSnapshot& snapshot);
void to_json(nlohmann::json& json, const RunnerEvent& event);
void from_json(const nlohmann::json& json, RunnerEvent& event);
void to_json(nlohmann::json& json, TerminationMode mode);
void from_json(const nlohmann::json& json, TerminationMode& mode);

} // namespace ostrel
