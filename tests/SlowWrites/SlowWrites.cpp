// A slow disk that costs by the write, for a program that the tests start: preloaded into it
// (LD_PRELOAD), it makes every write(2) and writev(2) to one of the files named in
// SLOW_WRITES_PATHS (absolute paths free of links, separated by ':'; one that ends in '*' names
// every path that begins with what comes before it) wait SLOW_WRITES_PAUSE_US microseconds
// first. As it loads it takes the three variables out of the environment, so that the
// program's children neither load it nor slow their own writes.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Write = ssize_t (*)(int, const void*, size_t);
using WriteVectors = ssize_t (*)(int, const iovec*, int);

// Set once as the library loads, before the program's own code runs.
const std::vector<std::string>* slowPaths = nullptr;
std::chrono::microseconds pausePerWrite{0};

std::vector<std::string> splitPaths(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const auto colon = text.find(':');
        paths.emplace_back(text.substr(0, colon));
        text.remove_prefix(colon == std::string_view::npos ? text.size() : colon + 1);
    }
    return paths;
}

__attribute__((constructor)) void load() {
    if (const char* paths = std::getenv("SLOW_WRITES_PATHS")) {
        slowPaths = new std::vector<std::string>(splitPaths(paths));
    }
    if (const char* micro = std::getenv("SLOW_WRITES_PAUSE_US")) {
        pausePerWrite = std::chrono::microseconds(std::atoll(micro));
    }
    for (const char* name : {"LD_PRELOAD", "SLOW_WRITES_PATHS", "SLOW_WRITES_PAUSE_US"}) {
        ::unsetenv(name);
    }
}

bool isSlow(int fd) {
    if (!slowPaths) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    if (length <= 0) {
        return false;
    }
    const std::string_view path(target, static_cast<std::size_t>(length));
    return std::ranges::any_of(*slowPaths, [path](std::string_view slow) {
        return slow.ends_with('*') ? path.starts_with(slow.substr(0, slow.size() - 1))
                                   : path == slow;
    });
}

} // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    if (isSlow(fd)) {
        std::this_thread::sleep_for(pausePerWrite);
    }
    return next(fd, bytes, count);
}

extern "C" ssize_t writev(int fd, const iovec* vectors, int count) {
    static const auto next = reinterpret_cast<WriteVectors>(::dlsym(RTLD_NEXT, "writev"));
    if (isSlow(fd)) {
        std::this_thread::sleep_for(pausePerWrite);
    }
    return next(fd, vectors, count);
}
