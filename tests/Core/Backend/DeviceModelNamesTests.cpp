/*
 * Checks DeviceModelNames against a hand-kept census of identifiers: families() lists each
 * identifier family as runs of major/minor numbers plus literal identifiers, and identifiers()
 * expands them. The first test requires every expanded identifier to have a non-empty name and the
 * per-family and overall counts to match. Further tests pin chosen names, the lookup's trimming
 * and case rules, the label rules of displayName, and that bug records decoded from JSON label
 * their device by the same rules.
 */
#include "Backend/DeviceModelNames.h"
#include "Backend/WireDecoding.h"
#include "Backend/WireRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

using namespace ostrel;

namespace {

// One run of identifiers sharing a major number, with minors from firstMinor to lastMinor
// inclusive, so {14, 5, 10} stands for six identifiers.
struct Range {
    int major;
    int firstMinor;
    int lastMinor;
};

// word is the identifier prefix and rows the count the family must expand to; specials are whole
// identifiers taken as written, outside the word+major,minor pattern.
struct Family {
    const char* word;
    std::size_t rows;
    std::vector<Range> ranges;
    std::vector<const char*> specials;
};

// The identifiers that the table must know, by family, with the number of rows each family has.
const std::vector<Family>& families() {
    // Built once on first call. rows is checked against the expansion, so for "Mac" the runs give
    // 2+2+6+4+12+3+9+8 = 46. The family with an empty word holds only specials.
    static const std::vector<Family> all{
        {"", 3, {}, {"i386", "x86_64", "arm64"}},
        {"Mac",
         46,
         {{13, 1, 2},
          {14, 2, 3},
          {14, 5, 10},
          {14, 12, 15},
          {15, 3, 14},
          {16, 1, 3},
          {16, 5, 13},
          {17, 2, 9}},
         {}},
        {"MacBook", 1, {{10, 1, 1}}, {}},
        {"MacBookAir", 6, {{7, 1, 2}, {8, 1, 2}, {9, 1, 1}, {10, 1, 1}}, {}},
        {"MacBookPro",
         22,
         {{11, 4, 5},
          {12, 1, 1},
          {13, 1, 3},
          {14, 1, 3},
          {15, 1, 4},
          {16, 1, 4},
          {17, 1, 1},
          {18, 1, 4}},
         {}},
        {"MacPro", 3, {{6, 1, 1}, {7, 1, 1}}, {"MacPro7,1-Rack"}},
        {"Macmini", 3, {{7, 1, 1}, {8, 1, 1}, {9, 1, 1}}, {}},
        {"VirtualMac", 2, {{2, 1, 1}}, {"VMM-x86_64"}},
        {"iMac",
         13,
         {{15, 1, 1}, {16, 1, 2}, {17, 1, 1}, {18, 1, 3}, {19, 1, 2}, {20, 1, 2}, {21, 1, 2}},
         {}},
        {"iMacPro", 1, {{1, 1, 1}}, {}},
        {"iPhone",
         62,
         {{1, 1, 2},  {2, 1, 1},  {3, 1, 3},  {4, 1, 1},  {5, 1, 4},  {6, 1, 2},  {7, 1, 2},
          {8, 1, 2},  {8, 4, 4},  {9, 1, 4},  {10, 1, 6}, {11, 2, 2}, {11, 4, 4}, {11, 6, 6},
          {11, 8, 8}, {12, 1, 1}, {12, 3, 3}, {12, 5, 5}, {12, 8, 8}, {13, 1, 4}, {14, 2, 8},
          {15, 2, 5}, {16, 1, 2}, {17, 1, 5}, {18, 1, 4}},
         {}},
        {"iPod",
         7,
         {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}, {7, 1, 1}, {9, 1, 1}},
         {}},
        {"iPad",
         98,
         {{1, 1, 2},   {2, 1, 7},   {3, 1, 6},    {4, 1, 9},  {5, 1, 4},   {6, 3, 4},  {6, 7, 8},
          {6, 11, 12}, {7, 1, 6},   {7, 11, 12},  {8, 1, 12}, {11, 1, 4},  {11, 6, 7}, {12, 1, 2},
          {13, 1, 2},  {13, 4, 11}, {13, 16, 19}, {14, 1, 6}, {14, 8, 11}, {15, 3, 8}, {16, 1, 6}},
         {}},
        {"Watch",
         57,
         {{1, 1, 2},
          {2, 3, 4},
          {2, 6, 7},
          {3, 1, 4},
          {4, 1, 4},
          {5, 1, 4},
          {5, 9, 12},
          {6, 1, 4},
          {6, 6, 18},
          {7, 1, 5},
          {7, 8, 20}},
         {}},
    };
    return all;
}

// Specials come first, then each run in order; {"iPhone", rows, {{15, 2, 5}}} would add iPhone15,2
// through iPhone15,5.
std::vector<std::string> identifiers(const Family& family) {
    std::vector<std::string> result(family.specials.begin(), family.specials.end());
    for (const auto& range : family.ranges) {
        for (int minor = range.firstMinor; minor <= range.lastMinor; ++minor) {
            result.push_back(family.word + std::to_string(range.major) + "," +
                             std::to_string(minor));
        }
    }
    return result;
}

} // namespace

// A wrong run shows up as a count mismatch for its family, and a gap in the table as a missing or
// empty name for one identifier.
TEST(DeviceModelNames, TableNamesEveryCountedIdentifier) {
    std::size_t total = 0;
    for (const auto& family : families()) {
        const auto all = identifiers(family);
        EXPECT_EQ(all.size(), family.rows) << family.word;
        for (const auto& identifier : all) {
            const auto name = DeviceModelNames::name(identifier);
            EXPECT_TRUE(name && !name->empty()) << identifier;
        }
        total += all.size();
    }
    // The sum of all rows: 3+46+1+6+22+3+3+2+13+1+62+7+98+57 = 324.
    EXPECT_EQ(total, 324u);
}

// Several identifiers may share one name, as i386 and arm64 or iPhone9,1 and iPhone9,3 do.
TEST(DeviceModelNames, KnownNames) {
    const struct {
        const char* identifier;
        const char* name;
    } cases[] = {
        {"arm64", "iPhone Simulator"},
        {"i386", "iPhone Simulator"},
        {"Mac14,2", "MacBook Air (M2, 2022)"},
        {"MacPro7,1-Rack", "Mac Pro (Rack, 2019)"},
        {"VMM-x86_64", "Virtual Machine (x86_64)"},
        {"VirtualMac2,1", "Apple Virtual Machine"},
        {"iMacPro1,1", "iMac Pro"},
        {"iPhone15,2", "iPhone 14 Pro"},
        {"iPhone18,4", "iPhone Air"},
        {"iPod9,1", "7th Gen iPod"},
        {"iPad8,2", "iPad Pro 11 inch 3rd Gen (1TB, WiFi)"},
        {"Watch7,5", "Apple Watch Ultra 2"},
        {"iPhone9,1", "iPhone 7"},
        {"iPhone9,3", "iPhone 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceModelNames::name(c.identifier), c.name) << c.identifier;
    }
}

// Whitespace at either end is trimmed before lookup, but case must match exactly. Empty, blank,
// absent and unknown identifiers all give nullopt.
TEST(DeviceModelNames, LookUpTrimsButMatchesCaseExactly) {
    EXPECT_EQ(DeviceModelNames::name(" iPhone15,2\n"), "iPhone 14 Pro");
    EXPECT_EQ(DeviceModelNames::name("iphone15,2"), std::nullopt);
    EXPECT_EQ(DeviceModelNames::name(""), std::nullopt);
    EXPECT_EQ(DeviceModelNames::name(" \t"), std::nullopt);
    EXPECT_EQ(DeviceModelNames::name(std::nullopt), std::nullopt);
    EXPECT_EQ(DeviceModelNames::name("iPhone99,1"), std::nullopt);
}

// From the cases: both inputs are trimmed, and a blank one counts as absent. The label is the
// given name, or else the table's name, followed by the identifier in parentheses. A name equal to
// the identifier gives the identifier alone, as does an unknown identifier with no name; no
// identifier gives the name alone, and neither gives nullopt. So (" iPhone15,2 ", "  Ann's
// phone\n") gives "Ann's phone (iPhone15,2)".
TEST(DeviceModelNames, DisplayRules) {
    using Text = std::optional<std::string_view>;
    const struct {
        Text identifier;
        Text name;
        std::optional<std::string> label;
    } cases[] = {
        {"iPhone15,2", std::nullopt, "iPhone 14 Pro (iPhone15,2)"},
        {" iPhone15,2 ", "  Ann's phone\n", "Ann's phone (iPhone15,2)"},
        {"iPhone15,2", "iPhone 13", "iPhone 13 (iPhone15,2)"},
        {"iPhone99,1", std::nullopt, "iPhone99,1"},
        {"iPhone99,1", "Lab rig", "Lab rig (iPhone99,1)"},
        {"iPhone15,2", "iPhone15,2", "iPhone15,2"},
        {"iPhone15,2", " iPhone15,2\t", "iPhone15,2"},
        {" ", "Ann's phone ", "Ann's phone"},
        {std::nullopt, "Ann's phone", "Ann's phone"},
        {" ", "\n", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"iPhone15,2", "   ", "iPhone 14 Pro (iPhone15,2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceModelNames::displayName(c.identifier, c.name), c.label)
            << c.identifier.value_or("<none>") << " / " << c.name.value_or("<none>");
    }
}

// device_model plays the identifier and device_name the name in displayName's rules, for both
// summary and detail records.
TEST(DeviceModelNames, BugRecordsLabelTheirDevice) {
    nlohmann::json bug = {{"id", "b1"},
                          {"title", "t"},
                          {"metadata", nullptr},
                          {"status", "open"},
                          {"occurred_at", "2026-03-01T10:20:30Z"},
                          {"created_at", "2026-03-01T10:20:30Z"},
                          {"updated_at", "2026-03-01T10:20:30Z"},
                          {"attachment_count", 0},
                          {"comment_count", 0},
                          {"app_id", "6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"},
                          {"bundle_id", "com.acme.app"},
                          {"app_name", "Acme"}};
    // With neither device field the label is absent.
    EXPECT_EQ(BKBugSummaryDTO::fromJson(bug, "").displayDeviceModel(), std::nullopt);
    bug["device_model"] = "iPhone15,2";
    EXPECT_EQ(BKBugSummaryDTO::fromJson(bug, "").displayDeviceModel(),
              "iPhone 14 Pro (iPhone15,2)");
    // A device_name equal to the model collapses the label to the identifier alone.
    bug["device_name"] = "iPhone15,2";
    EXPECT_EQ(BKBugSummaryDTO::fromJson(bug, "").displayDeviceModel(), "iPhone15,2");
    bug["device_name"] = "Ann's phone";
    EXPECT_EQ(BKBugDetailDTO::fromJson(bug, "").displayDeviceModel(), "Ann's phone (iPhone15,2)");
}
