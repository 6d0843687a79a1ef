#include "Agent/PTYProcess.h"

#include "Agent/OutputHandoff.h"
#include "Agent/SessionLeftovers.h"
#include "Agent/TerminalInputEncoding.h"
#include "Common/FileDescriptor.h"
#include "Common/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

constexpr std::size_t readBufferSize = 64 * 1024;
// Reads in a row while output keeps coming, before the child and the owner are looked at.
constexpr int readsPerWait = 16;
// Output read but not yet stored: the reader waits beyond this.
constexpr std::size_t handoffLimit = 4 * 1024 * 1024;
// Output stored in one write to each transcript at most: a slow disk costs by the write, and a
// full hand-off in read-sized chunks took a thousand of them.
constexpr std::size_t storeLimit = 1024 * 1024;

std::string errorText(int number) {
    return std::strerror(number);
}

winsize windowSize(std::int64_t columns, std::int64_t rows) {
    const auto clamp = [](std::int64_t value) {
        return static_cast<unsigned short>(std::clamp<std::int64_t>(value, 1, 65535));
    };
    winsize size{};
    size.ws_row = clamp(rows);
    size.ws_col = clamp(columns);
    return size;
}

// The terminal does not block (so that the reader can take all there is): a full input
// buffer is waited out here.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                pollfd writable{fd, POLLOUT, 0};
                ::poll(&writable, 1, -1);
                continue;
            }
            throw std::system_error(errno, std::generic_category());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void setCloseOnExec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// The sessions' threads that have not yet destroyed what they hold. Never destroyed, so that a
// thread that outlives `main` still finds it.
struct SessionThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;

    void leave() {
        std::lock_guard lock(mutex);
        --running;
        ended.notify_all();
    }
};

SessionThreads& sessionThreads() {
    static auto* const threads = new SessionThreads;
    return *threads;
}

// Signals the child's process group (it leads a session of its own), or the child alone when
// that fails.
void signalGroup(pid_t pid, int signal) {
    if (::kill(-pid, signal) != 0) {
        ::kill(pid, signal);
    }
}

// The agents that the sessions have started, released or not, exited or not, so that the
// program's end can kill what is left of their sessions. Never destroyed, as above.
class StartedAgents {
public:
    // Gives the agent's place, for `reaping`.
    std::size_t add(const Uuid& sessionID, AgentProcess agent) {
        std::lock_guard lock(mutex_);
        agents_.push_back({sessionID, {std::move(agent), false}});
        return agents_.size() - 1;
    }

    // Called before the agent is reaped, at a moment after every start so far (see
    // nextTickSinceBoot): its session was its own then.
    void reaping(std::size_t place, std::uint64_t sessionSeenAt) {
        std::lock_guard lock(mutex_);
        StartedAgent& agent = agents_.at(place).agent;
        agent.process.sessionSeenAt = sessionSeenAt;
        agent.reaped = true;
    }

    std::optional<StartedAgent> latest(const Uuid& sessionID) {
        std::lock_guard lock(mutex_);
        const auto found =
            std::ranges::find(agents_.rbegin(), agents_.rend(), sessionID, &Started::sessionID);
        return found == agents_.rend() ? std::nullopt : std::optional(seen(*found));
    }

    std::vector<AgentProcess> all() {
        std::lock_guard lock(mutex_);
        std::vector<AgentProcess> found;
        for (const Started& started : agents_) {
            found.push_back(seen(started).process);
        }
        return found;
    }

private:
    struct Started {
        Uuid sessionID;
        StartedAgent agent;
    };

    // An agent not yet reaped holds its pid, so its session is its own now: the reaping comes
    // only after `reaping`, which takes the same lock.
    static StartedAgent seen(const Started& started) {
        StartedAgent agent = started.agent;
        if (!agent.reaped) {
            agent.process.sessionSeenAt = ticksSinceBoot();
        }
        return agent;
    }

    std::mutex mutex_;
    std::vector<Started> agents_; // in the order started
};

StartedAgents& startedAgents() {
    static auto* const agents = new StartedAgents;
    return *agents;
}

// Runs `work` on a detached thread that stays counted until `work`, with all it captured (the
// session's shared state, hence its transcripts and hand-off), has been destroyed. Throws
// std::system_error when no thread can be made, counting nothing.
template <typename Work> void startCountedThread(Work work) {
    SessionThreads& threads = sessionThreads();
    {
        std::lock_guard lock(threads.mutex);
        ++threads.running;
    }
    try {
        std::thread([work = std::move(work), &threads]() mutable {
            {
                // Moved out, so that everything it holds is gone at this block's end; what
                // stays in the thread's own copy is empty.
                Work owned = std::move(work);
                owned();
            }
            threads.leave();
        }).detach();
    } catch (...) {
        threads.leave();
        throw;
    }
}

} // namespace

struct PTYProcess::Shared {
    Shared(StartSessionRequest request, std::unique_ptr<ANSITranscriptWriter> writer,
           EventHandler onEvent, Timing timing)
        : request(std::move(request)), writer(std::move(writer)), onEvent(std::move(onEvent)),
          timing(timing), handoff(handoffLimit) {}

    const StartSessionRequest request;
    const std::unique_ptr<ANSITranscriptWriter> writer;
    const EventHandler onEvent;
    const Timing timing;
    // From the reader thread to the storing thread.
    OutputHandoff handoff;

    // Guards the fields below. Never held while writing to the terminal or calling onEvent.
    mutable std::mutex mutex;
    pid_t processID = -1;
    bool running = false; // launched and not yet reaped: only then may it be signalled
    std::shared_ptr<FileDescriptor> master;
    std::optional<TimePoint> startedAt;
    bool released = false;        // the owner has gone: report nothing more
    FileDescriptor releaseSignal; // an eventfd that wakes the reader when the owner goes
    // The agent's place in startedAgents(), when it is there.
    std::optional<std::size_t> startedAgent;

    bool isReleased() const {
        std::lock_guard lock(mutex);
        return released;
    }

    void report(RunnerEvent event) const {
        if (!isReleased()) {
            onEvent(event);
        }
    }

    void handleChunks(std::vector<std::string> chunks) const {
        try {
            writer->append(chunks);
        } catch (const std::exception& error) {
            report({RunnerEvent::Failed{request.sessionID, error.what(),
                                        std::chrono::system_clock::now()}});
            return;
        }
        for (std::string& chunk : chunks) {
            report({RunnerEvent::Output{request.sessionID, std::move(chunk),
                                        std::chrono::system_clock::now()}});
        }
    }

    // The storing thread's whole life: every chunk, in the order read, goes to the transcripts
    // (what waits there, together) and out as `output` (or `failed`); `exited` comes after the
    // last of them.
    void storeUntilExit() {
        for (auto chunks = handoff.pop(storeLimit); !chunks.empty();
             chunks = handoff.pop(storeLimit)) {
            handleChunks(std::move(chunks));
        }
        report({RunnerEvent::Exited{request.sessionID, exitStatus(handoff.waitStatus()),
                                    std::chrono::system_clock::now()}});
    }

    // Reaps the child as soon as it has ended, so that from then on it is neither listed as
    // running nor takes input, though `exited` waits for the rest of its output. Until it is
    // reaped it holds its pid and its session's id: the moment last seen is taken in a clock
    // tick after every process that it or its session started so far.
    int reap(pid_t pid) {
        std::optional<std::size_t> agent;
        {
            std::lock_guard lock(mutex);
            agent = startedAgent;
        }
        if (agent) {
            startedAgents().reaping(*agent, nextTickSinceBoot());
        }
        int status = 0;
        std::lock_guard lock(mutex);
        if (::waitpid(pid, &status, WNOHANG) != pid) {
            status = 0; // collected elsewhere; no status to report
        }
        running = false;
        return status;
    }

    // The reader thread's whole life: read until the child has ended and its output has been
    // read to the end, handing each chunk on to the storing thread, then close the hand-off
    // with the child's status. A process that the child left behind may hold the terminal
    // open and keep writing: after the child's end the reading stops at the end of file,
    // after a quiet spell, or at the drain limit, whichever comes first.
    void readUntilExit(FileDescriptor childExit) {
        using Clock = std::chrono::steady_clock;
        std::shared_ptr<FileDescriptor> terminal;
        pid_t pid = -1;
        {
            std::lock_guard lock(mutex);
            terminal = master;
            pid = processID;
        }
        std::vector<char> buffer(readBufferSize);
        std::optional<int> status; // set once the child has been reaped
        Clock::time_point drainEnd;
        bool releaseSeen = false;
        for (;;) {
            if (status && !terminal) {
                break;
            }
            int timeout = -1;
            if (status) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(drainEnd - Clock::now());
                if (left.count() <= 0) {
                    break;
                }
                timeout = static_cast<int>(std::min(left, timing.exitDrainQuiet).count());
            }
            pollfd watched[3] = {{terminal ? terminal->get() : -1, POLLIN, 0},
                                 {status ? -1 : childExit.get(), POLLIN, 0},
                                 {releaseSeen ? -1 : releaseSignal.get(), POLLIN, 0}};
            const int ready = ::poll(watched, 3, timeout);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                break; // quiet after the end, with something else holding the terminal open
            }
            if (watched[2].revents != 0) {
                releaseSeen = true;
                terminal.reset(); // hangs up the terminal once nobody else writes to it
                std::lock_guard lock(mutex);
                master.reset();
            }
            // What is there is taken in a few reads without waiting in between.
            for (int reads = 0; terminal && watched[0].revents != 0 && reads < readsPerWait;
                 ++reads) {
                const ssize_t count = ::read(terminal->get(), buffer.data(), buffer.size());
                if (count > 0) {
                    handoff.push(std::string(buffer.data(), static_cast<std::size_t>(count)));
                    continue;
                }
                if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
                    terminal.reset(); // EIO: every slave descriptor is closed and drained
                }
                break;
            }
            handoff.wake();
            if (watched[1].revents != 0) {
                status = reap(pid);
                drainEnd = Clock::now() + timing.exitDrainLimit;
            }
        }
        if (!status) {
            status = reap(pid); // polling failed outright: nothing more can be read
        }
        {
            std::lock_guard lock(mutex);
            master.reset();
        }
        handoff.finish(*status);
    }
};

PTYProcess::PTYProcess(StartSessionRequest request, std::unique_ptr<ANSITranscriptWriter> writer,
                       EventHandler onEvent, Timing timing)
    : shared_(std::make_shared<Shared>(std::move(request), std::move(writer), std::move(onEvent),
                                       timing)) {}

PTYProcess::~PTYProcess() {
    std::lock_guard lock(shared_->mutex);
    shared_->released = true;
    if (shared_->releaseSignal.isOpen()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto ignored =
            ::write(shared_->releaseSignal.get(), &one, sizeof one);
    }
}

StartSessionResponse PTYProcess::start() {
    const StartSessionRequest& request = shared_->request;
    if (request.launchCommand.empty()) {
        throw PTYProcessError::emptyLaunchCommand();
    }
    winsize size = windowSize(request.columns, request.rows);
    int masterFD = -1;
    int slaveFD = -1;
    if (::openpty(&masterFD, &slaveFD, nullptr, nullptr, &size) != 0) {
        throw PTYProcessError::openPTYFailed(errorText(errno));
    }
    auto master = std::make_shared<FileDescriptor>(masterFD);
    FileDescriptor slave(slaveFD);
    setCloseOnExec(masterFD);
    ::fcntl(masterFD, F_SETFL, ::fcntl(masterFD, F_GETFL) | O_NONBLOCK);
    setCloseOnExec(slaveFD);
    char terminalPath[256];
    if (const int error = ::ttyname_r(slaveFD, terminalPath, sizeof terminalPath); error != 0) {
        throw PTYProcessError::openPTYFailed(errorText(error));
    }

    std::string program = request.launchCommand.front();
    std::vector<std::string> arguments = request.launchCommand;
    if (program.find('/') == std::string::npos) {
        program = "/usr/bin/env";
        arguments.insert(arguments.begin(), program);
    }
    std::vector<std::string> environment;
    for (const auto& [key, value] : request.environment) { // sorted by key
        environment.push_back(key + "=" + value);
    }

    SpawnFileActions files;
    if (files.status != 0) {
        throw PTYProcessError::processLaunchFailed(errorText(files.status));
    }
    SpawnAttributes attributes;
    if (attributes.status != 0) {
        throw PTYProcessError::processLaunchFailed(errorText(attributes.status));
    }
    // The child leads a new session before the file actions run, so opening the terminal
    // by its path (not duplicating the slave) makes it the controlling terminal.
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    for (const int error : {
             posix_spawn_file_actions_addchdir_np(&files.value, request.repoPath.c_str()),
             posix_spawn_file_actions_addopen(&files.value, 0, terminalPath, O_RDWR, 0),
             posix_spawn_file_actions_adddup2(&files.value, 0, 1),
             posix_spawn_file_actions_adddup2(&files.value, 0, 2),
             posix_spawn_file_actions_addclosefrom_np(&files.value, 3),
             posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID |
                                                             POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETSIGDEF),
             posix_spawnattr_setsigmask(&attributes.value, &noSignals),
             posix_spawnattr_setsigdefault(&attributes.value, &allSignals),
         }) {
        if (error != 0) {
            throw PTYProcessError::processLaunchFailed(errorText(error));
        }
    }

    std::vector<char*> argv = nullTerminated(arguments);
    std::vector<char*> envp = nullTerminated(environment);
    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, program.c_str(), &files.value, &attributes.value,
                                        argv.data(), envp.data());
        error != 0) {
        throw PTYProcessError::processLaunchFailed(errorText(error));
    }
    slave.reset();

    // From here on the child runs; a failure to watch it ends it at once.
    const auto abandonChild = [pid](int error) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return PTYProcessError::processLaunchFailed(errorText(error));
    };
    // A descriptor that becomes readable when the child ends (glibc 2.36's header for the
    // wrapper lacks C linkage, hence the system call).
    FileDescriptor childExit(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    FileDescriptor releaseSignal(::eventfd(0, EFD_CLOEXEC));
    if (!childExit.isOpen() || !releaseSignal.isOpen()) {
        throw abandonChild(errno);
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->processID = pid;
        shared_->running = true;
        shared_->master = master;
        shared_->releaseSignal = std::move(releaseSignal);
    }
    const auto abandonThreads = [this](bool storing) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->running = false;
            shared_->master.reset();
            shared_->released = true; // a failed start reports nothing
        }
        if (storing) {
            shared_->handoff.finish(0);
        }
    };
    try {
        startCountedThread([shared = shared_] { shared->storeUntilExit(); });
    } catch (const std::system_error& error) {
        abandonThreads(false);
        throw abandonChild(error.code().value());
    }
    // The reader starts only after `started` has been reported, so that it comes first.
    std::promise<void> startedReported;
    try {
        startCountedThread([shared = shared_, childExit = std::move(childExit),
                            go = startedReported.get_future()]() mutable {
            go.wait();
            shared->readUntilExit(std::move(childExit));
        });
    } catch (const std::system_error& error) {
        abandonThreads(true);
        throw abandonChild(error.code().value());
    }
    // Read before the reader may reap the child, while its pid cannot name another process.
    if (auto agent = agentProcessOf(pid)) {
        const std::size_t place = startedAgents().add(request.sessionID, std::move(*agent));
        std::lock_guard lock(shared_->mutex);
        shared_->startedAgent = place;
    }

    const TimePoint now = std::chrono::system_clock::now();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->startedAt = now;
    }
    // The reader goes on even when a listener of `started` throws.
    struct LetReaderGo {
        std::promise<void>& promise;
        ~LetReaderGo() { promise.set_value(); }
    } letReaderGo{startedReported};
    shared_->onEvent({RunnerEvent::Started{request.sessionID, pid, now}});
    return {request.sessionID, pid, now};
}

void PTYProcess::write(std::string_view bytes) {
    std::shared_ptr<FileDescriptor> terminal;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->running) {
            throw PTYProcessError::sessionNotRunning();
        }
        terminal = shared_->master;
    }
    if (!terminal) {
        throw PTYProcessError::sessionNotRunning();
    }
    writeAll(terminal->get(), TerminalInputEncoding::dataForPTYWrite(bytes));
}

void PTYProcess::resize(std::int64_t columns, std::int64_t rows) {
    std::shared_ptr<FileDescriptor> terminal;
    {
        std::lock_guard lock(shared_->mutex);
        terminal = shared_->running ? shared_->master : nullptr;
    }
    if (!terminal) {
        throw PTYProcessError::sessionNotRunning();
    }
    const winsize size = windowSize(columns, rows);
    ::ioctl(terminal->get(), TIOCSWINSZ, &size);
}

void PTYProcess::terminate(TerminationMode mode) {
    int signal = SIGKILL;
    switch (mode) {
    case TerminationMode::requestExitCommand:
        write("/exit\n");
        return;
    case TerminationMode::interrupt:
        signal = SIGINT;
        break;
    case TerminationMode::terminate:
        signal = SIGTERM;
        break;
    case TerminationMode::kill:
        break;
    }
    // Signalled under the lock that the reaping takes, so the pid cannot have been reaped
    // and handed to another process in between.
    std::lock_guard lock(shared_->mutex);
    if (shared_->processID < 1 || !shared_->running) {
        return;
    }
    signalGroup(shared_->processID, signal);
}

bool PTYProcess::isRunning() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

std::int32_t PTYProcess::processID() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->processID;
}

std::optional<TimePoint> PTYProcess::startedAt() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->startedAt;
}

bool PTYProcess::waitForSessionThreads(std::chrono::milliseconds limit) {
    SessionThreads& threads = sessionThreads();
    std::unique_lock lock(threads.mutex);
    return threads.ended.wait_for(lock, limit, [&threads] { return threads.running == 0; });
}

std::optional<StartedAgent> PTYProcess::startedAgent(const Uuid& sessionID) {
    return startedAgents().latest(sessionID);
}

void PTYProcess::killLeftoversOfAllSessions() {
    killSessionLeftovers(startedAgents().all());
}

} // namespace ostrel
