#include "Agent/WorktreeLocation.h"

#include "Agent/WorktreeNaming.h"

#include <filesystem>
#include <sstream>

namespace ostrel::WorktreeLocation {
namespace {

// The path with the symbolic links of its folder resolved and its last component as
// written: a link there is not the worktree it points to.
std::string folderResolved(std::string_view path) {
    const std::filesystem::path standardized = WorktreeNaming::standardizedPath(path);
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(standardized.parent_path(), error);
    if (error) {
        return standardized.string();
    }
    return WorktreeNaming::standardizedPath((folder / standardized.filename()).string());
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
    const std::string wanted = folderResolved(path);
    std::istringstream lines{std::string(porcelainList)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("worktree ") && folderResolved(line.substr(9)) == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace ostrel::WorktreeLocation
