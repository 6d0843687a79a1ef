#pragma once

#include <string>
#include <vector>

namespace ostrel {

// The arguments the process runs with now, as the system shows them: they change when it
// replaces its program. None for a process that is gone, has ended, or cannot be read.
std::vector<std::string> processArguments(int pid);

} // namespace ostrel
