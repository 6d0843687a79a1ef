#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// A control sequence as parsed: a CSI, or the header of a device control string.
struct TerminalSequence {
    // Parameters beyond this many are dropped; larger values are held to maxValue.
    static constexpr int maxParameters = 32;
    static constexpr int maxValue = 65535;
    static constexpr int missing = -1;

    char leader = 0;       // a private marker ('<', '=', '>', '?'), or none
    char intermediate = 0; // its one intermediate byte (0x20-0x2F), or none
    char final = 0;
    int count = 0; // parameters given; none for a sequence without any
    std::array<int, maxParameters> values{};
    std::uint64_t subParameters = 0; // bit i: parameter i is followed by ':'

    // The parameter, or `fallback` when it is missing.
    int value(int index, int fallback) const {
        return index < count && values[static_cast<std::size_t>(index)] != missing
                   ? values[static_cast<std::size_t>(index)]
                   : fallback;
    }
    bool hasSubParameter(int index) const { return ((subParameters >> index) & 1U) != 0; }
};

// The DEC/ECMA-48 state machine that terminal emulators parse a program's output with (ground,
// escape, CSI, DCS and the OSC, SOS, PM and APC strings), over UTF-8 text. It turns any bytes,
// in any split, into whole actions: its state carries across chunks, and an action is only
// reported once it is complete.
// - Text is reported as valid UTF-8 of printable characters. An invalid or cut-off sequence
//   becomes U+FFFD; C1 controls, whether written as single bytes or in UTF-8, draw nothing and
//   are dropped, as are NUL and DEL.
// - A byte of 0x80 or more inside an escape or control sequence makes it invalid: the sequence
//   is dropped.
// - Strings are bounded: OSC, SOS, PM and APC strings are read to their end and dropped; a
//   device control string keeps at most maxStringData bytes of its data.
class TerminalParser {
public:
    static constexpr std::size_t maxStringData = 16;

    // What the parser found, in order.
    class Actions {
    public:
        // Valid UTF-8 of printable characters (none below U+0020, DEL or U+0080-U+009F).
        virtual void print(std::string_view text) = 0;
        // A C0 control other than NUL, CAN, SUB and ESC.
        virtual void execute(char control) = 0;
        // An escape sequence: ESC, at most one intermediate byte (0 when none) and its final.
        virtual void escape(char intermediate, char final) = 0;
        virtual void controlSequence(const TerminalSequence& sequence) = 0;
        // A device control string ended by ST or BEL: its header and its data, cut to its first
        // maxStringData bytes when it had more (`cut`).
        virtual void deviceControl(const TerminalSequence& header, std::string_view data,
                                   bool cut) = 0;

    protected:
        ~Actions() = default;
    };

    void parse(std::string_view bytes, Actions& actions);

private:
    enum class State : std::uint8_t {
        ground,
        escape,
        escapeIntermediate,
        csiEntry,
        csiParameter,
        csiIntermediate,
        csiIgnore,
        dcsEntry,
        dcsParameter,
        dcsIntermediate,
        dcsData,
        dcsIgnore,
        oscString,
        ignoredString, // SOS, PM and APC
        escapeInString,
    };

    // Ground: a run of text up to the next byte that is not, returns where it stopped.
    std::size_t printRun(std::string_view bytes, std::size_t from, Actions& actions);
    // Ground: one byte that ends a run of text.
    void groundByte(std::string_view bytes, std::size_t& index, Actions& actions);
    // Continues a UTF-8 character begun in an earlier chunk; false when `byte` does not.
    bool continueCharacter(unsigned char byte, Actions& actions);
    void sequenceByte(unsigned char byte, Actions& actions);
    // A byte that acts alike anywhere in an escape or control sequence: a C0 control runs at
    // once, DEL is ignored, and a byte of 0x80 or more drops the sequence. Returns whether
    // `byte` was one.
    bool interruptingByte(unsigned char byte, Actions& actions);
    void escapeByte(unsigned char byte, Actions& actions);
    void controlSequenceByte(unsigned char byte, Actions& actions);
    void deviceControlByte(unsigned char byte);
    void stringByte(unsigned char byte, Actions& actions);
    // The states that a CSI's or a device control string's header moves through.
    struct HeaderStates {
        State entry;
        State parameter;
        State intermediate;
        State ignore;
    };
    static constexpr HeaderStates csiStates{State::csiEntry, State::csiParameter,
                                            State::csiIntermediate, State::csiIgnore};
    static constexpr HeaderStates dcsStates{State::dcsEntry, State::dcsParameter,
                                            State::dcsIntermediate, State::dcsIgnore};
    // A parameter, intermediate or private marker byte (0x20-0x3F) of a header.
    void headerByte(unsigned char byte, const HeaderStates& states);
    // An intermediate byte (0x20-0x2F) of an escape sequence or a header.
    void intermediateByte(unsigned char byte);
    // A digit or separator of a sequence's parameters.
    void parameterByte(unsigned char byte);
    static bool inString(State state);
    void beginSequence(State state);
    void endString(Actions& actions);

    State state_ = State::ground;
    // Of a string interrupted by ESC: the state it was in.
    State stringState_ = State::ground;
    TerminalSequence sequence_;
    // Whether the sequence under way has more than one intermediate byte, which drops it: a flag
    // and not a count, as a sequence may be of any length.
    bool manyIntermediates_ = false;
    bool parametersFull_ = false;
    std::string data_; // of a device control string
    bool dataOverflowed_ = false;
    // A UTF-8 character that the last chunk began: its bytes and how many it needs.
    std::string character_;
    std::size_t characterLength_ = 0;
};

} // namespace ostrel
