#pragma once

#include "Agent/ANSITranscriptWriter.h"
#include "Agent/PTYProcessError.h"
#include "Agent/RunnerRecords.h"
#include "Agent/SessionLeftovers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace ostrel {

struct PTYProcessTiming {
    // After the child has ended while something else (a process it left behind) holds the
    // terminal open, the reading stops once the output has been quiet this long, and at the
    // latest this long after the end.
    std::chrono::milliseconds exitDrainQuiet{250};
    std::chrono::milliseconds exitDrainLimit{500};
};

// One agent session: one child process in a session of its own on a new pseudo-terminal,
// which is its controlling terminal and its descriptors 0 to 2; it inherits no other
// descriptor, no ignored or blocked signal, and exactly the request's environment.
//
// A reader thread reads the terminal and watches the child, and hands every chunk on, in
// order, to a storing thread (bounded: the reader waits when the storing falls far behind).
// That thread puts the chunks into the transcripts, those waiting together in one write, and
// each out as `output` (or `failed` when the transcripts refuse them), and reports `exited`
// after the last one. Events come in order: `started` first, then the output, then `exited`.
// The child is reaped as soon as it ends (from then on it is not running and takes no input);
// `exited` follows once its output has been read to the end, or, while a process it left behind
// holds the terminal open, after a quiet spell or the drain limit.
//
// Releasing the object stops the reporting and hangs up the terminal; the reader thread
// still reaps the child when it ends, and the storing thread still puts all that was read into
// the transcripts.
class PTYProcess {
public:
    using EventHandler = std::function<void(const RunnerEvent&)>;

    using Timing = PTYProcessTiming;

    // Opens and launches nothing yet. `onEvent` is called from the starting thread
    // (`started`) and from the storing thread (everything after it), never at once.
    PTYProcess(StartSessionRequest request, std::unique_ptr<ANSITranscriptWriter> writer,
               EventHandler onEvent, Timing timing = {});
    ~PTYProcess();
    PTYProcess(const PTYProcess&) = delete;
    PTYProcess& operator=(const PTYProcess&) = delete;

    // Launches the child; called once. Throws PTYProcessError; a failed start reports no
    // event and leaves no descriptor open.
    StartSessionResponse start();
    // Writes the bytes, line feeds turned into carriage returns. Throws
    // PTYProcessError::sessionNotRunning or std::system_error.
    void write(std::string_view bytes);
    // Sizes below 1 become 1, above 65535 become 65535. Throws sessionNotRunning.
    void resize(std::int64_t columns, std::int64_t rows);
    // The exit command is written like `write`; a signal goes to the child's process group
    // only while the child has not been reaped, and never fails.
    void terminate(TerminationMode mode);

    bool isRunning() const;
    std::int32_t processID() const; // -1 before the start; kept after the end
    std::optional<TimePoint> startedAt() const;

    // Waits until the threads of every session, released or not, have ended and destroyed
    // what they held, or until the limit passes; whether they have. The program's end waits
    // here so that no transcript is still being written while its static objects go.
    static bool waitForSessionThreads(std::chrono::milliseconds limit);
    // The agent started under the session id (its latest start), released or not, exited or
    // not; none when this program started none, or the system did not show it. Its session
    // was last seen its own now while it is unreaped, else at its reaping.
    static std::optional<StartedAgent> startedAgent(const Uuid& sessionID);
    // Kills what still runs in the session of every agent started so far, released or not,
    // exited or not, where it can be shown to be that session (see killSessionLeftovers), and
    // nothing else; their threads then end as at any end of the child. The program's end does
    // so once the hang-up has had its chance, so that nothing an agent started outlives the
    // program: the next launch would take its attempt as ended while it still works in the
    // worktree.
    static void killLeftoversOfAllSessions();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace ostrel
