#include "Agent/ANSIPlainTextConverter.h"

#include "Common/Unicode.h"

namespace ostrel {
namespace {

constexpr char escape = '\x1B';
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

enum class State {
    normal,
    escape,              // after an escape
    controlSequence,     // after ESC "["
    systemCommand,       // after ESC "]"
    systemCommandEscape, // after an escape inside a system command
};

bool endsPlainRun(unsigned char byte) {
    return byte == 0x1B || byte == '\r' || byte >= 0x80;
}

} // namespace

std::string ANSIPlainTextConverter::plainText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    State state = State::normal;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[offset]);
        if (byte >= 0x80) {
            // Continuation and lead bytes are never part of a sequence's syntax: a scalar
            // outside ASCII is kept in normal state and dropped inside a sequence.
            const std::size_t start = offset;
            const char32_t scalar = unicode::decodeCodePoint(bytes, offset);
            if (state == State::escape) {
                state = State::normal;
            } else if (state == State::systemCommandEscape) {
                state = State::systemCommand;
            }
            if (state == State::normal) {
                const auto encoded = bytes.substr(start, offset - start);
                out += scalar == 0xFFFD ? replacementCharacter : encoded;
            }
            continue;
        }
        ++offset;
        switch (state) {
        case State::escape:
            if (byte == '[') {
                state = State::controlSequence;
                break;
            }
            if (byte == ']') {
                state = State::systemCommand;
                break;
            }
            if (byte == escape) {
                break; // the first escape is dropped; this one starts anew
            }
            state = State::normal;
            out.push_back(byte == '\r' ? '\n' : static_cast<char>(byte));
            break;
        case State::normal:
            if (byte == escape) {
                state = State::escape;
            } else if (byte == '\r') {
                out.push_back('\n');
            } else {
                // Copy the whole run of plain ASCII at once.
                std::size_t end = offset;
                while (end < bytes.size() &&
                       !endsPlainRun(static_cast<unsigned char>(bytes[end]))) {
                    ++end;
                }
                out.append(bytes.data() + offset - 1, end - offset + 1);
                offset = end;
            }
            break;
        case State::controlSequence:
            if (byte >= 0x40 && byte <= 0x7E) {
                state = State::normal;
            }
            break;
        case State::systemCommand:
            if (byte == '\a') {
                state = State::normal;
            } else if (byte == escape) {
                state = State::systemCommandEscape;
            }
            break;
        case State::systemCommandEscape:
            if (byte == '\\' || byte == '\a') {
                state = State::normal;
            } else if (byte != escape) {
                state = State::systemCommand;
            }
            break;
        }
    }
    return out;
}

} // namespace ostrel
