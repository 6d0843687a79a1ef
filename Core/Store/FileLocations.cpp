/*
 * Works out where the store's data lives from an environment map and creates those folders one
 * path component at a time with mode 0700. ostrelHome picks the data folder, and the other
 * functions build paths beneath it. A failed mkdir becomes a filesystem_error whose what() is the
 * creationFailure sentence. A bug ID is checked before any folder is made for it.
 */
#include "Store/FileLocations.h"

#include "Backend/BugID.h"
#include "Common/HomeFolder.h"
#include "Common/PathComponent.h"
#include "Store/CreationFailure.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace ostrel::FileLocations {
namespace {

namespace fs = std::filesystem;

// A missing variable and an empty one both read as the empty string, so callers treat them alike.
std::string valueOf(const Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// Names the folder and what stands in the way, as the store's other failures do, where the
// library's own text would read "filesystem error: cannot create folder: ...".
class FolderNotCreated : public fs::filesystem_error {
public:
    // Here EEXIST means a non-folder holds the name, so the error code says ENOTDIR. The message
    // still gets the original errno, so creationFailure chooses its "is not a folder" wording.
    FolderNotCreated(const fs::path& folder, const fs::path& blocked, int error)
        : fs::filesystem_error(
              "cannot create folder", blocked,
              std::error_code(error == EEXIST ? ENOTDIR : error, std::generic_category())),
          message_(creationFailure("the folder", folder, blocked, error)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Like create_directories, but every folder made here is private to the user.
void createPrivateDirectories(const fs::path& folder) {
    // The path grows one component at a time, starting with "/" for an absolute folder; mkdir of
    // "/" fails with EEXIST, and because it is a folder the loop goes on.
    fs::path partial;
    for (const auto& component : folder) {
        partial /= component;
        // Only folders made here get 0700, further narrowed by the umask; folders that already
        // exist keep their mode.
        if (::mkdir(partial.c_str(), 0700) == 0) {
            continue;
        }
        const int error = errno;
        struct stat info {};
        // An existing entry counts only when stat finds a folder, following symbolic links; a file
        // in the way goes on to be reported with EEXIST.
        if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        // Creating /a/b/c when /a/b is a file reports /a/b/c as the folder and /a/b as what blocks
        // it.
        throw FolderNotCreated(folder, partial, error);
    }
}

std::string attemptComponent(std::int64_t attemptNumber) {
    char text[32];
    // Pads to at least three digits: 7 gives "007", while 1234 stays "1234".
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(attemptNumber));
    return text;
}

fs::path createdFolder(fs::path folder) {
    createPrivateDirectories(folder);
    return folder;
}

} // namespace

Environment processEnvironment() {
    Environment environment;
    // Entries without '=' are skipped, and emplace keeps the first of two entries with the same
    // name.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

std::filesystem::path ostrelHome(const Environment& environment) {
    // A relative value is resolved against the current working directory.
    if (const auto home = valueOf(environment, "BRAVIK_OSTREL_HOME"); !home.empty()) {
        return createdFolder(fs::absolute(home));
    }
    fs::path dataHome = valueOf(environment, "XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in the same way as an unset one.
    if (dataHome.empty() || dataHome.is_relative()) {
        auto home = valueOf(environment, "HOME");
        dataHome = fs::path(home.empty() ? homeFolder() : home) / ".local" / "share";
    }
    return createdFolder(dataHome / "BravikOstrel");
}

std::filesystem::path databasePath(const std::filesystem::path& home) {
    return home / "queue.sqlite";
}

std::filesystem::path sessionAttemptDirectory(const std::filesystem::path& home,
                                              const Uuid& queueItemID, std::int64_t attemptNumber) {
    // The UUID's text is upper case, so each item's folder name is too.
    return createdFolder(home / "sessions" / queueItemID.toString() / "attempts" /
                         attemptComponent(attemptNumber));
}

std::filesystem::path resumeSessionAttemptDirectory(const std::filesystem::path& home,
                                                    std::string_view bugID,
                                                    std::int64_t attemptNumber) {
    const auto shortID = BugID::normalized(bugID);
    // The check comes before createdFolder, so a refused ID leaves nothing on disk.
    if (!isSafePathComponent(shortID)) {
        throw fs::filesystem_error("bug id \"" + shortID + "\" cannot name a session folder",
                                   std::make_error_code(std::errc::invalid_argument));
    }
    return createdFolder(home / "sessions" / "resume" / shortID / "attempts" /
                         attemptComponent(attemptNumber));
}

} // namespace ostrel::FileLocations
