#include "QueueSession/SessionMetadataFile.h"
#include "Support/GitSandbox.h" // readFile
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const std::filesystem::path golden =
    std::filesystem::path(OSTREL_TESTS_SOURCE_DIR) / "App/QueueSession/Golden";

// A queue session's start from fixed inputs: a signed-in model's environment, a resumed
// session's launch, a goal with quotes and a path.
SessionMetadata fixedMetadata() {
    BugQueueItem item;
    item.id = *Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    item.bugID = "3f2a9c1b";
    item.appName = "Shop App";
    item.bundleID = "com.example.shop";
    AppMapping mapping;
    mapping.bundleID = item.bundleID;
    mapping.appName = item.appName;
    mapping.repoPath = "/home/tester/src/shop";
    mapping.worktreeRootPath = "/home/tester/worktrees";
    mapping.baseBranch = "develop";
    return SessionMetadata::forQueueItem(
        item, mapping, *Uuid::parse("a1b2c3d4-0000-4000-8000-00000000abcd"), 2,
        {"/bin/bash", "-lic",
         "exec '/usr/local/bin/codex' 'resume' '--dangerously-bypass-approvals-and-sandbox' "
         "'--no-alt-screen' '-C' '/home/tester/src/shop' 'C0FFEE00-0000-4000-8000-000000000001'"},
        {{"PATH", "/opt/homebrew/bin:/usr/bin"},
         {"BRAVIK_ADMIN_TOKEN", "secret-token"},
         {"CODEX_HOME", "/home/tester/.codex"},
         {"TERM", "xterm-256color"},
         {"LANG", "C.UTF-8"},
         {"lower", "last"}},
        "/goal\nFix \"it\" in /src/a.c\n", *iso8601::parse("2026-03-01T14:05:09.987Z"));
}

} // namespace

TEST(SessionMetadataFileTest, FixedInputsGiveTheGoldenFileByteForByte) {
    EXPECT_EQ(SessionMetadataFile::contents(fixedMetadata()), readFile(golden / "metadata.json"));
}

TEST(SessionMetadataFileTest, TheTokenNeverReachesTheFileAndTheOtherValuesReadBack) {
    const std::string text = SessionMetadataFile::contents(fixedMetadata());
    EXPECT_EQ(text.find("secret-token"), std::string::npos);

    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.size(), 17U);
    EXPECT_EQ(json["environment"]["BRAVIK_ADMIN_TOKEN"], "<redacted>");
    EXPECT_TRUE(json["attemptNumber"].is_number_integer());
    EXPECT_EQ(json["worktreePath"], "/home/tester/worktrees/Shop-App-3f2a9c1b");
    EXPECT_EQ(json["featureBranch"], "Shop-App-3f2a9c1b");
    EXPECT_EQ(json["goalText"], "/goal\nFix \"it\" in /src/a.c\n");
    EXPECT_EQ(json["startedAt"], "2026-03-01T14:05:09Z");
}

TEST(SessionMetadataFileTest, VariablesNamedAsSecretsAreRedacted) {
    const struct {
        const char* name;
        bool secret;
    } cases[] = {
        {"BRAVIK_ADMIN_TOKEN", true},
        {"GITHUB_TOKEN", true},
        {"tokens", true},
        {"AWS_SECRET_ACCESS_KEY", true},
        {"DB_PASSWORD", true},
        {"MYSQL_PASSWD", true},
        {"GOOGLE_APPLICATION_CREDENTIALS", true},
        {"OPENAI_API_KEY", true},
        {"openai_apikey", true},
        {"AWS_ACCESS_KEY_ID", true},
        {"SSH_PRIVATE_KEY_PATH", true},
        {"SSH_KEY", true},
        {"Signing_Key", true},
        {"NPM_AUTH", true},
        {"MYSQL_PWD", true},
        {"PATH", false},
        {"PWD", false},
        {"OLDPWD", false},
        {"HOME", false},
        {"TERM", false},
        {"KEYBOARD_LAYOUT", false},
        {"KEY", false},
        {"SSH_KEYS", false},
        {"AUTHOR", false},
        {"XAUTHORITY", false},
        {"MONKEY", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionMetadataFile::holdsSecret(c.name), c.secret) << c.name;
    }

    SessionMetadata metadata = fixedMetadata();
    metadata.environment["OPENAI_API_KEY"] = "sk-live-1234";
    metadata.environment["SSH_KEY"] = "ssh-key-material";
    const std::string text = SessionMetadataFile::contents(metadata);
    EXPECT_EQ(text.find("sk-live-1234"), std::string::npos);
    EXPECT_EQ(text.find("ssh-key-material"), std::string::npos);
    const auto environment = nlohmann::json::parse(text)["environment"];
    std::vector<std::string> names;
    for (const auto& [name, value] : environment.items()) {
        names.push_back(name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"BRAVIK_ADMIN_TOKEN", "CODEX_HOME", "LANG",
                                        "OPENAI_API_KEY", "PATH", "SSH_KEY", "TERM", "lower"}));
    EXPECT_EQ(environment["OPENAI_API_KEY"], "<redacted>");
    EXPECT_EQ(environment["SSH_KEY"], "<redacted>");
    EXPECT_EQ(environment["PATH"], "/opt/homebrew/bin:/usr/bin");
}

// A password inside a URL is a secret whatever the variable's name.
TEST(SessionMetadataFileTest, TheUserInfoOfURLsInValuesIsMasked) {
    const struct {
        const char* name;
        const char* value;
        const char* recorded;
    } cases[] = {
        {"DATABASE_URL", "postgres://user:pw-1@host/db", "postgres://<redacted>@host/db"},
        {"HTTPS_PROXY", "http://user:pw-2@proxy:3128", "http://<redacted>@proxy:3128"},
        {"MIRRORS", "https://a:pw-3@one/x https://pw-4@two",
         "https://<redacted>@one/x "
         "https://<redacted>@two"},
        {"MYSQL_PWD", "pw-5", "<redacted>"},
        {"http_proxy", "http://proxy:3128", "http://proxy:3128"},
        {"EMAIL", "someone@example.com", "someone@example.com"},
        {"PWD", "/home/tester/src/shop", "/home/tester/src/shop"},
    };
    SessionMetadata metadata = fixedMetadata();
    for (const auto& c : cases) {
        metadata.environment[c.name] = c.value;
    }
    const std::string text = SessionMetadataFile::contents(metadata);
    for (const char* password : {"pw-1", "pw-2", "pw-3", "pw-4", "pw-5"}) {
        EXPECT_EQ(text.find(password), std::string::npos) << password;
    }
    const auto environment = nlohmann::json::parse(text)["environment"];
    for (const auto& c : cases) {
        EXPECT_EQ(environment[c.name], c.recorded) << c.name;
    }
}

TEST(SessionMetadataFileTest, TheFileReplacesAnOldOneAtomicallyAndOnlyTheUserReadsIt) {
    TemporaryDirectory folder;
    writeFile(folder / "metadata.json", "old");
    ::chmod((folder / "metadata.json").c_str(), 0644);

    SessionMetadataFile::write(folder.path(), fixedMetadata());

    EXPECT_EQ(readFile(folder / "metadata.json"), SessionMetadataFile::contents(fixedMetadata()));
    struct stat status {};
    ASSERT_EQ(::stat((folder / "metadata.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SessionMetadataFileTest, AnUnwritableFolderIsAFileSystemErrorAndNothingIsLeft) {
    TemporaryDirectory folder;
    const auto missing = folder / "attempts" / "001";
    EXPECT_THROW(SessionMetadataFile::write(missing, fixedMetadata()),
                 std::filesystem::filesystem_error);

    // A folder where the file should go cannot be replaced: the old content stays.
    std::filesystem::create_directories(folder / "metadata.json");
    EXPECT_THROW(SessionMetadataFile::write(folder.path(), fixedMetadata()),
                 std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "metadata.json"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}
