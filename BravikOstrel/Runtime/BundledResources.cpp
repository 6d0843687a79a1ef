/*
 * Finds the folder of installed resources and, at start, logs which instruction files it holds.
 * reportInstructionFiles builds on missingInstructionFiles for that check.
 */
#include "Runtime/BundledResources.h"

#include "Common/Joined.h"
#include "Runtime/Logging.h"

#include <QCoreApplication>

namespace ostrel {

std::filesystem::path bundledResourcesFolder() {
    const std::filesystem::path programFolder =
        QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path beside = programFolder / "Resources";
    // The error_code form keeps is_directory from throwing, so an unreadable folder counts as
    // absent.
    std::error_code error;
    if (std::filesystem::is_directory(beside, error)) {
        return beside;
    }
    // The installed path is joined to the program folder and lexically normalized, which folds any
    // '..' without touching the disk. This result is not checked for existence.
    return (programFolder / OSTREL_INSTALLED_RESOURCES).lexically_normal();
}

std::vector<std::string> missingInstructionFiles(const std::filesystem::path& folder) {
    std::vector<std::string> missing;
    for (const char* name : instructionFileNames) {
        std::error_code error;
        // Anything that is not a regular file counts as missing, including a folder of that name
        // or an unreadable entry. A symlink to a file counts as present.
        if (!std::filesystem::is_regular_file(folder / name, error)) {
            missing.emplace_back(name);
        }
    }
    return missing;
}

void reportInstructionFiles(const std::filesystem::path& folder) {
    const std::vector<std::string> missing = missingInstructionFiles(folder);
    if (missing.empty()) {
        Log::app().info("Instruction files found in {}", folder.string());
        return;
    }
    // With one file missing, the warning ends with its name. With two or more, the names are
    // joined by ", " in list order.
    Log::app().warn("Instruction files missing from {}: {}", folder.string(),
                    joined(missing, ", "));
}

} // namespace ostrel
