#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Pasted text as it may go between the bracketed-paste markers: without ESC and the other C0
// controls except tab, line feed and carriage return, so that nothing inside a paste (an
// ESC[201~ in a bug report, say) can end it early and have the rest typed.
std::string cleanedPasteText(std::string_view text);

} // namespace ostrel
