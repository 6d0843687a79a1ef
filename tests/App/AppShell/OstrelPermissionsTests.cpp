/*
 * Tests the permission helpers. These read a codex CLI's version by running it, parse and compare
 * version texts, describe version mismatches, and decide whether a client has a privacy grant.
 * Version tests run small shell scripts made in a temporary folder, and bound each run with a time
 * limit. Privacy tests write databases with the access table's layout at a system path and a user
 * path. They then ask about one service for a set of clients, given as identifiers and paths.
 */
#include "App/Support/AppTest.h" // patience
#include "AppShell/OstrelPermissions.h"
#include "Store/Database.h"
#include "Support/GitSandbox.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestAgent.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace ostrel;
using namespace ostrel::OstrelPermissions;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

// A program in the folder that runs the shell script.
std::string script(const TemporaryDirectory& folder, const std::string& name,
                   const std::string& body) {
    const fs::path path = folder / name;
    writeFile(path, "#!/bin/sh\n" + body);
    // owner_all gives the owner read, write and execute, which lets the script be run directly.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

} // namespace

TEST(OstrelPermissionsVersions, ReadsWhatTheCLIPrintsOnEitherStream) {
    TemporaryDirectory folder;
    const struct {
        const char* name;
        std::string body;
        std::optional<std::string> version;
    } cases[] = {
        {"stdout", "echo 'codex-cli 0.50.0'\n", "0.50.0"},
        {"stderr", "echo 'codex-cli v0.50.0' >&2\n", "0.50.0"},
        {"status-1", "echo 'codex-cli 0.50.0'\nexit 1\n", std::nullopt},
        {"signalled", "echo 'codex-cli 0.50.0'\nkill -TERM $$\n", std::nullopt},
        {"silent", "exit 0\n", std::nullopt},
        {"not-utf8", "printf 'codex-cli 0.5\\377\\n'\n", std::nullopt},
    };
    // Each ends by itself: the limit only keeps a broken run from hanging, however slow the
    // machine is to start it.
    for (const auto& c : cases) {
        // A script that exits non-zero or is killed by a signal yields no version, even after
        // printing one. A byte that is not valid UTF-8 also yields none, and a "v" before the
        // number is dropped.
        EXPECT_EQ(executableVersion(script(folder, c.name, c.body), patience), c.version) << c.name;
    }
    EXPECT_EQ(executableVersion(testAgentPath(), patience), "0.1.0");
    // Without a limit argument the call still returns nothing for a missing file and for one
    // written without the execute bit.
    EXPECT_EQ(executableVersion((folder / "missing").string()), std::nullopt);
    writeFile(folder / "not-executable", "#!/bin/sh\necho 'codex-cli 1.0'\n");
    EXPECT_EQ(executableVersion((folder / "not-executable").string()), std::nullopt);
}

// A CLI that does not end in time, or that leaves a process holding its output open, never
// holds the checklist: the limit covers the read, and the CLI's process group is killed.
TEST(OstrelPermissionsVersions, TheLimitCoversTheReadAndKillsTheProcessGroup) {
    TemporaryDirectory folder;
    const fs::path pidFile = folder / "background.pid";

    const std::string sleeper = script(folder, "sleeper", "sleep 600\necho 'codex-cli 1.0'\n");
    // The script sleeps before printing, so the 300 millisecond limit ends it with nothing read.
    EXPECT_EQ(executableVersion(sleeper, std::chrono::milliseconds(300)), std::nullopt);

    // Its child's pid is written before the limit, on a loaded machine too.
    const std::string keeper =
        script(folder, "keeper",
               "echo 'codex-cli 1.0'\nsleep 600 &\necho $! > '" + pidFile.string() + "'\nwait\n");
    // The version is printed at once, but the script waits on its child, so the run does not end
    // within the second and yields nothing. The child it started in the background must then be
    // ended as well.
    EXPECT_EQ(executableVersion(keeper, std::chrono::seconds(1)), std::nullopt);
    const pid_t background = std::stoi(readFile(pidFile));
    EXPECT_TRUE(waitUntil([&] { return processEnded(background); }))
        << "the CLI's child was left running";

    // The wrapper ends at once and its child keeps the pipe open: the version is read, and
    // the child ends with the probe.
    fs::remove(pidFile);
    const std::string wrapper =
        script(folder, "wrapper",
               "echo 'codex-cli 2.0'\n(sleep 600 & echo $! > '" + pidFile.string() + "')\n");
    // Here the script itself ends, and the version is read although the sleeping child still holds
    // the output open. The 20 second limit only bounds a failing run.
    EXPECT_EQ(executableVersion(wrapper, std::chrono::seconds(20)), "2.0");
    const pid_t left = std::stoi(readFile(pidFile));
    EXPECT_TRUE(waitUntil([&] { return processEnded(left); }))
        << "the CLI's child was left running";
}

TEST(OstrelPermissionsVersions, ParsesAndComparesVersionTexts) {
    const struct {
        const char* output;
        std::optional<std::string> version;
    } parsed[] = {
        {"codex-cli 1.2.3", "1.2.3"},
        {"codex-cli 0.50.0\n", "0.50.0"},
        {"v0.9", "0.9"},
        {"V0.9", "V0.9"},
        {"\tcodex\n 1.0 \r\n", "1.0"},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {"v", std::nullopt},
    };
    // In these cases the final word of the trimmed output is kept, with a lower-case "v" before it
    // removed. An upper-case "V" stays, and a lone "v" leaves nothing.
    for (const auto& c : parsed) {
        EXPECT_EQ(parseVersion(c.output), c.version) << c.output;
    }

    const struct {
        std::optional<std::string> left;
        std::optional<std::string> right;
        bool match;
    } compared[] = {
        {"v1.2.3", "1.2.3", true},      {"0.50.0", " v0.50.0\n", true},
        {"0.50.0", "0.50.1", false},    {"V0.50.0", "0.50.0", false},
        {"1.2.3", std::nullopt, false}, {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : compared) {
        // Both sides are parsed before comparing, so a "v" prefix and surrounding whitespace are
        // ignored. A side with no version never matches, not even another absent one.
        EXPECT_EQ(versionsMatch(c.left, c.right), c.match)
            << c.left.value_or("-") << " / " << c.right.value_or("-");
    }
}

TEST(OstrelPermissionsVersions, DetailNamesTheFirstProblem) {
    const std::optional<std::string> none;
    const std::string cli = "/usr/bin/codex";
    const std::string app = "/Applications/Codex.app/Contents/Resources/codex";
    // The arguments are CLI path, CLI version, app path and app version. Here both CLI values are
    // absent, and the missing path is what gets reported.
    EXPECT_EQ(versionMatchDetail(none, none, app, "1.0"),
              "The Codex CLI executable was not found.");
    EXPECT_EQ(versionMatchDetail(cli, "1.0", none, none),
              "Codex.app's bundled codex executable was not found.");
    EXPECT_EQ(versionMatchDetail(cli, none, app, "1.0"),
              "Unable to read the Codex CLI version at /usr/bin/codex.");
    EXPECT_EQ(versionMatchDetail(cli, "1.0", app, none),
              "Unable to read the Codex.app bundled CLI version at " + app + ".");
    // Once parsed, "1.0" and "v1.0" are equal, and the message quotes the parsed 1.0.
    EXPECT_EQ(versionMatchDetail(cli, "1.0", app, "v1.0"),
              "Both report 1.0. CLI: /usr/bin/codex. App: " + app + ".");
    EXPECT_EQ(versionMatchDetail(cli, "1.0", app, "1.1"),
              "CLI 1.0 at /usr/bin/codex; Codex.app 1.1 at " + app +
                  ". Update one or point Ostrel at Codex.app's bundled CLI.");
}

namespace {

// One row of the access table, in column order: service, client, client_type, auth_value and
// last_modified.
struct Row {
    std::string service;
    std::string client;
    int type;
    int authValue;
    int lastModified;
};

// A privacy database of the desktop's layout holding the rows.
void writePrivacyDatabase(const fs::path& path, const std::vector<Row>& rows) {
    fs::create_directories(path.parent_path());
    Database database(path.string());
    database.execute("CREATE TABLE access (service TEXT NOT NULL, client TEXT NOT NULL, "
                     "client_type INTEGER NOT NULL, auth_value INTEGER NOT NULL, "
                     "last_modified INTEGER NOT NULL)");
    // Each row is one insert with its values bound as parameters.
    for (const Row& row : rows) {
        database.execute("INSERT INTO access VALUES (?, ?, ?, ?, ?)",
                         {SQLValue::text(row.service), SQLValue::text(row.client),
                          SQLValue::integer(row.type), SQLValue::integer(row.authValue),
                          SQLValue::integer(row.lastModified)});
    }
}

constexpr const char* accessibility = "kTCCServiceAccessibility";

} // namespace

TEST(OstrelPermissionsPrivacyDatabase, ReadsGrantsDenialsAndUnreadableDatabases) {
    // How each database is laid out: absent, unreadable (a folder where the file should be),
    // or a database with these rows.
    struct Layout {
        enum { absent, unreadable, rows } kind = absent;
        std::vector<Row> content;
    };
    const Layout absent;
    const Layout unreadable{Layout::unreadable, {}};
    const Layout empty{Layout::rows, {}};
    const auto with = [](std::vector<Row> content) {
        return Layout{Layout::rows, content};
    };
    // In these cases auth_value 2 counts as a grant, 0 as a denial, and 3 as neither. A
    // client_type of 0 marks a bundle identifier and 1 a path, as tccClients also shows below.
    const Row grantedApp{accessibility, "com.openai.codex", 0, 2, 10};
    const Row deniedApp{accessibility, "com.openai.codex", 0, 0, 10};
    const Row limitedApp{accessibility, "com.openai.codex", 0, 3, 10};
    const Row grantedElsewhere{"kTCCServiceScreenCapture", "com.openai.codex", 0, 2, 10};
    const Row grantedAsPath{accessibility, "com.openai.codex", 1, 2, 10};

    // Only a readable database can answer "not granted"; with none readable the answer is unknown.
    // A user grant wins over a system denial here, and a value of 3 counts for nothing. Of two
    // rows for the same client, the one with last_modified 20 decides over the one with 10.
    const struct {
        const char* name;
        Layout system;
        Layout user;
        TCCAuthorization answer;
    } cases[] = {
        {"neither exists", absent, absent, TCCAuthorization::unknown},
        {"system unreadable, user without rows", unreadable, empty, TCCAuthorization::unknown},
        {"system unreadable, user denies", unreadable, with({deniedApp}),
         TCCAuthorization::notGranted},
        {"system unreadable, user grants", unreadable, with({grantedApp}),
         TCCAuthorization::granted},
        {"system readable without rows", empty, absent, TCCAuthorization::notGranted},
        {"only the user's, without rows", absent, empty, TCCAuthorization::notGranted},
        {"system denies, user grants", with({deniedApp}), with({grantedApp}),
         TCCAuthorization::granted},
        {"another value is ignored", unreadable, with({limitedApp}), TCCAuthorization::unknown},
        {"another service", empty, with({grantedElsewhere}), TCCAuthorization::notGranted},
        {"a bundle id is no path", empty, with({grantedAsPath}), TCCAuthorization::notGranted},
        {"the latest row counts",
         with({{accessibility, "com.openai.codex", 0, 2, 10},
               {accessibility, "com.openai.codex", 0, 0, 20}}),
         absent, TCCAuthorization::notGranted},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so no database carries over to the next.
        TemporaryDirectory folder;
        const PrivacyDatabases databases{(folder / "system/TCC.db").string(),
                                         (folder / "user/TCC.db").string()};
        for (const auto& [layout, path] :
             {std::pair{c.system, databases.system}, std::pair{c.user, databases.user}}) {
            if (layout.kind == Layout::unreadable) {
                // A folder at the database path makes the path exist yet unreadable as a database.
                fs::create_directories(path);
            } else if (layout.kind == Layout::rows) {
                writePrivacyDatabase(path, layout.content);
            }
        }
        // The identifier is padded with whitespace, so every case also checks that it is trimmed
        // before matching rows.
        EXPECT_EQ(tccAuthorization(accessibility, {" com.openai.codex\n"}, {}, databases,
                                   folder.path().string()),
                  c.answer)
            << c.name;
    }
}

TEST(OstrelPermissionsPrivacyDatabase, FindsAPathGrantThroughItsResolvedVariant) {
    TemporaryDirectory folder;
    const fs::path real = folder / "opt/codex/bin/codex";
    writeFile(real, "");
    fs::create_directories(folder / "bin");
    // The client is asked about through the link, while the grant names the file the link points
    // to.
    fs::create_symlink(real, folder / "bin/codex");
    const PrivacyDatabases databases{(folder / "system/TCC.db").string(),
                                     (folder / "home/Library/TCC.db").string()};
    writePrivacyDatabase(databases.system, {{accessibility, real.string(), 1, 2, 10}});

    // The link's resolved target equals the granted path, so the grant is found. A path that does
    // not exist has no such target and gets no grant.
    EXPECT_EQ(tccAuthorization(accessibility, {}, {(folder / "bin/codex").string()}, databases,
                               (folder / "home").string()),
              TCCAuthorization::granted);
    EXPECT_EQ(tccAuthorization(accessibility, {}, {(folder / "bin/other").string()}, databases,
                               (folder / "home").string()),
              TCCAuthorization::notGranted);
}

TEST(OstrelPermissionsPrivacyDatabase, ClientsAreTheTrimmedIdentifiersAndEveryPathVariant) {
    TemporaryDirectory folder;
    const std::string home = (folder / "home").string();
    fs::create_directories(folder / "home/bin");
    // Blank identifiers are dropped, and the padded duplicate collapses once trimmed. The path
    // gets "~" expanded and appears both as written and with ".." removed.
    const auto clients = tccClients({" com.openai.codex ", "", "\n", "com.openai.codex"},
                                    {"~/bin/../bin/codex"}, home);
    const std::set<TCCClient> expected{
        {"com.openai.codex", 0},
        {home + "/bin/../bin/codex", 1},
        {home + "/bin/codex", 1},
    };
    EXPECT_EQ(std::set<TCCClient>(clients.begin(), clients.end()), expected);
    // Comparing sizes as well shows the returned list has no duplicates, which the set comparison
    // alone would hide.
    EXPECT_EQ(clients.size(), expected.size());
    // forHome places the user database below the given home's Library folder.
    EXPECT_EQ(PrivacyDatabases::forHome("/home/u").user,
              "/home/u/Library/Application Support/com.apple.TCC/TCC.db");
}
