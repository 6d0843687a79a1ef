#include "Backend/KeychainStore.h"
#include "Common/Spawn.h"
#include "Support/TemporaryDirectory.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace ostrel;

// These tests run against the Secret Service of the test session (see scripts/with-keyring.sh).
// Tests run in parallel on one keyring, so each uses accounts of its own.

namespace {

const char* const service = "BravikOstrel";

struct Output {
    int status = -1;
    std::string text; // standard output and standard error
};

// Starts the program (found on PATH) with standard input from `in`, standard output to `out`
// and standard error to `error`, or to `out` too when not given.
pid_t spawnProgram(std::vector<std::string> arguments, int in, int out, int error = -1) {
    std::vector<char*> argv = nullTerminated(arguments);
    SpawnFileActions actions;
    if (actions.status != 0 || posix_spawn_file_actions_adddup2(&actions.value, in, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&actions.value, out, 1) != 0 ||
        posix_spawn_file_actions_adddup2(&actions.value, error < 0 ? out : error, 2) != 0) {
        return -1;
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions.value, nullptr, argv.data(), environ);
    return spawned == 0 ? pid : -1;
}

// Runs the program with the arguments, feeding `input` on its standard input.
Output runProgram(const std::vector<std::string>& arguments, const std::string& input = {}) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = spawnProgram(arguments, toChild[0], fromChild[1]);
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        ADD_FAILURE() << "cannot start " << arguments.front();
        return {};
    }
    if (!input.empty() && write(toChild[1], input.data(), input.size()) < 0) {
        ADD_FAILURE() << "cannot write to " << arguments.front();
    }
    close(toChild[1]);
    Output output;
    std::array<char, 4096> buffer;
    ssize_t count = 0;
    while ((count = read(fromChild[0], buffer.data(), buffer.size())) > 0) {
        output.text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    close(fromChild[0]);
    waitpid(pid, &output.status, 0);
    return output;
}

Output secretTool(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), "secret-tool");
    return runProgram(arguments, input);
}

// A session bus of its own on which no Secret Service runs, and none can be activated.
class BusWithoutSecretService {
public:
    BusWithoutSecretService() {
        const auto socket = folder_ / "bus";
        address_ = "unix:path=" + socket.string();
        std::ofstream(folder_ / "bus.conf")
            << "<busconfig><type>session</type><listen>" << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>";
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = spawnProgram(
            {"dbus-daemon", "--nofork", "--config-file=" + (folder_ / "bus.conf").string()}, null,
            null);
        close(null);
        // Wait for the bus to listen; the limit only keeps a broken daemon from hanging the test.
        for (int attempt = 0; attempt < 1000 && pid_ > 0 && !std::filesystem::exists(socket);
             ++attempt) {
            usleep(10'000);
        }
    }
    ~BusWithoutSecretService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    BusWithoutSecretService(const BusWithoutSecretService&) = delete;
    BusWithoutSecretService& operator=(const BusWithoutSecretService&) = delete;

    const std::string& address() const { return address_; }

private:
    ostrel::testing::TemporaryDirectory folder_;
    std::string address_;
    pid_t pid_ = -1;
};

// An X display of its own, on an Xvfb that picks a free display number.
class XDisplay {
public:
    XDisplay() {
        int number[2];
        if (pipe2(number, O_CLOEXEC) != 0) {
            return;
        }
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = spawnProgram({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, null, number[1], null);
        close(null);
        close(number[1]);
        // Xvfb writes the number once it accepts clients; a server that fails closes the pipe.
        std::string digits;
        char digit = 0;
        while (read(number[0], &digit, 1) == 1 && digit != '\n') {
            digits += digit;
        }
        close(number[0]);
        if (!digits.empty()) {
            name_ = ":" + digits;
        }
    }
    ~XDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Empty when the server did not start.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A keyring of its own, unlocked, on a bus of its own that becomes this process's session
// bus, with no display: locking it leaves the keyring of the tests running beside alone, and
// its unlock prompt cannot be shown, so it is dismissed at once instead of waiting for a user.
// For a child process that has not reached any bus yet.
class PrivateKeyring {
public:
    PrivateKeyring() {
        std::filesystem::create_directories(folder_ / "home");
        std::filesystem::create_directories(folder_ / "runtime");
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
        setenv("HOME", (folder_ / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("DISPLAY");
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        int password[2];
        if (pipe2(password, O_CLOEXEC) != 0) {
            return;
        }
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        daemon_ = spawnProgram(
            {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            password[0], null);
        close(null);
        close(password[0]);
        [[maybe_unused]] const auto written = write(password[1], "locked-test", 11);
        close(password[1]);
        // Wait for the service to own its name; the limit only keeps a broken daemon from
        // hanging the test.
        for (int attempt = 0; attempt < 1000 && !serviceIsUp(); ++attempt) {
            usleep(10'000);
        }
    }
    ~PrivateKeyring() {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Locks the default collection through the Secret Service's own Lock method.
    bool lockDefaultCollection() const {
        return callSecretService({"/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                  "array:objpath:" + std::string(defaultCollection)});
    }

    // Deletes the default collection; the service stays up, with nowhere to store.
    bool deleteDefaultCollection() const {
        return callSecretService({defaultCollection, "org.freedesktop.Secret.Collection.Delete"});
    }

private:
    static constexpr const char* defaultCollection = "/org/freedesktop/secrets/collection/login";

    // Calls a method of the Secret Service: the object path, the method and its arguments.
    static bool callSecretService(std::vector<std::string> call) {
        call.insert(call.begin(),
                    {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets"});
        return runProgram(call).status == 0;
    }

    static bool serviceIsUp() {
        return runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           "string:org.freedesktop.secrets"})
                   .text.find("boolean true") != std::string::npos;
    }

    ostrel::testing::TemporaryDirectory folder_;
    BusWithoutSecretService bus_;
    pid_t daemon_ = -1;
};

// Every operation fails with serviceUnavailable and a message without the token; prints the
// messages and tells how many operations failed so.
int failuresWithoutService() {
    const KeychainStore store(service);
    const std::string secret = "do-not-leak-this-token";
    int failures = 0;
    const auto check = [&](auto&& operation) {
        try {
            operation();
        } catch (const KeychainError& error) {
            const std::string message = error.what();
            if (error.kind() == KeychainError::Kind::serviceUnavailable &&
                message.find(secret) == std::string::npos) {
                std::fprintf(stderr, "%s\n", error.what());
                ++failures;
            }
        }
    };
    check([&] { store.saveToken(secret, "https://nobus.example.com"); });
    check([&] { (void)store.token("https://nobus.example.com"); });
    check([&] { store.deleteToken("https://nobus.example.com"); });
    std::fflush(stderr);
    return failures;
}

// failuresWithoutService() with no bus address and the display set, as a desktop session
// without a session bus starts the program: GIO then autolaunches a bus through dbus-launch,
// looked up on PATH, which holds only `programs`.
int failuresAutolaunching(const std::filesystem::path& programs) {
    const XDisplay display;
    if (display.name().empty()) {
        return -1;
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    setenv("PATH", programs.c_str(), 1);
    return failuresWithoutService();
}

// How many items secret-tool lists under the service for the account. The search names the
// account too: tests running at the same time add and delete items of other accounts, and a
// search that meets an item deleted under it stops listing.
std::size_t listedItems(const std::string& account) {
    const auto output = secretTool({"search", "--all", "service", service, "account", account});
    const std::string line = "attribute.account = " + account + "\n";
    std::size_t count = 0;
    for (auto at = output.text.find(line); at != std::string::npos;
         at = output.text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

TEST(KeychainStore, SaveReadOverwriteDelete) {
    const KeychainStore store(service);
    const std::string account = "https://roundtrip.example.com";
    EXPECT_EQ(store.service(), service);
    EXPECT_EQ(store.token(account), std::nullopt);

    store.saveToken("first-token", account);
    EXPECT_EQ(store.token(account), "first-token");
    store.saveToken("second-token", account);
    EXPECT_EQ(store.token(account), "second-token");
    EXPECT_EQ(listedItems(account), 1u) << "an overwrite replaces the item";

    store.deleteToken(account);
    EXPECT_EQ(store.token(account), std::nullopt);
    EXPECT_NO_THROW(store.deleteToken(account)) << "deleting nothing succeeds";
}

TEST(KeychainStore, ItemIsVisibleToSecretToolUntilDeleted) {
    const KeychainStore store(service);
    const std::string account = "https://visible.example.com:8443/prefix";
    store.saveToken("visible-token", account);

    const auto found = secretTool({"search", "service", service, "account", account});
    EXPECT_EQ(found.status, 0) << found.text;
    EXPECT_NE(found.text.find("secret = visible-token"), std::string::npos) << found.text;
    EXPECT_EQ(listedItems(account), 1u);

    store.deleteToken(account);
    EXPECT_EQ(listedItems(account), 0u);
}

TEST(KeychainStore, AccountsAndServicesAreIndependent) {
    const KeychainStore store(service);
    const KeychainStore other("BravikOstrelTestOther");
    const std::string first = "https://one.example.com";
    const std::string second = "https://two.example.com";
    store.saveToken("token-one", first);
    store.saveToken("token-two", second);
    other.saveToken("token-other", first);
    EXPECT_EQ(listedItems(first), 1u);
    EXPECT_EQ(listedItems(second), 1u);

    store.deleteToken(first);
    EXPECT_EQ(store.token(first), std::nullopt);
    EXPECT_EQ(store.token(second), "token-two");
    EXPECT_EQ(other.token(first), "token-other");
    store.deleteToken(second);
    other.deleteToken(first);
}

TEST(KeychainStore, EmptyAndUnicodeTokensReadBack) {
    const KeychainStore store(service);
    const std::string account = "https://empty.example.com";
    store.saveToken("", account);
    EXPECT_EQ(store.token(account), "");
    store.saveToken("tök€n ✓", account);
    EXPECT_EQ(store.token(account), "tök€n ✓");
    store.deleteToken(account);
}

TEST(KeychainStore, ItemThatIsNotUTF8ReadsAsNothing) {
    const std::string account = "https://binary.example.com";
    // Written by another program: the same attributes as the store's own items.
    const auto stored =
        secretTool({"store", "--label=binary", "xdg:schema", "org.bravikostrel.AdminToken",
                    "service", service, "account", account},
                   "\xff\xfe token");
    ASSERT_EQ(stored.status, 0) << stored.text;
    const KeychainStore store(service);
    EXPECT_EQ(store.token(account), std::nullopt);
    store.deleteToken(account);
    EXPECT_EQ(listedItems(account), 0u);
}

// Without a reachable Secret Service every operation fails clearly, and the token stays out of
// the message. Each case runs in a child process, which has never reached the test keyring.
TEST(KeychainStoreDeathTest, NoSecretServiceGivesAClearError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-no-bus", 1);
            std::_Exit(failuresWithoutService() == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "No Secret Service is available.*Could not connect");
    EXPECT_EXIT(
        {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("DISPLAY");
            setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
            std::_Exit(failuresWithoutService() == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "No Secret Service is available");
    EXPECT_EXIT(
        {
            int failures = 0;
            {
                const BusWithoutSecretService bus;
                setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
                failures = failuresWithoutService();
            }
            std::_Exit(failures == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "No Secret Service is available.*org.freedesktop.secrets");
    // Autolaunching fails with GLib's spawn errors: dbus-launch is missing, or it fails.
    EXPECT_EXIT(
        {
            int failures = 0;
            {
                const ostrel::testing::TemporaryDirectory programs;
                failures = failuresAutolaunching(programs.path());
            }
            std::_Exit(failures == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "No Secret Service is available.*dbus-launch");
    EXPECT_EXIT(
        {
            int failures = 0;
            {
                const ostrel::testing::TemporaryDirectory programs;
                std::ofstream(programs / "dbus-launch") << "#!/bin/sh\nexit 1\n";
                std::filesystem::permissions(programs / "dbus-launch",
                                             std::filesystem::perms::owner_all);
                failures = failuresAutolaunching(programs.path());
            }
            std::_Exit(failures == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "No Secret Service is available.*dbus-launch.*exited with code 1");
}

// A locked keyring is an error, never "no token": reading and deleting the token both fail,
// and the token stays stored. Runs in a child process with a keyring of its own.
TEST(KeychainStoreDeathTest, LockedKeyringIsAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            {
                const PrivateKeyring keyring;
                const KeychainStore store(service);
                const std::string account = "https://locked.example.com";
                store.saveToken("locked-token", account);
                if (store.token(account) != "locked-token" || !keyring.lockDefaultCollection()) {
                    std::_Exit(2);
                }
                const auto check = [&](auto&& operation) {
                    try {
                        operation();
                    } catch (const KeychainError& error) {
                        std::fprintf(stderr, "%s\n", error.what());
                        failures += error.kind() == KeychainError::Kind::failed;
                    }
                };
                check([&] { (void)store.token(account); });
                check([&] { store.deleteToken(account); });
                check([&] { store.saveToken("other-token", account); });
                failures += listedItems(account) == 1;
            }
            std::_Exit(failures == 4 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "keyring that holds the admin token is locked");
}

// A keyring that answers but has nowhere to store is its own error, not a missing keyring.
TEST(KeychainStoreDeathTest, KeyringWithoutDefaultCollectionIsAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool failed = false;
            {
                const PrivateKeyring keyring;
                if (!keyring.deleteDefaultCollection()) {
                    std::_Exit(2);
                }
                try {
                    KeychainStore(service).saveToken("token", "https://nowhere.example.com");
                } catch (const KeychainError& error) {
                    std::fprintf(stderr, "%s\n", error.what());
                    failed = error.kind() == KeychainError::Kind::failed;
                }
            }
            std::_Exit(failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "does not exist");
}
