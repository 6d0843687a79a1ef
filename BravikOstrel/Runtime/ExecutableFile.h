#pragma once

#include <string>

namespace ostrel {

// Whether a regular file (links followed) is at the path and the user may execute it.
bool isExecutableFile(const std::string& path);

} // namespace ostrel
