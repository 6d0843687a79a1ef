#pragma once

#include "Agent/SessionLeftovers.h"

#include <filesystem>
#include <optional>
#include <string_view>

// "agent-process.json" in a queue attempt's folder: the agent's process as its start left it,
// written once it has started, so that the next launch can end what a run killed outright
// left running of its session. The program's own file, never shown.
namespace ostrel::AgentProcessFile {

inline constexpr std::string_view fileName = "agent-process.json";

// Writes the file atomically, readable by the user alone. Throws
// std::filesystem::filesystem_error when the folder cannot take it.
void write(const std::filesystem::path& attemptFolder, const AgentProcess& agent);

// The record in the folder; none when there is no file. A file that cannot be read as one is
// reported in the log and gives none.
std::optional<AgentProcess> read(const std::filesystem::path& attemptFolder);

} // namespace ostrel::AgentProcessFile
