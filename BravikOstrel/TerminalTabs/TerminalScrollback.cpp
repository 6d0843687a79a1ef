/*
 * Keeps scrolled-off lines in a deque under one mutex, with a running cell total and end_, one
 * past the newest line's number. push appends and trims from the front, and takeNewest pops the
 * back and lowers end_, so the first kept number is always end_ less the deque's size.
 */
#include "TerminalTabs/TerminalScrollback.h"

namespace ostrel {

std::optional<TerminalLine> TerminalScrollback::push(TerminalLine line) {
    const std::lock_guard lock(mutex_);
    cells_ += line.cells.size();
    lines_.push_back(std::move(line));
    ++end_;
    std::optional<TerminalLine> dropped;
    // A line of more than cellLimit cells empties the deque, itself included; only the last line
    // let go is returned.
    while (lines_.size() > lineLimit || cells_ > cellLimit) {
        cells_ -= lines_.front().cells.size();
        dropped = std::move(lines_.front());
        lines_.pop_front();
    }
    return dropped;
}

std::optional<TerminalLine> TerminalScrollback::takeNewest() {
    const std::lock_guard lock(mutex_);
    if (lines_.empty()) {
        return std::nullopt;
    }
    TerminalLine line = std::move(lines_.back());
    lines_.pop_back();
    cells_ -= line.cells.size();
    --end_;
    return line;
}

TerminalScrollback::Extent TerminalScrollback::extent() const {
    const std::lock_guard lock(mutex_);
    return {end_ - static_cast<long long>(lines_.size()), end_};
}

std::optional<TerminalLine> TerminalScrollback::line(long long number) const {
    const std::lock_guard lock(mutex_);
    const long long first = end_ - static_cast<long long>(lines_.size());
    if (number < first || number >= end_) {
        return std::nullopt;
    }
    return lines_[static_cast<std::size_t>(number - first)];
}

} // namespace ostrel
