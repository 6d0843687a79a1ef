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
