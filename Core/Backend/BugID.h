#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The short bug id: the name of a bug everywhere outside the backend's own records.
namespace BugID {

// Trims white space and line breaks from both ends, lower-cases (locale independent) and
// keeps the first 8 user-perceived characters. Idempotent.
std::string normalized(std::string_view bugID);

// Whether two ids name one bug: the backend's full id and the short id are the same bug.
bool same(std::string_view a, std::string_view b);

} // namespace BugID
} // namespace ostrel
