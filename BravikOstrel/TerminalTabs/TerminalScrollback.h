#pragma once

#include "TerminalTabs/TerminalLine.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace ostrel {

// The lines scrolled off the top of the screen, bounded in lines and in cells: the oldest go
// first. Each line keeps a number, counted from the first line ever pushed less the lines taken
// back, so that a number names the same line for as long as it is kept. Any thread: the surface
// pushes and takes back where it parses, the view reads where it paints.
class TerminalScrollback {
public:
    static constexpr std::size_t lineLimit = 10'000;
    static constexpr std::size_t cellLimit = 2'000'000;

    // The numbers of the lines kept: [first, end).
    struct Extent {
        long long first = 0;
        long long end = 0;

        int count() const { return static_cast<int>(end - first); }
        bool operator==(const Extent&) const = default;
    };

    // Keeps the line; gives back the oldest line it let go to stay within the bounds, so that
    // its storage can hold a later line.
    std::optional<TerminalLine> push(TerminalLine line);
    // The newest line, taken back onto the screen.
    std::optional<TerminalLine> takeNewest();

    Extent extent() const;
    // The line of that number; nothing when it is not kept.
    std::optional<TerminalLine> line(long long number) const;

private:
    mutable std::mutex mutex_;
    std::deque<TerminalLine> lines_;
    std::size_t cells_ = 0;
    long long end_ = 0;
};

} // namespace ostrel
