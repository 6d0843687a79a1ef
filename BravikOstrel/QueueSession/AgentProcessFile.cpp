#include "QueueSession/AgentProcessFile.h"

#include "Common/FileDescriptor.h"
#include "Runtime/AtomicFile.h"
#include "Runtime/Logging.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <utility>

namespace ostrel::AgentProcessFile {
namespace {

// Far more than a record takes: a larger file is not one.
constexpr std::size_t recordLimit = 4096;

// The bytes of the record, or why there are none: no file gives neither.
struct RecordBytes {
    std::optional<std::string> bytes;
    std::optional<std::string> refusal;
};

// Opened without following a link and without waiting, so that neither a FIFO nor a link put
// in its place can hold up the launch or lead it elsewhere.
RecordBytes readRecordBytes(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) {
        if (errno == ENOENT) {
            return {};
        }
        return {std::nullopt, std::strerror(errno)};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return {std::nullopt, std::strerror(errno)};
    }
    if (!S_ISREG(status.st_mode)) {
        return {std::nullopt, "it is not a regular file"};
    }
    std::string bytes;
    char chunk[recordLimit + 1];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count == 0) {
            return {std::move(bytes), std::nullopt};
        }
        if (count < 0 && errno != EINTR) {
            return {std::nullopt, std::strerror(errno)};
        }
        if (count > 0) {
            bytes.append(chunk, static_cast<std::size_t>(count));
        }
        if (bytes.size() > recordLimit) {
            return {std::nullopt, "it is too large to be one"};
        }
    }
}

// The field as a whole number within the type's range; none otherwise.
template <typename Number>
std::optional<Number> wholeNumber(const nlohmann::json& fields, const char* name) {
    const auto found = fields.find(name);
    if (found == fields.end()) {
        return std::nullopt;
    }
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return std::in_range<Number>(value) ? std::optional(static_cast<Number>(value))
                                            : std::nullopt;
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        return std::in_range<Number>(value) ? std::optional(static_cast<Number>(value))
                                            : std::nullopt;
    }
    return std::nullopt;
}

std::optional<AgentProcess> parseRecord(const std::string& bytes) {
    const nlohmann::json fields = nlohmann::json::parse(bytes, nullptr, false);
    if (!fields.is_object()) {
        return std::nullopt;
    }
    const auto pid = wholeNumber<std::int32_t>(fields, "pid");
    const auto startTime = wholeNumber<std::uint64_t>(fields, "startTime");
    const auto sessionSeenAt = wholeNumber<std::uint64_t>(fields, "sessionSeenAt");
    const auto bootID = fields.find("bootID");
    if (!pid || !startTime || !sessionSeenAt || bootID == fields.end() || !bootID->is_string()) {
        return std::nullopt;
    }
    return AgentProcess{*pid, *startTime, bootID->get<std::string>(), *sessionSeenAt};
}

// Why a well-formed record still names nothing: with no boot, or last seen at a moment of
// this boot still to come, it would show any process of its session id to be the agent's.
std::optional<std::string> whyItNamesNothing(const AgentProcess& agent) {
    if (agent.bootID.empty()) {
        return "it names no boot";
    }
    if (agent.bootID == currentBootID() && agent.sessionSeenAt > ticksSinceBoot()) {
        return "it was last seen at a moment still to come";
    }
    return std::nullopt;
}

} // namespace

void write(const std::filesystem::path& attemptFolder, const AgentProcess& agent) {
    const nlohmann::json record = {{"pid", agent.pid},
                                   {"startTime", agent.startTime},
                                   {"bootID", agent.bootID},
                                   {"sessionSeenAt", agent.sessionSeenAt}};
    writeFileAtomically(attemptFolder / fileName, record.dump() + "\n",
                        FileDurability::throughProgramEnd);
}

std::optional<AgentProcess> read(const std::filesystem::path& attemptFolder) {
    const std::filesystem::path path = attemptFolder / fileName;
    const RecordBytes record = readRecordBytes(path);
    if (!record.bytes && !record.refusal) {
        return std::nullopt;
    }
    std::optional<AgentProcess> agent;
    std::optional<std::string> refusal = record.refusal;
    if (record.bytes) {
        agent = parseRecord(*record.bytes);
        refusal = agent ? whyItNamesNothing(*agent) : "it does not hold one";
    }
    if (refusal) {
        Log::app().warn("The agent's process cannot be read from {}: {}", path.string(), *refusal);
        return std::nullopt;
    }
    return agent;
}

void remove(const std::filesystem::path& attemptFolder) {
    std::error_code error;
    std::filesystem::remove(attemptFolder / fileName, error);
    if (error) {
        Log::app().warn("The record of the agent's process in {} cannot be removed: {}",
                        attemptFolder.string(), error.message());
    }
}

} // namespace ostrel::AgentProcessFile
