/*
 * Generates synthetic terminal output with a deterministic shift-and-xor generator, and measures
 * such output. realisticTerminalOutput builds one fixed block once, from the default seed, and
 * repeats it up to the requested size. agentTerminalOutput instead builds every byte afresh
 * through AgentOutput. AgentOutput alternates escape sequences with runs of words and steers the
 * share of bytes at or above 0x80 toward a third. shapeOf counts the features that both generators
 * produce, so the benchmarks can print them.
 */
#include "TerminalOutput.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace ostrel::bench {
namespace {

// Each phrase mixes ASCII with multi-byte UTF-8 text; block() wraps a randomly chosen phrase in a
// colour and a reset.
constexpr std::array<std::string_view, 12> phrases = {
    "Grüße aus Köln, façade naïve — Ærøskøbing ",
    "Сборка модуля завершена успешно ",
    "构建完成，所有测试均已通过。",
    "テストを実行しています… ",
    "🚀 deploy ✅ done 🔥 hot path ",
    "├── Sources/ │ └── main.swift ",
    "compiling src/transcript_writer.cpp ",
    "warning: unused variable ‘résumé’ ",
    "Ошибка: файл не найден — ",
    "检查 › 依赖项 ✓ ",
    "↳ step 3/7 ▸ linking ",
    "plain ascii words between the colours ",
};

// Each of these starts a style, and block() resets it with ESC [0m after the phrase.
constexpr std::array<std::string_view, 6> colours = {
    "\x1b[1;32m", "\x1b[31m", "\x1b[38;5;208m", "\x1b[2m", "\x1b[38;2;120;200;255m", "\x1b[4m",
};

// A small deterministic generator, so that every run prints the same bytes.
struct Sequence {
    // The state starts nonzero, and the shift-and-xor steps are invertible, so it never becomes
    // zero and the sequence never sticks.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::size_t next(std::size_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // `bound` must be above zero.
        return static_cast<std::size_t>(state % bound);
    }
    // A value in [low, high].
    std::size_t between(std::size_t low, std::size_t high) { return low + next(high - low + 1); }
    bool oneIn(std::size_t count) { return next(count) == 0; }
    template <typename List> std::string_view pick(const List& list) {
        // std::size lets this work on std::array and on plain arrays alike.
        return list[next(std::size(list))];
    }
};

std::string block() {
    // A fresh generator in its default state, so every call yields the same block.
    Sequence random;
    std::string out;
    // The size is checked only at the start of each line, so the block ends on a whole line,
    // slightly over 256 KiB.
    for (int line = 0; out.size() < 256 * 1024; ++line) {
        if (line % 40 == 0) {
            out += "\x1b]0;agent — проект " + std::to_string(line) + "\a";
        }
        if (line % 25 == 0) {
            out += "\x1b]8;;https://example.test/run/" + std::to_string(line) +
                   "\x1b\\открыть отчёт\x1b]8;;\x1b\\\r\n";
        }
        // Every tenth line is a progress bar drawn at 0, 50 and 100 percent, each after a lone CR
        // and an erase; `continue` skips the coloured pieces, so these lines use no random
        // numbers.
        if (line % 10 == 0) {
            for (int percent = 0; percent <= 100; percent += 50) {
                out += "\r\x1b[K进度 " + std::to_string(percent) + "% ▕███░░▏";
            }
            out += "\r\n";
            continue;
        }
        // Two to four pieces per line, each a random colour, a random phrase and a reset.
        const std::size_t pieces = 2 + random.next(3);
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            out += colours[random.next(colours.size())];
            out += phrases[random.next(phrases.size())];
            out += "\x1b[0m";
        }
        out += "\r\n";
    }
    return out;
}

} // namespace

std::string realisticTerminalOutput(std::size_t size) {
    static const std::string pattern = block();
    std::string output;
    output.reserve(size);
    // Appends whole copies and then the remainder: for 600 KiB and a block just over 256 KiB, two
    // copies and a tail; a size of 0 gives an empty string.
    while (output.size() < size) {
        output.append(pattern, 0, std::min(pattern.size(), size - output.size()));
    }
    return output;
}

namespace {

// Plain ASCII only; words() picks from this list while the counted multi-byte bytes reach a third
// of the output.
constexpr std::string_view asciiWords[] = {"build",
                                           "src/runner.cpp:214",
                                           "error:",
                                           "warning:",
                                           "ok",
                                           "tests",
                                           "running",
                                           "passed",
                                           "failed",
                                           "return",
                                           "const",
                                           "std::string",
                                           "=>",
                                           "{",
                                           "}",
                                           "(void)",
                                           "42",
                                           "0x1f",
                                           "--verbose",
                                           "diff",
                                           "@@ -12,7 +12,9 @@",
                                           "make[2]",
                                           "Compiling",
                                           "cargo",
                                           "npm",
                                           "PASS",
                                           "#include",
                                           "ms"

};

// Every entry is made entirely of multi-byte characters, so each of its bytes counts toward the
// third.
constexpr std::string_view multiByteWords[] = {
    "Grüße",  "façade",   "naïve",    "Ærøskøbing", "Сборка", "модуля", "завершена",
    "Ошибка", "构建完成", "所有测试", "依赖项",     "テスト", "実行中", "🚀",
    "✅",      "🔥",        "├──",      "│",          "└──",    "—",      "›",
    "✓",      "…",        "→",        "▸",          "███░░"

};

constexpr std::string_view styles[] = {"\x1b[0m",
                                       "\x1b[1m",
                                       "\x1b[2m",
                                       "\x1b[1;32m",
                                       "\x1b[31m",
                                       "\x1b[33m",
                                       "\x1b[36m",
                                       "\x1b[39m",
                                       "\x1b[38;5;208m",
                                       "\x1b[48;5;236m",
                                       "\x1b[38;2;120;200;255m",
                                       "\x1b[4m",
                                       "\x1b[22;23;24m",
                                       "\x1b[7m"

};

// Erases, cursor moves, cursor visibility, bracketed paste and a character-set switch; textLine
// uses one of these one time in five.
constexpr std::string_view moves[] = {"\x1b[K",    "\x1b[2K",   "\x1b[1G",     "\x1b[3A", "\x1b[2B",
                                      "\x1b[?25l", "\x1b[?25h", "\x1b[?2004h", "\x1b(B"

};

// Counts every byte at or above 0x80, which in UTF-8 is every lead and continuation byte of a
// multi-byte character; ASCII counts nothing.
std::size_t multiByteBytesOf(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    }
    return count;
}

// Builds the output piece by piece, keeping the share of multi-byte bytes at a third.
class AgentOutput {
public:
    // The extra 256 bytes leave room for the last line running past `size` before take() trims it.
    AgentOutput(std::size_t size, std::uint64_t seed) : size_(size), random_{seed} {
        out_.reserve(size + 256);
    }

    // Call this only once, because it moves the buffer out.
    std::string take() {
        for (std::size_t line = 0; out_.size() < size_; ++line) {
            if (line % 40 == 0) {
                escape("\x1b]0;agent — проект " + std::to_string(line) + "\a");
            }
            if (line % 25 == 7) {
                escape("\x1b]8;;https://example.test/run/" + std::to_string(line) + "\x1b\\");
                text("открыть отчёт");
                escape("\x1b]8;;\x1b\\");
            }
            // About one line in twelve is a progress line: 2 to 4 short segments, each after a
            // lone CR and an erase, which shapeOf counts as lone returns.
            if (random_.oneIn(12)) {
                // A progress line, redrawn in place.
                for (std::size_t redraw = random_.between(2, 4); redraw > 0; --redraw) {
                    plain("\r");
                    escape("\x1b[K");
                    textLine(random_.between(20, 60));
                }
            } else {
                textLine(random_.between(30, 110));
            }
            if (random_.oneIn(60)) {
                plain("\a");
            }
            plain("\r\n");
        }
        // The last line usually runs past `size`, and resizing trims it so the length is exact.
        out_.resize(size_);
        return std::move(out_);
    }

private:
    // About `length` bytes of text, an escape sequence every 20 to 25 bytes.
    void textLine(std::size_t length) {
        // The check comes before each round, so the line can run past `length` by its last round.
        const std::size_t end = out_.size() + length;
        while (out_.size() < end) {
            const std::size_t gap = random_.between(20, 25);
            const std::size_t start = out_.size();
            // One escape per round: a cursor move or mode one time in five, a style otherwise.
            escape(std::string(random_.oneIn(5) ? random_.pick(moves) : random_.pick(styles)));
            const std::size_t used = out_.size() - start;
            // Words fill the rest of the gap: a gap of 22 after ESC [31m (5 bytes) leaves 17
            // bytes; an escape at least as long as the gap still gets 1 byte.
            words(gap > used ? gap - used : 1);
        }
    }

    // `length` bytes of words, multi-byte ones while they are short of a third.
    void words(std::size_t length) {
        const std::size_t end = out_.size() + length;
        while (out_.size() < end) {
            // Multi-byte words are chosen while the counted bytes are below a third of the output
            // so far: with 90 counted out of 300, 270 < 300 picks a multi-byte word.
            const bool multiByte = multiByteBytes_ * 3 < out_.size();
            const std::string_view word =
                multiByte ? random_.pick(multiByteWords) : random_.pick(asciiWords);
            const std::size_t room = end - out_.size();
            // A word that would not fit with its trailing space is replaced by spaces up to `end`,
            // so exactly `length` bytes are written: room 4 and "cargo" give four spaces.
            if (word.size() + 1 > room) {
                plain(std::string(room, ' '));
                break;
            }
            text(word);
            plain(" ");
        }
    }
    // text and escape update the count; plain is given only ASCII here, so it skips counting.
    void text(std::string_view words) {
        multiByteBytes_ += multiByteBytesOf(words);
        out_ += words;
    }
    void escape(const std::string& sequence) {
        multiByteBytes_ += multiByteBytesOf(sequence);
        out_ += sequence;
    }
    void plain(std::string_view bytes) { out_ += bytes; }

    const std::size_t size_;
    Sequence random_;
    std::string out_;
    std::size_t multiByteBytes_ = 0;
};

} // namespace

std::string agentTerminalOutput(std::size_t size, std::uint64_t seed) {
    return AgentOutput(size, seed).take();
}

TerminalOutputShape shapeOf(std::string_view output) {
    TerminalOutputShape shape;
    std::size_t multiByte = 0;
    std::size_t escapes = 0;
    // Each byte is judged together with the one after it, which is '\0' past the end.
    for (std::size_t index = 0; index < output.size(); ++index) {
        const auto byte = static_cast<unsigned char>(output[index]);
        multiByte += byte >= 0x80 ? 1 : 0;
        const char next = index + 1 < output.size() ? output[index + 1] : '\0';
        escapes += byte == 0x1b && next != '\\' ? 1 : 0; // ESC "\" only ends a string
        shape.lineFeeds += byte == '\n' ? 1 : 0;
        // A CR at the very end of the output counts as lone.
        shape.loneReturns += byte == '\r' && next != '\n' ? 1 : 0;
        shape.bells += byte == 0x07 ? 1 : 0;
    }
    const auto size = static_cast<double>(output.size());
    // Empty output gives 0 for both ratios instead of a division by zero; 1000 bytes with 40
    // escapes give 25 bytes per escape.
    shape.multiByteShare = size == 0 ? 0 : static_cast<double>(multiByte) / size;
    shape.bytesPerEscape = escapes == 0 ? 0 : size / static_cast<double>(escapes);
    return shape;
}

} // namespace ostrel::bench
