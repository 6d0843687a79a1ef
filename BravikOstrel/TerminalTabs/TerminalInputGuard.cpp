#include "TerminalTabs/TerminalInputGuard.h"

#include <cstring>

namespace ostrel {
namespace {

constexpr char escape = '\x1b';
constexpr unsigned char repeat = 'b';    // the final byte of REP
constexpr unsigned char alignment = '8'; // the final byte of DECALN, after '#'
constexpr char c1Lead = '\xC2';          // of U+0080..U+00BF in UTF-8

bool isText(unsigned char byte) {
    return byte >= 0x20 && byte != 0x7F;
}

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
    marks_.clear();
    runStart_ = 0; // what was held back belongs to the run it ended
    filter(bytes);
    const std::size_t passed = output_.size() - incompleteTail(output_);
    heldBack_.assign(output_, passed);
    output_.resize(passed);
    if (passed > 0) {
        endsInText_ = state_ == State::ground && passed > runStart_ &&
                      isText(static_cast<unsigned char>(output_.back()));
    }
    return output_;
}

void TerminalInputGuard::cancelled() {
    state_ = State::ground;
    heldBack_.clear();
    endsInText_ = false;
}

void TerminalInputGuard::filter(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (state_ == State::ground) {
            // Text and controls run up to the next ESC, which alone leaves the ground state.
            const void* found = std::memchr(bytes.data() + index, escape, bytes.size() - index);
            const std::size_t end =
                found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                      : bytes.size();
            appendText(bytes.substr(index, end - index));
            index = end;
            if (index == bytes.size()) {
                break;
            }
        }
        const char byte = bytes[index++];
        if (sequenceByte(byte)) {
            output_ += byte;
        }
        if (state_ == State::ground) {
            runStart_ = output_.size();
        }
    }
}

void TerminalInputGuard::appendText(std::string_view text) {
    while (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        if (first >= 0x80 && first <= 0x9F && output_.size() > runStart_ &&
            output_.back() == c1Lead) {
            output_.pop_back();
            text.remove_prefix(1);
            continue;
        }
        const void* lead = std::memchr(text.data(), c1Lead, text.size());
        const std::size_t end =
            lead ? static_cast<std::size_t>(static_cast<const char*>(lead) - text.data()) + 1
                 : text.size();
        output_.append(text.data(), end);
        text.remove_prefix(end);
    }
}

// libvterm's parser (parser.c), state by state, with what each byte does there.
bool TerminalInputGuard::sequenceByte(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0x00 || c == 0x7F) {
        return true; // ignored everywhere
    }
    if (c == 0x18 || c == 0x1A) { // CAN and SUB cancel whatever was under way
        state_ = State::ground;
        return true;
    }
    if (c == 0x1B) {
        state_ = state_ == State::string ? State::escapeInString : State::escape;
        intermediates_ = 0;
        alignmentPrefix_ = false;
        return true;
    }
    if (c == 0x07 && state_ == State::string) { // BEL ends a string
        state_ = State::ground;
        return true;
    }
    if (c < 0x20) {
        return true; // other controls act without ending the sequence
    }
    switch (state_) {
    case State::escapeInString:
        if (c == 0x5C) { // the string terminator ESC '\'
            state_ = State::ground;
            return true;
        }
        state_ = State::escape;
        escapeByte(byte);
        return true;
    case State::escape:
        escapeByte(byte);
        return true;
    case State::csiLeader:
        if (c >= 0x3C && c <= 0x3F) {
            return true;
        }
        state_ = State::csiArguments;
        [[fallthrough]];
    case State::csiArguments:
        if (c >= '0' && c <= '9') {
            return true;
        }
        if (c == ';' || c == ':') {
            return ++separators_ <= maxSeparators;
        }
        state_ = State::csiIntermediate;
        [[fallthrough]];
    case State::csiIntermediate:
        if (c >= 0x20 && c <= 0x2F) {
            return true;
        }
        state_ = State::ground; // a final byte, or one that makes the sequence invalid
        if (c == repeat) {
            marks_.push_back({output_.size(), Mark::Kind::repeat});
        }
        return true;
    case State::string:
    case State::ground:
        break;
    }
    return true;
}

void TerminalInputGuard::escapeByte(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 'P' || c == ']') { // DCS, OSC
        state_ = State::string;
    } else if (c == '[') {
        state_ = State::csiLeader;
        separators_ = 0;
    } else if (c >= 0x20 && c <= 0x2F) {
        alignmentPrefix_ = intermediates_ == 0 && c == '#';
        ++intermediates_;
    } else if (intermediates_ == 0 && c >= 0x40 && c < 0x60) {
        state_ = State::ground; // a C1 control written as ESC and a letter
    } else if (c >= 0x30 && c < 0x7F) {
        state_ = State::ground;
        if (alignmentPrefix_ && intermediates_ == 1 && c == alignment) {
            marks_.push_back({output_.size(), Mark::Kind::alignment});
        }
    } // anything else is ignored and the sequence goes on
}

} // namespace ostrel
