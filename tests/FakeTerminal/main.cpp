// A stand-in for the desktop's terminal emulator (and for osascript), started by the tests of
// sessions in an external terminal.
//
// It appends one JSON line to the file named by FAKE_TERMINAL_LOG: {"argv": [...], "pid": N,
// "sid": N, "fds": [...], "stdin": target, "stdout": target}. Then, by FAKE_TERMINAL_MODE:
//   run (or unset)  runs /bin/sh -c LINE, as x-terminal-emulator does with "-e /bin/sh -c LINE",
//                   waits for it and exits with 0
//   fail            writes FAKE_TERMINAL_STDERR, then FAKE_TERMINAL_STDERR_BYTES bytes of "x",
//                   to standard error, and exits with FAKE_TERMINAL_STATUS (default 1)
//   stay            stays running until it is killed (at most a minute)

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

std::string target(int fd) {
    char path[256] = "";
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), path, sizeof path - 1);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : "";
}

std::vector<int> openDescriptors() {
    std::vector<int> descriptors;
    DIR* folder = ::opendir("/proc/self/fd");
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
            descriptors.push_back(std::atoi(entry->d_name));
        }
    }
    ::closedir(folder);
    return descriptors;
}

void record(int argc, char** argv) {
    const nlohmann::json line = {{"argv", std::vector<std::string>(argv, argv + argc)},
                                 {"pid", ::getpid()},
                                 {"sid", ::getsid(0)},
                                 {"fds", openDescriptors()},
                                 {"stdin", target(0)},
                                 {"stdout", target(1)}};
    const int log = ::open(variable("FAKE_TERMINAL_LOG").c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    writeAll(log, line.dump() + "\n");
    ::close(log);
}

int runShell(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "-e") {
        return 2;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    record(argc, argv);
    const std::string mode = variable("FAKE_TERMINAL_MODE");
    if (mode == "fail") {
        writeAll(STDERR_FILENO, variable("FAKE_TERMINAL_STDERR"));
        writeAll(
            STDERR_FILENO,
            std::string(std::strtoul(variable("FAKE_TERMINAL_STDERR_BYTES").c_str(), nullptr, 10),
                        'x'));
        const std::string status = variable("FAKE_TERMINAL_STATUS");
        return status.empty() ? 1 : std::atoi(status.c_str());
    }
    if (mode == "stay") {
        ::alarm(60);
        for (;;) {
            ::pause();
        }
    }
    return runShell(argc, argv);
}
