#include "Common/Unicode.h"
#include "Common/Uuid.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(Unicode, TrimsSeparatorsAndLineBreaksOnly) {
    EXPECT_EQ(unicode::trimWhitespaceAndNewlines("  a b\n"), "a b");
    EXPECT_EQ(unicode::trimWhitespaceAndNewlines("\t\u00A0\u2028x\u0085\r"), "x");
    EXPECT_EQ(unicode::trimWhitespaceAndNewlines(" \t\n "), "");
    EXPECT_EQ(unicode::trimWhitespaceAndNewlines(""), "");
}

TEST(Unicode, CountsGraphemeClusters) {
    EXPECT_EQ(unicode::prefixGraphemes("e\u0301abc", 2), "e\u0301a");
    EXPECT_EQ(unicode::prefixGraphemes("ab", 8), "ab");
    EXPECT_EQ(unicode::lowercased("ÄÖÜ ΣΑΣ"), "äöü σας");
}

TEST(Unicode, ReplacesInvalidUtf8) {
    EXPECT_EQ(unicode::replacingInvalidUtf8("a\xFF"
                                            "b"),
              "a\uFFFDb");
    EXPECT_EQ(unicode::replacingInvalidUtf8("ok \u00E9"), "ok \u00E9");
}

// ASCII text takes a short way around ICU; it must give ICU's answers.
TEST(Unicode, AsciiTextCountsAndLowerCasesAsICUDoes) {
    EXPECT_EQ(unicode::prefixGraphemes("ab\r\ncdefghij", 8), "ab\r\ncdefg");
    EXPECT_EQ(unicode::prefixGraphemes("\r\r\n\n", 2), "\r\r\n");
    EXPECT_EQ(unicode::prefixGraphemes("abc\r", 3), "abc");
    EXPECT_EQ(unicode::prefixGraphemes("", 8), "");
    EXPECT_EQ(unicode::lowercased("MiXeD-42_ID@Z[`"), "mixed-42_id@z[`");
}

// Well-formed text is copied whole; anything a strict decoder refuses still gets U+FFFD for
// each maximal ill-formed part.
TEST(Unicode, OnlyWellFormedUtf8PassesUnrepaired) {
    const std::string fffd = "\uFFFD";
    const struct {
        std::string bytes;
        std::string repaired;
    } cases[] = {
        {"\xC0\xAF", fffd + fffd},                       // overlong
        {"\xE0\x80\xAF", fffd + fffd + fffd},            // overlong, three bytes
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF0\x9F\x98", fffd},                          // cut short
        {"x\xE2\x82", "x" + fffd},
        {"\xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF", "\U0001F600 \uFFFF \U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::replacingInvalidUtf8(c.bytes), c.repaired) << c.bytes;
        EXPECT_EQ(unicode::isValidUtf8(c.bytes), c.bytes == c.repaired) << c.bytes;
    }
}

// Well-formed text is walked back in place, ill-formed text after its repair: the two ways
// agree on every character boundary (combining marks, emoji sequences and flags included).
TEST(Unicode, LastCharactersAreTheSameWithOrWithoutRepair) {
    std::string text;
    for (int round = 0; round < 40; ++round) {
        text += "ab e\u0301 \U0001F468\u200D\U0001F469 \U0001F1E9\U0001F1EA\U0001F1EB "
                "\u0915\u094D\u0937 \u4E16\r\n";
    }
    for (const std::size_t count : {1, 2, 3, 5, 8, 13, 100, 400, 599}) {
        const auto wellFormed = unicode::suffixGraphemes(text, count);
        EXPECT_EQ(unicode::suffixGraphemes(text + "\xFF", count + 1), wellFormed + "\uFFFD")
            << count;
    }
}

TEST(Uuid, ParsesEitherCaseAndPrintsUpperCase) {
    const auto uuid = Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->toString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(Uuid::parse(uuid->toString()), uuid);
    for (const char* bad :
         {"", "3f2504e0-4f89-11d3-9a0c-0305e82c330", "not-a-uuid",
          "3f2504e0-4f89-11d3-9a0c-0305e82c3301x", "3f2504e04f8911d39a0c0305e82c3301"}) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    }
    EXPECT_NE(Uuid::random(), Uuid::random());
}
