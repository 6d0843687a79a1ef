#include "Common/ProcessArguments.h"

#include <fstream>

namespace ostrel {

std::vector<std::string> processArguments(int pid) {
    // Each argument ends with a NUL; a process that has ended shows none.
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace ostrel
