#pragma once

#include "TerminalTabs/TerminalCharacterSets.h"
#include "TerminalTabs/TerminalParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Writes a program's output anew for libvterm 0.1.4, which hangs or writes outside its arrays on
// some malformed or unusual input: what it is handed is built from the parsed actions, so it
// only ever sees whole, well-formed sequences, each within one chunk, and its parser is back in
// its ground state after every chunk. It gets:
// - text: valid UTF-8 of printable characters, with the character sets the program chose
//   applied (TerminalCharacterSets);
// - the C0 controls it acts on;
// - the escape, control and device control sequences that it acts on and a screen needs, from
//   a fixed list, with their parameters written anew within bounds (at most 16 to a sequence,
//   colours within range, no query that libvterm answers wrongly: the surface answers a request
//   for another setting itself);
// - a repeat (REP) as the repeated character itself, at most a row of it, and only of a
//   character written as one ASCII character: libvterm repeats a character without width for
//   ever.
// Everything else is dropped.
class TerminalRewriter final : private TerminalParser::Actions {
public:
    // A place in the output where the surface acts between two writes to libvterm.
    struct Stop {
        enum class Kind : std::uint8_t {
            // A cursor restore ends here: a cursor saved before the screen shrank comes back
            // where it was, which may now lie off the screen.
            restore,
            // A request for a setting that libvterm is not handed: its answer, that the request
            // is invalid, goes here among libvterm's answers.
            invalidRequest,
        };
        std::size_t at;
        Kind kind;

        bool operator==(const Stop&) const = default;
    };

    struct Output {
        std::string bytes;
        std::vector<Stop> stops; // in order
        // Whether `bytes` begins with text that goes on from the text the last chunk ended in.
        bool continuesText = false;
    };

    explicit TerminalRewriter(int columns) : columns_(columns) {}

    // The screen's width, which bounds a repeat and which a double-width line needs.
    void setColumns(int columns) { columns_ = columns; }
    // The bytes to hand libvterm for the chunk; valid until the next call.
    const Output& rewrite(std::string_view chunk);

private:
    void print(std::string_view text) override;
    void execute(char control) override;
    void escape(char intermediate, char final) override;
    void controlSequence(const TerminalSequence& sequence) override;
    void deviceControl(const TerminalSequence& header, std::string_view data, bool cut) override;

    void plainSequence(const TerminalSequence& sequence);
    void privateSequence(const TerminalSequence& sequence);
    void repeat(int count);
    void selectGraphicRendition(const TerminalSequence& sequence);
    // Text and other bytes go through these, which keep whether the output ends in text.
    // Marks where text begins; returns the bytes to append it to.
    std::string& appendText();
    std::string& appendSequence();
    // CSI, the leader, the first `parameters` parameters, the intermediate and the final.
    void appendControlSequence(const TerminalSequence& sequence, int parameters);
    void appendNumber(int value);
    void markStop(Stop::Kind kind) { output_.stops.push_back({output_.bytes.size(), kind}); }

    TerminalParser parser_;
    TerminalCharacterSets characterSets_;
    Output output_;
    int columns_;
    std::string repeated_; // the last character shown, when it was written as one ASCII one
    bool endsInText_ = false;
};

} // namespace ostrel
