#include "TerminalOutput.h"

#include <array>
#include <cstdint>

namespace ostrel::bench {
namespace {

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

constexpr std::array<std::string_view, 6> colours = {
    "\x1b[1;32m", "\x1b[31m", "\x1b[38;5;208m", "\x1b[2m", "\x1b[38;2;120;200;255m", "\x1b[4m",
};

// A small deterministic generator, so that every run prints the same bytes.
struct Sequence {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::size_t next(std::size_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::size_t>(state % bound);
    }
};

std::string block() {
    Sequence random;
    std::string out;
    for (int line = 0; out.size() < 256 * 1024; ++line) {
        if (line % 40 == 0) {
            out += "\x1b]0;agent — проект " + std::to_string(line) + "\a";
        }
        if (line % 25 == 0) {
            out += "\x1b]8;;https://example.test/run/" + std::to_string(line) +
                   "\x1b\\открыть отчёт\x1b]8;;\x1b\\\r\n";
        }
        if (line % 10 == 0) {
            for (int percent = 0; percent <= 100; percent += 50) {
                out += "\r\x1b[K进度 " + std::to_string(percent) + "% ▕███░░▏";
            }
            out += "\r\n";
            continue;
        }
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
    while (output.size() < size) {
        output.append(pattern, 0, std::min(pattern.size(), size - output.size()));
    }
    return output;
}

double multiByteShare(std::string_view plainText) {
    std::size_t characters = 0;
    std::size_t multiByte = 0;
    for (const char c : plainText) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            ++characters;
            multiByte += byte >= 0xC0 ? 1 : 0;
        }
    }
    return characters == 0 ? 0 : static_cast<double>(multiByte) / static_cast<double>(characters);
}

} // namespace ostrel::bench
