/*
 * Checks the INI-backed preferences. An absent key reads as nullopt, while an empty string is a
 * present value. Each write is visible in the file and to a fresh reader at once. A stored value
 * reads through text, integer or number only when it has that kind.
 */
#include "Runtime/Preferences.h"
#include "Support/GitSandbox.h" // readFile, writeFile
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    std::string path() const { return (folder / "prefs.ini").string(); }
    // Each call opens a new Preferences on the same file, so a check through it shows what another
    // reader of the file sees.
    Preferences open() const { return Preferences(QString::fromStdString(path())); }

    TemporaryDirectory folder;
};

} // namespace

TEST_F(PreferencesTest, AnAbsentKeyDiffersFromAnEmptyOneAndWritesReachTheFileAtOnce) {
    Preferences preferences = open();
    EXPECT_FALSE(preferences.contains(PreferenceKey::backendBaseURL));
    EXPECT_EQ(preferences.text(PreferenceKey::backendBaseURL), std::nullopt);

    preferences.setText(PreferenceKey::backendBaseURL, "");
    preferences.setText(PreferenceKey::updateChannel, "beta, or not");
    EXPECT_TRUE(preferences.contains(PreferenceKey::backendBaseURL));
    EXPECT_EQ(preferences.text(PreferenceKey::backendBaseURL), "");

    // Another reader of the file sees both at once, at the top level, under the exact keys.
    const std::string file = readFile(path());
    // The comma-bearing value is written quoted, so it reads back as one string rather than a
    // list; the expected text also fixes both keys at the top level under [General], next to each
    // other in this order.
    EXPECT_NE(file.find("[General]\nUpdateChannel=\"beta, or not\"\nbackendBaseURL="),
              std::string::npos)
        << file;
    EXPECT_EQ(open().text(PreferenceKey::updateChannel), "beta, or not");

    preferences.remove(PreferenceKey::backendBaseURL);
    EXPECT_FALSE(open().contains(PreferenceKey::backendBaseURL));
}

TEST_F(PreferencesTest, AValueOfTheWrongKindReadsAsAbsent) {
    // Each line is written raw so it parses into a different kind: an unquoted comma makes a list,
    // @ByteArray(...) a byte array, and the rest plain strings.
    writeFile(path(), "[General]\n"
                      "backendBaseURL=https://a.example, https://b.example\n"
                      "ostrelWorktreeRootPath=@ByteArray(/tmp)\n"
                      "commentPollIntervalSeconds=fifteen\n"
                      "timeoutWatchdogIntervalSeconds= 7 \n"
                      "idleTimeoutMinutes=2.5\n"
                      "postExitCommentGraceSeconds=nan\n"
                      "codexPath=/usr/bin/codex\n");
    const Preferences preferences = open();

    struct Case {
        std::string_view key;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
    };
    // Expected reads per key: "fifteen" and "nan" are text but neither number kind, " 7 " trims to
    // 7 and counts as both, "2.5" is a number but not an integer, and codexArguments, never
    // written, is absent in all three.
    const Case cases[] = {
        {PreferenceKey::backendBaseURL, std::nullopt, std::nullopt, std::nullopt}, // a list
        {PreferenceKey::ostrelWorktreeRootPath, std::nullopt, std::nullopt, std::nullopt},
        {PreferenceKey::commentPollIntervalSeconds, "fifteen", std::nullopt, std::nullopt},
        {PreferenceKey::timeoutWatchdogIntervalSeconds, "7", 7, 7.0}, // INI trims
        {PreferenceKey::idleTimeoutMinutes, "2.5", std::nullopt, 2.5},
        {PreferenceKey::postExitCommentGraceSeconds, "nan", std::nullopt, std::nullopt},
        {PreferenceKey::codexPath, "/usr/bin/codex", std::nullopt, std::nullopt},
        {PreferenceKey::codexArguments, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferences.text(c.key), c.text) << c.key;
        EXPECT_EQ(preferences.integer(c.key), c.integer) << c.key;
        EXPECT_EQ(preferences.number(c.key), c.number) << c.key;
    }
}
