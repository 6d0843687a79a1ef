#include "Backend/BugID.h"

#include "Common/Unicode.h"

namespace ostrel::BugID {

std::string normalized(std::string_view bugID) {
    const auto lowered = unicode::lowercased(unicode::trimWhitespaceAndNewlines(bugID));
    return unicode::prefixGraphemes(lowered, 8);
}

bool same(std::string_view a, std::string_view b) {
    return normalized(a) == normalized(b);
}

} // namespace ostrel::BugID
