#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel {

// What the user reads when a file or folder of the store cannot be created: which one, and
// what stands in the way, such as "Unable to create the database /d/queue.sqlite in /d:
// Permission denied.". `blocked` is the entry whose creation failed with `error` (an errno):
// `target` itself or one of the folders on its way. EEXIST means something that is no folder
// holds the name of one.
std::string creationFailure(std::string_view kind, const std::filesystem::path& target,
                            const std::filesystem::path& blocked, int error);

} // namespace ostrel
