#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Makes the program's output safe and whole for libvterm 0.1.4, which fails on three inputs:
// - a control sequence with more than 16 parameters writes past libvterm's argument array
//   (memory corruption): separators beyond the 15th of one sequence are dropped;
// - a UTF-8 character split across two writes turns into U+FFFD: an incomplete character at
//   the end of a chunk is held back and goes out with the next;
// - a repeat of the last character (REP) hangs when that character has no width (a combining
//   mark that found no base) or when none was written yet: a REP is passed only right after
//   an ASCII character, otherwise cancelled.
// Everything else passes unchanged and in order. The state carries across chunks, so any split
// of a stream gives the same result.
class TerminalInputGuard {
public:
    static constexpr int maxSeparators = 15;

    // The bytes to hand to libvterm for this chunk.
    std::string_view pass(std::string_view bytes);

private:
    enum class State { ground, escape, controlSequence };

    void filter(std::string_view bytes);

    State state_ = State::ground;
    int separators_ = 0;
    bool repeatable_ = false; // the last character written was ASCII
    std::string heldBack_;
    std::string output_;
};

} // namespace ostrel
