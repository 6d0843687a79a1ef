#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The user's home folder: $HOME when set and not empty, else the password database's entry.
std::string homeFolder();

// The path with a leading "~" alone or "~/" standing for `home`; any other path as it is.
std::string expandingTilde(std::string_view path, const std::string& home);

} // namespace ostrel
