#pragma once

#include <string>

namespace ostrel {

// The user's home folder: $HOME when set and not empty, else the password database's entry.
std::string homeFolder();

} // namespace ostrel
