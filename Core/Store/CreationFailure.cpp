/*
 * Builds the sentence shown when a store file or folder cannot be made, choosing the wording from
 * errno: a missing parent folder, a non-folder in the way, or the system's own text.
 */
#include "Store/CreationFailure.h"

#include <cerrno>
#include <system_error>

namespace ostrel {

std::string creationFailure(std::string_view kind, const std::filesystem::path& target,
                            const std::filesystem::path& blocked, int error) {
    const std::string start = "Unable to create " + std::string(kind) + " " + target.string();
    // For a blocked entry /d/queue.sqlite, the folder named is /d.
    const std::string folder = blocked.parent_path().string();
    switch (error) {
    case ENOENT:
        return start + ": the folder " + folder + " does not exist.";
    case EEXIST:
        return start + ": " + blocked.string() + " is not a folder.";
    default:
        return start + " in " + folder + ": " + std::generic_category().message(error) + ".";
    }
}

} // namespace ostrel
