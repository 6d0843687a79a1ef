/*
 * Finds the user's home folder, falling back from the environment to the password database and
 * then to "/", and expands a leading tilde against it.
 */
#include "Common/HomeFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace ostrel {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

std::string expandingTilde(std::string_view path, const std::string& home) {
    if (path == "~" || path.starts_with("~/")) {
        return home + std::string(path.substr(1));
    }
    return std::string(path);
}

} // namespace ostrel
