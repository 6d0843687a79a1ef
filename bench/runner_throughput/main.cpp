// How fast terminal output flows from the agent through the runner into both transcripts,
// against util-linux `script` recording the same bytes from the same program onto a file.
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target runner_throughput
//   build/release/bench/runner_throughput/runner_throughput 256
// The argument is the amount of output in MiB (default 256). The last line is
// "ratio_vs_script: X", the runner's time divided by script's: below 1 is faster.

#include "Agent/LocalPTYCodexRunner.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

struct Workspace {
    Workspace() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-bench.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = pattern;
    }
    ~Workspace() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

double secondsThroughRunner(const Workspace& workspace, long long bytes) {
    LocalPTYCodexRunner runner;
    const StartSessionRequest request{
        Uuid::random(),
        std::nullopt,
        workspace.path.string(),
        {OSTREL_TEST_AGENT_PATH},
        {{"PATH", "/usr/bin:/bin"}, {"TEST_AGENT_FLOOD_BYTES", std::to_string(bytes)}},
        "",
        (workspace.path / "transcript.ansi").string(),
        (workspace.path / "transcript.txt").string(),
        120,
        40};
    std::mutex mutex;
    std::condition_variable ended;
    bool exited = false;
    runner.events(request.sessionID, [&](const RunnerEvent& event) {
        if (event.as<RunnerEvent::Exited>()) {
            std::lock_guard lock(mutex);
            exited = true;
            ended.notify_all();
        }
    });
    const auto start = Clock::now();
    runner.startSession(request);
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return exited; });
    const auto elapsed = Clock::now() - start;
    const auto recorded = std::filesystem::file_size(workspace.path / "transcript.ansi");
    if (recorded != static_cast<std::uintmax_t>(bytes)) {
        std::fprintf(stderr, "the raw transcript holds %ju bytes, not %lld\n", recorded, bytes);
        std::exit(1);
    }
    return std::chrono::duration<double>(elapsed).count();
}

double secondsThroughScript(const Workspace& workspace, long long bytes) {
    const std::string output = (workspace.path / "script.out").string();
    const std::string command = std::string("'") + OSTREL_TEST_AGENT_PATH + "'";
    const char* argv[] = {"/usr/bin/script", "-q",           "-e",   "-c",
                          command.c_str(),   output.c_str(), nullptr};
    const std::string flood = "TEST_AGENT_FLOOD_BYTES=" + std::to_string(bytes);
    const char* envp[] = {"PATH=/usr/bin:/bin", "SHELL=/bin/sh", flood.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &files, nullptr, const_cast<char**>(argv),
                                    const_cast<char**>(envp));
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
        std::fprintf(stderr, "cannot start script: %s\n", std::strerror(error));
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto elapsed = Clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::filesystem::file_size(output) < static_cast<std::uintmax_t>(bytes)) {
        std::fprintf(stderr, "script did not record the output\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(elapsed).count();
}

} // namespace

int main(int argc, char** argv) {
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
        return 2;
    }
    const long long bytes = mebibytes * 1024 * 1024;
    Workspace workspace;
    const double runner = secondsThroughRunner(workspace, bytes);
    const double script = secondsThroughScript(workspace, bytes);
    std::printf("bytes: %lld\n", bytes);
    std::printf("runner_seconds: %.3f (%.1f MiB/s into two transcripts)\n", runner,
                static_cast<double>(mebibytes) / runner);
    std::printf("script_seconds: %.3f (%.1f MiB/s into one file)\n", script,
                static_cast<double>(mebibytes) / script);
    std::printf("ratio_vs_script: %.3f\n", runner / script);
    return 0;
}
