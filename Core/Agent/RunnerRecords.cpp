/*
 * Converts the runner's records to and from nlohmann JSON, which serves as their wire form. Each
 * reader throws RunnerRecordDecodingError for a bad UUID, date, termination mode or event shape,
 * and lets nlohmann's exceptions through for missing keys or wrong JSON types. The response and
 * the snapshot have the same three fields, so they share one pair of helpers. An event is written
 * as an object with one key that names its case; that key's payload holds the sessionID, the date
 * and the field belonging to that case.
 */
#include "Agent/RunnerRecords.h"

#include "Common/RawValueTable.h"

#include <array>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

// Each raw value is spelled exactly like its enum case, and rawValue and
// terminationModeFromRawValue below both go through this table.
constexpr RawValueTable<TerminationMode, 4> terminationModeNames{{{
    {TerminationMode::requestExitCommand, "requestExitCommand"},
    {TerminationMode::interrupt, "interrupt"},
    {TerminationMode::terminate, "terminate"},
    {TerminationMode::kill, "kill"},
}}};

// The order must match the order of RunnerEvent's variant alternatives (Started, Output, Exited,
// Failed). to_json looks a name up by variant index, and from_json's switch turns the found index
// back into a case.
constexpr std::array<std::string_view, 4> eventCaseNames = {"started", "output", "exited",
                                                            "failed"};

// If the JSON value is not a string, get<std::string> throws nlohmann's type error before any
// parsing is tried.
Uuid readUuid(const nlohmann::json& json) {
    const auto uuid = Uuid::parse(json.get<std::string>());
    if (!uuid) {
        throw RunnerRecordDecodingError("Invalid UUID string: " + json.get<std::string>());
    }
    return *uuid;
}

TimePoint readTime(const nlohmann::json& json) {
    const auto time = iso8601::parse(json.get<std::string>());
    if (!time) {
        throw RunnerRecordDecodingError("Invalid date: " + json.get<std::string>());
    }
    return *time;
}

// Casting through unsigned char first keeps every byte in 0-255: a byte 0xFF is written as 255
// rather than -1.
nlohmann::json bytesJSON(const std::string& bytes) {
    auto array = nlohmann::json::array();
    for (const char byte : bytes) {
        array.push_back(static_cast<unsigned char>(byte));
    }
    return array;
}

// Reverses bytesJSON: the element 255 becomes the char with bits 0xFF again, so a round trip keeps
// the bytes.
std::string readBytes(const nlohmann::json& json) {
    std::string bytes;
    for (const auto& element : json) {
        bytes.push_back(static_cast<char>(element.get<std::uint8_t>()));
    }
    return bytes;
}

// Replaces whatever the JSON held with a new object of three keys, so no earlier content survives.
template <typename Record> void writeSessionPidDate(nlohmann::json& json, const Record& record) {
    json = nlohmann::json::object();
    json["sessionID"] = record.sessionID.toString();
    json["pid"] = record.pid;
    json["startedAt"] = iso8601::formatMilliseconds(record.startedAt);
}

template <typename Record> void readSessionPidDate(const nlohmann::json& json, Record& record) {
    record.sessionID = readUuid(json.at("sessionID"));
    record.pid = json.at("pid").get<std::int32_t>();
    record.startedAt = readTime(json.at("startedAt"));
}

} // namespace

// Every alternative has a sessionID member, so one generic lambda covers all four cases. The
// returned reference points into `value` and stays valid only while the event is not reassigned.
const Uuid& RunnerEvent::sessionID() const {
    return std::visit([](const auto& event) -> const Uuid& { return event.sessionID; }, value);
}

TimePoint RunnerEvent::date() const {
    return std::visit([](const auto& event) { return event.date; }, value);
}

std::string_view rawValue(TerminationMode mode) {
    return terminationModeNames.name(mode);
}

std::optional<TerminationMode> terminationModeFromRawValue(std::string_view raw) {
    return terminationModeNames.parse(raw);
}

void to_json(nlohmann::json& json, const StartSessionRequest& request) {
    json = nlohmann::json::object();
    json["sessionID"] = request.sessionID.toString();
    // When there is no queue item the key is left out rather than written as null. from_json
    // accepts both a missing key and null.
    if (request.queueItemID) {
        json["queueItemID"] = request.queueItemID->toString();
    }
    json["repoPath"] = request.repoPath;
    json["launchCommand"] = request.launchCommand;
    json["environment"] = request.environment;
    json["initialInput"] = request.initialInput;
    json["transcriptANSIPath"] = request.transcriptANSIPath;
    json["transcriptTextPath"] = request.transcriptTextPath;
    json["columns"] = request.columns;
    json["rows"] = request.rows;
}

void from_json(const nlohmann::json& json, StartSessionRequest& request) {
    request.sessionID = readUuid(json.at("sessionID"));
    const auto queueItem = json.find("queueItemID");
    request.queueItemID = queueItem == json.end() || queueItem->is_null()
                              ? std::nullopt
                              : std::optional<Uuid>(readUuid(*queueItem));
    request.repoPath = json.at("repoPath").get<std::string>();
    request.launchCommand = json.at("launchCommand").get<std::vector<std::string>>();
    request.environment = json.at("environment").get<std::map<std::string, std::string>>();
    request.initialInput = json.at("initialInput").get<std::string>();
    request.transcriptANSIPath = json.at("transcriptANSIPath").get<std::string>();
    request.transcriptTextPath = json.at("transcriptTextPath").get<std::string>();
    request.columns = json.at("columns").get<std::int64_t>();
    request.rows = json.at("rows").get<std::int64_t>();
}

void to_json(nlohmann::json& json, const StartSessionResponse& response) {
    writeSessionPidDate(json, response);
}

void from_json(const nlohmann::json& json, StartSessionResponse& response) {
    readSessionPidDate(json, response);
}

void to_json(nlohmann::json& json, const RunnerSessionSnapshot& snapshot) {
    writeSessionPidDate(json, snapshot);
}

void from_json(const nlohmann::json& json, RunnerSessionSnapshot& snapshot) {
    readSessionPidDate(json, snapshot);
}

void to_json(nlohmann::json& json, const RunnerEvent& event) {
    // The payload is filled first and wrapped under its case name at the end, so the sessionID and
    // date go out in the same way for every case.
    auto payload = nlohmann::json::object();
    payload["sessionID"] = event.sessionID().toString();
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, RunnerEvent::Started>) {
                payload["pid"] = value.pid;
            } else if constexpr (std::is_same_v<Case, RunnerEvent::Output>) {
                payload["bytes"] = bytesJSON(value.bytes);
            } else if constexpr (std::is_same_v<Case, RunnerEvent::Exited>) {
                payload["exitCode"] = value.exitCode;
            } else {
                payload["message"] = value.message;
            }
        },
        event.value);
    payload["date"] = iso8601::formatMilliseconds(event.date());
    json = nlohmann::json::object();
    // An Exited event (index 2), for example, becomes {"exited": {"sessionID": ..., "exitCode":
    // ..., "date": ...}}.
    json[std::string(eventCaseNames.at(event.value.index()))] = std::move(payload);
}

void from_json(const nlohmann::json& json, RunnerEvent& event) {
    std::optional<std::size_t> found;
    std::size_t count = 0;
    // A JSON value that is not an object matches no key and leaves count at 0. Keys that are not
    // case names are ignored.
    for (std::size_t index = 0; index < eventCaseNames.size(); ++index) {
        if (json.is_object() && json.contains(eventCaseNames[index])) {
            found = index;
            ++count;
        }
    }
    // Both no case key and two or more case keys are rejected, so `found` holds a value after this
    // check.
    if (count != 1) {
        throw RunnerRecordDecodingError("Invalid number of keys found, expected one.");
    }
    const auto& payload = json.at(std::string(eventCaseNames[*found]));
    const Uuid sessionID = readUuid(payload.at("sessionID"));
    switch (*found) {
    case 0:
        event.value = RunnerEvent::Started{sessionID, payload.at("pid").get<std::int32_t>(),
                                           readTime(payload.at("date"))};
        break;
    case 1:
        event.value = RunnerEvent::Output{sessionID, readBytes(payload.at("bytes")),
                                          readTime(payload.at("date"))};
        break;
    case 2:
        event.value = RunnerEvent::Exited{sessionID, payload.at("exitCode").get<std::int32_t>(),
                                          readTime(payload.at("date"))};
        break;
    // Index 3 (Failed) is the only index left after the check above.
    default:
        event.value = RunnerEvent::Failed{sessionID, payload.at("message").get<std::string>(),
                                          readTime(payload.at("date"))};
        break;
    }
}

void to_json(nlohmann::json& json, TerminationMode mode) {
    json = std::string(rawValue(mode));
}

void from_json(const nlohmann::json& json, TerminationMode& mode) {
    // A name is accepted only if it matches exactly, including case, so "Kill" is rejected. A JSON
    // value that is not a string makes nlohmann throw instead.
    const auto parsed = terminationModeFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw RunnerRecordDecodingError("Cannot initialize TerminationMode from invalid value " +
                                        json.get<std::string>());
    }
    mode = *parsed;
}

} // namespace ostrel
