#include "Agent/WorktreeLocation.h"

#include "Agent/WorktreeNaming.h"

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

} // namespace ostrel::WorktreeLocation
