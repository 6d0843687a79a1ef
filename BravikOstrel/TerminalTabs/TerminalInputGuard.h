#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Makes the program's output safe and whole for libvterm 0.1.4, reading it with the states of
// libvterm's own parser:
// - a control sequence with more than 16 parameters writes past libvterm's argument array
//   (memory corruption): separators beyond the 15th of one sequence are dropped;
// - a UTF-8 character split across two writes turns into U+FFFD: an incomplete character at
//   the end of a chunk is held back and goes out with the next;
// - a C1 control written in UTF-8 (U+0080..U+009F) has a width of -1, which moves the cursor
//   left of the first column, where setting or clearing a tab stop writes before libvterm's
//   array (heap corruption): they are dropped, as they draw nothing;
// - a repeat of the last character (REP) loops for ever when that character has no width, and
//   a screen alignment test (DECALN) writes characters that libvterm does not take as the one
//   to repeat: their final bytes are marked, for the caller to decide with what libvterm last
//   wrote (the guard cannot know it).
// Everything else passes unchanged and in order. The state carries across chunks, so any split
// of a stream gives the same result.
class TerminalInputGuard {
public:
    static constexpr int maxSeparators = 15;

    struct Mark {
        enum class Kind { repeat, alignment };
        std::size_t offset; // of the final byte, in the bytes that `pass` returned
        Kind kind;
    };

    // The bytes to hand to libvterm for this chunk.
    std::string_view pass(std::string_view bytes);
    // The final bytes of the last chunk passed that the caller hands on itself, in order.
    const std::vector<Mark>& marks() const { return marks_; }
    // Whether the bytes passed so far end within text: whether a character that comes next
    // continues the same run of text for libvterm.
    bool endsInText() const { return endsInText_; }
    // Whether libvterm's parser is in its ground state after the bytes passed so far, so that
    // bytes of the caller's own would be read as a sequence of their own.
    bool atGround() const { return state_ == State::ground; }
    // libvterm was handed a CAN: its parser is back in its ground state, and what is held back
    // belonged to the cancelled sequence.
    void cancelled();

private:
    enum class State {
        ground,
        escape,
        csiLeader,
        csiArguments,
        csiIntermediate,
        string,
        escapeInString,
    };

    void filter(std::string_view bytes);
    void appendText(std::string_view text);
    void escapeByte(char byte);
    // Returns false when the byte is dropped.
    bool sequenceByte(char byte);

    State state_ = State::ground;
    int separators_ = 0;
    int intermediates_ = 0;        // of an escape sequence
    bool alignmentPrefix_ = false; // the escape sequence's only intermediate byte so far is '#'
    bool endsInText_ = false;
    std::size_t runStart_ = 0; // the text run at the end of output_, when state_ is ground
    std::string heldBack_;
    std::string output_;
    std::vector<Mark> marks_;
};

} // namespace ostrel
