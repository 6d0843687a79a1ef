#pragma once

#include "TerminalTabs/TerminalSurface.h"

#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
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

// Bytes the terminal made for the program.
struct TerminalReply {
    enum class Kind {
        answer, // to the program's queries
        input,  // of keys, pastes and the mouse
    };
    Kind kind;
    std::string bytes;
};

// What the surface did since the screen was last taken.
struct TerminalChanges {
    int firstRow = -1; // rows [firstRow, lastRow) changed; -1: none
    int lastRow = -1;
    int linesScrolledBack = 0;
    bool bell = false;
    std::vector<TerminalReply> replies; // in the order they were made
    std::size_t parsedBytes = 0;        // output parsed
    std::size_t inputsRun = 0;          // input actions run

    void addRows(int first, int last);
    void addReply(TerminalReply::Kind kind, std::string_view bytes);
    void add(const TerminalChanges& later);
    bool empty() const;
};

// A TerminalSurface on a thread of its own, which parses the program's output and runs the
// input, so that neither a flooding program nor libvterm, should it ever hang, holds the GUI
// thread. The GUI thread queues output with `feed` and input and resizes with `input`, never
// waiting for the thread: input runs before the output not parsed yet, between two slices of
// parsing. It copies the changed rows into its own screen with `take` when `changed` is
// signalled; the scroll-back is read under its own lock, by line number.
class TerminalWorker final : public QObject {
    Q_OBJECT

public:
    using Input = std::function<void(TerminalSurface&)>;

    TerminalWorker(int columns, int rows);
    // Stops the thread; one that does not stop within a second is left running, alone with the
    // surface, and counted in AbandonedThreads.
    ~TerminalWorker() override;
    TerminalWorker(const TerminalWorker&) = delete;
    TerminalWorker& operator=(const TerminalWorker&) = delete;

    // Queues the program's output; any bytes, any split.
    void feed(std::string_view bytes);
    // Queues `action` for the surface; the bytes it writes for the program come as replies of
    // the kind input, after the answers to the output parsed before it.
    void input(Input action);
    // Copies the rows changed since the last take into `screen` and returns what changed.
    TerminalChanges take(TerminalScreen& screen);

    const TerminalScrollback& scrollback() const;

signals:
    // There is something to take; signalled once until it is taken, on the GUI thread.
    void changed();

private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace ostrel
