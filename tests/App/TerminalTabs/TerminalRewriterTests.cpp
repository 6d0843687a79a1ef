/*
 * Feeds byte streams through TerminalRewriter and compares what it hands on, byte for byte, with
 * what libvterm is meant to receive. Valid UTF-8 passes through, invalid bytes become U+FFFD, and
 * control sequences are kept, normalised, clamped or dropped. rewrite keeps state between calls,
 * so a stream split at any byte gives the same bytes as the whole. Each result also lists stops,
 * the output positions of restores and invalid requests, and says whether its text goes on from
 * the previous call.
 */
#include "TerminalTabs/TerminalRewriter.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// A fresh rewriter per call, 20 columns unless given, so no state carries from one case to the
// next.
std::string rewritten(std::string_view stream, int columns = 20) {
    TerminalRewriter rewriter(columns);
    return rewriter.rewrite(stream).bytes;
}

// Joins count copies of each with semicolons; (3, "1") gives "1;1;1".
std::string manyParameters(int count, const std::string& each) {
    std::string parameters;
    for (int index = 0; index < count; ++index) {
        parameters += (index > 0 ? ";" : "") + each;
    }
    return parameters;
}

} // namespace

TEST(TerminalRewriterTest, HandsOnOnlyWellFormedTextControlsAndKnownSequences) {
    // Sixteen is the most parameters one SGR keeps: twenty ones come out as sixteen and then four.
    // The 3000 separators come out as two SGRs of sixteen zeros. 99999999 is held to 65535, and a
    // repeat of 999 stops at the 20-column row.
    const std::string sixteen = manyParameters(16, "1");
    const struct {
        const char* name;
        std::string stream;
        std::string bytes;
    } cases[] = {
        {"text in UTF-8", "h\xc3\xa9llo \xe4\xb8\x96 \xf0\x9f\x98\x80",
         "h\xc3\xa9llo \xe4\xb8\x96 \xf0\x9f\x98\x80"},
        {"invalid UTF-8 becomes U+FFFD",
         "\xff"
         "a\xc3(\xe4\xb8"
         "b\xed\xa0\x80",
         "\xef\xbf\xbd"
         "a\xef\xbf\xbd(\xef\xbf\xbd"
         "b\xef\xbf\xbd\xef\xbf\xbd"},
        {"C1 controls in both forms draw nothing",
         "a\xc2\x9b"
         "b\x9b"
         "c\xc2\x85\x85",
         "abc"},
        {"NUL, DEL and controls libvterm ignores are dropped",
         std::string("a\x00\x01\x7f\x07\r\n\x1b", 8), "a\x07\r\n"},
        {"a C0 control inside a sequence acts first", "\x1b[1\r2H", "\r\x1b[12H"},
        {"colours and attributes", "\x1b[1;38;5;208;48;2;1;2;3;4:3m",
         "\x1b[1;38;5;208;48;2;1;2;3;4:3m"},
        {"a direct colour after colons names its colour space first, empty or not",
         "\x1b[38:2::255:100:0;48:2:1:0:128:255;1m", "\x1b[38;2;255;100;0;48;2;0;128;255;1m"},
        {"or leaves it out, after colons or semicolons", "\x1b[38:2:255:100:0;48;2;7;8;9m",
         "\x1b[38;2;255;100;0;48;2;7;8;9m"},
        {"a colour out of range or cut short is dropped with its parameters",
         "\x1b[38;5;300;1m\x1b[2;48;2;1;2m\x1b[38m", "\x1b[1m"},
        {"renditions libvterm ignores are dropped", "\x1b[2;8;53m", ""},
        {"an SGR of many parameters is split at 16", "\x1b[" + manyParameters(20, "1") + "m",
         "\x1b[" + sixteen + "m\x1b[1;1;1;1m"},
        {"a sequence of thousands of separators", "\x1b[" + std::string(3000, ';') + "m",
         "\x1b[" + manyParameters(16, "0") + "m\x1b[" + manyParameters(16, "0") + "m"},
        {"parameters are held to 65535", "\x1b[99999999;5H\x1b[?1049;25h",
         "\x1b[65535;5H\x1b[?1049h"},
        {"a repeat of an ASCII character is written out, up to a row", "a\x1b[3bz\x1b[999b",
         "aaaaz" + std::string(20, 'z')},
        {"a repeat of nothing, or of anything but ASCII, is dropped",
         "\x1b[3b\xe4\xb8\x96\x1b[2be\xcc\x81\x1b[2b",
         "\xe4\xb8\x96"
         "e\xcc\x81"},
        {"character sets are applied to ASCII text",
         "\x1b(0qx\x1b(Bq\x1b)0\x0eq\x0fq\x1b*0\x1bNqq\x1b(A#\xc3\xa9",
         "\xe2\x94\x80\xe2\x94\x82q\xe2\x94\x80q\xe2\x94\x80q\xc2\xa3\xc3\xa9"},
        {"a repeat of a line-drawing character", "\x1b(0q\x1b[2b",
         "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
        {"known setting requests", "\x1bP$qm\x1b\\\x1bP$q q\x1b\\",
         "\x1bP$qm\x1b\\\x1bP$q q\x1b\\"},
        {"a request for another setting, or with parameters, is not handed on",
         "\x1bP$qx\x1b\\\x1bP1$qm\x1b\\", ""},
        {"titles and application strings are read to their end and dropped",
         "\x1b]0;title\x07t\x1b]2;x\x1b\\u\x1b_Gf=100;AAAA\x1b\\v\x1bX\x07sos\x1b\\w", "tuvw"},
        {"unknown escapes and sequences are dropped",
         "\x1b[3t\x1b[>4;1m\x1b"
         "Fa\x1b Gb",
         "ab"},
        {"a byte above 0x7F ends a sequence",
         "\x1b[\xc2"
         "b\x1b(\xa9x",
         "bx"},
        {"cursor saves and restores",
         "\x1b"
         "7\x1b"
         "8\x1b[?1049h\x1b[?1049l",
         "\x1b"
         "7\x1b"
         "8\x1b[?1049h\x1b[?1049l"},
        {"modes", "\x1b[?2004h\x1b[4h\x1b[?9999h\x1b[?6l", "\x1b[?2004h\x1b[4h\x1b[?6l"},
        {"answers that libvterm gives rightly", "\x1b[6n\x1b[c\x1b[>c\x1b[?25$p",
         "\x1b[6n\x1b[c\x1b[>c\x1b[?25$p"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewritten(c.stream), c.bytes) << c.name;
    }
}

// Double-width and double-height line controls are handed on only when the screen has two columns
// or more; the single-width one always is.
TEST(TerminalRewriterTest, DoubleWidthLinesNeedTwoColumns) {
    EXPECT_EQ(rewritten("\x1b#6\x1b#3\x1b#5", 2), "\x1b#6\x1b#3\x1b#5");
    EXPECT_EQ(rewritten("\x1b#6\x1b#3\x1b#5", 1), "\x1b#5");
}

TEST(TerminalRewriterTest, MarksEachStopAndWhetherTextGoesOn) {
    using Stop = TerminalRewriter::Stop;
    // Stops are offsets into the output bytes. The restore after ESC 8 sits at 2, and the refused
    // setting request after 'a' at 3. The 1049 reset adds a restore at the end, and the request
    // cut off by BEL adds an invalid request there too.
    TerminalRewriter rewriter(20);
    const auto& first = rewriter.rewrite("\x1b"
                                         "8a\x1bP$q\"p\x1b\\\x1b[?1049l\x1bP$q" +
                                         std::string(40, 'm') + "\x07");
    EXPECT_EQ(first.stops, (std::vector<Stop>{{2, Stop::Kind::restore},
                                              {3, Stop::Kind::invalidRequest},
                                              {first.bytes.size(), Stop::Kind::restore},
                                              {first.bytes.size(), Stop::Kind::invalidRequest}}));
    EXPECT_FALSE(first.continuesText);
    // The previous chunk ended with an answered request, so 'b' starts new text.
    EXPECT_FALSE(rewriter.rewrite("b").continuesText);
    // A sequence that is dropped leaves the text going on, as libvterm then sees it.
    EXPECT_TRUE(rewriter.rewrite("\x1b]0;t\x07\xcc\x81").continuesText);
    // A sequence that is handed on, here an attribute reset, also ends the text, so 'c' does not
    // continue it.
    rewriter.rewrite("\x1b[m");
    EXPECT_FALSE(rewriter.rewrite("c").continuesText);
    // One that is answered ends it, as libvterm's write is cut there.
    rewriter.rewrite("\x1bP$qx\x1b\\");
    EXPECT_FALSE(rewriter.rewrite("\xcc\x81").continuesText);
}

// Whatever the split, the same bytes come out, each sequence within one chunk.
TEST(TerminalRewriterTest, ASplitStreamGivesTheSameBytes) {
    // The stream holds multi-byte UTF-8, an SGR, a title, a setting request, a repeat, a C1
    // control, a character set switch, a mode and a stray byte, so the splits cut through each of
    // them.
    const std::string stream = "a\xc3\xa9\x1b[1;31mb\x1b]0;title\x07\xe4\xb8\x96\x1bP$qm\x1b\\"
                               "c\x1b[3b\xf0\x9f\x98\x80\xc2\x85\x1b(0q\x1b[?25l\xff"
                               "d";
    const std::string whole = rewritten(stream);
    // Each split uses a new rewriter. Bytes of a construct cut by the split must be held back
    // until the second call completes it.
    for (std::size_t split = 1; split < stream.size(); ++split) {
        TerminalRewriter rewriter(20);
        const std::string before =
            rewriter.rewrite(std::string_view(stream).substr(0, split)).bytes;
        const std::string after = rewriter.rewrite(std::string_view(stream).substr(split)).bytes;
        ASSERT_EQ(before + after, whole) << "split at " << split;
        // Nothing of a sequence is cut: the first part ends in text or at a sequence's end.
        EXPECT_EQ(whole.substr(0, before.size()), before) << "split at " << split;
    }
}
