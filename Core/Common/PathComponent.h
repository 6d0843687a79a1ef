#pragma once

#include <string_view>

namespace ostrel {

// Whether the text can name exactly one entry inside a folder: not empty, not "." or "..",
// and holding no "/", "\" or control character. Outside input (bug ids) must pass this
// before it becomes a folder, worktree or branch name.
bool isSafePathComponent(std::string_view text);

} // namespace ostrel
