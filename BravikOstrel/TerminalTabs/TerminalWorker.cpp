#include "TerminalTabs/TerminalWorker.h"

#include "Runtime/AbandonedThreads.h"
#include "Runtime/Logging.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace ostrel {
namespace {

// Output is parsed in slices of this size; input waits at most one slice.
constexpr std::size_t slice = 8 * 1024;
// While output floods, the changed rows are copied at most this often.
constexpr std::chrono::milliseconds publishInterval{8};
// How long a destroyed worker waits for its thread, which stops after the slice it parses.
constexpr std::chrono::seconds stopLimit{1};

} // namespace

void TerminalChanges::addRows(int first, int last) {
    if (first >= 0 && first < last) {
        firstRow = firstRow < 0 ? first : std::min(firstRow, first);
        lastRow = std::max(lastRow, last);
    }
}

void TerminalChanges::addReply(TerminalReply::Kind kind, std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (!replies.empty() && replies.back().kind == kind) {
        replies.back().bytes += bytes;
    } else {
        replies.push_back({kind, std::string(bytes)});
    }
}

void TerminalChanges::add(const TerminalChanges& later) {
    addRows(later.firstRow, later.lastRow);
    linesScrolledBack += later.linesScrolledBack;
    bell = bell || later.bell;
    for (const TerminalReply& reply : later.replies) {
        addReply(reply.kind, reply.bytes);
    }
    parsedBytes += later.parsedBytes;
    inputsRun += later.inputsRun;
}

bool TerminalChanges::empty() const {
    return firstRow < 0 && linesScrolledBack == 0 && !bell && replies.empty() && parsedBytes == 0 &&
           inputsRun == 0;
}

// What the worker and its thread share. The thread holds it too, so that a thread left
// running keeps what it works on.
struct TerminalWorker::Shared {
    Shared(int columns, int rows)
        : surface(columns, rows, [this](std::string_view bytes) { written.append(bytes); }) {
        // The surface reports on the thread that drives it.
        QObject::connect(&surface, &TerminalSurface::damaged,
                         [this](int first, int last) { unpublished.addRows(first, last); });
        QObject::connect(&surface, &TerminalSurface::linesScrolledBack,
                         [this](int count) { unpublished.linesScrolledBack += count; });
        QObject::connect(&surface, &TerminalSurface::bell, [this] { unpublished.bell = true; });
        published.columns = 0; // the first copy takes every row
    }

    void run();
    // Runs the queued input, or parses a slice of output; false once stopped.
    bool step(std::vector<Input>& inputs);
    // Copies the changed rows for the GUI thread.
    void publish();
    void signalChanged();

    // The thread's alone, once it runs.
    TerminalSurface surface;
    TerminalChanges unpublished;
    std::string written; // by the surface, since its last feed or input
    std::chrono::steady_clock::time_point lastPublish;

    // Guards the rows copied for the GUI thread and what changed with them.
    std::mutex publishedMutex;
    TerminalScreen published;
    TerminalChanges publishedChanges;
    bool resized = true;
    bool signalled = false;

    // Guards what waits for the thread.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::string> queue; // as fed; parsing reads the first, so no byte ever moves
    std::size_t queueOffset = 0;   // into the first chunk
    std::vector<Input> inputs;
    bool stopping = false;
    bool finished = false;
    std::condition_variable ended;

    // Guards the worker to signal, which its destructor takes away.
    std::mutex ownerMutex;
    TerminalWorker* owner = nullptr;
};

TerminalWorker::TerminalWorker(int columns, int rows)
    : shared_(std::make_shared<Shared>(columns, rows)) {
    shared_->owner = this;
    shared_->publish();
    thread_ = std::thread([shared = shared_] { shared->run(); });
}

TerminalWorker::~TerminalWorker() {
    {
        const std::lock_guard lock(shared_->ownerMutex);
        shared_->owner = nullptr;
    }
    std::unique_lock lock(shared_->queueMutex);
    shared_->stopping = true;
    shared_->queueChanged.notify_one();
    if (shared_->ended.wait_for(lock, stopLimit, [this] { return shared_->finished; })) {
        lock.unlock();
        thread_.join();
        return;
    }
    lock.unlock();
    thread_.detach();
    AbandonedThreads::add();
    Log::ui().error("A terminal's worker did not stop within {} s: it is left running",
                    stopLimit.count());
}

void TerminalWorker::feed(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    {
        const std::lock_guard lock(shared_->queueMutex);
        shared_->queue.emplace_back(bytes);
    }
    shared_->queueChanged.notify_one();
}

void TerminalWorker::input(Input action) {
    {
        const std::lock_guard lock(shared_->queueMutex);
        shared_->inputs.push_back(std::move(action));
    }
    shared_->queueChanged.notify_one();
}

const TerminalScrollback& TerminalWorker::scrollback() const {
    return shared_->surface.scrollback();
}

TerminalChanges TerminalWorker::take(TerminalScreen& screen) {
    Shared& shared = *shared_;
    const std::lock_guard lock(shared.publishedMutex);
    shared.signalled = false;
    TerminalChanges changes = std::exchange(shared.publishedChanges, {});
    if (std::exchange(shared.resized, false)) {
        screen = shared.published;
        return changes;
    }
    if (changes.firstRow >= 0) {
        std::copy(shared.published.lines.begin() + changes.firstRow,
                  shared.published.lines.begin() + changes.lastRow,
                  screen.lines.begin() + changes.firstRow);
    }
    screen.cursor = shared.published.cursor;
    screen.reportsMouse = shared.published.reportsMouse;
    screen.firstLine = shared.published.firstLine;
    return changes;
}

void TerminalWorker::Shared::run() {
    std::vector<Input> taken;
    while (step(taken)) {
    }
    {
        const std::lock_guard lock(queueMutex);
        finished = true;
    }
    ended.notify_all();
}

bool TerminalWorker::Shared::step(std::vector<Input>& taken) {
    std::string_view bytes;
    {
        std::unique_lock lock(queueMutex);
        queueChanged.wait(lock, [this] { return stopping || !queue.empty() || !inputs.empty(); });
        if (stopping) {
            return false;
        }
        taken.swap(inputs);
        if (taken.empty()) {
            // Read in place, outside the lock: only this thread removes chunks, and a chunk
            // added meanwhile leaves the others where they are.
            bytes = std::string_view(queue.front()).substr(queueOffset, slice);
        }
    }
    if (!taken.empty()) {
        for (const Input& action : taken) {
            action(surface);
            unpublished.addReply(TerminalReply::Kind::input, written);
            written.clear();
        }
        unpublished.inputsRun += taken.size();
        taken.clear();
        publish();
        return true;
    }
    surface.feed(bytes);
    bool drained = false;
    {
        const std::lock_guard lock(queueMutex);
        queueOffset += bytes.size();
        if (queueOffset == queue.front().size()) {
            queue.pop_front();
            queueOffset = 0;
            drained = queue.empty();
        }
    }
    unpublished.parsedBytes += bytes.size();
    unpublished.addReply(TerminalReply::Kind::answer, written);
    written.clear();
    bool waiting = false;
    {
        const std::lock_guard lock(publishedMutex);
        waiting = signalled;
    }
    // A flood is copied out at most every interval and only once the last copy was taken; the
    // end of a batch always is.
    if (drained ||
        (!waiting && std::chrono::steady_clock::now() - lastPublish >= publishInterval)) {
        publish();
    }
    return true;
}

void TerminalWorker::Shared::publish() {
    const int columns = surface.columns();
    const int rows = surface.rows();
    const bool resizedNow = columns != published.columns || rows != published.rows;
    if (!resizedNow && unpublished.empty()) {
        return;
    }
    lastPublish = std::chrono::steady_clock::now();
    TerminalChanges changes = std::exchange(unpublished, {});
    const int first = resizedNow ? 0 : std::max(changes.firstRow, 0);
    const int last = resizedNow ? rows : std::max(changes.lastRow, 0);
    std::vector<TerminalLine> copied;
    copied.reserve(static_cast<std::size_t>(std::max(0, last - first)));
    for (int row = first; row < last; ++row) {
        copied.push_back(surface.line(row));
    }

    bool signal = false;
    {
        const std::lock_guard lock(publishedMutex);
        if (resizedNow) {
            published.columns = columns;
            published.rows = rows;
            published.lines.assign(static_cast<std::size_t>(rows), TerminalLine{});
            resized = true;
        }
        std::move(copied.begin(), copied.end(), published.lines.begin() + first);
        published.cursor = surface.cursor();
        published.reportsMouse = surface.reportsMouse();
        published.firstLine = surface.scrollback().extent().end;
        publishedChanges.add(changes);
        if (resizedNow) {
            publishedChanges.addRows(0, rows);
        }
        signal = !signalled;
        signalled = true;
    }
    if (signal) {
        signalChanged();
    }
}

void TerminalWorker::Shared::signalChanged() {
    const std::lock_guard lock(ownerMutex);
    if (owner != nullptr) {
        QMetaObject::invokeMethod(owner, &TerminalWorker::changed, Qt::QueuedConnection);
    }
}

} // namespace ostrel
