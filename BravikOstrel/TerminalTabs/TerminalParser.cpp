/*
 * Parses a program's output into calls on an Actions object. `parse` first finishes any UTF-8
 * character that the previous chunk left in character_. After that, in ground, `printRun` hands a
 * maximal run of printable ASCII and whole valid UTF-8 to `print`, and `groundByte` consumes the
 * one byte that stopped it. Outside ground, each byte goes through `sequenceByte`, which routes it
 * by state to the escape, CSI, DCS or string handlers. `beginSequence` resets sequence_,
 * manyIntermediates_ and parametersFull_, which all header handlers share; state_, stringState_,
 * data_ and character_ carry across calls.
 */
#include "TerminalTabs/TerminalParser.h"

#include <algorithm>

namespace ostrel {
namespace {

constexpr unsigned char escapeCharacter = 0x1B;
constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

bool isPrintableAscii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F;
}

// How many bytes the UTF-8 character that `lead` begins has (2 to 4); 0 when it begins none.
std::size_t characterLength(unsigned char lead) {
    // 0xC0 and 0xC1 can only begin overlong forms, and leads above 0xF4 would exceed U+10FFFF, so
    // they begin nothing.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Whether `byte` may follow at `position` (1 to 3) in a character that `lead` begins: no
// overlong forms, surrogates or values above U+10FFFF.
bool continues(unsigned char lead, std::size_t position, unsigned char byte) {
    if (position == 1) {
        switch (lead) {
        case 0xE0:
            // Only the first continuation byte is narrowed; for example 0xE0 0x80 would encode a
            // value below U+0800.
            return byte >= 0xA0 && byte <= 0xBF;
        case 0xED:
            return byte >= 0x80 && byte <= 0x9F;
        case 0xF0:
            return byte >= 0x90 && byte <= 0xBF;
        case 0xF4:
            return byte >= 0x80 && byte <= 0x8F;
        default:
            break;
        }
    }
    return byte >= 0x80 && byte <= 0xBF;
}

bool isC1Control(const unsigned char* character) {
    // Callers only pass whole characters of two or more bytes: 0xC2 0x80 to 0xC2 0x9F are U+0080
    // to U+009F.
    return character[0] == 0xC2 && character[1] < 0xA0;
}

// U+FFFE and U+FFFF, which the screen shows as U+FFFD.
bool isShownReplaced(const unsigned char* character, std::size_t length) {
    return length == 3 && character[0] == 0xEF && character[1] == 0xBF && character[2] >= 0xBE;
}

// Prints a whole, valid character that a run of text could not take.
void printOddCharacter(const unsigned char* character, std::size_t length,
                       TerminalParser::Actions& actions) {
    if (isShownReplaced(character, length)) {
        actions.print(replacement);
    }
    // else a C1 control, which draws nothing
}

} // namespace

void TerminalParser::parse(std::string_view bytes, Actions& actions) {
    std::size_t index = 0;
    // Each byte extends the held character; once it completes, character_ empties and the loop
    // stops.
    while (!character_.empty() && index < bytes.size()) {
        if (!continueCharacter(static_cast<unsigned char>(bytes[index]), actions)) {
            break; // the byte that cut the character is read afresh
        }
        ++index;
    }
    while (index < bytes.size()) {
        // `groundByte` always consumes at least one byte, so this loop always advances.
        if (state_ == State::ground) {
            index = printRun(bytes, index, actions);
            if (index < bytes.size()) {
                groundByte(bytes, index, actions);
            }
        } else {
            sequenceByte(static_cast<unsigned char>(bytes[index++]), actions);
        }
    }
}

std::size_t TerminalParser::printRun(std::string_view bytes, std::size_t from, Actions& actions) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t index = from;
    while (index < size) {
        const unsigned char byte = data[index];
        if (isPrintableAscii(byte)) {
            ++index;
            continue;
        }
        const std::size_t length = characterLength(byte);
        // A non-text ASCII byte, a byte that begins no character, or a character running past the
        // chunk's end ends the run and is left to `groundByte`.
        if (length == 0 || index + length > size) {
            break;
        }
        std::size_t position = 1;
        while (position < length && continues(byte, position, data[index + position])) {
            ++position;
        }
        // Invalid continuations, C1 controls and U+FFFE/U+FFFF also end the run, so that
        // `groundByte` can replace them or drop them.
        if (position < length || isC1Control(data + index) ||
            isShownReplaced(data + index, length)) {
            break;
        }
        index += length;
    }
    // An empty run is not reported.
    if (index > from) {
        actions.print(bytes.substr(from, index - from));
    }
    return index;
}

void TerminalParser::groundByte(std::string_view bytes, std::size_t& index, Actions& actions) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char byte = data[index];
    // Printable ASCII never reaches here, so any other byte below 0x80 is a C0 control; NUL, CAN,
    // SUB and DEL are dropped in ground.
    if (byte < 0x80) {
        ++index;
        if (byte == escapeCharacter) {
            beginSequence(State::escape);
        } else if (byte != 0x00 && byte != 0x18 && byte != 0x1A && byte != 0x7F) {
            actions.execute(static_cast<char>(byte));
        }
        return;
    }
    const std::size_t length = characterLength(byte);
    if (length == 0) {
        ++index;
        // This covers stray continuation bytes from 0xA0, 0xC0, 0xC1 and 0xF5 to 0xFF; each one
        // alone becomes one U+FFFD.
        if (byte >= 0xA0) {
            actions.print(replacement);
        } // else a C1 control written as one byte, which draws nothing
        return;
    }
    std::size_t position = 1;
    while (index + position < bytes.size() && position < length &&
           continues(byte, position, data[index + position])) {
        ++position;
    }
    // A whole valid character that `printRun` refused can only be a C1 control or U+FFFE/U+FFFF.
    if (position == length) {
        printOddCharacter(data + index, length, actions);
    } else if (index + position == bytes.size()) {
        // Cut off by the chunk's end: the next chunk may complete it.
        character_.assign(bytes.substr(index, position));
        characterLength_ = length;
    } else {
        // The lead and its valid continuations give one U+FFFD; the byte that broke them is not
        // consumed. For example, 0xE2 'A' prints U+FFFD, then 'A'.
        actions.print(replacement);
    }
    index += position;
}

bool TerminalParser::continueCharacter(unsigned char byte, Actions& actions) {
    const auto lead = static_cast<unsigned char>(character_[0]);
    // The held size is the position of the next byte within the character.
    if (!continues(lead, character_.size(), byte)) {
        character_.clear();
        actions.print(replacement);
        return false;
    }
    character_ += static_cast<char>(byte);
    if (character_.size() == characterLength_) {
        const auto* character = reinterpret_cast<const unsigned char*>(character_.data());
        // A character completed across chunks gets the same filtering as one that is whole in a
        // chunk.
        if (isC1Control(character) || isShownReplaced(character, characterLength_)) {
            printOddCharacter(character, characterLength_, actions);
        } else {
            actions.print(character_);
        }
        character_.clear();
    }
    return true;
}

void TerminalParser::sequenceByte(unsigned char byte, Actions& actions) {
    // A device control string cancelled this way is never reported.
    if (byte == 0x18 || byte == 0x1A) { // CAN and SUB cancel whatever is under way
        state_ = State::ground;
        return;
    }
    if (state_ == State::escapeInString) {
        if (byte == '\\') { // ST
            // Restoring the string's state lets `endString` see dcsData and report the string.
            state_ = stringState_;
            endString(actions);
            return;
        }
        // The string is left unfinished, and its ESC begins a sequence of its own.
        beginSequence(State::escape);
        // A second ESC is itself the start of the new sequence, so it is not also passed on as
        // that sequence's first byte.
        if (byte != escapeCharacter) {
            escapeByte(byte, actions);
        }
        return;
    }
    if (byte == escapeCharacter) {
        // Inside a string, ESC may be the first half of ST, so the string's state is kept rather
        // than dropped.
        if (inString(state_)) {
            stringState_ = state_;
            state_ = State::escapeInString;
        } else {
            beginSequence(State::escape);
        }
        return;
    }
    switch (state_) {
    case State::escape:
    case State::escapeIntermediate:
        escapeByte(byte, actions);
        break;
    case State::csiEntry:
    case State::csiParameter:
    case State::csiIntermediate:
    case State::csiIgnore:
        controlSequenceByte(byte, actions);
        break;
    case State::dcsEntry:
    case State::dcsParameter:
    case State::dcsIntermediate:
        deviceControlByte(byte);
        break;
    case State::dcsData:
    case State::dcsIgnore:
    case State::oscString:
    case State::ignoredString:
        stringByte(byte, actions);
        break;
    case State::ground:
    case State::escapeInString:
        break;
    }
}

bool TerminalParser::interruptingByte(unsigned char byte, Actions& actions) {
    if (byte < 0x20) { // controls act at once, without ending the sequence
        // CAN, SUB and ESC never get here, since `sequenceByte` handles them first, so `execute`
        // sees only the other C0 controls.
        if (byte != 0x00) {
            actions.execute(static_cast<char>(byte));
        }
        return true;
    }
    if (byte >= 0x80) {
        state_ = State::ground;
        return true;
    }
    // DEL is swallowed; any other byte from 0x20 to 0x7E is left to the caller.
    return byte == 0x7F;
}

void TerminalParser::escapeByte(unsigned char byte, Actions& actions) {
    if (interruptingByte(byte, actions)) {
        return;
    }
    // A second intermediate sets manyIntermediates_, which drops the sequence at its final byte.
    if (byte <= 0x2F) {
        intermediateByte(byte);
        state_ = State::escapeIntermediate;
        return;
    }
    // These introducers count only directly after ESC; after an intermediate, the same bytes are
    // finals.
    if (state_ == State::escape) {
        switch (byte) {
        case '[':
            beginSequence(State::csiEntry);
            return;
        case 'P':
            beginSequence(State::dcsEntry);
            data_.clear();
            dataOverflowed_ = false;
            return;
        case ']':
            state_ = State::oscString;
            return;
        case 'X': // SOS
        case '^': // PM
        case '_': // APC
            state_ = State::ignoredString;
            return;
        default:
            break;
        }
    }
    // Any other byte from 0x30 to 0x7E is a final; for example, ESC '(' 'B' reports escape('(',
    // 'B').
    state_ = State::ground;
    if (!manyIntermediates_) {
        actions.escape(sequence_.intermediate, static_cast<char>(byte));
    }
}

void TerminalParser::controlSequenceByte(unsigned char byte, Actions& actions) {
    if (interruptingByte(byte, actions)) {
        return;
    }
    // For example, ESC '[' '2' 'J' reports count 1, values[0] = 2 and final 'J'.
    if (byte >= 0x40) { // the final byte
        const bool dispatched = state_ != State::csiIgnore && !manyIntermediates_;
        state_ = State::ground;
        if (dispatched) {
            sequence_.final = static_cast<char>(byte);
            actions.controlSequence(sequence_);
        }
        return;
    }
    headerByte(byte, csiStates);
}

void TerminalParser::deviceControlByte(unsigned char byte) {
    // It returns to ground directly, so a string still in its header reports nothing.
    if (byte == 0x07) { // libvterm and xterm end a string with BEL too
        state_ = State::ground;
        return;
    }
    if (byte < 0x20 || byte == 0x7F) {
        return;
    }
    // An invalid header still reads the string to its end rather than returning to ground.
    if (byte >= 0x80) {
        state_ = State::dcsIgnore;
        return;
    }
    if (byte >= 0x40) {
        sequence_.final = static_cast<char>(byte);
        state_ = manyIntermediates_ ? State::dcsIgnore : State::dcsData;
        return;
    }
    headerByte(byte, dcsStates);
}

void TerminalParser::headerByte(unsigned char byte, const HeaderStates& states) {
    if (state_ == states.ignore) {
        return;
    }
    // Bytes 0x20 to 0x2F are intermediates; 0x3C to 0x3F are a leader only as the first byte; 0x30
    // to 0x3B are digits and separators. For example, "?25h" gives leader '?' and values[0] = 25.
    if (byte <= 0x2F) {
        intermediateByte(byte);
        state_ = states.intermediate;
        return;
    }
    if (state_ == states.intermediate) {
        state_ = states.ignore; // a parameter after an intermediate
    } else if (byte >= 0x3C) {
        if (state_ == states.entry) {
            sequence_.leader = static_cast<char>(byte);
            state_ = states.parameter;
        } else {
            state_ = states.ignore; // a private marker after the first byte
        }
    } else {
        parameterByte(byte);
        state_ = states.parameter;
    }
}

void TerminalParser::intermediateByte(unsigned char byte) {
    if (sequence_.intermediate == 0) {
        sequence_.intermediate = static_cast<char>(byte);
    } else {
        manyIntermediates_ = true;
    }
}

void TerminalParser::stringByte(unsigned char byte, Actions& actions) {
    // BEL ends DCS and OSC strings but not SOS, PM or APC strings, which end only with ST, CAN or
    // SUB.
    if (byte == 0x07 && state_ != State::ignoredString) {
        endString(actions);
        return;
    }
    if (state_ == State::dcsData && byte != 0x7F) {
        // Bytes past the limit only set the flag; they are not kept.
        if (data_.size() < maxStringData) {
            data_ += static_cast<char>(byte);
        } else {
            dataOverflowed_ = true;
        }
    }
}

void TerminalParser::parameterByte(unsigned char byte) {
    if (parametersFull_) {
        return;
    }
    TerminalSequence& sequence = sequence_;
    // A leading separator leaves the first parameter missing; for example, ";5" gives values
    // missing and 5.
    if (sequence.count == 0) {
        sequence.count = 1;
        sequence.values[0] = TerminalSequence::missing;
    }
    int& value = sequence.values[static_cast<std::size_t>(sequence.count - 1)];
    if (byte <= '9') {
        const int digit = byte - '0';
        // The value is at most 65535 before each step, so value * 10 + 9 fits in an int; for
        // example, 7000 then '0' gives 70000, which is held to 65535.
        value = value == TerminalSequence::missing
                    ? digit
                    : std::min(value * 10 + digit, TerminalSequence::maxValue);
        return;
    }
    if (sequence.count == TerminalSequence::maxParameters) {
        parametersFull_ = true; // what follows is dropped, and nothing of it is announced
        return;
    }
    if (byte == ':') {
        // Bit count - 1 is at most 30 here, since count stays below maxParameters.
        sequence.subParameters |= std::uint64_t{1} << (sequence.count - 1);
    }
    // Each new parameter starts missing, so "1;;3" gives 1, missing and 3.
    sequence.values[static_cast<std::size_t>(sequence.count++)] = TerminalSequence::missing;
}

bool TerminalParser::inString(State state) {
    switch (state) {
    case State::dcsEntry:
    case State::dcsParameter:
    case State::dcsIntermediate:
    case State::dcsData:
    case State::dcsIgnore:
    case State::oscString:
    case State::ignoredString:
        return true;
    default:
        return false;
    }
}

void TerminalParser::beginSequence(State state) {
    state_ = state;
    // The values need no clearing: one is only read once a parameter byte has set it.
    sequence_.leader = 0;
    sequence_.intermediate = 0;
    sequence_.final = 0;
    sequence_.count = 0;
    sequence_.subParameters = 0;
    manyIntermediates_ = false;
    parametersFull_ = false;
}

void TerminalParser::endString(Actions& actions) {
    if (state_ == State::dcsData) {
        // OSC, ignored and dcsIgnore strings end silently.
        actions.deviceControl(sequence_, data_, dataOverflowed_);
    }
    state_ = State::ground;
}

} // namespace ostrel
