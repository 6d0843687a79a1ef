#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Where a bug's worktree may be and whether git knows it; shared by preparation and
// clean-up.
namespace WorktreeLocation {

// Whether the path lies strictly inside the root, both standardized first.
bool liesInside(std::string_view path, std::string_view root);

// Whether the output of "git worktree list --porcelain" registers the path. Git records
// resolved paths, so both sides are compared with the links of their folders resolved; the
// last component is compared as written, so a link there never matches what it points to.
bool isRegistered(std::string_view porcelainList, std::string_view path);

} // namespace WorktreeLocation
} // namespace ostrel
