#include "Backend/BugID.h"

#include "Common/Unicode.h"

#include <algorithm>

namespace ostrel::BugID {
namespace {

// Visible ASCII: never trimmed, one character each, and never joined to what follows.
bool isVisibleAscii(char c) {
    return c > ' ' && c < 0x7F;
}

} // namespace

std::string normalized(std::string_view bugID) {
    // The usual ids, short or full, begin with 8 visible ASCII characters followed by ASCII or
    // nothing: the short id is those, lower-cased, without the Unicode passes below. Lists of
    // thousands of items are compared by it at every change.
    const std::string_view head = bugID.substr(0, 8);
    if (std::all_of(head.begin(), head.end(), isVisibleAscii) &&
        (bugID.size() <= 8 || static_cast<unsigned char>(bugID[8]) < 0x80)) {
        return unicode::lowercased(head);
    }
    const auto lowered = unicode::lowercased(unicode::trimWhitespaceAndNewlines(bugID));
    return unicode::prefixGraphemes(lowered, 8);
}

bool same(std::string_view a, std::string_view b) {
    return normalized(a) == normalized(b);
}

} // namespace ostrel::BugID
