#pragma once

#include "TerminalTabs/TerminalSurface.h"

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel {

// The screen as the view paints it: a copy of the surface's rows.
struct TerminalScreen {
    int columns = 1;
    int rows = 1;
    std::vector<TerminalLine> lines; // one per row
    TerminalCursor cursor;
    bool reportsMouse = false;
    // The number of row 0 in the whole text: the scroll-back's end when the rows were copied.
    long long firstLine = 0;
};

// What the surface did since the screen was last taken.
struct TerminalChanges {
    int firstRow = -1; // rows [firstRow, lastRow) changed; -1: none
    int lastRow = -1;
    int linesScrolledBack = 0;
    bool bell = false;
    std::string answers;         // the terminal's answers to the program's queries
    std::size_t parsedBytes = 0; // output parsed

    void addRows(int first, int last);
    void add(const TerminalChanges& later);
    bool empty() const;
};

// A TerminalSurface that parses the program's output on a thread of its own, so that a
// flooding program never holds the GUI thread. The GUI thread queues output with `feed`, runs
// input and resizes on the surface with `input` (at once, between two slices of parsing, so
// they keep their order with the output parsed so far) and copies the changed rows into its
// own screen with `take` when `changed` is signalled. The scroll-back is read under its own
// lock, by line number.
class TerminalWorker final : public QObject {
    Q_OBJECT

public:
    TerminalWorker(int columns, int rows);
    ~TerminalWorker() override;
    TerminalWorker(const TerminalWorker&) = delete;
    TerminalWorker& operator=(const TerminalWorker&) = delete;

    // Queues the program's output; any bytes, any split.
    void feed(std::string_view bytes);
    // Runs `action` on the surface and returns the bytes it wrote for the program; answers to
    // the output parsed before it are published first.
    std::string input(const std::function<void(TerminalSurface&)>& action);
    // Copies the rows changed since the last take into `screen` and returns what changed.
    TerminalChanges take(TerminalScreen& screen);

    const TerminalScrollback& scrollback() const { return surface_.scrollback(); }
    void setBoldAsBright(bool enabled);

signals:
    // There is something to take; signalled once until it is taken, on the GUI thread.
    void changed();

private:
    void run();
    // With surfaceMutex_ held: copies the changed rows for the GUI thread.
    void publish();

    // Output is parsed in slices of this size; input waits at most one slice.
    static constexpr std::size_t slice = 8 * 1024;
    // While output floods, the changed rows are copied at most this often.
    static constexpr std::chrono::milliseconds publishInterval{8};

    // Guards the surface and what it did since the last publish.
    std::mutex surfaceMutex_;
    TerminalSurface surface_;
    TerminalChanges unpublished_;
    std::string written_; // by the surface, since its last feed or input
    std::chrono::steady_clock::time_point lastPublish_;

    // Guards the rows copied for the GUI thread and what changed with them.
    std::mutex publishedMutex_;
    TerminalScreen published_;
    TerminalChanges publishedChanges_;
    bool resized_ = true;
    bool signalled_ = false;

    // Guards the output not parsed yet.
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::string> queue_; // as fed; parsing reads the first, so no byte ever moves
    std::size_t queueOffset_ = 0;   // into the first chunk
    bool stopping_ = false;

    std::thread thread_;
};

} // namespace ostrel
