#include "Agent/WorktreeLocation.h"

#include "Agent/WorktreeNaming.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace ostrel::WorktreeLocation {
namespace {

std::string resolved(std::string_view path) {
    const std::string standardized = WorktreeNaming::standardizedPath(path);
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(standardized, error);
    return error ? standardized : WorktreeNaming::standardizedPath(real.string());
}

} // namespace

bool liesInside(std::string_view path, std::string_view root) {
    const std::string standardizedPath = WorktreeNaming::standardizedPath(path);
    std::string prefix = WorktreeNaming::standardizedPath(root);
    if (!prefix.ends_with('/')) {
        prefix += '/';
    }
    return standardizedPath.starts_with(prefix);
}

bool isRegistered(std::string_view porcelainList, std::string_view path) {
    const std::string wanted = resolved(path);
    std::istringstream lines{std::string(porcelainList)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("worktree ") && resolved(line.substr(9)) == wanted) {
            return true;
        }
    }
    return false;
}

bool isSafeNameComponent(std::string_view shortBugID) {
    if (shortBugID.empty() || shortBugID == "." || shortBugID == "..") {
        return false;
    }
    return std::ranges::none_of(shortBugID, [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return character == '/' || character == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

} // namespace ostrel::WorktreeLocation
