#pragma once

#include "Agent/SessionLeftovers.h"

#include <filesystem>
#include <optional>
#include <string_view>

// "agent-process.json" in a queue attempt's folder: the agent's process, and when its session
// was last seen its own, as the run that started it last wrote it, so that the next launch can
// end what a run killed outright left running of its session. The program's own file, never
// shown; read once by the next launch's recovery, which then removes it.
namespace ostrel::AgentProcessFile {

inline constexpr std::string_view fileName = "agent-process.json";

// Writes the file atomically, readable by the user alone. Throws
// std::filesystem::filesystem_error when the folder cannot take it.
void write(const std::filesystem::path& attemptFolder, const AgentProcess& agent);

// The record in the folder; none when there is no file. Anything else than a regular file
// holding one record (a link, a FIFO, a folder, text that is not one), or a record that names
// no boot or a moment of this boot still to come, is reported in the log and gives none;
// reading it never waits.
std::optional<AgentProcess> read(const std::filesystem::path& attemptFolder);

// Removes the record, when there is one; a failure is reported in the log.
void remove(const std::filesystem::path& attemptFolder);

} // namespace ostrel::AgentProcessFile
