// A stand-in for the agent CLI, started on a pseudo-terminal by the tests and benchmarks.
//
// Like the agent, it works in the folder given with "-C DIR" or "--cd DIR" (else where it was
// started; a folder it cannot enter ends it with status 1). It puts its terminal in raw mode
// with bracketed paste, prints start-up lines about the model and the MCP servers and then the
// prompt marker "›", reads input (typed, or pasted between the bracketed-paste markers, where
// a line break belongs to the text), answers each submitted prompt with one line of output
// and a new prompt, and exits with 0 on "/exit". With CODEX_HOME set and not empty it writes
// its conversation into the table `threads` of the state database there, as the agent does.
//
// A submitted queue goal ("/goal" with the queue_item_id, session_id and bug id of the
// application's goal texts) is worked on: TEST_AGENT_COMMENT_DELAY_MS later (100 without it)
// the agent posts the completion comment that Resources/COMPLETE.md describes to the backend
// at TEST_AGENT_BACKEND_URL, with the token in BRAVIK_ADMIN_TOKEN and the status in
// TEST_AGENT_OUTCOME ("in_review" without it).
//
// Everything it observes goes, one JSON object per line, into the log file named by
// TEST_AGENT_LOG: "start" (argv, working folder, environment in order, open descriptors,
// session and process group facts, controlling terminal, signal masks, window size),
// "thread", "prompt", "winsize" (after each SIGWINCH), "input" (every chunk read, in hex,
// with its time), "submitted" (each prompt submitted, with its text and the number of pastes
// begun so far), "comment" (the completion comment posted, or why not), "grandchild" (the
// child it left behind and that child's process group) and "exit". Every record carries its
// time, in microseconds since 1970, and the agent's process id, so that agents sharing one
// log can be told apart.
//
// With the one argument "--version" it prints "codex-cli 0.1.0" and a line feed and exits 0.
// With the arguments "--keep-writing-state LEAST MOST HOLD" it stands in for another process
// of the agent instead: it writes a conversation of its own (in the folder it was started in)
// into the state database, then every LEAST to MOST ms opens the database, marks that
// conversation updated ("write" in the log) in a transaction that holds the database locked
// for HOLD ms, and closes it, until it is ended.
//
// Told by environment variables, it misbehaves:
//   TEST_AGENT_SILENT=1            prints nothing at all
//   TEST_AGENT_NO_PROMPT=1         prints the start-up lines but never the prompt marker
//   TEST_AGENT_EXIT_CODE=N         exits with N right after the start-up lines
//   TEST_AGENT_CRASH=1             aborts right after the start-up lines (SIGABRT)
//   TEST_AGENT_CRASH_AFTER_PROMPT_MS=N aborts N ms after it first shows its prompt (SIGABRT)
//   TEST_AGENT_CONVERSATION_DELAY_MS=N writes its conversation N ms after its start, as an
//                                  agent that loads its configuration or signs in first
//   TEST_AGENT_IGNORE_SIGTERM=1    ignores SIGTERM
//   TEST_AGENT_GRANDCHILD=1        leaves a sleeping child in its process group
//   TEST_AGENT_NOHUP_CHILD=1       leaves a sleeping child in its process group that ignores
//                                  SIGHUP, as nohup would start it
//   TEST_AGENT_GROUPED_CHILD=1     leaves a sleeping child in a process group of its own
//   TEST_AGENT_THREADED_CHILD=1    leaves a child that ignores SIGHUP, whose main thread ends
//                                  while another thread of it sleeps on
//   TEST_AGENT_FLOOD_BYTES=N       prints exactly N bytes of coloured UTF-8 lines, then exits 0
//   TEST_AGENT_HOLD_AFTER_FLOOD=1  after that flood, waits for the hang-up instead of exiting
//   TEST_AGENT_FLOOD_FILE=PATH     prints the bytes of the file at PATH, then exits 0
//   TEST_AGENT_NUMBERED_FLOOD=1    prints the lines "0000000001\n", "0000000002\n", ... until
//                                  its terminal hangs up, so that a gap in what was kept shows
//   TEST_AGENT_NUMBERED_FLOOD_LIMIT=N  ends that flood once N bytes are out (whole blocks of
//                                  lines), and waits for the hang-up
//   TEST_AGENT_IGNORE_SIGHUP=1     ignores SIGHUP, and outlives its terminal's hang-up asleep
//   TEST_AGENT_OUTPUT_COPY=PATH    also appends every byte it prints to PATH
//   TEST_AGENT_NO_COMMENT=1        after a goal, posts nothing and exits with 0
//   TEST_AGENT_SILENT_AFTER_GOAL=1 after a goal, prints and posts nothing, and stays
//   TEST_AGENT_IGNORE_EXIT=1       takes "/exit" as any other prompt

#include "CompletionComment.h"
#include "PromptInput.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <uuid.h>
#include <variant>
#include <vector>

extern char** environ;

namespace {

volatile sig_atomic_t windowChanged = 0;
int logFile = -1;
int outputCopy = -1;

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool flag(const char* name) {
    return !environmentValue(name).empty();
}

long long microsecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether all went out.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void log(nlohmann::json record) {
    if (logFile < 0) {
        return;
    }
    record["time"] = microsecondsNow();
    record["pid"] = ::getpid();
    writeAll(logFile, record.dump() + "\n");
}

void print(std::string_view bytes) {
    writeAll(STDOUT_FILENO, bytes);
    if (outputCopy >= 0) {
        writeAll(outputCopy, bytes);
    }
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        out.push_back(digits[(static_cast<unsigned char>(byte) >> 4) & 0xF]);
        out.push_back(digits[static_cast<unsigned char>(byte) & 0xF]);
    }
    return out;
}

std::vector<int> openDescriptors() {
    std::vector<int> descriptors;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        return descriptors;
    }
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::atoi(entry->d_name);
        if (fd != own) {
            descriptors.push_back(fd);
        }
    }
    ::closedir(folder);
    return descriptors;
}

std::string statusLine(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":")) {
            std::string value = line.substr(key.size() + 1);
            return value.erase(0, value.find_first_not_of(" \t"));
        }
    }
    return "";
}

nlohmann::json windowSize() {
    winsize size{};
    ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
    return {{"columns", size.ws_col}, {"rows", size.ws_row}};
}

nlohmann::json startRecord(int argc, char** argv, const std::vector<int>& descriptors) {
    nlohmann::json record = {{"kind", "start"}};
    record["argv"] = std::vector<std::string>(argv, argv + argc);
    record["cwd"] = std::filesystem::current_path().string();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    record["environment"] = environment;
    record["fds"] = descriptors;
    record["sid"] = ::getsid(0);
    record["pgid"] = ::getpgrp();
    record["terminalSid"] = ::tcgetsid(STDIN_FILENO);
    record["foregroundPgid"] = ::tcgetpgrp(STDIN_FILENO);
    char terminal[256] = "";
    ::ttyname_r(STDIN_FILENO, terminal, sizeof terminal);
    record["tty"] = terminal;
    const int controlling = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    record["hasControllingTerminal"] = controlling >= 0;
    if (controlling >= 0) {
        ::close(controlling);
    }
    record["signalsBlocked"] = statusLine("SigBlk");
    record["signalsIgnored"] = statusLine("SigIgn");
    record["winsize"] = windowSize();
    return record;
}

// The agent's own record of its conversations, open while this lives.
class StateDatabase {
public:
    // Opens the database in CODEX_HOME, making it and its table when missing; without
    // CODEX_HOME nothing is written.
    StateDatabase() {
        const std::string home = environmentValue("CODEX_HOME");
        if (home.empty()) {
            return;
        }
        std::filesystem::create_directories(home);
        path_ = (std::filesystem::path(home) / "state_5.sqlite").string();
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) {
            log({{"kind", "error"}, {"message", sqlite3_errmsg(db_)}});
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, 5000);
        execute("CREATE TABLE IF NOT EXISTS threads ("
                "id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL DEFAULT '', "
                "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
                "source TEXT NOT NULL, model_provider TEXT NOT NULL DEFAULT '', "
                "cwd TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', "
                "archived INTEGER NOT NULL DEFAULT 0)");
    }
    ~StateDatabase() { sqlite3_close(db_); }
    StateDatabase(const StateDatabase&) = delete;
    StateDatabase& operator=(const StateDatabase&) = delete;

    // Writes a new conversation in the working folder.
    void beginConversation() {
        if (!db_) {
            return;
        }
        uuid_t bytes;
        uuid_generate(bytes);
        char text[37];
        uuid_unparse_lower(bytes, text);
        id_ = text;
        const auto now = static_cast<sqlite3_int64>(::time(nullptr));
        run("INSERT INTO threads (id, created_at, updated_at, source, model_provider, cwd) "
            "VALUES (?1, ?2, ?2, 'cli', 'test', ?3)",
            {id_, now, std::filesystem::current_path().string()});
        log({{"kind", "thread"}, {"id", id_}, {"database", path_}, {"createdAt", now}});
    }

    // Writes that the conversation `id` was at work now, in a transaction that holds the
    // database locked, readers and all, for `hold`.
    void markUpdated(const std::string& id, std::chrono::milliseconds hold) {
        if (!db_) {
            return;
        }
        execute("BEGIN EXCLUSIVE");
        run("UPDATE threads SET updated_at = ?2 WHERE id = ?1",
            {id, static_cast<sqlite3_int64>(::time(nullptr))});
        std::this_thread::sleep_for(hold);
        execute("COMMIT");
    }

    void titleFromFirstLine(const std::string& line) {
        if (!db_ || titled_) {
            return;
        }
        titled_ = true;
        run("UPDATE threads SET title = ?2, updated_at = ?3 WHERE id = ?1",
            {id_, line, static_cast<sqlite3_int64>(::time(nullptr))});
    }

    const std::string& conversation() const { return id_; }

private:
    void execute(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            log({{"kind", "error"}, {"message", message ? message : ""}});
        }
        sqlite3_free(message);
    }

    using Value = std::variant<std::string, sqlite3_int64>;

    // Binds the values as ?1, ?2, ... in order.
    void run(const char* sql, const std::vector<Value>& values) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            log({{"kind", "error"}, {"message", sqlite3_errmsg(db_)}});
            return;
        }
        for (std::size_t index = 0; index < values.size(); ++index) {
            const int position = static_cast<int>(index) + 1;
            if (const auto* text = std::get_if<std::string>(&values[index])) {
                sqlite3_bind_text(statement, position, text->c_str(), -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(statement, position, std::get<sqlite3_int64>(values[index]));
            }
        }
        if (sqlite3_step(statement) != SQLITE_DONE) {
            log({{"kind", "error"}, {"message", sqlite3_errmsg(db_)}});
        }
        sqlite3_finalize(statement);
    }

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string id_;
    bool titled_ = false;
};

// Another process of the agent at work on a conversation of its own: every `least` to `most`
// ms it opens the state database, writes, holding it for `hold`, and closes it, as the
// database's last connection whenever no agent has it open, until it is ended.
[[noreturn]] void keepWritingState(std::chrono::milliseconds least, std::chrono::milliseconds most,
                                   std::chrono::milliseconds hold) {
    std::string id;
    {
        StateDatabase state;
        state.beginConversation();
        id = state.conversation();
    }
    std::minstd_rand random(1);
    std::uniform_int_distribution<long long> pause(least.count(), most.count());
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        StateDatabase state;
        state.markUpdated(id, hold);
        log({{"kind", "write"}});
    }
}

void enterRawMode() {
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
}

void flood(long long total) {
    std::string block;
    for (int line = 0; block.size() < 64 * 1024; ++line) {
        char number[16];
        std::snprintf(number, sizeof number, "%06d", line);
        block += "\x1b[1;3" + std::to_string(line % 8) + "mline " + number +
                 "\x1b[0m Grüße, 世界 — ✓ build \x1b[2Kstep done\r\n";
    }
    while (total > 0) {
        const auto size = static_cast<std::size_t>(
            std::min<long long>(total, static_cast<long long>(block.size())));
        print(std::string_view(block).substr(0, size));
        total -= static_cast<long long>(size);
    }
}

void floodFromFile(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        log({{"kind", "error"}, {"message", "cannot open " + path}});
        return;
    }
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(file, block.data(), block.size());
        if (count <= 0) {
            break;
        }
        print(std::string_view(block.data(), static_cast<std::size_t>(count)));
    }
    ::close(file);
}

// The copy gets each block that the terminal took whole. The number counts up in place, so
// that the flood outpaces whatever reads it.
// Stops after `limit` bytes, when given.
void numberedFlood(long long limit) {
    std::string line = "0000000000\n";
    std::string block;
    for (long long out = 0; limit <= 0 || out < limit;) {
        block.clear();
        while (block.size() < 16 * 1024) {
            for (std::size_t digit = 10; digit-- > 0 && ++line[digit] > '9';) {
                line[digit] = '0';
            }
            block += line;
        }
        if (!writeAll(STDOUT_FILENO, block)) {
            return; // the terminal has hung up
        }
        if (outputCopy >= 0) {
            writeAll(outputCopy, block);
        }
        out += static_cast<long long>(block.size());
    }
}

void showPrompt() {
    if (!flag("TEST_AGENT_SILENT") && !flag("TEST_AGENT_NO_PROMPT")) {
        print("\x1b[36m\xE2\x80\xBA\x1b[0m ");
        log({{"kind", "prompt"}});
    }
}

// How a child left behind escapes the terminal's hang-up, if at all.
struct Escape {
    bool ignoresHangUp = false; // as nohup makes it
    bool ownGroup = false;      // out of the terminal's foreground process group
    // Sleeps in a thread of its own while its main thread ends: the system then shows the
    // process as a zombie, though it runs.
    bool mainThreadEnds = false;
};

void* sleepForEver(void*) {
    for (;;) {
        ::pause();
    }
}

void leaveGrandchild(Escape escape = {}) {
    // Ignored before the fork, so that the child never meets a hang-up it does not ignore.
    struct sigaction previous {};
    if (escape.ignoresHangUp) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ignore, &previous);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (escape.ownGroup) {
            ::setpgid(0, 0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (escape.mainThreadEnds) {
            pthread_t sleeper{};
            ::pthread_create(&sleeper, nullptr, sleepForEver, nullptr);
            ::pthread_exit(nullptr);
        }
        sleepForEver(nullptr);
    }
    if (escape.ownGroup) {
        ::setpgid(pid, pid); // here too, so that the record below finds it moved
    }
    if (escape.ignoresHangUp) {
        ::sigaction(SIGHUP, &previous, nullptr);
    }
    log({{"kind", "grandchild"}, {"child", pid}, {"pgid", ::getpgid(pid)}});
}

[[noreturn]] void crash() {
    log({{"kind", "crash"}});
    std::abort();
}

[[noreturn]] void finish(int code) {
    log({{"kind", "exit"}, {"code", code}});
    std::exit(code);
}

// The completion comment of a goal, due at a time.
struct PendingComment {
    test_agent::GoalIDs ids;
    std::chrono::steady_clock::time_point due;
};

void postComment(const test_agent::GoalIDs& ids) {
    const std::string status =
        flag("TEST_AGENT_OUTCOME") ? environmentValue("TEST_AGENT_OUTCOME") : "in_review";
    nlohmann::json record = {{"kind", "comment"},
                             {"status", status},
                             {"bugID", ids.bugID},
                             {"queueItemID", ids.queueItemID},
                             {"sessionID", ids.sessionID}};
    try {
        test_agent::postCompletionComment(ids, environmentValue("TEST_AGENT_BACKEND_URL"),
                                          environmentValue("BRAVIK_ADMIN_TOKEN"), status);
    } catch (const std::exception& error) {
        record["error"] = error.what();
    }
    log(record);
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

Deadline earlier(Deadline one, Deadline other) {
    if (!one || !other) {
        return one ? one : other;
    }
    return std::min(*one, *other);
}

// How long ppoll may wait: until the deadline, or for ever.
std::optional<timespec> untilDue(Deadline due) {
    if (!due) {
        return std::nullopt;
    }
    const auto left = std::max(*due - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

// The folder of "-C DIR" or "--cd DIR", the last one given.
std::string workingFolderArgument(int argc, char** argv) {
    std::string folder;
    for (int index = 1; index + 1 < argc; ++index) {
        const std::string_view option = argv[index];
        if (option == "-C" || option == "--cd") {
            folder = argv[++index];
        }
    }
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<int> descriptors = openDescriptors();
    if (flag("TEST_AGENT_LOG")) {
        logFile = ::open(environmentValue("TEST_AGENT_LOG").c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (flag("TEST_AGENT_OUTPUT_COPY")) {
        outputCopy = ::open(environmentValue("TEST_AGENT_OUTPUT_COPY").c_str(),
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    const std::string folder = workingFolderArgument(argc, argv);
    const int folderError = folder.empty() || ::chdir(folder.c_str()) == 0 ? 0 : errno;
    log(startRecord(argc, argv, descriptors));
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        print("codex-cli 0.1.0\n");
        return 0;
    }
    if (argc == 5 && std::string_view(argv[1]) == "--keep-writing-state") {
        keepWritingState(std::chrono::milliseconds(std::atoll(argv[2])),
                         std::chrono::milliseconds(std::atoll(argv[3])),
                         std::chrono::milliseconds(std::atoll(argv[4])));
    }
    if (folderError != 0) {
        const std::string message =
            "test agent: cannot work in " + folder + ": " + std::strerror(folderError) + "\n";
        writeAll(STDERR_FILENO, message);
        finish(1);
    }
    enterRawMode();

    if (flag("TEST_AGENT_IGNORE_SIGHUP")) {
        ::signal(SIGHUP, SIG_IGN);
    }
    if (flag("TEST_AGENT_NUMBERED_FLOOD")) {
        numberedFlood(std::atoll(environmentValue("TEST_AGENT_NUMBERED_FLOOD_LIMIT").c_str()));
        while (flag("TEST_AGENT_IGNORE_SIGHUP") || flag("TEST_AGENT_NUMBERED_FLOOD_LIMIT")) {
            ::pause();
        }
        finish(0);
    }
    if (flag("TEST_AGENT_FLOOD_BYTES")) {
        flood(std::atoll(environmentValue("TEST_AGENT_FLOOD_BYTES").c_str()));
        while (flag("TEST_AGENT_HOLD_AFTER_FLOOD")) {
            ::pause();
        }
        finish(0);
    }
    if (flag("TEST_AGENT_FLOOD_FILE")) {
        floodFromFile(environmentValue("TEST_AGENT_FLOOD_FILE"));
        finish(0);
    }

    struct sigaction onWindowChange {};
    onWindowChange.sa_handler = [](int) {
        windowChanged = 1;
    };
    ::sigaction(SIGWINCH, &onWindowChange, nullptr);
    sigset_t windowSignal;
    sigset_t waiting;
    sigemptyset(&windowSignal);
    sigaddset(&windowSignal, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &windowSignal, &waiting);
    if (flag("TEST_AGENT_IGNORE_SIGTERM")) {
        ::signal(SIGTERM, SIG_IGN);
    }
    if (flag("TEST_AGENT_GRANDCHILD")) {
        leaveGrandchild();
    }
    if (flag("TEST_AGENT_NOHUP_CHILD")) {
        leaveGrandchild({.ignoresHangUp = true});
    }
    if (flag("TEST_AGENT_GROUPED_CHILD")) {
        leaveGrandchild({.ownGroup = true});
    }
    if (flag("TEST_AGENT_THREADED_CHILD")) {
        leaveGrandchild({.ignoresHangUp = true, .mainThreadEnds = true});
    }

    if (flag("TEST_AGENT_CONVERSATION_DELAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::atoll(environmentValue("TEST_AGENT_CONVERSATION_DELAY_MS").c_str())));
    }
    StateDatabase state;
    state.beginConversation();
    if (!flag("TEST_AGENT_SILENT")) {
        print("\x1b[?2004h\x1b[1mTest agent\x1b[0m 1.0\r\n"
              "model: test-model loading\r\n"
              "model: test-model\r\n"
              "Starting MCP servers (1): tests\r\n"
              "MCP startup complete\r\n");
    }
    if (flag("TEST_AGENT_CRASH")) {
        crash();
    }
    if (flag("TEST_AGENT_EXIT_CODE")) {
        finish(std::atoi(environmentValue("TEST_AGENT_EXIT_CODE").c_str()));
    }
    showPrompt();
    Deadline crashDue;
    if (flag("TEST_AGENT_CRASH_AFTER_PROMPT_MS")) {
        crashDue = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(
                       std::atoll(environmentValue("TEST_AGENT_CRASH_AFTER_PROMPT_MS").c_str()));
    }

    test_agent::PromptInput prompt;
    std::optional<PendingComment> pending;
    bool silent = flag("TEST_AGENT_SILENT");
    char buffer[4096];
    for (;;) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const std::optional<timespec> timeout =
            untilDue(earlier(crashDue, pending ? Deadline(pending->due) : std::nullopt));
        const int ready = ::ppoll(&input, 1, timeout ? &*timeout : nullptr, &waiting);
        if (windowChanged) {
            windowChanged = 0;
            log({{"kind", "winsize"}, {"winsize", windowSize()}});
        }
        if (crashDue && std::chrono::steady_clock::now() >= *crashDue) {
            crash();
        }
        if (pending && std::chrono::steady_clock::now() >= pending->due) {
            postComment(pending->ids);
            pending.reset();
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            finish(0); // the terminal has hung up
        }
        const std::string chunk(buffer, static_cast<std::size_t>(count));
        log({{"kind", "input"}, {"hex", hex(chunk)}});
        for (const std::string& text : prompt.feed(chunk)) {
            if (text.empty()) {
                continue;
            }
            log({{"kind", "submitted"}, {"text", text}, {"pastes", prompt.pastes()}});
            if (text == "/exit" && !flag("TEST_AGENT_IGNORE_EXIT")) {
                finish(0);
            }
            const std::string firstLine = text.substr(0, text.find('\n'));
            state.titleFromFirstLine(firstLine);
            if (!silent) {
                print("\r\nWorking on: " + firstLine + "\r\n");
            }
            if (const auto ids = test_agent::idsInGoal(text)) {
                if (flag("TEST_AGENT_NO_COMMENT")) {
                    finish(0);
                }
                if (flag("TEST_AGENT_SILENT_AFTER_GOAL")) {
                    silent = true;
                    continue;
                }
                const auto delay =
                    flag("TEST_AGENT_COMMENT_DELAY_MS")
                        ? std::atoll(environmentValue("TEST_AGENT_COMMENT_DELAY_MS").c_str())
                        : 100;
                pending = PendingComment{*ids, std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(delay)};
            }
            if (!silent) {
                showPrompt();
            }
        }
    }
}
