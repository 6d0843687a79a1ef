// Throughput of the conversion of terminal output to plain text, against `sed -E` removing
// the same control sequences and operating-system commands from the same bytes.
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target ansi_stripper
//   build/release/bench/ansi_stripper/ansi_stripper 256
// The argument is the amount of output in MiB (default 256), converted in chunks of 4 KiB
// as the terminal delivers them. The last line is "ratio_vs_sed: X", the converter's time
// divided by sed's: below 1 is faster.

#include "Agent/ANSIPlainTextConverter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

// Coloured build log lines with UTF-8 text, a title command and carriage returns.
std::string terminalOutput(std::size_t size) {
    std::string block;
    for (int line = 0; block.size() < 64 * 1024; ++line) {
        block += "\x1b[1;3" + std::to_string(line % 8) + "mline " + std::to_string(line) +
                 "\x1b[0m Grüße, 世界 — ✓ build \x1b[2Kstep done";
        block += line % 16 == 0 ? "\x1b]0;build progress\a\r\n" : "\r\n";
    }
    std::string output;
    output.reserve(size);
    while (output.size() < size) {
        output.append(block, 0, std::min(block.size(), size - output.size()));
    }
    return output;
}

double secondsThroughSed(const std::filesystem::path& input) {
    const char* argv[] = {"/usr/bin/sed", "-E",
                          "s/\\x1b\\[[^@-~]*[@-~]//g; s/\\x1b\\][^\\x07]*\\x07//g", input.c_str(),
                          nullptr};
    const char* envp[] = {"LC_ALL=C", nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &files, nullptr, const_cast<char**>(argv),
                                    const_cast<char**>(envp));
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
        std::fprintf(stderr, "cannot start sed: %s\n", std::strerror(error));
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sed failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
        return 2;
    }
    const std::string output = terminalOutput(static_cast<std::size_t>(mebibytes) << 20);
    const std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("ostrel-bench-" + std::to_string(::getpid()));
    std::ofstream(input, std::ios::binary) << output;

    constexpr std::size_t chunk = 4096;
    std::size_t plainBytes = 0;
    const auto start = Clock::now();
    for (std::size_t offset = 0; offset < output.size(); offset += chunk) {
        plainBytes +=
            ANSIPlainTextConverter::plainText(std::string_view(output).substr(offset, chunk))
                .size();
    }
    const double converter = std::chrono::duration<double>(Clock::now() - start).count();
    const double sed = secondsThroughSed(input);
    std::filesystem::remove(input);

    std::printf("bytes: %zu (plain text: %zu)\n", output.size(), plainBytes);
    std::printf("converter_mib_per_s: %.1f\n", static_cast<double>(mebibytes) / converter);
    std::printf("sed_mib_per_s: %.1f\n", static_cast<double>(mebibytes) / sed);
    std::printf("ratio_vs_sed: %.3f\n", converter / sed);
    return 0;
}
