/*
 * Helpers shared by the benchmarks. They pick the allocator from the environment, time work in
 * process or as a spawned child, take medians, hold a temporary folder and read memory figures
 * from /proc. Timing uses the steady clock, so clock changes do not skew it. Setup errors print to
 * stderr and exit instead of throwing.
 */
#include "Measure.h"

#include "Common/Allocator.h"
#include "Common/Spawn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// An unset or empty variable means "program", which is the program's own setUpAllocator. "glibc"
// leaves malloc untouched. Any other value stops the run with status 2.
void chooseAllocator() {
    const char* const chosen = std::getenv("OSTREL_BENCH_ALLOCATOR");
    const std::string allocator = chosen && *chosen ? chosen : "program";
    if (allocator == "program") {
        setUpAllocator();
    } else if (allocator == "one-arena") {
        mallopt(M_MMAP_THRESHOLD, 512 * 1024);
        mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_ARENA_MAX, 1);
    } else if (allocator != "glibc") {
        std::fprintf(stderr,
                     "OSTREL_BENCH_ALLOCATOR is \"program\", \"glibc\" or \"one-arena\", not "
                     "\"%s\"\n",
                     allocator.c_str());
        std::exit(2);
    }
    // Flushed so the allocator line is written before any timed work begins.
    std::printf("allocator: %s\n", allocator.c_str());
    std::fflush(stdout);
}

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy to sort. For example, {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5. An empty
// list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// mkdtemp rewrites the XXXXXX in place, so path_ is read only after it succeeds.
ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    path_ = pattern;
}

// Errors are ignored so the destructor never throws.
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Empty input or output paths send stdin or stdout to /dev/null. The child's environment is
// exactly the given list. The time counts spawning and waiting, and a child that exits nonzero or
// dies by a signal ends the benchmark.
double secondsToRun(std::vector<std::string> argv, std::vector<std::string> environment,
                    const std::string& input, const std::string& output) {
    const std::vector<char*> args = nullTerminated(argv);
    const std::vector<char*> envp = nullTerminated(environment);
    SpawnFileActions files;
    int error = files.status;
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(
            &files.value, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    }
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(&files.value, 1,
                                                 output.empty() ? "/dev/null" : output.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const auto start = Clock::now();
    pid_t pid = -1;
    if (error == 0) {
        // posix_spawn does not search PATH, so argv's first entry must be a path.
        error = ::posix_spawn(&pid, args.front(), &files.value, nullptr, args.data(), envp.data());
    }
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv.front().c_str(), std::strerror(error));
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv.front().c_str());
        std::exit(1);
    }
    return seconds;
}

bool isExecutable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// /proc reports these fields in kB, so the number is scaled by 1024. For example, "VmRSS:   1234
// kB" gives 1263616. A field that is not found gives 0.
long long statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::atoll(line.c_str() + field.size() + 1) * 1024;
        }
    }
    return 0;
}

} // namespace ostrel::bench
