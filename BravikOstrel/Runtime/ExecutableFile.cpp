/*
 * True only for a non-empty path that stat finds to be a regular file and that access allows
 * executing.
 */
#include "Runtime/ExecutableFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace ostrel
