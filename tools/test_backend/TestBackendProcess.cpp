/*
 * Runs the test backend program as a child process and drives it from tests in this process. The
 * seed goes to the child through a temporary file, and the child's stdout comes back through a
 * pipe. A reader thread turns the output into the port (a "port N" line) and a list of printed
 * request entries (JSON lines). The constructor waits until the port is known or the output ends.
 * The other methods mirror TestBackend by sending requests to its /_control/ routes with
 * httplib::Client. mutex_ guards the port, the printed entries and the end-of-output flag;
 * changed_ is notified after each line and when the output ends.
 */
#include "test_backend/TestBackendProcess.h"

#include "Common/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so the child gets this process's environment.
extern char** environ;

namespace ostrel::testing {
namespace {

using json = nlohmann::json;

// A file that holds the seed until the program has read it.
class SeedFile {
public:
    explicit SeedFile(const json& seed) {
        // mkstemp replaces the XXXXXX in place with a unique name, which is why the name is a
        // writable array.
        char name[] = "/tmp/ostrel-backend-seed.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("The seed file of the test backend could not be made.");
        }
        path_ = name;
        const std::string text = seed.dump();
        // A short write counts as a failure, like an error.
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
            throw std::runtime_error("The seed file of the test backend could not be written.");
        }
    }
    // The file is removed when this object goes; in the constructor that happens on return, after
    // the wait for the port.
    ~SeedFile() { ::unlink(path_.c_str()); }
    SeedFile(const SeedFile&) = delete;
    SeedFile& operator=(const SeedFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// "status" is included only when set, so an empty status arrives as a missing key, which the
// control route reads back as empty. Headers become an object keyed by name, so a repeated name
// keeps its last value.
json scriptJSON(const std::string& route, std::size_t count, const ScriptedResponse& response) {
    json script = {{"route", route},
                   {"count", count},
                   {"body", response.body},
                   {"content_type", response.contentType},
                   {"headers", json::object()},
                   {"delay_ms", response.delay.count()},
                   {"drop", response.dropConnection},
                   {"stream_chunk", response.streamChunk},
                   {"stream_interval_ms", response.streamInterval.count()}};
    if (response.status) {
        script["status"] = *response.status;
    }
    for (const auto& [name, value] : response.headers) {
        script["headers"][name] = value;
    }
    return script;
}

} // namespace

TestBackendProcess::TestBackendProcess(const std::string& programPath, const json& seed, int port,
                                       RequestLines lines) {
    const SeedFile seedFile(seed);
    int output[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 onto descriptor 1 below
    // reaches it.
    if (pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("No pipe for the test backend's output.");
    }
    std::vector<std::string> arguments = {programPath, "--port", std::to_string(port), "--seed",
                                          seedFile.path()};
    if (lines == RequestLines::quiet) {
        arguments.push_back("--quiet");
    }
    std::vector<char*> argv = nullTerminated(arguments);
    SpawnFileActions actions;
    // actions.status holds the result of setting up the file actions. Each later step runs only
    // while every earlier one returned 0, and the first error code is what strerror reports.
    int spawned = actions.status;
    if (spawned == 0) {
        // The child's stdin is /dev/null.
        spawned = posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
    }
    if (spawned == 0) {
        spawned = posix_spawn_file_actions_adddup2(&actions.value, output[1], 1);
    }
    if (spawned == 0) {
        spawned =
            posix_spawn(&pid_, programPath.c_str(), &actions.value, nullptr, argv.data(), environ);
    }
    ::close(output[1]);
    // The write end is closed in the parent so that the reader sees end of file once the child
    // exits.
    if (spawned != 0) {
        ::close(output[0]);
        throw std::runtime_error("The test backend could not be started: " +
                                 std::string(std::strerror(spawned)));
    }
    // The reader thread owns the read end and closes it.
    reader_ = std::thread([this, fd = output[0]] { readOutput(fd); });
    std::unique_lock lock(mutex_);
    // Also stops waiting when the output ends, which happens when the child exits without printing
    // a port.
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return port_ > 0 || outputEnded_; });
    if (port_ <= 0) {
        // The lock is released before stop, which joins the reader, and the reader needs mutex_ to
        // finish.
        lock.unlock();
        stop();
        throw std::runtime_error("The test backend did not start listening.");
    }
}

TestBackendProcess::~TestBackendProcess() {
    stop();
}

void TestBackendProcess::stop() {
    // pid_ becomes -1 once the child is reaped, so a later stop skips the kill and the wait.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // waitpid is retried when a signal interrupts it.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (reader_.joinable()) {
        // Once the child has exited, its pipe is closed, read returns 0 and the reader ends.
        reader_.join();
    }
}

std::string TestBackendProcess::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void TestBackendProcess::readOutput(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Both end of file (0) and a read error end the loop; only EINTR is retried.
        if (count <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        // Only whole lines are handled; a partial line waits in pending. Reads of "port 41" and
        // then "23\n" give the line "port 4123".
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::lock_guard lock(mutex_);
            if (line.starts_with("port ")) {
                // Skips the five characters of "port "; a number atoi cannot read gives 0, which
                // does not count as a port.
                port_ = std::atoi(line.c_str() + 5);
            } else if (auto entry = json::parse(line, nullptr, false); !entry.is_discarded()) {
                printed_.push_back(std::move(entry));
            }
            changed_.notify_all();
        }
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
}

std::vector<json> TestBackendProcess::printedRequests() const {
    std::lock_guard lock(mutex_);
    return printed_;
}

std::vector<json>
TestBackendProcess::waitForPrintedRequests(const std::string& route, std::size_t count,
                                           std::chrono::milliseconds limit) const {
    const auto ofRoute = [&] {
        std::vector<json> found;
        for (const auto& entry : printed_) {
            if (entry.value("route", "") == route) {
                found.push_back(entry);
            }
        }
        return found;
    };
    std::unique_lock lock(mutex_);
    // Also wakes when the output ends, so waiting stops once the child has exited.
    changed_.wait_for(lock, limit, [&] { return ofRoute().size() >= count || outputEnded_; });
    return ofRoute();
}

json TestBackendProcess::control(const std::string& method, const std::string& path,
                                 const json& body) const {
    httplib::Client client("127.0.0.1", port_);
    const std::string text = body.is_null() ? "" : body.dump();
    const std::string target = "/_control/" + path;
    // Any method other than GET or DELETE is sent as a POST with a JSON body.
    httplib::Result result = method == "GET"      ? client.Get(target)
                             : method == "DELETE" ? client.Delete(target)
                                                  : client.Post(target, text, "application/json");
    if (!result) {
        throw std::runtime_error("The test backend did not answer " + method + " " + target + ".");
    }
    // A control route's 400 or 404 arrives here and is thrown with its message in the text.
    if (result->status < 200 || result->status > 299) {
        throw std::runtime_error("The test backend answered " + method + " " + target + " with " +
                                 std::to_string(result->status) + ": " + result->body);
    }
    // A 204 answer has an empty body and gives null JSON.
    return result->body.empty() ? json() : json::parse(result->body);
}

json TestBackendProcess::state() const {
    return control("GET", "state");
}

std::vector<json> TestBackendProcess::requests() const {
    // at throws if the answer has no "requests" key.
    return control("GET", "requests").at("requests").get<std::vector<json>>();
}

void TestBackendProcess::clearRequests() const {
    control("DELETE", "requests");
}

void TestBackendProcess::reset(const std::optional<json>& seed) const {
    // No seed sends an empty body, which makes the control route reload the remembered seed.
    control("POST", "reset", seed.value_or(json()));
}

void TestBackendProcess::scriptNext(const std::string& route, std::size_t count,
                                    const ScriptedResponse& response) const {
    control("POST", "script", scriptJSON(route, count, response));
}

void TestBackendProcess::setDelay(const std::string& route, std::chrono::milliseconds delay) const {
    control("POST", "delay", {{"route", route}, {"delay_ms", delay.count()}});
}

json TestBackendProcess::addBug(const json& bug) const {
    return control("POST", "bugs", bug).at("bug");
}

json TestBackendProcess::addComment(std::string_view bugID, const json& comment) const {
    return control("POST", "bugs/" + std::string(bugID) + "/comments", comment).at("comment");
}

} // namespace ostrel::testing
