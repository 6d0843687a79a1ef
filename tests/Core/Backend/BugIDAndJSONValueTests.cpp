/*
 * Checks two small value helpers by their expected outputs: BugID::normalized, which trims
 * surrounding whitespace, lower-cases and keeps the first eight user-perceived characters, and
 * JSONValue, whose decoding, typed accessors and equality are compared against values built with
 * its own factories.
 */
#include "Backend/BugID.h"
#include "Backend/JSONValue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ostrel;

TEST(BugID, Normalizes) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  ABCDEF1234\n", "abcdef12"},
        {"AbC", "abc"},
        {"", ""},
        {" \t\r\n ", ""},
        {"ABCDEFGH", "abcdefgh"},
        {"a b", "a b"},
        {"ÄÖÜÉÈÀÇÑÅØ", "äöüéèàçñ"},
        {"0123ABCD-0000-4000-8000-00000000CAFE", "0123abcd"},
        {"ABCDEFGH \n", "abcdefgh"},
        {"ABCDEFG \n", "abcdefg"},
        {"abcdefgh\u0301ij", "abcdefgh\u0301"},
        {"abcdefgÉ", "abcdefgé"},
        {"abcdefghÉ", "abcdefgh"},
        {"abc\r\ndefgh", "abc\r\ndefg"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BugID::normalized(c.input), c.expected) << c.input;
        EXPECT_EQ(BugID::normalized(BugID::normalized(c.input)), c.expected) << "idempotent";
    }
}

TEST(JSONValue, DecodesEveryKind) {
    const auto value = JSONValue::fromJson(nlohmann::json::parse(
        R"({"n": 3, "f": 3.5, "t": true, "s": "3", "z": null, "a": [], "o": {}, "l": [1, "x", null]})"));
    const auto& object = *value.objectValue();
    EXPECT_EQ(object.at("n"), JSONValue::number(3));
    EXPECT_EQ(object.at("f"), JSONValue::number(3.5));
    EXPECT_EQ(object.at("t"), JSONValue::boolean(true));
    EXPECT_EQ(object.at("s"), JSONValue::string("3"));
    EXPECT_EQ(object.at("z"), JSONValue::null());
    EXPECT_EQ(object.at("a"), JSONValue::array({}));
    EXPECT_EQ(object.at("o"), JSONValue::object({}));
    EXPECT_EQ(object.at("l"),
              JSONValue::array({JSONValue::number(1), JSONValue::string("x"), JSONValue::null()}));
}

// intValue answers only for whole numbers it can represent: 3.0 gives 3, while 3.5, 1e300 and 2^63
// give nullopt. Strings and booleans never convert, not even "3".
TEST(JSONValue, AccessorsNeverConvertBetweenKinds) {
    EXPECT_EQ(JSONValue::number(3.0).intValue(), 3);
    EXPECT_EQ(JSONValue::number(-2.0).intValue(), -2);
    EXPECT_EQ(JSONValue::number(3.5).intValue(), std::nullopt);
    EXPECT_EQ(JSONValue::number(1e300).intValue(), std::nullopt);
    EXPECT_EQ(JSONValue::number(9223372036854775808.0).intValue(), std::nullopt);
    EXPECT_EQ(JSONValue::string("3").intValue(), std::nullopt);
    EXPECT_EQ(JSONValue::boolean(true).intValue(), std::nullopt);
    EXPECT_EQ(JSONValue::number(1).stringValue(), std::nullopt);
    EXPECT_EQ(JSONValue::number(1).boolValue(), std::nullopt);
    EXPECT_EQ(JSONValue::array({}).objectValue(), nullptr);
}

// Objects compare without regard to key order, and 1 equals 1.0. Arrays compare in order, and null
// differs from the empty string. Strings compare by canonical equivalence, so a precomposed é
// equals e followed by a combining acute.
TEST(JSONValue, Equality) {
    const auto parse = [](const char* text) {
        return JSONValue::fromJson(nlohmann::json::parse(text));
    };
    EXPECT_EQ(parse(R"({"a": 1, "b": "x"})"), parse(R"({"b": "x", "a": 1.0})"));
    EXPECT_NE(parse("[1, 2]"), parse("[2, 1]"));
    EXPECT_NE(JSONValue::null(), JSONValue::string(""));
    EXPECT_EQ(JSONValue::string("\u00E9"), JSONValue::string("e\u0301"));
}
