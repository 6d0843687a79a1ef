/*
 * Checks how the resolver turns the environment's PATH and HOME, a list of fixed search folders
 * and a list of fixed fallback files into the path of the codex executable. An explicit preference
 * is trimmed and has "~" expanded. It is then taken as a path or looked up as a bare name. A blank
 * preference runs the default search instead. The fixture builds every place under one temporary
 * root, and each test creates executables there to see which one is chosen.
 */
#include "AppShell/CodexExecutableResolver.h"
#include "Support/GitSandbox.h" // writeFile
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A home folder, three stand-ins for the fixed folders and PATH folders, all under one
// temporary folder, so that nothing installed on the machine takes part.
class ResolverTest : public ::testing::Test {
protected:
    std::string folder(const std::string& name) const {
        // Creating the folder as well as naming it means resolver() also makes the home and fixed
        // folders exist, even when a test puts nothing in them.
        std::filesystem::create_directories(root / name);
        return (root / name).string();
    }
    // An executable file (or a plain one) at the path below the root.
    std::string file(const std::string& relative, bool executable = true) const {
        const auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path.string();
    }
    CodexExecutableResolver resolver(const std::string& path = "") const {
        CodexSearchPlaces places;
        // The second fixed folder and the fourth fallback file keep a literal "~", so the tests
        // can see them expanded against HOME, which is root/home.
        places.searchFolders = {folder("homebrew"), "~/.linuxbrew/bin", folder("local"),
                                folder("usr")};
        places.fallbackFiles = {(root / "homebrew/codex").string(), (root / "local/codex").string(),
                                (root / "usr/codex").string(), "~/.local/bin/codex",
                                (root / "app/codex").string()};
        return CodexExecutableResolver({{"PATH", path}, {"HOME", folder("home")}}, places);
    }

    TemporaryDirectory root;
};

} // namespace

TEST_F(ResolverTest, APreferenceIsTrimmedExpandedAndSearchedOnPATHAndTheFixedFoldersOnly) {
    const std::string inHome = file("home/bin/codex");
    const std::string onPath = file("path/codex-nightly");
    const std::string inFixedFolder = file("usr/codex-fixed");
    file("app/codex"); // a fixed candidate, never tried for a preference
    const auto found = resolver((root / "path").string());

    EXPECT_EQ(found.codexCLIPath(" ~/bin/codex\n"), inHome);
    EXPECT_EQ(found.codexCLIPath("codex-nightly"), onPath);
    EXPECT_EQ(found.codexCLIPath("codex-fixed"), inFixedFolder);
    // No file named codex is on PATH or in the fixed folders, so the bare name finds nothing
    // although app/codex is executable.
    EXPECT_EQ(found.codexCLIPath("codex"), std::nullopt);
}

TEST_F(ResolverTest, APreferencePointingNowhereLeavesTheAgentAbsentWhateverIsInstalled) {
    file("homebrew/codex");
    file("home/bin/plain", false);
    folder("home/bin/folder");
    const auto found = resolver();

    for (const char* preference :
         {"/nowhere/codex", "~/bin/plain", "~/bin/folder", "missing-name"}) {
        // Each preference fails in its own way: a missing absolute path, a file without the
        // execute bit, a folder, and a bare name found in no search place. None falls back to
        // homebrew/codex.
        EXPECT_EQ(found.codexCLIPath(preference), std::nullopt) << preference;
    }
}

TEST_F(ResolverTest, ABlankPreferenceMeansNoneAndTheDefaultSearchRuns) {
    const std::string fixed = file("local/codex");
    const auto found = resolver();

    for (const std::optional<std::string>& preference :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(" \t\n")}) {
        // local/codex is the only executable among the places, so the default search reaches it,
        // whether through the fixed folder or the fallback file.
        EXPECT_EQ(found.codexCLIPath(preference), fixed);
    }
}

TEST_F(ResolverTest, TheDefaultSearchTriesPATHThenTheFixedFoldersThenTheFixedFiles) {
    // PATH "/a::/b": its two folders, then the fixed folders, "~" standing for the home.
    const std::string a = folder("a");
    const std::string b = folder("b");
    const auto search = resolver(a + "::" + b);
    // The empty entry between the two colons adds no candidate, and "~/.linuxbrew/bin" is expanded
    // against root/home.
    EXPECT_EQ(
        search.searchPathCandidates("codex"),
        (std::vector<std::string>{a + "/codex", b + "/codex", (root / "homebrew/codex").string(),
                                  (root / "home/.linuxbrew/bin/codex").string(),
                                  (root / "local/codex").string(), (root / "usr/codex").string()}));
    EXPECT_EQ(search.fallbackCodexCLIPaths()[3], (root / "home/.local/bin/codex").string());

    // Files are then made from the lowest priority up, so each new one must take over. The order
    // is ~/.local/bin (a fallback file), usr (a fixed folder), ~/.linuxbrew/bin (a fixed folder),
    // then b and finally a (PATH).
    EXPECT_EQ(search.defaultCodexCLIPath(), std::nullopt);
    const std::string userLocal = file("home/.local/bin/codex");
    EXPECT_EQ(search.defaultCodexCLIPath(), userLocal);
    const std::string fixedFolder = file("usr/codex");
    EXPECT_EQ(search.defaultCodexCLIPath(), fixedFolder);
    const std::string homebrewInHome = file("home/.linuxbrew/bin/codex");
    EXPECT_EQ(search.defaultCodexCLIPath(), homebrewInHome);
    const std::string second = file("b/codex");
    EXPECT_EQ(search.defaultCodexCLIPath(), second);
    const std::string first = file("a/codex");
    EXPECT_EQ(search.defaultCodexCLIPath(), first);
}

TEST_F(ResolverTest, ARelativePathIsFoundAsAnAbsoluteOne) {
    const std::string agent = file("tools/codex");
    const auto previous = std::filesystem::current_path();
    // The working directory is process-wide, so it is put back straight after the call, before the
    // result is checked.
    std::filesystem::current_path(root.path());
    // The path with "." and ".." is relative to the root, and must come back as the absolute path
    // that file() returned.
    const auto found = resolver().codexCLIPath("./tools/../tools/codex");
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, agent);
}
