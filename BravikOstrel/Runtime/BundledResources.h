#pragma once

#include <filesystem>

namespace ostrel {

// The folder of the files installed with the program (the agent's instruction files): the
// folder "Resources" beside the program in the build tree, else "share/BravikOstrel/Resources"
// under the installation's prefix. Needs the QApplication.
std::filesystem::path bundledResourcesFolder();

} // namespace ostrel
