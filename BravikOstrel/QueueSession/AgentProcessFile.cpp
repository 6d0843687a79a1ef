#include "QueueSession/AgentProcessFile.h"

#include "Runtime/AtomicFile.h"
#include "Runtime/Logging.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace ostrel::AgentProcessFile {

void write(const std::filesystem::path& attemptFolder, const AgentProcess& agent) {
    const nlohmann::json record = {
        {"pid", agent.pid}, {"startTime", agent.startTime}, {"bootID", agent.bootID}};
    writeFileAtomically(attemptFolder / fileName, record.dump() + "\n");
}

std::optional<AgentProcess> read(const std::filesystem::path& attemptFolder) {
    const std::filesystem::path path = attemptFolder / fileName;
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    try {
        const nlohmann::json record = nlohmann::json::parse(file);
        return AgentProcess{record.at("pid").get<std::int32_t>(),
                            record.at("startTime").get<std::uint64_t>(),
                            record.at("bootID").get<std::string>()};
    } catch (const nlohmann::json::exception& error) {
        Log::app().warn("The agent's process cannot be read from {}: {}", path.string(),
                        error.what());
        return std::nullopt;
    }
}

} // namespace ostrel::AgentProcessFile
