/*
 * Derives a bug's branch name and worktree location from plain strings. appSlug and the short bug
 * id form the branch, standardizedPath makes paths comparable, and worktreePath and
 * defaultRootPath build on both.
 */
#include "Agent/WorktreeNaming.h"

#include "Backend/BugID.h"
#include "Common/HomeFolder.h"
#include "Common/Unicode.h"

#include <filesystem>

namespace ostrel::WorktreeNaming {

std::string appSlug(std::string_view appName) {
    std::string slug;
    bool previousWasSeparator = false;
    // Each run of other code points, hyphens included, becomes one hyphen: 'My Cool App!' gives
    // 'My-Cool-App-' before trimming, and 'a--b' gives 'a-b'.
    unicode::forEachCodePoint(appName, [&](char32_t codePoint, std::string_view bytes) {
        if (unicode::isAlphanumeric(codePoint)) {
            slug += bytes;
            previousWasSeparator = false;
        } else if (!previousWasSeparator) {
            slug += '-';
            previousWasSeparator = true;
        }
    });
    const auto first = slug.find_first_not_of('-');
    // Empty names and names made only of separators end here.
    if (first == std::string::npos) {
        return "app";
    }
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::string branchName(std::string_view appName, std::string_view bugID) {
    return appSlug(appName) + "-" + BugID::normalized(bugID);
}

std::string standardizedPath(std::string_view path) {
    std::filesystem::path filePath(expandingTilde(path, homeFolder()));
    if (filePath.is_relative()) {
        filePath = std::filesystem::current_path() / filePath;
    }
    std::string standardized = filePath.lexically_normal().string();
    // lexically_normal keeps a trailing slash, as in '/a/b/'; the stripping stops at the bare root
    // '/'.
    while (standardized.size() > 1 && standardized.back() == '/') {
        standardized.pop_back();
    }
    return standardized;
}

std::string worktreePath(std::string_view rootPath, std::string_view appName,
                         std::string_view bugID) {
    std::string root = standardizedPath(rootPath);
    // Keeps the root '/' from becoming '//' before the branch name.
    if (root != "/") {
        root += '/';
    }
    std::string path = root + branchName(appName, bugID);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string defaultRootPath(std::string_view repoPath) {
    const std::filesystem::path repository(standardizedPath(repoPath));
    const std::string name = repository.filename().string();
    // '/src/repo' gives '/src/repo-worktrees'; '/' has no filename and gives '/worktrees'.
    const std::string rootName = name.empty() ? "worktrees" : name + "-worktrees";
    return (repository.parent_path() / rootName).string();
}

} // namespace ostrel::WorktreeNaming
