#pragma once

#include "Common/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// Every place on disk that the library's data lives in. Folders that these functions create
// are readable by the user alone (0700); failures are std::filesystem::filesystem_error, and
// one of creating a folder names the folder and what stands in the way.
namespace ostrel::FileLocations {

using Environment = std::map<std::string, std::string>;

// The environment of this process, for ostrelHome.
Environment processEnvironment();

// BRAVIK_OSTREL_HOME when set and not empty (taken unchanged), else "BravikOstrel" in
// $XDG_DATA_HOME (when set to an absolute path), else in ~/.local/share, all read from the
// given environment (the home folder falls back to the password database). Created when
// missing.
std::filesystem::path ostrelHome(const Environment& environment);

// "queue.sqlite" in the data folder; creates nothing.
std::filesystem::path databasePath(const std::filesystem::path& home);

// sessions/<item UUID>/attempts/<number, at least three digits>, created when missing.
std::filesystem::path sessionAttemptDirectory(const std::filesystem::path& home,
                                              const Uuid& queueItemID, std::int64_t attemptNumber);

// sessions/resume/<short bug id>/attempts/<number>, created when missing. A short bug id
// that is not one safe folder name is refused (errc::invalid_argument) and nothing is made.
std::filesystem::path resumeSessionAttemptDirectory(const std::filesystem::path& home,
                                                    std::string_view bugID,
                                                    std::int64_t attemptNumber);

} // namespace ostrel::FileLocations
