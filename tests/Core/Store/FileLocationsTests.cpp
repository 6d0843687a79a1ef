/*
 * Checks FileLocations, which chooses the data folder from an environment map, names the database
 * file in it and makes per-attempt session folders, each created with owner-only permissions.
 * Failures arrive as std::filesystem errors whose code and message are both checked. Two helpers
 * read a path's permission bits and run code with the current folder changed.
 */
#include "Common/PathComponent.h"
#include "Store/FileLocations.h"
#include "Support/TemporaryDirectory.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
using ostrel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Only the permission bits are kept, so an owner-only folder compares equal to 0700.
    return info.st_mode & 0777;
}

// Runs the body with the current folder set to `folder`.
template <typename Body> void inFolder(const fs::path& folder, Body body) {
    const auto previous = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(previous);
}

} // namespace

TEST(FileLocations, DataFolderFromTheEnvironment) {
    TemporaryDirectory folder;
    const auto chosen = folder / "chosen" / "home";
    // The explicit home variable wins over XDG_DATA_HOME, and its missing parent is made too, also
    // with mode 0700.
    EXPECT_EQ(FileLocations::ostrelHome({{"BRAVIK_OSTREL_HOME", chosen.string()},
                                         {"XDG_DATA_HOME", (folder / "xdg").string()}}),
              chosen);
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_EQ(modeOf(folder / "chosen"), 0700u);
    EXPECT_EQ(modeOf(chosen), 0700u);

    // An empty explicit value counts as unset, so the XDG folder is used with the app's folder
    // name appended.
    EXPECT_EQ(FileLocations::ostrelHome(
                  {{"BRAVIK_OSTREL_HOME", ""}, {"XDG_DATA_HOME", (folder / "xdg").string()}}),
              folder / "xdg" / "BravikOstrel");
    // A relative XDG_DATA_HOME is ignored and the folder falls back to HOME/.local/share.
    EXPECT_EQ(FileLocations::ostrelHome(
                  {{"HOME", (folder / "user").string()}, {"XDG_DATA_HOME", "relative"}}),
              folder / "user/.local/share/BravikOstrel");

    // A tilde is not expanded: ~/data is a relative path that lands under the current folder,
    // which is why the call runs inside the temporary folder.
    inFolder(folder.path(), [&] {
        EXPECT_EQ(FileLocations::ostrelHome({{"BRAVIK_OSTREL_HOME", "~/data"}}), folder / "~/data");
        EXPECT_TRUE(fs::is_directory(folder / "~" / "data"));
    });
    EXPECT_EQ(FileLocations::databasePath("/data"), fs::path("/data/queue.sqlite"));
}

TEST(FileLocations, AttemptFolders) {
    TemporaryDirectory home;
    const auto item = *Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // The UUID is printed in upper case and the attempt number padded to three digits; 1234 needs
    // four and keeps them all.
    const auto folder = FileLocations::sessionAttemptDirectory(home.path(), item, 7);
    EXPECT_EQ(folder, home / "sessions/3F2504E0-4F89-11D3-9A0C-0305E82C3301/attempts/007");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    fs::create_directory(folder / "kept");
    // Asking again returns the same folder and leaves what it holds in place.
    EXPECT_EQ(FileLocations::sessionAttemptDirectory(home.path(), item, 7), folder);
    EXPECT_TRUE(fs::is_directory(folder / "kept"));
    EXPECT_EQ(FileLocations::sessionAttemptDirectory(home.path(), item, 1234).filename(), "1234");

    // A resume bug ID is trimmed, lower-cased and cut to eight characters: the sixteen-character
    // ID gives abcdef12, while the five-character one is kept whole.
    EXPECT_EQ(FileLocations::resumeSessionAttemptDirectory(home.path(), "  ABCDEF1234567890\n", 2),
              home / "sessions/resume/abcdef12/attempts/002");
    EXPECT_EQ(FileLocations::resumeSessionAttemptDirectory(home.path(), "AbC12", 42),
              home / "sessions/resume/abc12/attempts/042");
    EXPECT_TRUE(fs::is_directory(home / "sessions/resume/abc12/attempts/042"));
}

TEST(FileLocations, UnsafeBugIDsAreRefusedAndNothingIsMade) {
    TemporaryDirectory home;
    // Blank IDs, dot names, separators and control bytes are refused with invalid_argument before
    // anything is made, so no sessions folder appears.
    for (const char* bugID : {"", "   ", ".", "..", "../../x", "a/b", "a\\b", "a\tb", "a\x7f"}) {
        try {
            FileLocations::resumeSessionAttemptDirectory(home.path(), bugID, 1);
            ADD_FAILURE() << "accepted " << bugID;
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument);
        }
    }
    EXPECT_FALSE(fs::exists(home / "sessions"));
    EXPECT_TRUE(isSafePathComponent("abc12345"));
    // Three dots is an ordinary name, but the multi-byte sequence in the last name is refused.
    EXPECT_TRUE(isSafePathComponent("..."));
    EXPECT_FALSE(isSafePathComponent("a\xc2\x85"));
}

// The library's own text ("filesystem error: cannot create folder: Not a directory [...]")
// says neither which folder was wanted nor, plainly, what stands in the way.
TEST(FileLocations, AFolderThatCannotBeMadeNamesItAndWhatStandsInTheWay) {
    TemporaryDirectory folder;
    // A plain file and a read-only folder are the obstacles; the file stands where a folder is
    // needed in the first three cases.
    std::fclose(std::fopen((folder / "file").c_str(), "w"));
    fs::create_directory(folder / "locked");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const auto item = *Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    const std::string root = folder.path().string();
    const struct {
        std::function<fs::path()> create;
        std::errc code;
        std::string message;
        bool passesForRoot = false; // root writes into any folder
    } cases[] = {
        {[&] {
             return FileLocations::ostrelHome({{"BRAVIK_OSTREL_HOME", root + "/file/x/y"}});
         },
         std::errc::not_a_directory,
         "Unable to create the folder " + root + "/file/x/y: " + root + "/file is not a folder."},
        {[&] {
             return FileLocations::ostrelHome({{"XDG_DATA_HOME", root + "/file"}});
         },
         std::errc::not_a_directory,
         "Unable to create the folder " + root + "/file/BravikOstrel: " + root +
             "/file is not a folder."},
        {[&] {
             return FileLocations::ostrelHome({{"BRAVIK_OSTREL_HOME", root + "/file"}});
         },
         std::errc::not_a_directory,
         "Unable to create the folder " + root + "/file: " + root + "/file is not a folder."},
        {[&] { return FileLocations::sessionAttemptDirectory(folder / "locked", item, 1); },
         std::errc::permission_denied,
         "Unable to create the folder " + root +
             "/locked/sessions/3F2504E0-4F89-11D3-9A0C-0305E82C3301/attempts/001 in " + root +
             "/locked: Permission denied.",
         true},
    };
    for (const auto& c : cases) {
        if (c.passesForRoot && ::geteuid() == 0) {
            continue;
        }
        try {
            // Creation should throw, and if it returns, the made path is reported. Each message
            // names the wanted folder and either the path that is not a folder or the folder that
            // refused the write.
            ADD_FAILURE() << "made " << c.create();
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_EQ(error.what(), c.message);
        }
    }
}
