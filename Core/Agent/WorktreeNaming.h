#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The one place that names a bug's git worktree and branch, so that every user of
// them agrees. Pure functions; the only outside input is the home folder for "~".
namespace WorktreeNaming {

// App slug, "-", short bug id: 'My Cool App!' and ' 3F2A9C1B-77D0 ' give 'My-Cool-App-3f2a9c1b'.
std::string branchName(std::string_view appName, std::string_view bugID);

// The standardized root with the branch name appended as one more component.
std::string worktreePath(std::string_view rootPath, std::string_view appName,
                         std::string_view bugID);

// "~" expanded, made absolute against the current folder, "." and ".." removed, no
// trailing "/".
std::string standardizedPath(std::string_view path);

// The folder beside the repository named after it with "-worktrees" appended.
std::string defaultRootPath(std::string_view repoPath);

// Letters, marks and digits of the app name with single hyphens between runs of them;
// "app" when nothing is left.
std::string appSlug(std::string_view appName);

} // namespace WorktreeNaming
} // namespace ostrel
