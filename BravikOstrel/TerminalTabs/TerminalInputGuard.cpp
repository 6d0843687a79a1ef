#include "TerminalTabs/TerminalInputGuard.h"

#include <cstring>

namespace ostrel {
namespace {

constexpr char escape = '\x1b';
constexpr char cancel = '\x18';
constexpr char repeat = 'b'; // the final byte of REP

// How many bytes at the end start a UTF-8 character that the chunk does not complete.
std::size_t incompleteTail(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for its lead
        }
        const std::size_t length = byte >= 0xF0 && byte <= 0xF7   ? 4
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xC2 && byte <= 0xDF ? 2
                                                                  : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

std::string_view TerminalInputGuard::pass(std::string_view bytes) {
    output_.clear();
    output_.swap(heldBack_);
    filter(bytes);
    const std::size_t tail = incompleteTail(output_);
    heldBack_.assign(output_, output_.size() - tail, tail);
    output_.erase(output_.size() - tail);
    return output_;
}

void TerminalInputGuard::filter(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (state_ == State::ground) {
            // Text runs up to the next ESC in one copy.
            const void* found = std::memchr(bytes.data() + index, escape, bytes.size() - index);
            const std::size_t end =
                found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                      : bytes.size();
            output_.append(bytes.data() + index, end - index);
            for (std::size_t at = end; at > index; --at) {
                const auto byte = static_cast<unsigned char>(bytes[at - 1]);
                if (byte >= 0x20 && byte != 0x7F) { // controls leave the last character as it is
                    repeatable_ = byte < 0x80;
                    break;
                }
            }
            index = end;
            if (index < bytes.size()) {
                output_ += escape;
                state_ = State::escape;
                ++index;
            }
            continue;
        }
        const char byte = bytes[index++];
        if (byte == escape) {
            state_ = State::escape;
        } else if (state_ == State::escape) {
            state_ = byte == '[' ? State::controlSequence : State::ground;
            separators_ = 0;
        } else if (byte == ';' || byte == ':') {
            if (++separators_ > maxSeparators) {
                continue;
            }
        } else if ((byte >= 0x40 && byte <= 0x7E) || byte == '\x18' || byte == '\x1a') {
            state_ = State::ground; // a final byte, or CAN and SUB, which cancel the sequence
            if (byte == repeat && !repeatable_) {
                output_ += cancel;
                continue;
            }
        }
        output_ += byte;
    }
}

} // namespace ostrel
