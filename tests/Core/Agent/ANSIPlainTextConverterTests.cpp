#include "Agent/ANSIPlainTextConverter.h"

#include <gtest/gtest.h>
#include <vector>

using namespace ostrel;

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

bool isValidUtf8WithoutEscape(const std::string& text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (byte == 0x1B || (byte >= 0x80 && byte < 0xC2) || byte > 0xF4 ||
            offset + length > text.size()) {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            if ((static_cast<unsigned char>(text[offset + next]) & 0xC0) != 0x80) {
                return false;
            }
        }
        offset += length;
    }
    return true;
}

} // namespace

TEST(ANSIPlainTextConverter, StripsSequences) {
    const struct {
        std::string input;
        std::string text;
    } cases[] = {
        {"a\r\nb", "a\n\nb"},
        {"a\rb", "a\nb"},
        {"\x1b[31mred\x1b[0m", "red"},
        {"\x1b[?2004h", ""},
        {"\x1b]0;title\atext", "text"},
        {"\x1b]8;;target\x1b\\label", "label"},
        {"\x1b]0;a\x1bxb\adone", "done"},   // an escape inside a command does not end it
        {"\x1b]0;a\x1b\x1b\\done", "done"}, // nor does an escape before the terminator
        {"\x1b(Bx", "(Bx"},
        {"\x1b"
         "7",
         "7"},
        {"\x1b\x1b[1mz", "z"},
        {"\x1b\rz", "\nz"},
        {"ab\x1b", "ab"},
        {"\x1b[1\n2mz", "z"},
        {"abc\x1b[3", "abc"},
        {"1mdef", "1mdef"},
        {"x\x1b]0;never ends", "x"},
        {"tab\t bell\a bs\b", "tab\t bell\a bs\b"},
        {"\x1b\xE2\x80\xBA", "\xE2\x80\xBA"},
        {"\x1b[\xE2\x80\xBAm!", "!"},
        {"\xE2\x80", FFFD},
        {"\xBA", FFFD},
        {"\xFF", FFFD},
        {"a\xF0\x9F\x98", "a" + FFFD},
        {FFFD, FFFD},
        {"Grüße 世界 ✓", "Grüße 世界 ✓"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ANSIPlainTextConverter::plainText(c.input), c.text) << c.input;
    }
}

// A chunk whose last sixteen-byte block ends in an escape: nothing past the chunk is read
// (the sanitizer build sees any such read), and the escape is dropped as a cut sequence.
TEST(ANSIPlainTextConverter, AnEscapeEndingABlockReadsNothingPastTheChunk) {
    for (const std::size_t size : {16u, 32u}) {
        std::vector<char> chunk(size, 'a'); // exactly its size on the heap, no terminator
        chunk[size - 1] = '\x1b'; // (back() draws a false -Warray-bounds from GCC 12)
        EXPECT_EQ(ANSIPlainTextConverter::plainText({chunk.data(), chunk.size()}),
                  std::string(size - 1, 'a'));
    }
}

// Output arrives in chunks cut anywhere. A cut between whole characters outside every
// sequence changes nothing; any other cut still yields valid UTF-8 free of escapes.
TEST(ANSIPlainTextConverter, InputSplitAtEveryByteBoundary) {
    struct Piece {
        std::string bytes;
        bool text; // plain text whose characters may be cut between
    };
    const std::vector<Piece> pieces = {
        {"Build ", true},       {"\x1b[1;32m", false},
        {"grün ✓ 世界", true},  {"\x1b[0m", false},
        {"\r\n", true},         {"\x1b]0;title\a", false},
        {"next", true},         {"\x1b]8;;https://x\x1b\\", false},
        {"link", true},         {"\x1b(B", false},
        {"\x1b[?2004h", false}, {"› done\r", true},
    };
    std::string whole;
    std::vector<bool> safeCut = {true};
    for (const auto& piece : pieces) {
        for (std::size_t index = 1; index <= piece.bytes.size(); ++index) {
            const bool atEnd = index == piece.bytes.size();
            const bool characterStart =
                atEnd || (static_cast<unsigned char>(piece.bytes[index]) & 0xC0) != 0x80;
            safeCut.push_back(atEnd || (piece.text && characterStart));
        }
        whole += piece.bytes;
    }
    const std::string expected = ANSIPlainTextConverter::plainText(whole);
    EXPECT_EQ(expected, "Build grün ✓ 世界\n\nnextlink(B› done\n");
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const std::string first = ANSIPlainTextConverter::plainText(whole.substr(0, cut));
        const std::string second = ANSIPlainTextConverter::plainText(whole.substr(cut));
        EXPECT_TRUE(isValidUtf8WithoutEscape(first)) << cut;
        EXPECT_TRUE(isValidUtf8WithoutEscape(second)) << cut;
        if (safeCut[cut]) {
            EXPECT_EQ(first + second, expected) << "cut at " << cut;
        }
        // Both halves put into one string read as each converted alone.
        std::string appended;
        ANSIPlainTextConverter::appendPlainText(whole.substr(0, cut), appended);
        ANSIPlainTextConverter::appendPlainText(whole.substr(cut), appended);
        EXPECT_EQ(appended, first + second) << "cut at " << cut;
    }
}

TEST(ANSIPlainTextConverter, SplitCharacterGivesReplacementOnBothSides) {
    EXPECT_EQ(ANSIPlainTextConverter::plainText("ab\xE2\x80"), "ab" + FFFD);
    EXPECT_EQ(ANSIPlainTextConverter::plainText("\xBA"
                                                "cd"),
              FFFD + "cd");
}
