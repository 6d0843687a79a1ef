#include "TerminalTabs/TerminalWorker.h"

#include <QMetaObject>
#include <algorithm>

namespace ostrel {

void TerminalChanges::addRows(int first, int last) {
    if (first >= 0 && first < last) {
        firstRow = firstRow < 0 ? first : std::min(firstRow, first);
        lastRow = std::max(lastRow, last);
    }
}

void TerminalChanges::add(const TerminalChanges& later) {
    addRows(later.firstRow, later.lastRow);
    linesScrolledBack += later.linesScrolledBack;
    bell = bell || later.bell;
    answers += later.answers;
    parsedBytes += later.parsedBytes;
}

bool TerminalChanges::empty() const {
    return firstRow < 0 && linesScrolledBack == 0 && !bell && answers.empty() && parsedBytes == 0;
}

TerminalWorker::TerminalWorker(int columns, int rows)
    : surface_(columns, rows, [this](std::string_view bytes) { written_.append(bytes); }) {
    // The surface reports while its lock is held, on whichever thread drives it.
    connect(
        &surface_, &TerminalSurface::damaged, this,
        [this](int first, int last) { unpublished_.addRows(first, last); }, Qt::DirectConnection);
    connect(
        &surface_, &TerminalSurface::linesScrolledBack, this,
        [this](int count) { unpublished_.linesScrolledBack += count; }, Qt::DirectConnection);
    connect(
        &surface_, &TerminalSurface::bell, this, [this] { unpublished_.bell = true; },
        Qt::DirectConnection);
    {
        const std::lock_guard lock(surfaceMutex_);
        published_.columns = 0; // the first copy takes every row
        publish();
    }
    thread_ = std::thread([this] { run(); });
}

TerminalWorker::~TerminalWorker() {
    {
        const std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_one();
    thread_.join();
}

void TerminalWorker::feed(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    {
        const std::lock_guard lock(queueMutex_);
        queue_.emplace_back(bytes);
    }
    queueChanged_.notify_one();
}

std::string TerminalWorker::input(const std::function<void(TerminalSurface&)>& action) {
    const std::lock_guard lock(surfaceMutex_);
    action(surface_);
    std::string bytes = std::exchange(written_, {});
    publish();
    return bytes;
}

void TerminalWorker::setBoldAsBright(bool enabled) {
    const std::lock_guard lock(surfaceMutex_);
    surface_.setBoldAsBright(enabled);
}

TerminalChanges TerminalWorker::take(TerminalScreen& screen) {
    const std::lock_guard lock(publishedMutex_);
    signalled_ = false;
    TerminalChanges changes = std::exchange(publishedChanges_, {});
    if (std::exchange(resized_, false)) {
        screen = published_;
        return changes;
    }
    if (changes.firstRow >= 0) {
        std::copy(published_.lines.begin() + changes.firstRow,
                  published_.lines.begin() + changes.lastRow,
                  screen.lines.begin() + changes.firstRow);
    }
    screen.cursor = published_.cursor;
    screen.reportsMouse = published_.reportsMouse;
    screen.firstLine = published_.firstLine;
    return changes;
}

void TerminalWorker::run() {
    std::string bytes;
    for (;;) {
        bool drained = false;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            const std::string& first = queue_.front();
            const std::size_t size = std::min(slice, first.size() - queueOffset_);
            bytes.assign(first, queueOffset_, size);
            queueOffset_ += size;
            if (queueOffset_ == first.size()) {
                queue_.pop_front();
                queueOffset_ = 0;
                drained = queue_.empty();
            }
        }
        const std::lock_guard lock(surfaceMutex_);
        surface_.feed(bytes);
        unpublished_.parsedBytes += bytes.size();
        if (!written_.empty()) {
            unpublished_.answers += written_;
            written_.clear();
        }
        bool waiting = false;
        {
            const std::lock_guard published(publishedMutex_);
            waiting = signalled_;
        }
        // A flood is copied out at most every interval and only once the last copy was taken;
        // the end of a batch always is.
        if (drained ||
            (!waiting && std::chrono::steady_clock::now() - lastPublish_ >= publishInterval)) {
            publish();
        }
    }
}

void TerminalWorker::publish() {
    const int columns = surface_.columns();
    const int rows = surface_.rows();
    const bool resized = columns != published_.columns || rows != published_.rows;
    if (!resized && unpublished_.empty()) {
        return;
    }
    lastPublish_ = std::chrono::steady_clock::now();
    TerminalChanges changes = std::exchange(unpublished_, {});
    const int first = resized ? 0 : std::max(changes.firstRow, 0);
    const int last = resized ? rows : std::max(changes.lastRow, 0);
    std::vector<TerminalLine> copied;
    copied.reserve(static_cast<std::size_t>(std::max(0, last - first)));
    for (int row = first; row < last; ++row) {
        copied.push_back(surface_.line(row));
    }

    bool signal = false;
    {
        const std::lock_guard lock(publishedMutex_);
        if (resized) {
            published_.columns = columns;
            published_.rows = rows;
            published_.lines.assign(static_cast<std::size_t>(rows), TerminalLine{});
            resized_ = true;
        }
        std::move(copied.begin(), copied.end(), published_.lines.begin() + first);
        published_.cursor = surface_.cursor();
        published_.reportsMouse = surface_.reportsMouse();
        published_.firstLine = surface_.scrollback().extent().end;
        publishedChanges_.add(changes);
        if (resized) {
            publishedChanges_.addRows(0, rows);
        }
        signal = !signalled_;
        signalled_ = true;
    }
    if (signal) {
        QMetaObject::invokeMethod(this, &TerminalWorker::changed, Qt::QueuedConnection);
    }
}

} // namespace ostrel
