#include "Agent/ANSIPlainTextConverter.h"
#include "Support/TestAgent.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The plain transcript is the concatenation of each chunk's plain text, so the converter's
// result for a chunk cut anywhere is part of the transcript format. The golden file holds
// what the converter gave for a fixed corpus cut into chunks of many sizes and offsets.
using namespace ostrel;
using namespace std::string_literals;

namespace {

const std::filesystem::path golden =
    std::filesystem::path(OSTREL_TESTS_SOURCE_DIR) / "Core/Agent/Golden/plain-text-corpus.txt";

// Terminal output with every kind of sequence, characters of one to four bytes, and
// ill-formed UTF-8 of every kind, in the order an agent might print them.
std::string corpus() {
    const std::vector<std::string> pieces = {
        "plain ascii line\r\n",
        "\x1b[1;31mred\x1b[0m normal \x1b[38;5;208morange\x1b[39m\r\n",
        "\x1b[?2004h\x1b[?25l\x1b[2J\x1b[H\x1b[2K\x1b[3;4r",
        "\x1b]0;window title\aafter title\n",
        "\x1b]8;;https://example.test/a?b=c\x1b\\link text\x1b]8;;\x1b\\\n",
        "\x1b]2;esc \x1bx inside\adone\r",
        "\x1b]0;esc before st\x1b\x1b\\ended\n",
        "\x1b(B\x1b)0\x1b"
        "7\x1b"
        "8\x1b=\x1b>\x1b\x1b[1mbold\x1b\r\n",
        "\x1b[1\n2mline feed inside\x1b[\xE2\x80\xBAm!\x1b\xC3\xA9",
        "Grüße, Ærøskøbing, façade, naïve — ",
        "Привет, мир! Съешь же ещё этих булок.\r\n",
        "世界你好，终端输出。日本語のテキスト。한국어 텍스트\r\n",
        "emoji 😀👍🏽👨‍👩‍👧 🇩🇪🇫🇷 ✓ ✗ ★\r\n",
        "┌──────┬─────┐\r\n│ box  │ ╳ ░ │\r\n└──────┴─────┘\r\n",
        "\x1b[36m\xE2\x80\xBA\x1b[0m prompt › marker\r\n",
        "e\xCC\x81 combining, \xE2\x80\x8B zero width, \xC2\x85 next line, \xE2\x80\xA8 ls\n",
        "tab\t bell\a backspace\b nul\x00 del\x7F c1\xC2\x9B[31m\r\n"s,
        "lone continuation \x80\xBF end\n",
        "overlong \xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF\n",
        "surrogate \xED\xA0\x80 too big \xF4\x90\x80\x80 \xF5\x80 \xFF\xFE\n",
        "cut short \xE2\x80 then \xF0\x9F\x98 then \xC3 end\r\n",
        "cut before escape \xE4\xB8\x1b[0m and cr \xE2\r\n",
        "literal replacement \xEF\xBF\xBD and bom \xEF\xBB\xBF\n",
        "\x1b[38;2;255;128;0mtrue colour\x1b[0m \x1b[4:3munderline\x1b[0m\r\n",
        "progress 10%\r\x1b[Kprogress 50%\r\x1b[Kprogress 100%\r\n",
        "unterminated system command \x1b]0;never ends \xE4\xB8\x96 \x1b[31m",
    };
    std::string text;
    for (const auto& piece : pieces) {
        text += piece;
    }
    return text;
}

// Chunkings: the first chunk `offset` bytes long (when not 0), then chunks of `size` bytes.
struct Chunking {
    std::size_t offset;
    std::size_t size;
};

std::vector<Chunking> chunkings(std::size_t whole) {
    std::vector<Chunking> result;
    for (std::size_t size = 1; size <= 24; ++size) {
        result.push_back({0, size});
    }
    for (const std::size_t offset : {1, 2, 3, 5, 7}) {
        result.push_back({offset, 4});
        result.push_back({offset, 13});
    }
    result.push_back({0, 64});
    result.push_back({0, whole});
    return result;
}

std::string convertedInChunks(const std::string& text, Chunking chunking) {
    std::string out;
    std::size_t at = 0;
    if (chunking.offset > 0) {
        out += ANSIPlainTextConverter::plainText(std::string_view(text).substr(0, chunking.offset));
        at = chunking.offset;
    }
    for (; at < text.size(); at += chunking.size) {
        out += ANSIPlainTextConverter::plainText(std::string_view(text).substr(at, chunking.size));
    }
    return out;
}

// Readable and stable: control characters other than line feed, and the backslash, are
// written as escapes; everything else (valid UTF-8 by then) as it is.
std::string escaped(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string listing() {
    const std::string text = corpus();
    std::string out;
    for (const auto chunking : chunkings(text.size())) {
        out += "=== offset " + std::to_string(chunking.offset) + ", chunks of " +
               std::to_string(chunking.size) + "\n";
        out += escaped(convertedInChunks(text, chunking)) + "\n";
    }
    return out;
}

} // namespace

TEST(PlainTextCorpus, ChunksCutAnywhereConvertAsTheGoldenListingSays) {
    const std::string expected = ostrel::testing::readFile(golden);
    const std::string actual = listing();
    ASSERT_FALSE(expected.empty()) << golden;
    if (actual != expected) {
        std::size_t at = 0;
        while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
            ++at;
        }
        const std::size_t from = at < 80 ? 0 : at - 80;
        FAIL() << "differs at byte " << at << "\nexpected: " << expected.substr(from, 160)
               << "\nactual:   " << actual.substr(from, 160);
    }
}
