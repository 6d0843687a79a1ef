#pragma once

#include <string_view>

namespace ostrel {

// Whether libvterm 0.1.4 joins the character (UTF-8), written right after another, to that
// one's cell without adding to its width: whether it is one of libvterm's combining
// characters. libvterm does not export its table; a scratch libvterm of this thread is asked.
bool isCombiningMark(std::string_view character);

} // namespace ostrel
