#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel {

// The folder of the files installed with the program (the agent's instruction files): the
// folder "Resources" beside the program in the build tree, else the installation's resource
// folder, found from the program's folder. Needs the QApplication.
std::filesystem::path bundledResourcesFolder();

// The instruction files that the agent's goal names.
inline constexpr std::array<const char*, 3> instructionFileNames{"INVESTIGATE.md", "REPRODUCE.md",
                                                                 "COMPLETE.md"};

// Which of the instruction files `folder` lacks, in the order above.
std::vector<std::string> missingInstructionFiles(const std::filesystem::path& folder);

// Says on the log, at start, where the instruction files were found or which are missing, so
// that a broken installation shows before the first queue start needs them.
void reportInstructionFiles(const std::filesystem::path& folder);

} // namespace ostrel
