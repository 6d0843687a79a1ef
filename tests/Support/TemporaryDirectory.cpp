/*
 * Makes a unique folder under the system temporary folder with mkdtemp, and on destruction gives
 * its owner full rights on it and removes it with its contents, ignoring any errors.
 */
#include "Support/TemporaryDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ostrel::testing {

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the six X's in place, so the string must be a writable copy and not the
    // path itself.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // This adds owner rights to the top folder only. A test that made it unreadable or unwritable
    // can still have it removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

} // namespace ostrel::testing
