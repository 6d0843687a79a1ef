/*
 * Checks how text is turned into bytes for the pseudo-terminal and how an initial prompt is split
 * into chunks. Line feeds and CR LF pairs each become one carriage return. Escape sequences and
 * UTF-8 bytes pass through unchanged.
 */
#include "Agent/TerminalInputEncoding.h"

#include <gtest/gtest.h>

using namespace ostrel;

// In "\r\r\n\n" the first CR stays, the CR LF pair becomes one CR and the last LF becomes a CR,
// giving three.
TEST(TerminalInputEncoding, LineFeedsBecomeCarriageReturns) {
    const struct {
        std::string input;
        std::string output;
    } cases[] = {
        {"a\nb", "a\rb"},       {"a\r\nb", "a\rb"}, {"\n\n", "\r\r"},
        {"\r\n\n", "\r\r"},     {"\r\r", "\r\r"},   {"\r", "\r"},
        {"\x1b[A", "\x1b[A"},   {"", ""},           {"\xE2\x80\xBA\n", "\xE2\x80\xBA\r"},
        {"\r\r\n\n", "\r\r\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalInputEncoding::dataForPTYWrite(c.input), c.output) << c.input;
    }
}

// Empty text sends nothing. Otherwise the text ends in a line feed and a lone "\n" follows. A
// missing line feed is added, and one of two or more trailing ones is dropped: "Fix it\n\n\n"
// gives "Fix it\n\n".
TEST(InitialPromptSendPlan, TextThenALoneLineFeed) {
    using Chunks = std::vector<std::string>;
    const struct {
        std::string text;
        Chunks chunks;
    } cases[] = {
        {"", {}},
        {"Fix it", {"Fix it\n", "\n"}},
        {"Fix it\n", {"Fix it\n", "\n"}},
        {"Fix it\n\n", {"Fix it\n", "\n"}},
        {"Fix it\n\n\n", {"Fix it\n\n", "\n"}},
        {"\n", {"\n", "\n"}},
        {"Fix it\r", {"Fix it\r\n", "\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InitialPromptSendPlan::chunks(c.text), c.chunks) << c.text;
    }
    // What reaches the terminal for a text ending in a carriage return.
    const auto chunks = InitialPromptSendPlan::chunks("T\r");
    // The "\r\n" added after "T\r" collapses into one CR, so no extra return is sent.
    EXPECT_EQ(TerminalInputEncoding::dataForPTYWrite(chunks[0]), "T\r");
    EXPECT_EQ(TerminalInputEncoding::dataForPTYWrite(chunks[1]), "\r");
}
